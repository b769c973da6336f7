// A minimal host program: streams this very process through the exported
// functions for a while, then stops. What it and the library print is all
// the tests see of it.
//   reliability_stream_host URL MILLISECONDS [audio]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "interface/lumeno.h"
#include "platform/process.h"
#include "support/lumeno_text.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s URL MILLISECONDS [audio]\n", argv[0]);
    return 2;
  }
  // The URL is ASCII in the tests.
  const std::string ascii = argv[1];
  const lumeno::test::LumenoString url(ascii.begin(), ascii.end());
  StreamSettings settings = {};
  settings.processId = lumeno::platform::CurrentProcessId();
  settings.framesPerSecond = 30;
  settings.url = url.c_str();
  settings.captureAudio = argc > 3 && std::string(argv[3]) == "audio" ? 1 : 0;

  const StreamResult started = StartStreaming(&settings);
  std::printf("host: started %u\n", static_cast<unsigned>(started));
  std::fflush(stdout);
  if (started == STREAM_RESULT_OK) std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[2])));
  const StreamResult stopped = StopStreaming();
  std::printf("host: stopped %u\n", static_cast<unsigned>(stopped));
  return stopped == STREAM_RESULT_OK ? 0 : 1;
}
