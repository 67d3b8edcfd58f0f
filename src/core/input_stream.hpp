// Inputs read once, whatever carries them: a regular file, a pipe or FIFO
// (process substitution on the command line), plain or gzip-compressed. The
// compression is known by the content's first bytes, not by the name, and the
// first 64 KiB of the (decompressed) content are kept aside so a reader can
// tell formats apart without opening the input a second time, which a pipe
// would not survive.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "core/files.hpp"

namespace vorna {

// How much of an input's content is looked at to tell its format.
inline constexpr std::size_t kInputHeadBytes = std::size_t{64} << 10;

struct input_source {
  // The content from its first byte (a UTF-8 byte-order mark skipped),
  // decompressed. A read error or damaged compressed data sets ferror.
  file_ptr file;
  // The first bytes of that content, also still to be read through `file`:
  // at least kInputHeadBytes, or shorter when that is the whole content.
  std::string head;
  bool compressed = false;
  bool stream = false;  // a pipe or FIFO rather than a regular file
};

// Opens `path` for reading: a regular file, or a pipe or FIFO that a writer
// holds open (a FIFO no one opens for writing within two seconds, or an empty
// pipe, is refused rather than waited for without end). Directories, devices and sockets are refused without
// being read. Returns false with the system's reason, "not a regular file" or
// "an empty pipe, or one no program writes to" in `reason`. Reads the head at
// once: for a pipe, up to kInputHeadBytes or its end. O(head).
bool open_input(const char* path, input_source& out, std::string& reason);

// The reason of the last read failure of an input opened here on this thread
// ("damaged compressed data (...)", "compressed data cut short", or the
// system's reason); empty when there was none. Readers add it to their
// "Error reading ..." message.
std::string input_error_text();

// A text input opened for reading through open_input: a regular file or a
// pipe, plain or gzip-compressed, a UTF-8 byte-order mark skipped. `head`,
// when given, receives the content's first bytes, for telling its format
// without a second open. A failure is fatal (vn_error + vn_quit) with
// `message`, a format of two %s: the path and the reason.
file_ptr open_text_input(const char* path, const char* message, std::string* head = nullptr);

}  // namespace vorna
