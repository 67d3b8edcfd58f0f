// Files as the run meets them: inputs that must be regular files (opened
// without blocking on a FIFO or reading a device), result files written whole
// or not at all, records appended in one piece, and the checks a run makes on
// its outputs before it starts.
//
// A result file is written to a temporary file beside it ("<name>.tmp" and six
// characters) and renamed over it only once every byte is written and the file
// is closed, so a reader, a crash or a signal finds either the previous
// complete file or the new complete one, never a part.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace vorna {

struct file_closer {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// ---- inputs ----

// 1 for a regular file or a pipe (a FIFO, process substitution), 0 for
// anything else (a directory, device or socket), -1 when its status cannot be
// read. Never opens the path: a pipe can be read only once.
int input_file_kind(const char* path);

// Opens `path` read-only and without blocking, only when it is a regular file
// or (with `allow_fifo`) a FIFO: its status is checked before the open, so a
// device or directory is never opened, and the descriptor's again after it,
// in case the path was replaced in between. Returns the descriptor, still
// non-blocking, and its status in `st`; -1 with `reason` set (the system's
// reason, or "not a regular file") otherwise.
int open_input_descriptor(const char* path, bool allow_fifo, struct stat& st, std::string& reason);

// Opens a regular file for reading. Refuses anything else before opening it
// for reading, so a FIFO never blocks and its writer is never cut off. On
// failure returns null and sets `reason` to the system's reason (strerror) or
// "not a regular file".
file_ptr open_input_file(const char* path, std::string& reason);

// ---- outputs ----

// Length of the temporary-name suffix a result file is written under.
inline constexpr std::size_t kTempSuffixLength = 10;  // ".tmp" + 6 characters

// A result file under construction. Every failure (create, write, close,
// rename) records a message naming the file with the system's reason through
// vn_error and abandons the run with vn_quit; the temporary file is removed.
// `op`, when given, also prints the writer's console line
// "<op>: Couldn't open file: <path>\n" when the file cannot be created.
class atomic_file {
 public:
  explicit atomic_file(std::string path, const char* op = nullptr);
  ~atomic_file();  // removes the temporary file unless committed
  atomic_file(const atomic_file&) = delete;
  atomic_file& operator=(const atomic_file&) = delete;

  void write(std::string_view text);
  // Writes what is buffered to the temporary file (which a user may follow).
  void flush();
  // Writes what is buffered, closes and renames the file into place
  // (finish, then publish; a set of files is finished first and then
  // published, so it is complete on disk before the first one replaces its
  // predecessor).
  void commit();
  void finish();
  void publish();
  const std::string& path() const { return path_; }

 private:
  [[noreturn]] void fail_write(int err);

  std::string path_, temp_;
  int fd_ = -1;
  bool finished_ = false;  // closed, not yet renamed
  int slot_ = -1;  // temporary-file registration for a second signal
  std::string buffer_;
};

// Writes `text` as the whole file `path` (atomic_file).
void write_whole_file(const std::string& path, std::string_view text, const char* op = nullptr);

// Appends `text` to `path` (created if missing) with one write, so a record is
// either wholly there or not at all. Failures as for atomic_file.
void append_record(const std::string& path, std::string_view text, const char* op = nullptr);

// Creates and removes a file with the longest name a result file `path` is
// written under (its temporary name), so a name that is too long, a directory
// that is not writable or a full inode table is found before the work starts.
// Returns 0, or the errno of the failure.
int probe_output(const std::string& path);

// True when both paths exist and are the same file (device and inode), also
// through links.
bool same_file(const std::string& a, const std::string& b);

// The system's reason for errno value `err`.
std::string reason_text(int err);

}  // namespace vorna
