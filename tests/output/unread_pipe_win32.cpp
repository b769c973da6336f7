// Windows: a named pipe of this process's own, inbound, one instance; the
// output's file protocol opens it by name as a client. Its buffers are
// 64 KiB each way.
#include "output/unread_pipe.h"

#include <windows.h>

#include <atomic>
#include <fstream>

namespace lumeno::test {

struct UnreadPipe::Impl {
  HANDLE pipe = INVALID_HANDLE_VALUE;
};

std::unique_ptr<UnreadPipe> UnreadPipe::Create(const std::string&) {
  static std::atomic<int> made{0};
  std::unique_ptr<UnreadPipe> pipe(new UnreadPipe());
  pipe->impl_ = std::make_unique<Impl>();
  pipe->path_ = "\\\\.\\pipe\\lumeno-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(made++) + ".flv";
  const std::wstring name(pipe->path_.begin(), pipe->path_.end());  // ASCII
  pipe->impl_->pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
  if (pipe->impl_->pipe == INVALID_HANDLE_VALUE) return nullptr;
  return pipe;
}

UnreadPipe::~UnreadPipe() {
  if (impl_ && impl_->pipe != INVALID_HANDLE_VALUE) CloseHandle(impl_->pipe);
}

bool UnreadPipe::WaitForWriter() {
  // A writer that came first is connected already.
  return ConnectNamedPipe(impl_->pipe, nullptr) != 0 || GetLastError() == ERROR_PIPE_CONNECTED;
}

bool UnreadPipe::CopyTo(const std::string& copy) {
  std::ofstream out(copy, std::ios::binary);
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(impl_->pipe, buffer, sizeof buffer, &got, nullptr)) {
      // The writer closed its end.
      if (GetLastError() == ERROR_BROKEN_PIPE) break;
      return false;
    }
    out.write(buffer, got);
  }
  return static_cast<bool>(out);
}

}  // namespace lumeno::test
