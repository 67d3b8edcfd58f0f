// Inputs, whole result files, appended records and output checks; see files.hpp.
#include "core/console.hpp"
#include "core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/interrupt.hpp"
#include "core/status.hpp"
#include "core/util.hpp"

namespace vorna {

namespace {

constexpr std::size_t kBufferBytes = 1 << 16;

// Six characters that make a temporary name unique among concurrent writers.
std::string temp_name(const std::string& path) {
  static std::atomic<unsigned long long> counter{0};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long x = static_cast<unsigned long long>(getpid()) * 1000003ULL +
                         counter.fetch_add(1) * 2654435761ULL + static_cast<unsigned long long>(now.tv_nsec);
  std::string out = path + ".tmp";
  for (int i = 0; i < 6; ++i, x /= 36) out += digits[x % 36];
  return out;
}

// Creates a new file that no one else has (O_EXCL), with the mode a plain
// fopen would give it. Returns the descriptor or -1 with errno set.
int create_temp(const std::string& path, std::string& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = temp_name(path);
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

[[noreturn]] void fail_open(const std::string& path, const char* op, int err) {
  if (op) {
    console_printf("%s: Couldn't open file: %s\n", op, shown_name(path).c_str());
    console_flush();
  }
  vn_error("Couldn't open file: %s (%s)", path.c_str(), reason_text(err).c_str());
  vn_quit(1);
}

}  // namespace

std::string reason_text(int err) { return std::strerror(err); }

int input_file_kind(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  return S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) ? 1 : 0;
}

int open_input_descriptor(const char* path, bool allow_fifo, struct stat& st, std::string& reason) {
  auto accepted = [allow_fifo](const struct stat& s) { return S_ISREG(s.st_mode) || (allow_fifo && S_ISFIFO(s.st_mode)); };
  if (stat(path, &st) != 0) {
    reason = reason_text(errno);
    return -1;
  }
  if (!accepted(st)) {
    reason = "not a regular file";
    return -1;
  }
  // Without blocking, so a FIFO nobody writes to cannot hang the run.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = reason_text(errno);
    return -1;
  }
  if (fstat(fd, &st) != 0 || !accepted(st)) {
    close(fd);
    reason = "not a regular file";
    return -1;
  }
  return fd;
}

file_ptr open_input_file(const char* path, std::string& reason) {
  struct stat st;
  const int fd = open_input_descriptor(path, false, st, reason);
  if (fd < 0) return nullptr;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file_ptr f(fdopen(fd, "r"));
  if (!f) {
    reason = reason_text(errno);
    close(fd);
  }
  return f;
}

atomic_file::atomic_file(std::string path, const char* op) : path_(std::move(path)) {
  fd_ = create_temp(path_, temp_);
  if (fd_ < 0) fail_open(path_, op, errno);
  slot_ = interrupt_register_temp(temp_);
  buffer_.reserve(kBufferBytes);
}

atomic_file::~atomic_file() {
  if (fd_ >= 0) close(fd_);
  if (fd_ >= 0 || finished_) unlink(temp_.c_str());
  interrupt_unregister_temp(slot_);
}

void atomic_file::fail_write(int err) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  finished_ = false;
  unlink(temp_.c_str());
  interrupt_unregister_temp(slot_);
  slot_ = -1;
  vn_error("Error writing file: %s (%s)", path_.c_str(), reason_text(err).c_str());
  vn_quit(1);
}

void atomic_file::flush() {
  if (!write_all(fd_, buffer_.data(), buffer_.size())) fail_write(errno);
  buffer_.clear();
}

void atomic_file::write(std::string_view text) {
  if (buffer_.size() + text.size() > kBufferBytes) {
    flush();
    if (text.size() > kBufferBytes) {
      if (!write_all(fd_, text.data(), text.size())) fail_write(errno);
      return;
    }
  }
  buffer_.append(text);
}

void atomic_file::finish() {
  if (fd_ < 0) return;
  flush();
  const int fd = fd_;
  fd_ = -1;
  finished_ = true;
  // Some file systems report a full disk only here, at the close.
  if (close(fd) != 0) fail_write(errno);
}

void atomic_file::publish() {
  finish();
  if (!finished_) return;  // published already
  finished_ = false;
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) fail_write(errno);
  interrupt_unregister_temp(slot_);
  slot_ = -1;
}

void atomic_file::commit() {
  finish();
  publish();
}

void write_whole_file(const std::string& path, std::string_view text, const char* op) {
  atomic_file f(path, op);
  f.write(text);
  f.commit();
}

void append_record(const std::string& path, std::string_view text, const char* op) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) fail_open(path, op, errno);
  // One write call: with O_APPEND the record lands whole at the end or, when
  // the disk is full, not at all (a short write is cut back off below).
  struct stat st;
  const off_t before = fstat(fd, &st) == 0 ? st.st_size : -1;
  ssize_t n;
  do n = ::write(fd, text.data(), text.size());
  while (n < 0 && errno == EINTR);
  int err = n < 0 ? errno : 0;
  if (n >= 0 && static_cast<std::size_t>(n) < text.size()) {
    // A short write: writing the rest gives the reason (or succeeds after
    // all); on failure the partial record is cut off again.
    const std::size_t left = text.size() - static_cast<std::size_t>(n);
    const ssize_t rest = ::write(fd, text.data() + n, left);
    err = rest < 0 ? errno : (static_cast<std::size_t>(rest) == left ? 0 : ENOSPC);
    if (err != 0 && before >= 0 && ftruncate(fd, before) != 0) {
      // The partial record stays; the message below still reports the failure.
    }
  }
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    vn_error("Error writing file: %s (%s)", path.c_str(), reason_text(err).c_str());
    vn_quit(1);
  }
}

int probe_output(const std::string& path) {
  std::string temp;
  const int fd = create_temp(path, temp);
  if (fd < 0) return errno;
  close(fd);
  unlink(temp.c_str());
  return 0;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace vorna
