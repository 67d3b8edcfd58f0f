// Result files written whole, appended records, the output probe, input
// opening, interruption by signal and the message helpers.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/input_fixture.hpp"
#include "common/tempdir.hpp"
#include "core/files.hpp"
#include "core/input_stream.hpp"
#include "core/interrupt.hpp"
#include "core/line_reader.hpp"
#include "core/status.hpp"
#include "core/util.hpp"

// Some file systems (network ones, or a disk filled by another writer)
// report a failed write only when the file is closed. The test program's own
// close() stands in for one: it closes the descriptor and, when armed, fails
// once with EIO. Defined here, it takes precedence over the C library's.
namespace {
std::atomic<bool> fail_next_close{false};
}

extern "C" int close(int fd) {
  using close_fn = int (*)(int);
  static const close_fn real = reinterpret_cast<close_fn>(dlsym(RTLD_NEXT, "close"));
  const int rc = real(fd);
  if (rc == 0 && fail_next_close.exchange(false)) {
    errno = EIO;
    return -1;
  }
  return rc;
}

namespace vorna {
namespace {

using testing::read_file;
using testing::TempDir;

namespace fs = std::filesystem;

std::vector<std::string> names_in(const TempDir& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AtomicFile, ReplacesOnlyOnCommitAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir.write("r.txt", "old\n");
  {
    atomic_file f(path);
    f.write("new ");
    f.write(std::string(200000, 'x'));  // beyond the buffer: written straight through
    EXPECT_EQ(read_file(path), "old\n");
    f.commit();
  }
  EXPECT_EQ(read_file(path), "new " + std::string(200000, 'x'));
  {
    atomic_file abandoned(path);
    abandoned.write("half");
  }  // a run abandoned before its commit
  EXPECT_EQ(read_file(path).substr(0, 4), "new ");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"r.txt"});
}

TEST(AtomicFile, FailuresNameTheFileWithTheReason) {
  TempDir dir;
  struct Case {
    std::string path;
    std::string message;
  };
  fs::create_directory(dir.file("isdir"));
  const Case cases[] = {
      {dir.file("missing/r.txt"), "Couldn't open file: " + dir.file("missing/r.txt") + " (No such file or directory)"},
      {dir.file(std::string(250, 'n')),
       "Couldn't open file: " + dir.file(std::string(250, 'n')) + " (File name too long)"},
      {dir.file("isdir"), "Error writing file: " + dir.file("isdir") + " (Is a directory)"},  // found at the rename
  };
  for (const Case& c : cases) {
    vn_status_clear(true);
    try {
      atomic_file f(c.path);
      f.write("x");
      f.commit();
      ADD_FAILURE() << c.path;
    } catch (const vn_abort& e) {
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(vn_errstr(), c.message);
    }
  }
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"isdir"});
  vn_status_clear(true);
}

// A failed close is a failed write: the result file keeps its previous
// content, no temporary file is left, and an appended record reports it.
TEST(AtomicFile, AFailedCloseIsAFailedWriteAndKeepsThePreviousFile) {
  TempDir dir;
  const std::string path = dir.write("r.txt", "previous\n");
  const std::string message = "Error writing file: " + path + " (Input/output error)";
  auto expect_failure = [&](const char* what, auto&& write) {
    SCOPED_TRACE(what);
    vn_status_clear(true);
    try {
      write();
      ADD_FAILURE() << "the failed close went unnoticed";
    } catch (const vn_abort& e) {
      EXPECT_EQ(e.message, message);
    }
    EXPECT_FALSE(fail_next_close.exchange(false)) << "nothing was closed";
  };
  expect_failure("commit", [&] {
    atomic_file f(path);
    f.write("new\n");
    fail_next_close = true;
    f.commit();
  });
  expect_failure("finish, then publish", [&] {
    atomic_file f(path);
    f.write("new\n");
    fail_next_close = true;
    f.finish();
    f.publish();
  });
  EXPECT_EQ(read_file(path), "previous\n");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"r.txt"});
  expect_failure("append", [&] {
    fail_next_close = true;
    append_record(path, "record\n");
  });
  vn_status_clear(true);
}

// Runs `body` in a child process and returns its wait status.
template <class F>
int in_child(F&& body) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(AtomicFile, AFullDiskIsReportedAndKeepsThePreviousFile) {
  // A file-size limit makes writes fail as a full disk does (EFBIG).
  TempDir dir;
  const std::string path = dir.write("r.txt", "previous\n");
  const int status = in_child([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    try {
      atomic_file f(path);
      f.write(std::string(100000, 'x'));
      f.commit();
    } catch (const vn_abort& e) {
      _exit(e.message == "Error writing file: " + path + " (File too large)" ? 3 : 4);
    }
    _exit(5);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(read_file(path), "previous\n");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"r.txt"});
}

TEST(AtomicFile, AWriterKilledAtAnyPointLeavesTheOldOrTheNewFile) {
  TempDir dir;
  const std::string old_text = std::string(300000, 'o') + "\n";
  const std::string new_text = std::string(500000, 'n') + "\n";
  const std::string path = dir.write("r.txt", old_text);
  std::mt19937 gen(11);
  int saw_old = 0, saw_new = 0;
  for (int trial = 0; trial < 40; ++trial) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      for (;;) {  // rewrites the file again and again, in small pieces
        atomic_file f(path);
        for (std::size_t at = 0; at < new_text.size(); at += 4096) f.write(std::string_view(new_text).substr(at, 4096));
        f.commit();
        atomic_file back(path);
        back.write(old_text);
        back.commit();
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(gen() % 20000));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const std::string now = read_file(path);
    ASSERT_TRUE(now == old_text || now == new_text) << "trial " << trial << ": " << now.size() << " bytes";
    (now == old_text ? saw_old : saw_new)++;
    for (const std::string& name : names_in(dir))
      if (name != "r.txt") fs::remove(dir.file(name));  // a hard kill leaves its temporary file
  }
  EXPECT_GT(saw_old + saw_new, 0);
}

TEST(AppendRecord, AppendsWholeRecordsAndCreatesTheFile) {
  TempDir dir;
  const std::string path = dir.file("stats.txt");
  append_record(path, "one\n");
  append_record(path, "two\n");
  EXPECT_EQ(read_file(path), "one\ntwo\n");
  // Under a full disk the record is either wholly there or not at all.
  const int status = in_child([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{16, 16};
    setrlimit(RLIMIT_FSIZE, &lim);
    try {
      append_record(path, std::string(100, 'r'));
    } catch (const vn_abort& e) {
      _exit(e.message.rfind("Error writing file: " + path + " (", 0) == 0 ? 3 : 4);
    }
    _exit(5);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(read_file(path), "one\ntwo\n");
}

TEST(ProbeOutput, FindsWhatWouldFailAndLeavesNothing) {
  TempDir dir;
  EXPECT_EQ(probe_output(dir.file("r_final_visualize.sif")), 0);
  EXPECT_EQ(probe_output(dir.file("missing/r.txt")), ENOENT);
  // The temporary suffix counts: a name that fits only without it is refused.
  EXPECT_EQ(probe_output(dir.file(std::string(255 - kTempSuffixLength + 1, 'a'))), ENAMETOOLONG);
  EXPECT_EQ(probe_output(dir.file(std::string(255 - kTempSuffixLength, 'a'))), 0);
  EXPECT_TRUE(names_in(dir).empty());
}

TEST(SameFile, DeviceAndInodeThroughLinks) {
  TempDir dir;
  const std::string a = dir.write("a", "x"), b = dir.write("b", "x");
  fs::create_hard_link(a, dir.file("hard"));
  fs::create_symlink(a, dir.file("soft"));
  EXPECT_TRUE(same_file(a, a));
  EXPECT_TRUE(same_file(a, dir.file("hard")));
  EXPECT_TRUE(same_file(dir.file("soft"), a));
  EXPECT_TRUE(same_file(dir.file("./a"), a));
  EXPECT_FALSE(same_file(a, b));
  EXPECT_FALSE(same_file(a, dir.file("missing")));
}

TEST(OpenInput, OnlyRegularFilesAndAFifoIsNeverOpened) {
  TempDir dir;
  std::string reason;
  EXPECT_TRUE(open_input_file(dir.write("r", "x").c_str(), reason));
  EXPECT_FALSE(open_input_file(dir.file("missing").c_str(), reason));
  EXPECT_EQ(reason, "No such file or directory");
  EXPECT_FALSE(open_input_file(dir.str().c_str(), reason));
  EXPECT_EQ(reason, "not a regular file");
  EXPECT_FALSE(open_input_file("/dev/zero", reason));
  EXPECT_EQ(reason, "not a regular file");

  // A writer waiting on a FIFO must neither be released (an open for reading
  // would) nor cut off: it is still blocked after the refusal.
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    const int fd = open(fifo.c_str(), O_WRONLY);  // blocks until a reader opens
    _exit(fd >= 0 ? 0 : 1);
  }
  EXPECT_FALSE(open_input_file(fifo.c_str(), reason));
  EXPECT_EQ(reason, "not a regular file");
  EXPECT_EQ(input_file_kind(fifo.c_str()), 1);  // a pipe passes the check, which only reads its status
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(waitpid(writer, nullptr, WNOHANG), 0);  // still waiting
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
}

// What open_input hands a reader: the content, decompressed whatever the
// name, its head for telling the format, and the same bytes again through the
// stream; a pipe read once.
TEST(OpenInput, CompressedPlainAndPipedContentReadAlike) {
  TempDir dir;
  std::string text = "\xEF\xBB\xBF" "first line\n";
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";  // past the head
  const std::string body = text.substr(3);
  const std::string gz = vorna::testing::write_gz(dir.file("t.dat"), text);
  // Two compressed members one after the other (files joined with cat).
  const std::string joined = dir.write("j.gz", vorna::testing::read_file(gz) + vorna::testing::read_file(gz));
  vorna::testing::pipe_feed feed(text);
  const std::pair<std::string, std::string> cases[] = {
      {dir.write("t.txt", text), body}, {gz, body}, {joined, body + text}, {feed.path(), body}};
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    input_source in;
    std::string reason;
    ASSERT_TRUE(open_input(path.c_str(), in, reason)) << reason;
    EXPECT_EQ(in.head, expected.substr(0, in.head.size()));
    EXPECT_GE(in.head.size(), kInputHeadBytes);
    std::string got;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in.file.get())) > 0;) got.append(buf, n);
    EXPECT_FALSE(std::ferror(in.file.get()));
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
  }
  // Shorter than the head: all of it is the head.
  input_source in;
  std::string reason;
  ASSERT_TRUE(open_input(vorna::testing::write_gz(dir.file("s.gz"), "a b\n").c_str(), in, reason));
  EXPECT_EQ(in.head, "a b\n");
  EXPECT_TRUE(in.compressed);
}

TEST(LineReader, BoundsTheLineAndNamesTheFile) {
  TempDir dir;
  const std::string path = dir.write("l", "ab\n" + std::string(kMaxLineBytes - 1, 'c') + "\n" +
                                              std::string(kMaxLineBytes + 1, 'd'));
  std::FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  line_reader in(f, path);
  std::string_view line;
  ASSERT_TRUE(in.next(line));
  EXPECT_EQ(line, "ab\n");
  ASSERT_TRUE(in.next(line));  // exactly the bound, line end included
  EXPECT_EQ(line.size(), kMaxLineBytes);
  vn_status_clear(true);
  EXPECT_THROW(in.next(line), vn_abort);
  EXPECT_EQ(vn_errstr(), "Line longer than 16 MiB in file: " + path);
  std::fclose(f);
  vn_status_clear(true);
}

TEST(Interrupt, FirstSignalRaisesTheFlagSecondEndsAtOnceAndRemovesTemporaries) {
  TempDir dir;
  const std::string path = dir.file("r.txt");
  for (int sig : {SIGINT, SIGTERM}) {
    const int status = in_child([&] {
      interrupt_install();
      atomic_file f(path);
      f.write("partial");
      f.flush();
      raise(sig);
      if (!interrupted()) _exit(2);
      raise(sig);
      _exit(3);  // not reached
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << sig;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_TRUE(names_in(dir).empty()) << sig;
  }
}

TEST(Messages, ControlCharactersAreShownEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain name", "plain name"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {"a\nb\tc\rd\x7f", "a\\x0ab\\x09c\\x0dd\\x7f"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 passes
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(shown_name(in), out);
  vn_status_clear(true);
  vn_error("Unknown vertex \"%s\"", "\x1b[2J");
  EXPECT_EQ(vn_errstr(), "Unknown vertex \"\\x1b[2J\"");
  vn_status_clear(true);
}

TEST(FailurePath, TheAbortCarriesItsMessageAndAllocationFailuresAreNamed) {
  vn_status_clear(true);
  try {
    vn_alloc("Error allocating test set. Not enough memory?", []() -> int { throw std::bad_alloc(); });
    ADD_FAILURE();
  } catch (const vn_abort& e) {
    EXPECT_EQ(e.message, "Error allocating test set. Not enough memory?");
  }
  try {
    vn_alloc("Error allocating big set. Not enough memory?", [] {
      std::vector<int> v;
      v.reserve(v.max_size() + 1);  // length_error: more than a container can hold
    });
    ADD_FAILURE();
  } catch (const vn_abort& e) {
    EXPECT_EQ(e.message, "Error allocating big set. Not enough memory?");
  }
  EXPECT_EQ(vn_alloc("unused", [] { return 7; }), 7);
  // A message longer than the buffer reaches the entry point whole.
  const std::string name(3000, 'p');
  vn_error("Couldn't open file: %s", name.c_str());
  try {
    vn_quit(1);
  } catch (const vn_abort& e) {
    EXPECT_EQ(e.message, "Couldn't open file: " + name);
  }
  vn_status_clear(true);
}

}  // namespace
}  // namespace vorna
