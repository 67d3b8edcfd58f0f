// What the window makes of a result: the annotation fields filled by real
// typing and by the chooser, the GO measures, the largest common subgraph
// and what random maps score in the result panel, each line's explanation as
// its tooltip under a real pointer, and the chart's axes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Float_Input.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Int_Input.H>
#include <FL/fl_draw.H>

#include <string>

#include "common/tempdir.hpp"
#include "graph/graph_read.hpp"
#include "ui/form_fixture.hpp"
#include "ui/measure_panel.hpp"
#include "ui/score_chart.hpp"

namespace vorna {
namespace {

using ::testing::HasSubstr;
using testing::FormTest;
using testing::TempDir;

class ResultTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    if (IsSkipped()) return;
    const generate_result pair = testing::imperfect_pair(dir.file("pair"));
    vornaparams& p = *ui->params;
    p.source_graph_file = pair.network1;
    p.target_graph_file = pair.network2;
    p.output_dir = dir.str();
    p.output_name = "run";
    p.number_of_threads = 2;
    // Every third protein of both networks with a term by the remainder of
    // its number: proteins of the same name share their term.
    auto annotate = [&](const std::string& net, const std::string& name) {
      graph_ptr g;
      testing::capture_console([&] { g = graph_read(net); });
      std::string text;
      for (vn_int v = 0; v < g->n_vertices; v += 3)
        text += graph_find_vertex_name(*g, v) + " GO:000000" + std::to_string(v % 4) + "\n";
      return dir.write(name, text);
    };
    ann1 = annotate(pair.network1, "a1.txt");
    ann2 = annotate(pair.network2, "a2.txt");
  }

  void run_timed() {
    ui->time_budget_disp->value("0.5");
    ui->time_budget_disp->do_callback();
    ui->run_sim_btn->do_callback();
    ui->main_loop_pass();
    ASSERT_TRUE(testing::pump_until([&] { return !messages.empty(); }, 60.0, [&] { ui->main_loop_pass(); }))
        << "the run did not end";
  }

  TempDir dir;
  std::string ann1, ann2;
};

TEST_F(ResultTest, TypedAnnotationsGiveGoMeasuresAndTheRandomBaseline) {
  show();
  click(ui->go_ann1_disp);
  type_text(ann1);
  click(ui->go_ann2_disp);  // leaving the first field copies it
  type_text(ann2);
  click(ui->seed_disp);
  ASSERT_TRUE(settle([&] { return ui->go.annotations2 == ann2; })) << ui->go.annotations2;
  EXPECT_EQ(ui->go.annotations1, ann1);
  run_timed();
  ASSERT_THAT(messages.back(), HasSubstr("VORNA++ has finished running."));
  const std::string stats = ui->result_stats_box->label();
  EXPECT_THAT(stats, ::testing::ContainsRegex("\nGO consistency [0-9.]+ \\(random [0-9.e-]+, p [0-9.e-]+\\)\n"));
  EXPECT_THAT(stats, ::testing::ContainsRegex("\nGO shared [0-9.]+ of [0-9]+ pairs\n"));
  EXPECT_THAT(stats, ::testing::ContainsRegex("\nS3 [0-9.]+ \\(random "));
  EXPECT_THAT(stats, ::testing::ContainsRegex("\nLCCS [0-9]+ nodes, [0-9]+ edges\n"));
  const std::string file = testing::read_file(dir.file("run_final_stats.txt"));
  EXPECT_THAT(file, HasSubstr("\n\nGO_consistency "));
  EXPECT_THAT(testing::read_file(dir.file("run_params.txt")), HasSubstr("annotations1 = " + ann1 + "\n"));

  // The pointer over the S3 line shows what S3 means.
  int line = 0;
  for (std::size_t at = 0; stats.compare(at, 3, "S3 ") != 0; at = stats.find('\n', at) + 1) ++line;
  fl_font(ui->result_stats_box->labelfont(), ui->result_stats_box->labelsize());
  const int lh = fl_height(), y = line * lh + lh / 2;
  measure_panel* panel = ui->result_stats_box;
  ASSERT_EQ(panel->line_at(panel->x() + 5, panel->y() + y), line);
  click(panel, 20, y);
  ASSERT_TRUE(settle([&] { return !ui->result_stats_box->current_tip().empty(); }));
  EXPECT_THAT(ui->result_stats_box->current_tip(), HasSubstr("Symmetric substructure score"));
  EXPECT_THAT(ui->result_stats_box->current_tip(), HasSubstr("uniformly random maps"));
  EXPECT_EQ(ui->run_chart->x_title(), "seconds");
}

TEST_F(ResultTest, ChooserFillsAnAnnotationFieldAndHalfTheSettingsAreRefused) {
  show();
  answers.push_back(ann1);
  click(ui->go_ann1_btn);
  ASSERT_TRUE(settle([&] { return ui->go.annotations1 == ann1; }));
  EXPECT_STREQ(ui->go_ann1_disp->value(), ann1.c_str());
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().title, "Select the GO annotations of network 1");
  // One file without the other is refused when Run is pressed, before any work.
  ui->run_sim_btn->do_callback();
  ui->main_loop_pass();
  EXPECT_FALSE(ui->run_in_progress());
  ASSERT_FALSE(messages.empty());
  EXPECT_THAT(messages.back(), HasSubstr("--annotations1 and --annotations2"));
}

TEST(MeasureTooltip, EveryMeasureLineHasOne) {
  for (const char* line : {"EC 0.5", "ICS 0.5", "S3 0.5 (random 0.01, p 0.001)", "node score 0.1",
                           "node correctness 0.2", "LCCS 4 nodes, 3 edges", "GO consistency 0.3",
                           "GO shared 0.5 of 3 pairs"})
    EXPECT_FALSE(measure_tooltip(line).empty()) << line;
  EXPECT_EQ(measure_tooltip("seed 5"), "");
  EXPECT_EQ(measure_tooltip("Final statistics"), "");
  EXPECT_THAT(measure_tooltip("S3 0.5 (random 0.01, p 0.001)"), HasSubstr("random"));
  EXPECT_THAT(measure_tooltip("S3 0.5"), ::testing::Not(HasSubstr("random")));
}

TEST(ChartTicks, RoundValuesInsideTheRange) {
  struct row {
    double lo, hi;
    int max;
    std::vector<double> ticks;
    double step;
  } rows[] = {
      {0.0, 10.0, 6, {0, 2, 4, 6, 8, 10}, 2},
      {0.0, 10.0, 3, {0, 5, 10}, 5},
      {0.113, 0.187, 5, {0.12, 0.14, 0.16, 0.18}, 0.02},
      {0.0, 2000.0, 5, {0, 500, 1000, 1500, 2000}, 500},
      {-0.3, 0.3, 4, {-0.2, 0.0, 0.2}, 0.2},
      // A range that holds one tick only keeps its step, so the label is not
      // rounded to a whole number.
      {0.31, 0.82, 3, {0.5}, 0.5},
      {1.0, 1.0, 5, {1.0}, 1},
  };
  for (const row& r : rows) {
    const chart_tick_set got = chart_ticks(r.lo, r.hi, r.max);
    ASSERT_EQ(got.values.size(), r.ticks.size()) << r.lo << " " << r.hi;
    for (std::size_t k = 0; k < got.values.size(); ++k)
      EXPECT_NEAR(got.values[k], r.ticks[k], 1e-12) << r.lo << " " << r.hi;
    EXPECT_NEAR(got.step, r.step, 1e-12) << r.lo << " " << r.hi;
  }
  EXPECT_EQ(chart_tick_label(0.5, chart_ticks(0.31, 0.82, 3).step), "0.5");
  EXPECT_EQ(chart_tick_label(0.14, 0.02), "0.14");
  EXPECT_EQ(chart_tick_label(1500.0, 500.0), "1500");
  EXPECT_EQ(chart_tick_label(0.5, 0.5), "0.5");
}

}  // namespace
}  // namespace vorna
