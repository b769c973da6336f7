// A pipe that the output opens as its file and that the test reads only
// when it chooses to: until then every write that does not fit into the
// pipe's buffer waits. POSIX: a FIFO in a folder (unread_pipe_posix.cpp);
// Windows: a named pipe, \\.\pipe\... (unread_pipe_win32.cpp).
#pragma once

#include <memory>
#include <string>

namespace lumeno::test {

class UnreadPipe {
 public:
  // A new pipe; a FIFO is made in `folder`. Null on failure.
  static std::unique_ptr<UnreadPipe> Create(const std::string& folder);
  ~UnreadPipe();
  UnreadPipe(const UnreadPipe&) = delete;
  UnreadPipe& operator=(const UnreadPipe&) = delete;

  // What the output opens as its URL.
  const std::string& Path() const { return path_; }

  // Waits until the writer has opened the pipe. False on failure.
  bool WaitForWriter();

  // Reads everything until the writer closes its end, into the file `copy`.
  bool CopyTo(const std::string& copy);

 private:
  UnreadPipe() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string path_;
};

}  // namespace lumeno::test
