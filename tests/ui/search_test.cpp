// The search area in the window: a time budget runs the timed search with its
// phases in the bar and the chart, Stop keeps the best alignment so far, the
// seed (given or from the clock) is shown and repeats a run, bad values are
// refused on Run, and the result view shows the final statistics and files
// and opens the output folder without a shell.
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Progress.H>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "app/timed_request.hpp"
#include "common/similarity_fixture.hpp"
#include "common/tempdir.hpp"
#include "core/console.hpp"
#include "core/util.hpp"
#include "ui/form_fixture.hpp"
#include "ui/score_chart.hpp"

namespace vorna {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::FormTest;
using testing::TempDir;

std::map<std::string, std::string> record_fields(const std::string& record) {
  std::map<std::string, std::string> f;
  std::istringstream in(record);
  std::string k, v;
  while (in >> k >> v) f[k] = v;
  return f;
}

class SearchRunTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    if (IsSkipped()) return;
    const generate_result pair = testing::imperfect_pair(dir.file("pair"));
    net1 = pair.network1;
    net2 = pair.network2;
    vornaparams& p = *ui->params;
    p.source_graph_file = net1;
    p.target_graph_file = net2;
    p.output_dir = dir.str();
    p.output_name = "run";
    p.number_of_threads = 2;
    prefix = dir.file("run");
  }

  // Types into a field from code and fires its callback, as leaving it would.
  void set_field(Fl_Input* field, const char* text) {
    field->value(text);
    field->do_callback();
  }

  void press_run() {
    ui->run_sim_btn->do_callback();
    ui->main_loop_pass();
  }

  bool wait_for_message(size_t count = 1, double timeout_s = 60.0) {
    return testing::pump_until([&] { return messages.size() >= count; }, timeout_s, [&] { ui->main_loop_pass(); });
  }

  std::vector<std::string> marker_labels() const {
    std::vector<std::string> labels;
    for (const score_chart::marker& m : ui->run_chart->markers()) labels.push_back(m.label);
    return labels;
  }

  TempDir dir;
  std::string net1, net2, prefix;
};

TEST_F(SearchRunTest, BudgetGreysOutWhatTheSearchDoesNotUse) {
  Fl_Widget* unused[] = {ui->pop_size_disp, ui->num_gens_disp, ui->frac_elite_disp, ui->freq_output_disp,
                         ui->init_pop_group};
  set_field(ui->time_budget_disp, "30");
  for (Fl_Widget* w : unused) EXPECT_FALSE(w->active_r()) << w->label();
  for (Fl_Widget* w : std::initializer_list<Fl_Widget*>{ui->n_threads_disp, ui->edge_s3, ui->alpha_disp,
                                                        ui->node_m_disp, ui->seed_disp})
    EXPECT_TRUE(w->active_r()) << w->label();
  set_field(ui->time_budget_disp, "  ");
  for (Fl_Widget* w : unused) EXPECT_TRUE(w->active_r()) << w->label();
}

TEST_F(SearchRunTest, GreyedOutFieldThatFailsItsCheckSaysHowToReachIt) {
  // The timed run is checked as `vorna align --seconds` checks it, the
  // settings it does not use included.
  set_field(ui->time_budget_disp, "5");
  set_field(ui->num_gens_disp, "0");
  press_run();
  EXPECT_EQ(messages, std::vector<std::string>{
                          "\"Number of Generations\" must be a positive integer (the field is greyed out while a "
                          "time budget is given: empty the budget to change it)"});
  EXPECT_FALSE(ui->run_in_progress());
  messages.clear();
  set_field(ui->num_gens_disp, "10");
  ui->params->source_graph_file = dir.file("missing");
  press_run();
  EXPECT_EQ(messages, std::vector<std::string>{"\"Network 1\". No such file: " + dir.file("missing")});
}

TEST_F(SearchRunTest, TimedRunShowsItsPhasesAndTheStatisticsOfItsFinalAlignment) {
  set_field(ui->time_budget_disp, "1.5");
  set_field(ui->seed_disp, "5");
  // Greyed out and not used: a missing list file does not stop the run, and a
  // frequency that does not divide the generations gives no advice.
  set_field(ui->init_pop_file_disp, dir.file("no such list").c_str());
  ui->params->output_frequency = 3;
  const auto started = testing::clock_type::now();
  press_run();
  ASSERT_TRUE(messages.empty()) << messages[0];
  EXPECT_TRUE(ui->run_in_progress());
  ASSERT_TRUE(wait_for_message());
  const double seconds = std::chrono::duration<double>(testing::clock_type::now() - started).count();
  EXPECT_LT(seconds, 1.5 + 30.0);  // sanity only: the budget includes loading and files

  EXPECT_THAT(messages[0], StartsWith("VORNA++ has finished running.\nSearched for "));
  EXPECT_THAT(messages[0], HasSubstr(" s of 1.5 s (2 threads, "));
  EXPECT_THAT(messages[0], HasSubstr("Final alignment saved to " + prefix + "_final_alignment.txt\n"));
  EXPECT_THAT(testing::read_file(prefix + "_params.txt"),
              HasSubstr("output_frequency = 3\nnumber_of_threads = 2\nseed = 5\nseconds = 1.500000\n"));
  EXPECT_THAT(testing::read_file(prefix + "_params.txt"), ::testing::Not(HasSubstr("initial_population_file")));

  // Every phase is marked where it begins, in order, on the clock of the run.
  EXPECT_THAT(marker_labels(), ElementsAre("construction", "search", "writing files"));
  const std::vector<double>& xs = ui->run_chart->xs();
  ASSERT_GE(xs.size(), 2u);
  EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
  EXPECT_GE(ui->run_chart->markers().back().x, ui->run_chart->markers()[1].x);
  EXPECT_THAT(ui->run_progress_bar->label(), StartsWith("finished, best score "));

  // The view shows what `vorna score` says of the final alignment, and the files.
  const std::string record = testing::score_record(net1, net2, prefix + "_final_alignment.txt", dir.file("score.txt"));
  EXPECT_EQ(testing::read_file(prefix + "_final_stats.txt"), record);
  std::map<std::string, std::string> f = record_fields(record);
  const std::string stats = ui->result_stats_box->label();
  EXPECT_THAT(stats, StartsWith("Final statistics\n"));
  // Each edge measure beside what random maps score: the figures of
  // `vorna score --baseline 1000` (seed 1) on the same files.
  const std::string base = testing::run_cli(
      {"score", net1, net2, prefix + "_final_alignment.txt", "--baseline", "1000", "-t", "2"}, dir.file("base.txt"));
  for (const auto& [key, shown] : std::map<std::string, std::string>{
           {"EC_score", "EC "}, {"ICS_score", "ICS "}, {"S3_score", "S3 "}}) {
    const std::size_t row = base.find("\n" + key + " ", base.find("measure mean sd alignment z p"));
    ASSERT_NE(row, std::string::npos) << base;
    const double mean = std::stod(base.substr(row + key.size() + 2));
    EXPECT_THAT(stats, HasSubstr(shown + f[key] + format_string(" (random %.3g, p ", mean))) << key;
  }
  EXPECT_THAT(stats, HasSubstr("node correctness " + f["node_correctness"] + "\n"));
  // Without a similarity the node score says nothing and is left out.
  EXPECT_THAT(stats, ::testing::Not(HasSubstr("node score")));
  EXPECT_THAT(stats, ::testing::ContainsRegex("\nLCCS [0-9]+ nodes, [0-9]+ edges\n"));
  EXPECT_NE(f["S3_score"], "1.000000");  // a result worth comparing
  EXPECT_THAT(stats, HasSubstr("seed 5"));
  EXPECT_THAT(stats, ::testing::Not(HasSubstr("clock")));
  EXPECT_EQ(std::string(ui->result_files_box->label()),
            "Files written:\nrun_params.txt\nrun_final_alignment.txt\nrun_final_stats.txt\n"
            "run_final_visualize.sif\n");
  EXPECT_EQ(ui->result_folder(), dir.str());
}

TEST_F(SearchRunTest, StopDuringTheSearchWritesTheBestAlignmentSoFar) {
  set_field(ui->time_budget_disp, "600");
  press_run();
  ASSERT_TRUE(testing::pump_until([&] { return marker_labels().size() >= 2; }, 30.0, [&] { ui->main_loop_pass(); }));
  EXPECT_EQ(marker_labels()[1], "search");
  // The bar counts the budget down between the search's reports.
  ASSERT_TRUE(testing::pump_until([&] { return ui->run_progress_bar->value() > 0.0f; }, 10.0,
                                  [&] { ui->main_loop_pass(); }));
  EXPECT_THAT(ui->run_progress_bar->label(), ::testing::MatchesRegex("search, best score [0-9.]+, (9|10) min [0-9]+ s left"));
  EXPECT_FLOAT_EQ(ui->run_progress_bar->maximum(), 600.0f);
  ui->stop_sim_btn->do_callback();
  EXPECT_THAT(ui->run_progress_bar->label(), HasSubstr("writing the best alignment found so far"));
  ASSERT_TRUE(wait_for_message(1, 60.0));
  EXPECT_THAT(messages[0], HasSubstr("Stopped early: the files hold the best alignment found so far.\n"));
  EXPECT_THAT(messages[0], HasSubstr("Common conserved subgraph saved to " + prefix + "_final_visualize.sif\n"));
  EXPECT_FALSE(ui->run_in_progress());
  EXPECT_EQ(testing::read_file(prefix + "_final_stats.txt"),
            testing::score_record(net1, net2, prefix + "_final_alignment.txt", dir.file("score.txt")));
  EXPECT_THAT(ui->result_stats_box->label(), StartsWith("Stopped: best so far\nEC "));
  EXPECT_THAT(ui->run_progress_bar->label(), StartsWith("stopped, best score "));
  EXPECT_THAT(marker_labels(), ElementsAre("construction", "search", "writing files"));
}

// Stop and closing the window while a large similarity file is read take
// effect within a small part of the reading (they used to wait for the whole
// file, the window frozen meanwhile when closed).
TEST_F(SearchRunTest, StopAndClosingWhileASimilarityFileIsReadTakeEffectAtOnce) {
  generate_options g;
  g.vertices = 1500;
  g.seed = 3;
  g.output_dir = dir.file("big");
  const generate_result pair = generate_network_pair(g);
  const std::string sim = dir.file("hits.tsv");
  testing::write_every_pair_similarity(pair.network1, pair.network2, sim);
  const auto t0 = testing::clock_type::now();
  // The reading's own length: scoring reads the same files and searches nothing.
  testing::run_cli({"score", pair.network1, pair.network2, pair.alignment, "--similarity", sim},
                   dir.file("whole.out"));
  const double whole = std::chrono::duration<double>(testing::clock_type::now() - t0).count();

  vornaparams& p = *ui->params;
  p.source_graph_file = pair.network1;
  p.target_graph_file = pair.network2;
  p.node_optimizing_measure = 1;
  p.node_matrix_comparison_file = sim;
  set_field(ui->time_budget_disp, "100000");
  // The similarity file is read right after the two networks' load reports:
  // Stop and close come just after the second one, with most of the reading
  // still to go however loaded the machine is.
  std::atomic<int> reports{0};
  std::optional<console_capture> lines;
  lines.emplace([&](std::string_view text) {
    if (text.starts_with("Graph ")) ++reports;
  });
  auto reading_started = [&] {
    reports = 0;
    return testing::pump_until([&] { return reports >= 2; }, 60.0, [&] { ui->main_loop_pass(); });
  };

  press_run();
  ASSERT_TRUE(reading_started());
  ASSERT_TRUE(ui->run_in_progress());
  const auto stopped = testing::clock_type::now();
  ui->stop_sim_btn->do_callback();
  ASSERT_TRUE(wait_for_message(1, 60.0));
  const double stop_latency = std::chrono::duration<double>(testing::clock_type::now() - stopped).count();
  EXPECT_EQ(messages[0], "Stopped while reading the inputs: no files were written.\n");
  EXPECT_LT(stop_latency, 0.2 * whole) << "reading and scoring took " << whole << " s";
  EXPECT_FALSE(std::filesystem::exists(prefix + "_params.txt"));

  press_run();
  ASSERT_TRUE(reading_started());
  ASSERT_TRUE(ui->run_in_progress());
  const auto closed = testing::clock_type::now();
  VornaUI::cb_window(ui->window, nullptr);  // what the window manager's close button calls
  const double close_latency = std::chrono::duration<double>(testing::clock_type::now() - closed).count();
  EXPECT_FALSE(ui->run_in_progress());
  EXPECT_LT(close_latency, 0.2 * whole) << "reading and scoring took " << whole << " s";
  lines.reset();
}

TEST_F(SearchRunTest, SeedFromTheClockIsShownAndRepeatsTheRun) {
  ui->params->population_size = 30;
  ui->params->number_of_generations = 5;
  const auto before = static_cast<std::uint32_t>(std::time(nullptr));
  press_run();
  ASSERT_TRUE(wait_for_message());
  const auto after = static_cast<std::uint32_t>(std::time(nullptr));
  EXPECT_THAT(messages[0], StartsWith("VORNA++ has finished running.\n"));
  const std::uint32_t seed = ui->result_seed();
  EXPECT_GE(seed, before);
  EXPECT_LE(seed, after);
  EXPECT_THAT(ui->result_stats_box->label(), HasSubstr(format_string("seed %u\n(from the clock)", seed)));
  // No seed was given, so the parameter file is the one of a run without one.
  EXPECT_THAT(testing::read_file(prefix + "_params.txt"), ::testing::Not(HasSubstr("seed")));
  const std::string alignment = testing::read_file(prefix + "_final_alignment.txt");
  const std::string stats = testing::read_file(prefix + "_final_stats.txt");

  set_field(ui->seed_disp, format_string("%u", seed).c_str());
  messages.clear();
  press_run();
  ASSERT_TRUE(wait_for_message());
  EXPECT_EQ(testing::read_file(prefix + "_final_alignment.txt"), alignment);
  EXPECT_EQ(testing::read_file(prefix + "_final_stats.txt"), stats);
  EXPECT_THAT(testing::read_file(prefix + "_params.txt"), HasSubstr(format_string("\nseed = %u\n", seed)));
  EXPECT_THAT(ui->result_stats_box->label(), ::testing::Not(HasSubstr("clock")));
}

TEST_F(SearchRunTest, BadSearchValuesTypedIntoTheFieldsAreRefusedOnRun) {
  show();
  struct row {
    const char* budget;
    const char* seed;
    const char* message;
  } rows[] = {
      {"0", "", "\"Time Budget (seconds)\" must be a finite number of seconds greater than 0, got 0"},
      {"1e999", "", kTimeBudgetMessage},
      {".", "3", kTimeBudgetMessage},
      {"-2", "", kTimeBudgetMessage},
      {"5", "4294967296", kSeedMessage},
      {"", "-1", kSeedMessage},
      {"", "0x10", kSeedMessage},
      // A filtering field once dropped what it did not take: "1,5" ran 15 s,
      // "nan" and "inf" became an empty budget (the genetic algorithm), and
      // seed "1e3" ran as 13.
      {"1,5", "", kTimeBudgetMessage},
      {"+5", "", kTimeBudgetMessage},
      {"nan", "", kTimeBudgetMessage},
      {"inf", "", kTimeBudgetMessage},
      {"", "1e3", kSeedMessage},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.budget) + " / " + r.seed);
    for (Fl_Input* field : {static_cast<Fl_Input*>(ui->time_budget_disp), static_cast<Fl_Input*>(ui->seed_disp)}) {
      click(field);
      testing::xdotool({"key", "ctrl+a", "BackSpace"});
    }
    click(ui->time_budget_disp);
    type_text(r.budget);
    click(ui->seed_disp);
    type_text(r.seed);
    ASSERT_STREQ(ui->time_budget_disp->value(), r.budget);  // the field took every character
    ASSERT_STREQ(ui->seed_disp->value(), r.seed);
    messages.clear();
    click(ui->run_sim_btn);
    ASSERT_TRUE(testing::pump_until([&] { return !messages.empty(); }, 5.0, [&] { ui->main_loop_pass(); }));
    EXPECT_EQ(messages, std::vector<std::string>{r.message});
    EXPECT_FALSE(ui->run_in_progress());
    EXPECT_STREQ(ui->window->label(), "VORNA++");
    EXPECT_FALSE(std::filesystem::exists(prefix + "_params.txt"));
  }
}

// The timed search starts at most 256 threads, as the command line's does.
TEST_F(SearchRunTest, TimedRunCapsItsThreadsWithAMessage) {
  set_field(ui->n_threads_disp, "100000");
  set_field(ui->time_budget_disp, "0.5");
  set_field(ui->seed_disp, "1");
  press_run();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0], "\"Number of Threads\" 100000 is more than the search uses; searching with 256 threads");
  ASSERT_TRUE(wait_for_message(2));
  EXPECT_THAT(messages[1], HasSubstr("(256 threads, "));
  EXPECT_THAT(testing::read_file(prefix + "_params.txt"), HasSubstr("number_of_threads = 256\n"));
}

// The form's number fields keep what is typed, and a run is refused with the
// field's own message instead of running on what was left of the text.
TEST_F(SearchRunTest, BadNumbersTypedIntoTheFormAreRefusedOnRun) {
  show();
  const struct {
    Fl_Input* field;
    const char* text;
    const char* message;
  } rows[] = {
      {ui->pop_size_disp, "1e3", "\"Population Size\" must be a positive integer"},
      {ui->num_gens_disp, "2,000", "\"Number of Generations\" must be a positive integer"},
      {ui->frac_elite_disp, "nan", "\"Fraction of Elite Members\" must be between 0 and 1 exclusive"},
      {ui->alpha_disp, "0,5", "\"Edge-Node Weight\" needs to be between 0 and 1 inclusive"},
      {ui->alpha_disp, "1e-50", "\"Edge-Node Weight\" needs to be between 0 and 1 inclusive"},
      {ui->n_threads_disp, "+4", "\"Number of Threads\" must be a positive integer"},
      {ui->freq_output_disp, "x", "\"Frequency of Output\" must be a non-negative integer no more than the number "
                                  "of generations"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.field->label()) + " <" + r.text + ">");
    const std::string before = r.field->value();
    click(r.field);
    testing::xdotool({"key", "ctrl+a", "BackSpace"});
    type_text(r.text);
    click(ui->time_budget_disp);  // leaving the field copies it into the record
    ASSERT_STREQ(r.field->value(), r.text);  // every character kept
    messages.clear();
    click(ui->run_sim_btn);
    ASSERT_TRUE(testing::pump_until([&] { return !messages.empty(); }, 5.0, [&] { ui->main_loop_pass(); }));
    EXPECT_EQ(messages, std::vector<std::string>{r.message});
    EXPECT_FALSE(ui->run_in_progress());
    EXPECT_FALSE(std::filesystem::exists(prefix + "_params.txt"));
    set_field(r.field, before.c_str());
  }
}

TEST_F(SearchRunTest, OpenFolderRunsXdgOpenWithTheFolderAsOneArgument) {
  // A stand-in for the desktop's opener that records its arguments.
  TempDir bin;
  const std::string opener = bin.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.args\"\n");
  chmod(opener.c_str(), 0755);
  const char* old_path = std::getenv("PATH");
  const std::string saved_path = old_path ? old_path : "";
  setenv("PATH", (bin.str() + ":" + saved_path).c_str(), 1);
  const std::string folder = dir.file("out $(touch pwned) 'q' \"d\"; *");
  std::filesystem::create_directory(folder);
  ui->params->output_dir = folder;
  set_field(ui->time_budget_disp, "0.5");
  show();
  press_run();
  ASSERT_TRUE(wait_for_message());
  EXPECT_EQ(ui->result_folder(), folder);
  ASSERT_TRUE(ui->open_folder_btn->visible());
  click(ui->open_folder_btn);
  EXPECT_TRUE(testing::pump_until([&] { return std::filesystem::exists(opener + ".args"); }, 10.0,
                                  [&] { ui->main_loop_pass(); }));
  EXPECT_TRUE(testing::pump_until([&] { return ui->folder_openers().empty(); }, 10.0, [&] { ui->main_loop_pass(); }))
      << "the opener was not reaped";
  EXPECT_EQ(testing::read_file(opener + ".args"), "1\n" + folder + "\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));

  // No opener on the path: no button.
  setenv("PATH", dir.file("pair").c_str(), 1);
  messages.clear();
  press_run();
  ASSERT_TRUE(wait_for_message());
  setenv("PATH", saved_path.c_str(), 1);
  EXPECT_FALSE(ui->open_folder_btn->visible());
}

TEST(FindOnPath, FirstExecutableFileInTheListedDirectories) {
  TempDir a, b;
  const std::string plain = a.write("tool", "");  // not executable
  const std::string exe = b.write("tool", "#!/bin/sh\n");
  chmod(exe.c_str(), 0755);
  std::filesystem::create_directory(a.file("dir"));
  EXPECT_EQ(find_on_path("tool", (a.str() + "::" + b.str()).c_str()), exe);
  EXPECT_EQ(find_on_path("tool", a.str().c_str()), "");
  EXPECT_EQ(find_on_path("dir", a.str().c_str()), "");  // a directory is not a program
  EXPECT_EQ(find_on_path("tool", ""), "");
  EXPECT_EQ(find_on_path("tool", nullptr), "");
  EXPECT_EQ(find_on_path(b.str() + "/tool", b.str().c_str()), "");  // names only, never paths
}

}  // namespace
}  // namespace vorna
