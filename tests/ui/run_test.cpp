// The run button's handler, the main loop's report and a run on its own
// thread: validation messages, one message box per outcome with its text as
// stored, live progress, the stop button, and closing the window mid-run.
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Progress.H>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/util.hpp"
#include "common/tempdir.hpp"
#include "ui/form_fixture.hpp"
#include "ui/score_chart.hpp"

namespace vorna {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::FormTest;
using testing::xdotool;
using testing::TempDir;

// Fixture for runs on two small networks written to a temporary directory. Tests set ui->params
// directly, fire widget callbacks themselves and call main_loop_pass by hand, so a run's outcome
// is seen only when a test pumps the loop. The texts of the message boxes collect in messages,
// which the tests count and compare.
class RunTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    // A skip in the base SetUp returns from that function only, so without this check the lines
    // below would go on using ui in a skipped test.
    if (IsSkipped()) return;
    net1 = dir.write("net1.txt", testing::small_network1());
    net2 = dir.write("net2.txt", testing::small_network2());
    vornaparams& p = *ui->params;
    p.source_graph_file = net1;
    p.target_graph_file = net2;
    p.output_dir = dir.str();
    p.output_name = "run";
    // The 10 and the 6 return in expected values further down, such as "_S3_10_6_3.txt" and the 7
    // chart values, so change them together.
    p.population_size = 10;
    p.number_of_generations = 6;
    p.number_of_threads = 2;
    // Same place as output_dir plus output_name, so prefix + "_params.txt" names a file the run
    // itself writes.
    prefix = dir.file("run");
  }

  // The pass after the callback lets an outcome that is already known, such as a refusal, reach
  // messages before the test looks.
  void press_run() {
    ui->run_sim_btn->do_callback();
    ui->main_loop_pass();
  }

  // Runs the main loop until the next message box (or the time is up).
  bool wait_for_message(size_t count = 1, double timeout_s = 30.0) {
    // Counts every message since the last clear, so clear messages before waiting for another run.
    // More than count also passes; tests that want exactly one check the size afterwards.
    return testing::pump_until([&] { return messages.size() >= count; }, timeout_s, [&] { ui->main_loop_pass(); });
  }

  // A sample of the inputs plus the run button. active_r() also needs every parent to be active,
  // so a greyed-out group counts as inactive.
  bool inputs_active() const {
    return ui->load_graph1_disp->active_r() && ui->pop_size_disp->active_r() && ui->edge_s3->active_r() &&
           ui->run_sim_btn->active_r();
  }

  TempDir dir;
  std::string net1, net2, prefix;
};

TEST_F(RunTest, RejectedStartShowsOneMessageAndStaysIdle) {
  const std::string file = dir.write("plain.txt", "x");
  // Each row spoils one setting of a valid setup: the frequency 7, for example, exceeds the 6
  // generations. The directory with percent signs must come back unformatted, and without its
  // trailing slash.
  struct row {
    std::function<void(vornaparams&)> set;
    std::string message;
  } rows[] = {
      {[](vornaparams& p) { p.source_graph_file = ""; }, "\"Network 1\". No such file: "},
      {[](vornaparams& p) { p.target_graph_file = "/no/such/net2.txt"; },
       "\"Network 2\". No such file: /no/such/net2.txt"},
      {[&](vornaparams& p) { p.output_dir = file; }, "\"Output File Directory\". Not a directory: " + file},
      {[&](vornaparams& p) { p.output_dir = dir.file("100%s %d/"); },
       "\"Output File Directory\". No such directory: " + dir.file("100%s %d")},
      {[](vornaparams& p) { p.population_size = 0; }, "\"Population Size\" must be a positive integer"},
      {[](vornaparams& p) { p.output_frequency = 7; },
       "\"Frequency of Output\" must be a non-negative integer no more than the number of generations"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.message);
    // Put back at the end of the loop body, so that a row is refused for its own fault and not for
    // the one before it.
    const vornaparams saved = *ui->params;
    r.set(*ui->params);
    messages.clear();
    press_run();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], r.message);
    EXPECT_EQ(vornadonep.load(), 0);
    EXPECT_EQ(vornaerrorp.load(), 0);
    EXPECT_STREQ(ui->window->label(), "VORNA++");
    EXPECT_FALSE(ui->run_in_progress());
    // A run writes its parameter file, so its absence shows the refusal came before any output.
    EXPECT_FALSE(std::filesystem::exists(prefix + "_params.txt"));
    ui->main_loop_pass();  // reported once only
    EXPECT_EQ(messages.size(), 1u);
    *ui->params = saved;
  }
}

TEST_F(RunTest, MainLoopShowsTheStoredTextExactly) {
  // Longer than the stored error text can be: of 2000 characters the first 1023 are expected back.
  const std::string long_text(2000, 'x');
  struct row {
    std::function<void()> outcome;
    // Without a value the row expects no box and an untouched window title.
    std::optional<std::string> shown;
  } rows[] = {
      {[] { vn_error("%s", "Couldn't open network file: /d/100%s %d.txt"); },
       "Couldn't open network file: /d/100%s %d.txt"},
      {[&] { vn_error("%s", long_text.c_str()); }, std::string(1023, 'x')},
      {[] {
         // With both a completion text and an error stored, the error alone is shown.
         vn_finalstr_set("VORNA++ has finished running.\n");
         vn_error("%s", "an error");
       },
       "an error"},
      {[] {
         // The text does not trigger a report by itself; the flag does. The last row stores a text
         // without the flag and expects silence.
         vn_finalstr_set("VORNA++ has finished running.\n100% done\n");
         vornadonep = 1;
       },
       "VORNA++ has finished running.\n100% done\n"},
      {[] { vn_finalstr_set("nothing to report"); }, std::nullopt},
  };
  for (const row& r : rows) {
    messages.clear();
    vn_status_clear(true);
    // No run is started here, so the running title is set by hand to show whether the pass resets
    // it.
    ui->window->label("VORNA++ is running");
    r.outcome();
    ui->main_loop_pass();
    if (r.shown) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0], *r.shown);
      EXPECT_STREQ(ui->window->label(), "VORNA++");
    } else {
      EXPECT_TRUE(messages.empty());
      EXPECT_STREQ(ui->window->label(), "VORNA++ is running");
    }
    EXPECT_EQ(vornadonep.load(), 0);
    EXPECT_EQ(vornaerrorp.load(), 0);
  }
}

TEST_F(RunTest, CompletedRunKeepsTheWindowAliveAndReportsOnce) {
  ui->params->output_frequency = 2;  // interim outputs after generations 3 and 6
  press_run();
  // The streamed part is evaluated only when the assertion fails, so messages[0] is not touched
  // while the vector is empty.
  ASSERT_TRUE(messages.empty()) << messages[0];
  EXPECT_TRUE(ui->run_in_progress());
  EXPECT_STREQ(ui->window->label(), "VORNA++ is running");
  EXPECT_TRUE(ui->stop_sim_btn->visible());
  EXPECT_TRUE(ui->stop_sim_btn->active_r());
  EXPECT_FALSE(ui->load_graph1_disp->active_r());
  EXPECT_FALSE(ui->run_sim_btn->active_r());
  // do_callback() bypasses the greyed-out state of the button, so the handler itself has to refuse
  // the second press.
  ui->run_sim_btn->do_callback();  // a second press while running starts nothing

  ASSERT_TRUE(wait_for_message());
  EXPECT_FALSE(ui->run_in_progress());
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], vn_finalstr());
  EXPECT_THAT(messages[0], StartsWith("VORNA++ has finished running.\n"));
  EXPECT_THAT(messages[0], HasSubstr("Final alignment saved to " + prefix + "_final_alignment.txt\n"));
  EXPECT_STREQ(ui->window->label(), "VORNA++");
  EXPECT_FALSE(ui->stop_sim_btn->visible());
  EXPECT_TRUE(inputs_active());
  EXPECT_EQ(vornadonep.load(), 0);

  // output_frequency is a number of outputs, not an interval: 6 generations / 2 outputs gives one
  // every 3, hence the names ending in 3 and 6.
  for (const char* suffix : {"_params.txt", "_S3_10_6_3.txt", "_S3_10_6_6.txt", "_stats.txt", "_final_stats.txt",
                             "_final_alignment.txt", "_final_visualize.sif"})
    EXPECT_TRUE(std::filesystem::exists(prefix + suffix)) << suffix;
  // Progress of every generation reached the window: the initial population and 6 steps.
  EXPECT_EQ(ui->run_chart->values().size(), 7u);
  EXPECT_THAT(ui->run_progress_bar->label(), StartsWith("finished: 6 generations, best score "));
  EXPECT_FLOAT_EQ(ui->run_progress_bar->value(), 6.0f);
}

TEST_F(RunTest, FrequencyAdviceIsShownAtOnceAndTheRunGoesOn) {
  ui->params->output_frequency = 4;  // does not divide 6
  // Called without press_run, because the advice must come from the handler itself, before any
  // pass of the main loop.
  ui->run_sim_btn->do_callback();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "You probably want the \"Frequency of Output\" to divide the \"Number of Generations\".");
  EXPECT_TRUE(ui->run_in_progress());
  // The advice already counts as one, so the completion text is the second message.
  ASSERT_TRUE(wait_for_message(2));
  EXPECT_THAT(messages[1], StartsWith("VORNA++ has finished running.\n"));
}

TEST_F(RunTest, StopButtonEndsTheRunAtAGenerationBoundary) {
  ui->params->population_size = 60;
  // Far more generations than the test waits for, so only the stop button can end the run.
  ui->params->number_of_generations = 1000000;
  press_run();
  // Three values are the initial population and two generations, so the search is under way when
  // Stop is pressed.
  ASSERT_TRUE(testing::pump_until([&] { return ui->run_chart->values().size() >= 3; }, 30.0,
                                  [&] { ui->main_loop_pass(); }));
  ui->stop_sim_btn->do_callback();
  ASSERT_TRUE(wait_for_message());
  // The run ends after the generation in progress and keeps the best so far,
  // as Ctrl-C on the command line does.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_THAT(messages[0], StartsWith("VORNA++ has finished running.\nStopped early after "));
  EXPECT_THAT(messages[0], HasSubstr(" of 1000000 generations: the files hold the best alignment found so far.\n"));
  EXPECT_THAT(messages[0], HasSubstr("Final alignment saved to " + prefix + "_final_alignment.txt\n"));
  EXPECT_FALSE(ui->run_in_progress());
  EXPECT_STREQ(ui->window->label(), "VORNA++");
  EXPECT_FALSE(ui->stop_sim_btn->visible());
  EXPECT_TRUE(inputs_active());
  // The parameter file keeps the number asked for, not the generation at which the run stopped.
  EXPECT_THAT(testing::read_file(prefix + "_params.txt"), HasSubstr("number_of_generations = 1000000\n"));
  const std::string stats = testing::read_file(prefix + "_final_stats.txt");
  EXPECT_THAT(stats, StartsWith("generation -1\n"));
  EXPECT_TRUE(std::filesystem::exists(prefix + "_final_alignment.txt"));
  // The bar and the panel show the stop, not the last generation's countdown.
  const std::string bar = ui->run_progress_bar->label();
  EXPECT_THAT(bar, StartsWith("stopped after generation "));
  EXPECT_THAT(bar, HasSubstr(" of 1000000, best score "));
  EXPECT_THAT(bar, Not(HasSubstr("left")));
  EXPECT_THAT(ui->result_stats_box->label(), StartsWith("Stopped: best so far\nEC "));

  // The window is usable again: the next run completes and its stop button works afresh.
  ui->params->number_of_generations = 2;
  // Otherwise the message of the stopped run would satisfy the wait at once.
  messages.clear();
  press_run();
  EXPECT_TRUE(ui->stop_sim_btn->active_r());
  ASSERT_TRUE(wait_for_message());
  EXPECT_THAT(messages[0], StartsWith("VORNA++ has finished running.\n"));
}

TEST_F(RunTest, ErrorInsideTheRunIsReportedInsteadOfTheCompletionText) {
  // A leftover completion text, which the error of this run must not let through.
  vn_finalstr_set("VORNA++ has finished running.\nfrom an earlier run\n");
  ui->params->source_graph_file = net2;  // larger than network 2 now
  ui->params->target_graph_file = net1;
  press_run();
  ASSERT_TRUE(wait_for_message());
  // Expected in three places: first in the box, after "failed: " in the bar, and under a heading
  // in the panel.
  const std::string reason = "The number of nodes in Network 1 need to be less or equal to to the nodes in Network 2";
  ASSERT_EQ(messages.size(), 1u);
  // The message, then the line with both counts and the mend.
  EXPECT_THAT(messages[0], StartsWith(reason + "\nnetwork 1 has "));
  // The reason stays in view once the box is closed.
  EXPECT_EQ(std::string(ui->run_progress_bar->label()), "failed: " + reason);
  EXPECT_THAT(std::string(ui->result_stats_box->label()), StartsWith("The run failed:\n" + reason + "\n"));
  EXPECT_STREQ(ui->window->label(), "VORNA++");
  EXPECT_TRUE(inputs_active());
  EXPECT_FALSE(ui->stop_sim_btn->visible());
}

TEST_F(RunTest, OutputFileFailureIsReportedBeforeTheRunStarts) {
  // The final statistics could not replace a directory that holds the name;
  // that is found before any work, with a message box.
  std::filesystem::create_directory(prefix + "_final_stats.txt");
  press_run();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Couldn't create output file: " + prefix + "_final_stats.txt (Is a directory)");
  EXPECT_FALSE(ui->run_in_progress());
  EXPECT_STREQ(ui->window->label(), "VORNA++");
  EXPECT_TRUE(inputs_active());
  EXPECT_FALSE(std::filesystem::exists(prefix + "_params.txt"));
}

TEST_F(RunTest, ClosingTheWindowStopsTheRunFirst) {
  ui->params->population_size = 60;
  ui->params->number_of_generations = 1000000;
  // The window has to be on screen first, or the check that it is no longer shown would prove
  // nothing.
  show();
  press_run();
  ASSERT_TRUE(testing::pump_until([&] { return ui->run_chart->values().size() >= 2; }, 30.0,
                                  [&] { ui->main_loop_pass(); }));
  ui->window->do_callback();  // what the window manager's close request does
  // Checked with no main loop pass in between: the close callback itself must not return before
  // the run has ended.
  EXPECT_FALSE(ui->run_in_progress());
  EXPECT_FALSE(ui->window->shown());
  // Unlike Stop, closing the window does not save the best alignment so far.
  EXPECT_FALSE(std::filesystem::exists(prefix + "_final_alignment.txt"));
}

TEST_F(RunTest, EditedFieldReachesTheHandlerWhenRunIsClickedWithoutLeavingIt) {
  show();
  ui->output_dir_disp->value(dir.file("missing").c_str());  // what the field showed before
  // Puts "missing" into the record, so a handler that missed the later typing would name that
  // directory instead of "missing-typed".
  ui->output_dir_disp->do_callback();
  click(ui->output_dir_disp);
  // The click puts the cursor wherever the pointer lands; End makes the typed text an addition at
  // the end.
  xdotool({"key", "End"});
  type_text("-typed");
  // A real click, not press_run: calling the callback from code would not go through the pointer
  // and focus handling tested here.
  click(ui->run_sim_btn);
  ASSERT_TRUE(wait_for_message(1, 5.0));
  EXPECT_EQ(messages[0], "\"Output File Directory\". No such directory: " + dir.file("missing-typed"));
}

}  // namespace
}  // namespace vorna
