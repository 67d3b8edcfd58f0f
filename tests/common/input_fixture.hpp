// Inputs as users hand them over: gzip-compressed files and pipes (what a
// shell's process substitution gives a program: a /dev/fd path to a pipe).
#pragma once

#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <string>
#include <thread>

namespace vorna::testing {

// Writes `content` gzip-compressed to `path` and returns the path.
inline std::string write_gz(const std::string& path, const std::string& content) {
  gzFile z = gzopen(path.c_str(), "wb");
  if (z) {
    if (!content.empty()) gzwrite(z, content.data(), static_cast<unsigned>(content.size()));
    gzclose(z);
  }
  return path;
}

// A pipe fed with `content` by a thread of its own, closed once written.
class pipe_feed {
 public:
  explicit pipe_feed(std::string content) {
    std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early must not end the test
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    writer_ = std::thread([this, c = std::move(content)] {
      for (std::size_t done = 0; done < c.size();) {
        const ssize_t n = ::write(fds_[1], c.data() + done, c.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fds_[1]);
    });
  }
  ~pipe_feed() {
    ::close(fds_[0]);  // a writer still blocked then fails and ends
    writer_.join();
  }
  pipe_feed(const pipe_feed&) = delete;
  pipe_feed& operator=(const pipe_feed&) = delete;

  std::string path() const { return "/dev/fd/" + std::to_string(fds_[0]); }

 private:
  int fds_[2];
  std::thread writer_;
};

}  // namespace vorna::testing
