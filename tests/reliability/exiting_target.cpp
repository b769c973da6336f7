// A stand-in game that exits when told: it runs until the file RELEASE
// exists (at most 300 s), then ends with exit code 0.
//   reliability_exiting_target RELEASE
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s RELEASE\n", argv[0]);
    return 2;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  while (!std::filesystem::exists(argv[1]) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return 0;
}
