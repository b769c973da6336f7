// POSIX: a FIFO; opening it for reading waits for the writer.
#include "output/unread_pipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace lumeno::test {

struct UnreadPipe::Impl {
  int fd = -1;
};

std::unique_ptr<UnreadPipe> UnreadPipe::Create(const std::string& folder) {
  std::unique_ptr<UnreadPipe> pipe(new UnreadPipe());
  pipe->impl_ = std::make_unique<Impl>();
  pipe->path_ = folder + "/pipe.flv";
  if (mkfifo(pipe->path_.c_str(), 0600) != 0) return nullptr;
  return pipe;
}

UnreadPipe::~UnreadPipe() {
  if (impl_ && impl_->fd >= 0) close(impl_->fd);
}

bool UnreadPipe::WaitForWriter() {
  do {
    impl_->fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  } while (impl_->fd < 0 && errno == EINTR);
  return impl_->fd >= 0;
}

bool UnreadPipe::CopyTo(const std::string& copy) {
  std::ofstream out(copy, std::ios::binary);
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(impl_->fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out.write(buffer, got);
  }
  return static_cast<bool>(out);
}

}  // namespace lumeno::test
