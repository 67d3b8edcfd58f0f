// Inputs read once, plain or gzip-compressed; see input_stream.hpp.
//
// The content reaches the readers as a stdio stream (fopencookie), so every
// reader keeps its line and number parsing and gains compressed input and
// pipes without knowing of them. The cookie first replays the head it read
// for format detection, then continues from the descriptor.
#include "core/input_stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "core/status.hpp"
#include "core/util.hpp"

namespace vorna {

namespace {

thread_local std::string last_error;

constexpr std::size_t kRawBytes = std::size_t{1} << 17;

struct input_cookie {
  int fd = -1;
  bool gzip = false;
  bool inflating = false;  // inside a compressed member
  bool source_done = false;
  z_stream z{};
  std::vector<unsigned char> raw;  // compressed bytes not yet inflated
  std::string head;
  std::size_t head_pos = 0;

  ~input_cookie() {
    if (gzip) inflateEnd(&z);
    if (fd >= 0) close(fd);
  }

  // Reads raw bytes; 0 at the end, -1 on an error (errno set).
  ssize_t read_raw(unsigned char* buf, std::size_t size) {
    for (;;) {
      const ssize_t n = ::read(fd, buf, size);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  // Decompressed (or plain) bytes from the descriptor: 0 at the end.
  ssize_t read_source(char* buf, std::size_t size) {
    if (!gzip) {
      const ssize_t n = read_raw(reinterpret_cast<unsigned char*>(buf), size);
      if (n < 0) last_error = reason_text(errno);
      return n;
    }
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = static_cast<uInt>(size);
    while (z.avail_out == size) {
      if (z.avail_in == 0 && !source_done) {
        const ssize_t n = read_raw(raw.data(), raw.size());
        if (n < 0) {
          last_error = reason_text(errno);
          return -1;
        }
        if (n == 0) source_done = true;
        z.next_in = raw.data();
        z.avail_in = static_cast<uInt>(n);
      }
      if (z.avail_in == 0 && source_done) {
        if (inflating) return fail("compressed data cut short");
        break;
      }
      if (!inflating) {
        // A further member of a multi-member file (concatenated .gz files).
        if (inflateReset(&z) != Z_OK) return fail("damaged compressed data");
        inflating = true;
      }
      const int r = inflate(&z, Z_NO_FLUSH);
      if (r == Z_STREAM_END) {
        inflating = false;
      } else if (r != Z_OK && r != Z_BUF_ERROR) {
        return fail(std::string("damaged compressed data (") + (z.msg ? z.msg : "zlib error") + ")");
      }
    }
    return static_cast<ssize_t>(size - z.avail_out);
  }

  ssize_t fail(const std::string& why) {
    last_error = why;
    errno = EIO;
    return -1;
  }
};

ssize_t cookie_read(void* c, char* buf, std::size_t size) {
  auto* in = static_cast<input_cookie*>(c);
  if (in->head_pos < in->head.size()) {
    const std::size_t n = std::min(size, in->head.size() - in->head_pos);
    std::memcpy(buf, in->head.data() + in->head_pos, n);
    in->head_pos += n;
    return static_cast<ssize_t>(n);
  }
  return in->read_source(buf, size);
}

int cookie_close(void* c) {
  delete static_cast<input_cookie*>(c);
  return 0;
}

// Fills the cookie's head from the source, up to kInputHeadBytes or the end.
bool fill_head(input_cookie& in, std::string& reason) {
  std::string& h = in.head;
  // Three bytes over, so that without a byte-order mark the head still holds
  // kInputHeadBytes unless it is the whole content.
  h.resize(kInputHeadBytes + 3);
  std::size_t n = 0;
  while (n < h.size()) {
    const ssize_t got = in.read_source(h.data() + n, h.size() - n);
    if (got < 0) {
      reason = last_error;
      return false;
    }
    if (got == 0) break;
    n += static_cast<std::size_t>(got);
  }
  h.resize(n);
  return true;
}

}  // namespace

std::string input_error_text() { return last_error; }

bool open_input(const char* path, input_source& out, std::string& reason) {
  last_error.clear();
  struct stat st;
  const int fd = open_input_descriptor(path, true, st, reason);
  if (fd < 0) return false;
  auto in = std::make_unique<input_cookie>();
  in->fd = fd;
  unsigned char magic[2];
  std::size_t have = 0;
  if (S_ISFIFO(st.st_mode)) {
    // A pipe with a writer and no data yet says EAGAIN; one at its end says 0
    // at once: empty, or no writer yet. A writer started just before this
    // program (`cmd > fifo &`) may still be on its way: it gets two seconds.
    ssize_t n = 0;
    for (int wait = 0; wait <= 200; ++wait) {
      do n = ::read(fd, magic, 1);
      while (n < 0 && errno == EINTR);
      if (n != 0) break;
      if (wait < 200) usleep(10000);
    }
    if (n == 0) {
      reason = "an empty pipe, or one no program writes to";
      return false;
    }
    if (n < 0 && errno != EAGAIN) {
      reason = reason_text(errno);
      return false;
    }
    have = n > 0 ? 1 : 0;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  while (have < 2) {
    const ssize_t n = in->read_raw(magic + have, 2 - have);
    if (n < 0) {
      reason = reason_text(errno);
      return false;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  in->raw.resize(kRawBytes);
  // The bytes already taken from the descriptor go first, whatever follows.
  std::memcpy(in->raw.data(), magic, have);
  if (have == 2 && magic[0] == 0x1f && magic[1] == 0x8b) {
    in->gzip = true;
    // 15 + 16: a gzip wrapper around the deflate data.
    if (inflateInit2(&in->z, 15 + 16) != Z_OK) {
      reason = "not enough memory for decompressing";
      in->gzip = false;
      return false;
    }
    in->inflating = true;
    in->z.next_in = in->raw.data();
    in->z.avail_in = static_cast<uInt>(have);
  } else {
    in->head.assign(reinterpret_cast<const char*>(magic), have);
  }
  // Plain input: the first bytes are the start of the head.
  std::string start = std::move(in->head);
  in->head.clear();
  if (!fill_head(*in, reason)) return false;
  in->head.insert(0, start);
  if (in->head.size() >= 3 && std::memcmp(in->head.data(), "\xEF\xBB\xBF", 3) == 0) in->head.erase(0, 3);
  out.head = in->head;
  out.compressed = in->gzip;
  out.stream = S_ISFIFO(st.st_mode);
  cookie_io_functions_t io{cookie_read, nullptr, nullptr, cookie_close};
  std::FILE* f = fopencookie(in.get(), "r", io);
  if (!f) {
    reason = reason_text(errno);
    return false;
  }
  in.release();
  setvbuf(f, nullptr, _IOFBF, std::size_t{1} << 16);
  out.file.reset(f);
  return true;
}

file_ptr open_text_input(const char* path, const char* message, std::string* head) {
  input_source in;
  std::string reason;
  if (!open_input(path, in, reason)) {
    vn_error(message, path, reason.c_str());
    vn_quit(1);
  }
  if (head) *head = std::move(in.head);
  return std::move(in.file);
}

}  // namespace vorna
