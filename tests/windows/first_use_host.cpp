// A host that keeps lumeno.dll out of its own folder and off PATH: it loads
// the library by full path, streams a second of the primary display with
// system audio, and checks that StartStreaming left the process's DLL
// directory as the host had it.
//
//   lumeno_first_use_host LUMENO_DLL OUTPUT EXPECTED_RESULT [DLL_DIRECTORY]
//
// DLL_DIRECTORY is set before the start (none: the default search). Exits 0
// when StartStreaming returned EXPECTED_RESULT (and, for 0, StopStreaming
// returned 0) and the DLL directory is unchanged.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "interface/lumeno.h"
#include "platform/library.h"

namespace {

using Start = StreamResult (*)(const StreamSettings*);
using Stop = StreamResult (*)(void);

std::basic_string<LumenoChar> Wide(const char* text) {  // the test's ASCII paths
  std::basic_string<LumenoChar> out;
  for (const char* p = text; *p; ++p) out += static_cast<LumenoChar>(static_cast<unsigned char>(*p));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  namespace platform = lumeno::platform;
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s LUMENO_DLL OUTPUT EXPECTED_RESULT [DLL_DIRECTORY]\n", argv[0]);
    return 2;
  }
  const std::string before = argc > 4 ? argv[4] : "";
  if (!platform::SetLibrarySearchDirectory(before)) {
    std::fprintf(stderr, "host: cannot set the DLL directory to '%s'\n", before.c_str());
    return 2;
  }
  platform::Library* library = platform::LoadLibrary(argv[1]);
  if (library == nullptr) {
    std::fprintf(stderr, "host: cannot load %s\n", argv[1]);
    return 2;
  }
  auto start = reinterpret_cast<Start>(platform::ResolveSymbol(library, "StartStreaming"));
  auto stop = reinterpret_cast<Stop>(platform::ResolveSymbol(library, "StopStreaming"));
  if (start == nullptr || stop == nullptr) {
    std::fprintf(stderr, "host: lumeno.dll lacks StartStreaming or StopStreaming\n");
    return 2;
  }

  const std::basic_string<LumenoChar> url = Wide(argv[2]);
  StreamSettings settings{};
  settings.captureDisplay = 1;
  settings.displayNumber = 1;
  settings.framesPerSecond = 30;
  settings.captureAudio = 1;
  settings.url = url.c_str();

  const StreamResult expected = static_cast<StreamResult>(std::strtoul(argv[3], nullptr, 10));
  const StreamResult result = start(&settings);
  const std::string after = platform::LibrarySearchDirectory();
  std::printf("host: StartStreaming: %u\n", static_cast<unsigned>(result));
  int status = 0;
  if (result != expected) {
    std::printf("host: expected %u\n", static_cast<unsigned>(expected));
    status = 1;
  }
  if (after != before) {
    std::printf("host: DLL directory was '%s' before StartStreaming, '%s' after\n", before.c_str(), after.c_str());
    status = 1;
  }
  if (result == STREAM_RESULT_OK) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const StreamResult stopped = stop();
    std::printf("host: StopStreaming: %u\n", static_cast<unsigned>(stopped));
    if (stopped != STREAM_RESULT_OK) status = 1;
  }
  std::fflush(stdout);
  return status;
}
