#include "video/process_probe.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace softvexo {

bool ProcessAlive(uint32_t pid) {
  if (pid == 0) return false;
  const std::string dir = "/proc/" + std::to_string(pid);
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) return false;
  // /proc/<pid>/stat is "pid (comm) state ..."; the command may hold
  // blanks and parentheses, so the state follows the last ')'.
  std::ifstream stat(dir + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return !text.empty();
  const char state = text[close + 2];
  return state != 'Z' && state != 'X';
}

}  // namespace softvexo
