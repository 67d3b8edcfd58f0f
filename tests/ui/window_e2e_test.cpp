// The window program driven from outside with real X events: paths typed
// into the fields, the run button pressed while a field still has the focus,
// the message box dismissed with the keyboard, a run stopped, the window
// closed; timed searches and seeded runs compared with the command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/tempdir.hpp"
#include "ui/ui_support.hpp"

namespace vorna {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;

// Positions inside the window (the middle of each widget).
struct point {
  // Pixels from the top left corner of the program's window, because click() passes them to
  // xdotool together with --window.
  int x, y;
};
// These must follow the program's layout: a widget that moves away from its point here makes the
// clicks and the typed text land elsewhere, and the test then fails later, at a wait or a file
// comparison.
constexpr point network1_field{400, 45}, network2_field{400, 79}, output_dir_field{400, 113},
    output_name_field{400, 147}, pop_size_field{283, 485}, generations_field{283, 513}, frequency_field{360, 540},
    run_button{137, 591}, stop_button{506, 591}, threads_field{360, 484}, time_budget_field{215, 650},
    seed_field{355, 650};

// Each test gets a fresh program process, its own temporary directory and two network files. The
// tests act through xdotool and judge by window titles, written files and the exit status, since
// the program shares no memory with them.
class WindowProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first because it also sets DISPLAY, which the program inherits when it is spawned.
    // Without a display the macro leaves SetUp here, so pid stays -1 and TearDown has nothing to
    // end.
    VORNA_REQUIRE_DISPLAY();
    net1 = dir.write("net1.txt", testing::small_network1());
    net2 = dir.write("net2.txt", testing::small_network2());
    // The space in the name carries through to the typed path, the parameter file and the command
    // line's arguments.
    out_dir = dir.file("out dir");
    std::filesystem::create_directory(out_dir);
    // Same leak-check exception for the program as for this test (sanitizer builds only).
    setenv("LSAN_OPTIONS", ("suppressions=" + dir.write("lsan.supp", "leak:libfontconfig.so\n")).c_str(), 1);
    // The environment is copied at the spawn, so the setenv above has to come before it. Standard
    // output goes to a file that the tests read back later.
    pid = testing::spawn({VORNA_GUI_PATH, "-geometry", "+0+0"}, dir.file("stdout.txt"));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(poll([&] { return main_window().has_value(); }, 10.0)) << "the window did not appear";
    win = *main_window();
  }

  void TearDown() override {
    // A pid that close_window() has reaped may already belong to another process, so a stored exit
    // status prevents the kill. The check for a positive pid matters too: kill with -1 would
    // signal all processes this user may signal.
    if (pid > 0 && !exit_status) {
      kill(pid, SIGKILL);  // only after a failure
      testing::wait_child(pid, 5.0);
    }
  }

  // Sleeps between checks instead of pumping toolkit events, as the window lives in another
  // process. The condition is tested before the deadline, so it runs at least once, and a slow
  // check can overrun the timeout.
  static bool poll(const std::function<bool()>& done, double timeout_s) {
    auto end = testing::clock_type::now() + std::chrono::duration<double>(timeout_s);
    while (!done()) {
      if (testing::clock_type::now() >= end) return false;
      usleep(20000);
    }
    return true;
  }

  // Asks xdotool for the program's visible windows, then drops pop-ups such as tooltips, which
  // message_box() could otherwise take for the message box. Before the first window appears the
  // list is empty, which lets SetUp poll it.
  std::vector<unsigned long> visible_windows() const {
    std::vector<unsigned long> ids;
    for (unsigned long w : testing::words_as_ids(testing::shell_output(
             "xdotool search --onlyvisible --pid " + std::to_string(pid) + " '' 2>/dev/null")))
      if (testing::is_managed_window(w)) ids.push_back(w);
    return ids;
  }

  // Matches the start of the title, so both "VORNA++" and "VORNA++ is running" identify the main
  // window.
  std::optional<unsigned long> main_window() const {
    for (unsigned long w : visible_windows())
      if (title_of(w).rfind("VORNA++", 0) == 0) return w;
    return std::nullopt;
  }

  static std::string title_of(unsigned long w) {
    // xdotool ends the name with a newline, which must go before titles are compared for equality.
    // With errors discarded, a window that has just vanished gives an empty title.
    std::string t = testing::shell_output("xdotool getwindowname " + std::to_string(w) + " 2>/dev/null");
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    return t;
  }

  std::string title() const { return title_of(win); }

  // The message box: a second visible window of the program.
  std::optional<unsigned long> message_box() const {
    for (unsigned long w : visible_windows())
      if (w != win && title_of(w).rfind("VORNA++", 0) != 0) return w;
    return std::nullopt;
  }

  // Waits for xdotool to exit but not for the program to react, so a test has to poll for the
  // effect. No events are pumped here because the window is not in this process.
  void click(point p) {
    testing::xdotool({"mousemove", "--window", std::to_string(win), std::to_string(p.x), std::to_string(p.y),
                      "click", "1"},
                     false);
  }

  void type_into(point p, const std::string& text, bool replace = false) {
    click(p);
    // End followed by eight BackSpaces clears a preset value of up to eight characters; a longer
    // one would keep its beginning. Without replace the text is added to what the field holds,
    // which suits fields that start empty.
    if (replace) testing::xdotool({"key", "End", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace",
                                   "BackSpace", "BackSpace", "BackSpace"},
                                  false);
    // The double dash ends the options, so text that begins with a dash is still typed.
    testing::xdotool({"type", "--delay", "2", "--", text}, false);
  }

  // Waits for the message box and dismisses it with Return (the box opens
  // under the pointer, which gives it the keyboard).
  bool dismiss_message() {
    std::optional<unsigned long> box;
    // The lambda stores the id it found, so the box that ended the wait is the one that gets the
    // key. The 60 seconds also cover the run itself, as the tests call this right after pressing
    // run or stop.
    if (!poll([&] { return (box = message_box()).has_value(); }, 60.0)) return false;
    testing::xdotool({"mousemove", "--window", std::to_string(*box), "20", "20", "key", "Return"}, false);
    return poll([&] { return !message_box().has_value(); }, 10.0);
  }

  // Keeps the status so that TearDown leaves a reaped child alone. If the program is still running
  // after 30 seconds the result is empty, which differs from 0 and fails the test, and TearDown
  // then kills it.
  std::optional<int> close_window() {
    testing::send_close_request(win);
    exit_status = testing::wait_child(pid, 30.0);
    return exit_status;
  }

  std::string run_cli(const std::vector<std::string>& args) {
    return testing::run_cli(args, dir.file("cli-stdout.txt"));
  }

  // Scores against the current net1 and net2, so these must still be the files whose paths were
  // typed into the window.
  std::string score_record(const std::string& alignment) {
    return testing::score_record(net1, net2, alignment, dir.file("score-stdout.txt"));
  }

  // Call this before typing the paths: it redirects net1 and net2, which the fields, the command
  // line and score_record() all read.
  void use_generated_pair() {
    const generate_result pair = testing::imperfect_pair(dir.file("pair"));
    net1 = pair.network1;
    net2 = pair.network2;
  }

  // Every file of the directory, by name.
  static std::map<std::string, std::string> files_of(const std::string& directory) {
    // Keyed by name, so comparing two maps checks the set of files as well as their contents.
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(directory))
      files[e.path().filename().string()] = testing::read_file(e.path().string());
    return files;
  }

  TempDir dir;
  std::string net1, net2, out_dir;
  pid_t pid = -1;
  unsigned long win = 0;
  // Empty until close_window() has collected the child's status.
  std::optional<int> exit_status;
};

TEST_F(WindowProgram, TypedSettingsRunToCompletion) {
  EXPECT_EQ(title(), "VORNA++");
  type_into(network1_field, net1);
  // The surrounding spaces here and the trailing slash below must not reach the parameter file,
  // whose exact text is checked further down.
  type_into(network2_field, "  " + net2 + "  ");
  type_into(output_dir_field, out_dir + "/");
  type_into(pop_size_field, "12", true);
  type_into(generations_field, "4", true);
  type_into(frequency_field, "2", true);
  type_into(output_name_field, "e2e");  // still focused when the run button is pressed
  click(run_button);

  ASSERT_TRUE(dismiss_message());
  EXPECT_EQ(title(), "VORNA++");
  const std::string prefix = out_dir + "/e2e";
  // Compares the whole file, so an added, missing or reordered line fails. The thread count
  // depends on the machine: 8 processors give 8, 64 give 12, and a failed sysconf (-1) gives 1.
  EXPECT_EQ(testing::read_file(prefix + "_params.txt"),
            "source_graph_file = " + net1 + "\ntarget_graph_file = " + net2 + "\noutput_file_prefix = " + prefix +
                "\nedge_optimizing_measure = S3\nnode_optimizing_measure = Z\nedge_node_weight = 0.500000\n"
                "population_size = 12\nnumber_of_generations = 4\nfraction_elite = 0.500000\noutput_frequency = 2\n"
                "number_of_threads = " +
                std::to_string(std::min(12, std::max(1, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN))))) + "\n");
  // With a frequency of 2 over 4 generations, interim alignments are due at generations 2 and 4,
  // the last number in the first two names.
  for (const char* suffix : {"_S3_12_4_2.txt", "_S3_12_4_4.txt", "_stats.txt", "_final_stats.txt",
                             "_final_alignment.txt", "_final_visualize.sif"})
    EXPECT_TRUE(std::filesystem::exists(prefix + suffix)) << suffix;
  const std::string alignment = testing::read_file(prefix + "_final_alignment.txt");
  EXPECT_EQ(std::count(alignment.begin(), alignment.end(), '\n'), 5);  // one line per network-1 vertex

  EXPECT_EQ(close_window(), 0);
  EXPECT_THAT(testing::read_file(dir.file("stdout.txt")),
              HasSubstr("Common conserved subgraph saved to " + prefix + "_final_visualize.sif\n"));
}

TEST_F(WindowProgram, StopButtonEndsALongRunAndTheWindowComesBack) {
  type_into(network1_field, net1);
  type_into(network2_field, net2);
  type_into(output_dir_field, out_dir);
  type_into(pop_size_field, "60", true);
  type_into(generations_field, "9999999", true);
  type_into(output_name_field, "long");
  click(run_button);
  // The title is the sign that the run has begun; pressing stop earlier could miss it.
  ASSERT_TRUE(poll([&] { return title() == "VORNA++ is running"; }, 10.0));
  usleep(300000);  // let a few generations pass; the run goes on for hours
  EXPECT_EQ(title(), "VORNA++ is running");
  click(stop_button);

  // The run ends after the generation in progress with the final files of
  // the best alignment so far, which `vorna score` scores the same.
  ASSERT_TRUE(dismiss_message());
  EXPECT_EQ(title(), "VORNA++");
  const std::string prefix = out_dir + "/long";
  // The parameter file keeps the requested count, not the generation at which the run was stopped.
  EXPECT_THAT(testing::read_file(prefix + "_params.txt"), HasSubstr("number_of_generations = 9999999\n"));
  EXPECT_EQ(testing::read_file(prefix + "_final_stats.txt"), score_record(prefix + "_final_alignment.txt"));
  EXPECT_TRUE(std::filesystem::exists(prefix + "_final_visualize.sif"));
  EXPECT_EQ(close_window(), 0);
  const std::string printed = testing::read_file(dir.file("stdout.txt"));
  // The match starts after the number of generations reached, which varies from run to run.
  EXPECT_THAT(printed, HasSubstr(" of 9999999 generations: the files hold the best alignment found so far.\n"));
  EXPECT_THAT(printed, HasSubstr("Final alignment saved to " + prefix + "_final_alignment.txt\n"));
}

TEST_F(WindowProgram, ClosingDuringARunExitsWithStatusZero) {
  type_into(network1_field, net1);
  type_into(network2_field, net2);
  type_into(output_dir_field, out_dir);
  type_into(pop_size_field, "60", true);
  type_into(generations_field, "9999999", true);
  click(run_button);
  ASSERT_TRUE(poll([&] { return title() == "VORNA++ is running"; }, 10.0));
  EXPECT_EQ(close_window(), 0);
  // No output name was typed, so the file name would begin right at the underscore.
  EXPECT_FALSE(std::filesystem::exists(out_dir + "/_final_alignment.txt"));
}

TEST_F(WindowProgram, RejectedStartShowsTheMessageAndKeepsTheTitle) {
  // The percent sign and d would be read as a conversion if the path ever became part of a
  // printf-style format for the message.
  type_into(network1_field, dir.file("missing 100%d.txt"));
  click(run_button);
  ASSERT_TRUE(dismiss_message());
  EXPECT_EQ(title(), "VORNA++");
  EXPECT_FALSE(std::filesystem::exists(out_dir + "/_params.txt"));
  EXPECT_EQ(close_window(), 0);
}

TEST_F(WindowProgram, TimedRunFromTheSearchFieldsIsTheCommandLinesRun) {
  use_generated_pair();
  type_into(network1_field, net1);
  type_into(network2_field, net2);
  type_into(output_dir_field, out_dir);
  type_into(output_name_field, "timed");
  type_into(threads_field, "2", true);
  type_into(time_budget_field, "1");
  type_into(seed_field, "11");
  const auto started = testing::clock_type::now();
  click(run_button);
  ASSERT_TRUE(dismiss_message());
  const double seconds = std::chrono::duration<double>(testing::clock_type::now() - started).count();
  EXPECT_LT(seconds, 1.0 + 30.0);  // sanity only
  EXPECT_EQ(title(), "VORNA++");

  const std::string prefix = out_dir + "/timed";
  // Kept in a string because the command-line run below writes to the same prefix. The statistics
  // are compared before that run for the same reason.
  const std::string params = testing::read_file(prefix + "_params.txt");
  EXPECT_THAT(params, HasSubstr("number_of_threads = 2\nseed = 11\nseconds = 1.000000\n"));
  EXPECT_EQ(testing::read_file(prefix + "_final_stats.txt"), score_record(prefix + "_final_alignment.txt"));
  EXPECT_THAT(testing::read_file(dir.file("stdout.txt")), HasSubstr(" s of 1 s (2 threads, "));

  // The same settings on the command line write the same parameter file.
  run_cli({"align", "--network1", net1, "--network2", net2, "-o", out_dir, "-n", "timed", "-t", "2", "--seconds",
           "1", "--seed", "11"});
  // Just the parameters are compared, since how far a timed search gets depends on the machine's
  // speed. Settings not typed here must have the same defaults in the window and on the command
  // line.
  EXPECT_EQ(testing::read_file(prefix + "_params.txt"), params);
  EXPECT_EQ(close_window(), 0);
}

TEST_F(WindowProgram, StopDuringATimedSearchWritesTheBestAlignmentSoFar) {
  use_generated_pair();
  type_into(network1_field, net1);
  type_into(network2_field, net2);
  type_into(output_dir_field, out_dir);
  type_into(threads_field, "2", true);
  type_into(time_budget_field, "3600");
  type_into(output_name_field, "stopped");
  click(run_button);
  ASSERT_TRUE(poll([&] { return title() == "VORNA++ is running"; }, 10.0));
  usleep(500000);
  click(stop_button);
  // The box has to appear within 60 seconds, far below the 3600 second budget, so passing shows
  // that the stop button ended the search.
  ASSERT_TRUE(dismiss_message());
  EXPECT_EQ(title(), "VORNA++");
  const std::string prefix = out_dir + "/stopped";
  EXPECT_EQ(testing::read_file(prefix + "_final_stats.txt"), score_record(prefix + "_final_alignment.txt"));
  EXPECT_TRUE(std::filesystem::exists(prefix + "_final_visualize.sif"));
  EXPECT_EQ(close_window(), 0);
  EXPECT_THAT(testing::read_file(dir.file("stdout.txt")),
              HasSubstr("Stopped early: the files hold the best alignment found so far.\n"));
}

TEST_F(WindowProgram, GenerationalRunWithASeedWritesTheCommandLinesFiles) {
  type_into(network1_field, net1);
  type_into(network2_field, net2);
  type_into(output_dir_field, out_dir);
  type_into(pop_size_field, "12", true);
  type_into(generations_field, "4", true);
  type_into(frequency_field, "2", true);
  type_into(threads_field, "2", true);
  type_into(seed_field, "9");
  type_into(output_name_field, "seeded");
  click(run_button);
  ASSERT_TRUE(dismiss_message());
  // Read after the message box has been dismissed, when the run has finished writing.
  const std::map<std::string, std::string> window_files = files_of(out_dir);
  EXPECT_EQ(window_files.size(), 7u);  // parameters, two interim alignments, statistics, three final files
  EXPECT_THAT(window_files.at("seeded_params.txt"), HasSubstr("number_of_threads = 2\nseed = 9\n"));

  // Into the same directory (the prefix is in the parameter file), emptied
  // first: the interim statistics file is appended to.
  for (const auto& [name, content] : window_files) std::filesystem::remove(out_dir + "/" + name);
  run_cli({"align", "--network1", net1, "--network2", net2, "-o", out_dir, "-n", "seeded", "-p", "12", "-g", "4",
           "-f", "2", "-t", "2", "--seed", "9"});
  // A fixed seed, thread count and generation count leave nothing to timing, so all seven files
  // must match byte for byte, unlike in the timed test.
  EXPECT_EQ(files_of(out_dir), window_files);
  EXPECT_EQ(close_window(), 0);
}

}  // namespace
}  // namespace vorna
