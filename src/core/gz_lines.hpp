// Line-by-line reading of a text file that may be gzip-compressed (annotation
// files are usually distributed as .gz): compressed or not is told from the
// content, not the name, so a renamed file still reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorna {

class gz_lines {
 public:
  // Opens a regular file (compressed or plain) for reading. A failure is
  // fatal (vn_error + vn_quit) with `message`, a format of two %s: the path
  // and the reason.
  gz_lines(const std::string& path, const char* message);
  ~gz_lines();
  gz_lines(const gz_lines&) = delete;
  gz_lines& operator=(const gz_lines&) = delete;

  // The next line without its line end (LF or CRLF), a UTF-8 byte-order mark
  // dropped from the first. False at the end of input. A line longer than
  // kMaxLineBytes, or a damaged or truncated compressed stream, is fatal
  // with a message naming the file. Cost: linear in the bytes read.
  bool next(std::string_view& line);
  // Lines returned so far (the number of the last one, from 1).
  long long line_number() const { return line_number_; }

 private:
  void* gz_ = nullptr;  // gzFile, kept out of the header
  std::string path_;
  std::vector<char> buf_;
  long long line_number_ = 0;
};

}  // namespace vorna
