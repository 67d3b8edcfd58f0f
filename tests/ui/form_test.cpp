// The main window form: the widget tree with its settings, the record after
// construction, the value bindings, the choosers, the radio groups and the
// lighter button, the last ones with real pointer and keyboard events.
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Progress.H>
#include <FL/fl_ask.H>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <typeinfo>
#include <vector>

#include "core/util.hpp"
#include "ui/form_fixture.hpp"
#include "ui/score_chart.hpp"

namespace vorna {
namespace {

using testing::FormTest;
using testing::xdotool;
using testing::window_min_size;

// Checks the main window against written-out tables and then drives it. The layout test flattens
// the widget tree depth first and compares it row by row, so a widget's place in creation order is
// its index there and in the settings test. The middle tests set a field and run its callback
// directly, then look at the parameter record, with chooser answers taken from the fixture's
// queue. The last tests show the window and send real pointer and key events, which take effect
// only while the form pumps its event loop, so they wait with settle before checking. Two plain
// tests cover the remaining-time text and the chart's axis labels.
struct widget_row {
  const char* parent;  // label of the enclosing group, "window" for the window
  const std::type_info* type;
  const char* label;
  int x, y, w, h;
  const char* tooltip;
  Fl_Callback* callback;  // nullptr: the toolkit's default
};

// Appends each child before descending into it, so a group stands directly ahead of its own
// contents and the order equals that of the expected rows. The starting group itself is not added:
// the window never appears in the list.
void collect(Fl_Group* g, std::vector<Fl_Widget*>& out) {
  for (int i = 0; i < g->children(); ++i) {
    Fl_Widget* c = g->child(i);
    out.push_back(c);
    if (Fl_Group* inner = c->as_group()) collect(inner, out);
  }
}

// Gives a null pointer a text of its own, so that a missing label or tooltip can be compared and
// printed, and differs from an empty one.
std::string str(const char* s) { return s ? s : "<none>"; }

TEST_F(FormTest, WidgetTreeInCreationOrder) {
  using U = VornaUI;
  // References, because std::type_info cannot be copied. The rows hold pointers to the same
  // objects.
  const std::type_info &B = typeid(Fl_Button), &I = typeid(Fl_Input), &G = typeid(Fl_Group),
                       &L = typeid(Fl_Light_Button), &LL = typeid(Fl_Lighter_Button);
  // The number fields are plain text fields, so that what is typed stays as typed.
  const std::type_info &F = I, &N = I;
  // One row per widget, in the order collect visits them. A null parent means that the enclosing
  // group has no label, as for the three widgets in the result group; it does not mean the window.
  // A new widget needs its row at the matching place, and it shifts every later index used in the
  // member table below and in WidgetSettingsAndInitialStates.
  const widget_row rows[] = {
      {"window", &G, "Required", 5, 20, 635, 147, nullptr, nullptr},
      {"Required", &B, "Network 1", 12, 34, 158, 23, nullptr, U::cb_load_graph1_btn},
      {"Required", &I, nullptr, 175, 33, 460, 24, "Network with fewer nodes.", U::cb_load_graph1_disp},
      {"Required", &B, "Network 2", 12, 68, 158, 23, nullptr, U::cb_load_graph2_btn},
      {"Required", &I, nullptr, 175, 67, 460, 24, "Network with more nodes.", U::cb_load_graph2_disp},
      {"Required", &B, "Output File Directory", 12, 103, 158, 23, nullptr, U::cb_output_dir_btn},
      {"Required", &I, nullptr, 175, 101, 460, 24, "Directory where alignment results will be stored.",
       U::cb_output_dir_disp},
      {"Required", &I, "Output File Name", 175, 135, 460, 24, "Prefix of output file names.",
       U::cb_output_prefix_disp},
      {"window", &G, "Optional", 5, 189, 635, 166, nullptr, nullptr},
      {"Optional", &G, "Measure of Edge Conservation", 10, 214, 625, 38, nullptr, nullptr},
      {"Measure of Edge Conservation", &L, "S3", 16, 221, 45, 24, nullptr, U::cb_edge_s3},
      {"Measure of Edge Conservation", &L, "EC", 69, 221, 45, 24, nullptr, U::cb_edge_ec},
      {"Measure of Edge Conservation", &L, "ICS", 122, 221, 45, 24, nullptr, U::cb_edge_ics},
      {"Optional", &G, "Measure of Node Conservation", 10, 276, 625, 42, nullptr, nullptr},
      {"Measure of Node Conservation", &L, "None", 18, 283, 56, 26, nullptr, U::cb_node_none},
      {"Measure of Node Conservation", &LL, "Node Similarity File", 79, 283, 180, 26, nullptr, U::cb_node_m},
      {"Measure of Node Conservation", &I, nullptr, 264, 283, 366, 27,
       "To optimize node conservation, include file with pairwise node similarities.", U::cb_node_m_disp},
      {"Optional", &F, "Edge-Node Weight", 11, 324, 66, 24,
       "Contribution of edge vs. node conservation. 1 = edge conservation only. 0 = node conservation only.",
       U::cb_alpha_disp},
      {"window", &G, "Advanced (see manual)", 5, 378, 635, 190, nullptr, nullptr},
      {"Advanced (see manual)", &G, "Initial Population File", 11, 400, 625, 41, nullptr, nullptr},
      {"Initial Population File", &L, "None", 16, 410, 62, 24, nullptr, U::cb_init_pop_none},
      {"Initial Population File", &LL, "File", 81, 410, 70, 24, nullptr, U::cb_init_pop_file},
      {"Initial Population File", &I, nullptr, 156, 410, 475, 25,
       "To customize initial population, select file containing the list of alignments to be included.",
       U::cb_init_pop_file_disp},
      {"Advanced (see manual)", &G, "Genetic Algorithm Options", 12, 466, 308, 92, nullptr, nullptr},
      {"Genetic Algorithm Options", &N, "Population Size", 252, 474, 63, 22,
       "The larger the value, the better. 15,000 is recommended. If the process takes too long, try decreasing "
       "this value.",
       U::cb_pop_size_disp},
      {"Genetic Algorithm Options", &N, "Number of Generations", 252, 502, 63, 22,
       "The larger the value, the better. 2,000 is recommended. If the process takes too long, try decreasing "
       "this value.",
       U::cb_num_gens_disp},
      {"Genetic Algorithm Options", &F, "Fraction of Elite Members", 252, 529, 63, 22,
       "Fraction of the population that survives from one generation to the next. 0.5 is recommended.",
       U::cb_frac_elite_disp},
      {"Advanced (see manual)", &G, "Parallelization Options", 325, 466, 308, 35, nullptr, nullptr},
      {"Parallelization Options", &N, "Number of Threads", 330, 472, 61, 24,
       "Automatically set to maximum possible value. Decreasing this value will slow down computation.",
       U::cb_n_threads_disp},
      {"Advanced (see manual)", &G, "Output Options", 325, 522, 308, 35, nullptr, nullptr},
      {"Output Options", &N, "Frequency of Output", 330, 528, 61, 24,
       "0 = only output final alignment. Set to k to output best alignment every n/k generations.",
       U::cb_freq_output_disp},
      {"window", &B, "Run VORNA++", 5, 577, 265, 29, nullptr, U::run_sim_btn_cb},
      {"window", &B, "Stop VORNA++", 374, 577, 265, 29, nullptr, U::cb_stop_sim_btn},
      // The search area below the form, then the run area.
      {"window", &G, "Search", 5, 631, 635, 68, nullptr, nullptr},
      {"Search", &F, "Time Budget (seconds)", 175, 638, 80, 24,
       "Empty = the genetic algorithm with the settings above. A number of seconds = the self-tuning search, "
       "loading and files included, which usually finds far better alignments in the same time; population, "
       "generations, elite fraction, output frequency and initial population are then not used.",
       U::cb_time_budget_disp},
      {"Search", &N, "Seed", 305, 638, 100, 24,
       "Seed of the random generators, 0 to 4294967295. Empty = a seed from the clock, shown after the run so it "
       "can be repeated (the genetic algorithm repeats exactly with the same seed and threads).",
       nullptr},
      {"Search", &typeid(Fl_Box), "Empty budget: the genetic algorithm.", 410, 638, 225, 24, nullptr, nullptr},
      {"Search", &typeid(Fl_Choice), "Network Format", 175, 668, 110, 24,
       "How both network files are read. auto = told by the content (STRING links, BioGRID, PSI-MITAB, GW, CSV "
       "or edge list), the file ending a hint; .gz files are decompressed.",
       U::cb_network_format_choice},
      {"Search", &typeid(Fl_Choice), "Similarity Kind", 440, 668, 110, 24,
       "What the node-similarity file is: csv or matrix (dense), blast (tabular BLAST output) or tsv (name1 name2 "
       "value). auto = told by the content, the file ending a hint.",
       U::cb_similarity_format_choice},
      // The annotation area.
      {"window", &G, "Annotations (GO)", 5, 713, 635, 30, nullptr, nullptr},
      {"Annotations (GO)", &B, "Annotations 1", 10, 717, 92, 22, nullptr, U::cb_go_ann1_btn},
      {"Annotations (GO)", &I, nullptr, 104, 717, 118, 22,
       "GO annotations of network 1's proteins: a GAF file (plain or .gz) or \"protein GO:id\" lines. With both "
       "files the result shows how well aligned proteins agree in function.",
       U::cb_go_field},
      {"Annotations (GO)", &B, "Annotations 2", 226, 717, 92, 22, nullptr, U::cb_go_ann2_btn},
      {"Annotations (GO)", &I, nullptr, 320, 717, 118, 22, "GO annotations of network 2's proteins.", U::cb_go_field},
      {"Annotations (GO)", &B, "Ontology", 442, 717, 70, 22, nullptr, U::cb_go_obo_btn},
      {"Annotations (GO)", &I, nullptr, 514, 717, 121, 22,
       "Optional OBO ontology (e.g. go-basic.obo): each protein's terms then count with their ancestors (is_a, "
       "part_of), so that a shared parent term counts as shared.",
       U::cb_go_field},
      {"window", &typeid(Fl_Progress), "no run in progress", 5, 747, 634, 24, nullptr, nullptr},
      {"window", &typeid(score_chart), nullptr, 5, 775, 290, 150, nullptr, nullptr},
      {"window", &G, nullptr, 299, 775, 340, 150, nullptr, nullptr},
      {nullptr, &typeid(measure_panel), "No run yet.", 303, 777, 222, 146, nullptr, nullptr},
      {nullptr, &typeid(Fl_Box), nullptr, 527, 777, 108, 120, nullptr, nullptr},
      {nullptr, &B, "Open Output Folder", 527, 899, 108, 22,
       "Opens the output directory in the desktop's file manager (xdg-open).", U::cb_open_folder_btn},
  };

  Fl_Double_Window* win = ui->window;
  EXPECT_STREQ(win->label(), "VORNA++");
  EXPECT_EQ(win->w(), 644);
  // The height is the sum of the stacked areas, so making one of them taller needs only its
  // constant changed, as long as the total still fits the screen check below.
  EXPECT_EQ(win->h(), VornaUI::form_height + VornaUI::search_area_height + VornaUI::go_area_height +
                         VornaUI::run_area_height);
  // It opens whole on a 1280x1024 screen, a title bar included.
  EXPECT_LE(win->h() + 40, 1024);
  // The stacked areas keep apart, each label clear of the area above.
  EXPECT_LE(ui->search_group->y() + ui->search_group->h() + 14, ui->go_group->y());
  // The annotation area ends at 713 + 30 = 743 and the progress bar starts at 747.
  EXPECT_LE(ui->go_group->y() + ui->go_group->h(), ui->run_progress_bar->y());
  EXPECT_LE(ui->result_group->y() + ui->result_group->h(), win->h());
  // The form is reachable through the window's user data, and the loop below checks that no child
  // carries any of its own.
  EXPECT_EQ(win->user_data(), ui.get());
  // A window that is its own resizable makes FLTK scale all its children in proportion when the
  // user resizes it.
  EXPECT_EQ(win->resizable(), win);

  std::vector<Fl_Widget*> tree;
  collect(win, tree);
  // Must stop the test on a mismatch, since the loop below uses the same index for both lists.
  ASSERT_EQ(tree.size(), std::size(rows));
  for (size_t i = 0; i < tree.size(); ++i) {
    const widget_row& r = rows[i];
    Fl_Widget* w = tree[i];
    // Counts from 1, while the indices in the tables count from 0: "widget #1" is tree[0].
    SCOPED_TRACE("widget #" + std::to_string(i + 1) + " " + str(r.label));
    // typeid of the dereferenced pointer gives the exact class of the object, so a derived button
    // does not pass for its base class.
    EXPECT_EQ(typeid(*w), *r.type);
    EXPECT_EQ(str(w->label()), str(r.label));
    EXPECT_EQ(w->x(), r.x);
    EXPECT_EQ(w->y(), r.y);
    EXPECT_EQ(w->w(), r.w);
    EXPECT_EQ(w->h(), r.h);
    EXPECT_EQ(str(w->tooltip()), str(r.tooltip));
    // FLTK gives every widget a default callback, so a row without one is compared with that and
    // not with null.
    EXPECT_EQ(w->callback(), r.callback ? r.callback : Fl_Widget::default_callback);
    // Direct children of the window are named "window" here, because the window's own label is the
    // program title.
    const char* parent = w->parent() == win ? "window" : w->parent()->label();
    EXPECT_EQ(str(parent), str(r.parent));
    if (w != win) {
      EXPECT_EQ(w->user_data(), nullptr);  // only the window carries the form
    }
  }

  // The members point at their widgets.
  const std::pair<Fl_Widget*, size_t> members[] = {
      {ui->load_graph1_btn, 1},  {ui->load_graph1_disp, 2},  {ui->load_graph2_btn, 3},  {ui->load_graph2_disp, 4},
      {ui->output_dir_btn, 5},   {ui->output_dir_disp, 6},   {ui->output_prefix_disp, 7}, {ui->edge_group, 9},
      {ui->edge_s3, 10},         {ui->edge_ec, 11},          {ui->edge_ics, 12},          {ui->node_group, 13},
      {ui->node_none, 14},       {ui->node_m, 15},           {ui->node_m_disp, 16},       {ui->alpha_disp, 17},
      {ui->init_pop_group, 19},  {ui->init_pop_none, 20},    {ui->init_pop_file, 21},     {ui->init_pop_file_disp, 22},
      {ui->pop_size_disp, 24},   {ui->num_gens_disp, 25},    {ui->frac_elite_disp, 26},   {ui->n_threads_disp, 28},
      {ui->freq_output_disp, 30}, {ui->run_sim_btn, 31},     {ui->stop_sim_btn, 32},
      {ui->search_group, 33},    {ui->time_budget_disp, 34}, {ui->seed_disp, 35},         {ui->search_hint_box, 36},
      {ui->network_format_choice, 37}, {ui->similarity_format_choice, 38},
      {ui->go_group, 39},        {ui->go_ann1_btn, 40},      {ui->go_ann1_disp, 41},      {ui->go_ann2_btn, 42},
      {ui->go_ann2_disp, 43},    {ui->go_obo_btn, 44},       {ui->go_obo_disp, 45},
      {ui->run_progress_bar, 46}, {ui->run_chart, 47},       {ui->result_group, 48},      {ui->result_stats_box, 49},
      {ui->result_files_box, 50}, {ui->open_folder_btn, 51},
  };
  // Ties each member to its position in the tree, so a member that points at a neighbour of the
  // same class is noticed, which the type check alone would miss.
  for (auto [member, index] : members) EXPECT_EQ(member, tree[index]) << "widget #" << index + 1;
}

TEST_F(FormTest, WidgetSettingsAndInitialStates) {
  std::vector<Fl_Widget*> tree;
  collect(ui->window, tree);
  // The indices are positions in the flattened tree: the groups Required, Optional, Advanced and
  // Search.
  for (int section : {0, 8, 18, 33}) {
    EXPECT_EQ(tree[section]->box(), FL_ENGRAVED_BOX);
    EXPECT_EQ(tree[section]->align(), FL_ALIGN_TOP_RIGHT);
  }
  // The option groups nested inside Optional and Advanced: edge measure, node measure, initial
  // population, genetic algorithm, parallelization and output.
  for (int option : {9, 13, 19, 23, 27, 29}) {
    EXPECT_EQ(tree[option]->box(), FL_EMBOSSED_BOX);
    EXPECT_EQ(tree[option]->align(), FL_ALIGN_TOP_LEFT);
  }
  // FLTK clears the other radio buttons of the same parent when one is lit. That is why each set
  // of choices sits in a group of its own.
  for (Fl_Button* b : {static_cast<Fl_Button*>(ui->edge_s3), static_cast<Fl_Button*>(ui->edge_ec),
                       static_cast<Fl_Button*>(ui->edge_ics), static_cast<Fl_Button*>(ui->node_none),
                       static_cast<Fl_Button*>(ui->init_pop_none)})
    EXPECT_EQ(b->type(), FL_RADIO_BUTTON) << b->label();
  // The two buttons that open a file chooser are radio buttons like their neighbours, but of
  // another class, so their look is checked property by property. Both start unlit, because None
  // is the initial choice in each group.
  for (Fl_Lighter_Button* b : {ui->node_m, ui->init_pop_file}) {
    SCOPED_TRACE(b->label());
    EXPECT_EQ(b->type(), FL_RADIO_BUTTON);
    EXPECT_EQ(b->box(), FL_UP_BOX);
    EXPECT_EQ(b->color(), FL_BACKGROUND_COLOR);
    EXPECT_EQ(b->selection_color(), FL_YELLOW);
    EXPECT_EQ(b->labeltype(), FL_NORMAL_LABEL);
    EXPECT_EQ(b->labelfont(), 0);
    EXPECT_EQ(b->labelsize(), 14);
    EXPECT_EQ(b->labelcolor(), FL_FOREGROUND_COLOR);
    EXPECT_EQ(b->align(), FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    // The callback belongs to the release of the mouse button, which the test with a dragged
    // pointer relies on.
    EXPECT_EQ(b->when(), FL_WHEN_RELEASE);
    EXPECT_EQ(b->value(), 0);
  }
  // The integer and float input types of FLTK filter what can be typed. The normal type lets any
  // text in, and the callback then decides whether it is a number.
  for (Fl_Input* in : {ui->alpha_disp, ui->frac_elite_disp, ui->time_budget_disp, ui->seed_disp, ui->pop_size_disp,
                       ui->num_gens_disp, ui->n_threads_disp, ui->freq_output_disp})
    EXPECT_EQ(in->type(), FL_NORMAL_INPUT) << in->label();
  // These three fields have their label on the right, the output prefix below has it on the left.
  EXPECT_EQ(ui->alpha_disp->align(), FL_ALIGN_RIGHT);
  EXPECT_EQ(ui->n_threads_disp->align(), FL_ALIGN_RIGHT);
  EXPECT_EQ(ui->freq_output_disp->align(), FL_ALIGN_RIGHT);
  EXPECT_EQ(ui->output_prefix_disp->align(), FL_ALIGN_LEFT);

  // What a fresh window shows.
  EXPECT_EQ(ui->edge_s3->value(), 1);
  // S3 is the only lit button of its group, in step with the record's initial edge measure.
  EXPECT_EQ(ui->edge_ec->value(), 0);
  EXPECT_EQ(ui->edge_ics->value(), 0);
  EXPECT_EQ(ui->node_none->value(), 1);
  EXPECT_EQ(ui->init_pop_none->value(), 1);
  for (Fl_Input* in : {ui->load_graph1_disp, ui->load_graph2_disp, ui->output_dir_disp, ui->output_prefix_disp,
                       ui->node_m_disp, ui->init_pop_file_disp})
    EXPECT_STREQ(in->value(), "");
  EXPECT_STREQ(ui->alpha_disp->value(), "0.5");
  EXPECT_STREQ(ui->pop_size_disp->value(), "15000");
  EXPECT_STREQ(ui->num_gens_disp->value(), "2000");
  EXPECT_STREQ(ui->frac_elite_disp->value(), "0.5");
  // The expected number depends on the machine, so it is computed from the processor count by the
  // same function the record test uses.
  EXPECT_EQ(ui->n_threads_disp->value(), format_string("%d", default_thread_count(numprocs())));
  EXPECT_STREQ(ui->freq_output_disp->value(), "0");
  EXPECT_STREQ(ui->time_budget_disp->value(), "");  // the genetic algorithm, as before the search area
  EXPECT_STREQ(ui->seed_disp->value(), "");
  // Stop and the folder button exist from the start but stay hidden in a window that has not run
  // anything.
  EXPECT_FALSE(ui->stop_sim_btn->visible());
  EXPECT_FALSE(ui->open_folder_btn->visible());
  EXPECT_FALSE(ui->run_in_progress());
}

TEST_F(FormTest, RecordAfterConstruction) {
  // The record has to agree with what the fresh fields show, since a field writes to it only when
  // its callback runs. A default changed in one place must be changed in the other too.
  const vornaparams& p = *ui->params;
  EXPECT_EQ(p.source_graph_file, "");
  EXPECT_EQ(p.target_graph_file, "");
  EXPECT_EQ(p.output_dir, "");
  EXPECT_EQ(p.output_name, "");
  // An optional without a value stands for "not given", unlike the plain strings above, which
  // start empty.
  EXPECT_FALSE(p.output_file_prefix);
  EXPECT_EQ(p.population_size, 15000);
  EXPECT_EQ(p.number_of_generations, 2000);
  EXPECT_EQ(p.number_of_threads, default_thread_count(numprocs()));
  EXPECT_FALSE(p.initial_population_file);
  // 0.5 has an exact binary form, so comparing the floats for equality is sound here.
  EXPECT_EQ(p.fraction_elite, 0.5f);
  EXPECT_EQ(p.output_frequency, 0);
  EXPECT_EQ(p.edge_node_weight, 0.5f);
  EXPECT_EQ(p.node_optimizing_measure, 0);
  EXPECT_FALSE(p.node_matrix_comparison_file);
  EXPECT_EQ(p.edge_optimizing_measure, edge_measure::s3);
}

// Zero and negative counts become 1, and a positive count passes through: 12 stays 12.
TEST(DefaultThreadCount, ProcessorsOnlineRaisedToOne) {
  EXPECT_EQ(default_thread_count(0), 1);
  EXPECT_EQ(default_thread_count(-1), 1);
  EXPECT_EQ(default_thread_count(1), 1);
  EXPECT_EQ(default_thread_count(12), 12);
}

TEST_F(FormTest, TextFieldsStoreTrimmedCopies) {
  vornaparams& p = *ui->params;
  // Pairs a field with a function that reads its record entry anew at each call, so the same row
  // can be checked after each callback.
  struct row {
    Fl_Input* field;
    std::function<std::string()> stored;
  } rows[] = {
      {ui->load_graph1_disp, [&] { return p.source_graph_file; }},
      {ui->load_graph2_disp, [&] { return p.target_graph_file; }},
      {ui->output_dir_disp, [&] { return p.output_dir; }},
      {ui->output_prefix_disp, [&] { return p.output_name; }},
  };
  for (const row& r : rows) {
    // Three of the four fields have no label, so the tooltip identifies the case.
    SCOPED_TRACE(r.field->tooltip());
    // Only the ends are trimmed: the space inside "net one.txt" is part of the path and must
    // survive.
    r.field->value("  /data/net one.txt \t\r\n");
    r.field->do_callback();
    EXPECT_EQ(r.stored(), "/data/net one.txt");
    EXPECT_STREQ(r.field->value(), "  /data/net one.txt \t\r\n");  // the field keeps what was typed
    // Text made only of white space, vertical tab and form feed included, is stored as empty. The
    // path stored just before must be gone, so a callback that ignored blank input would fail
    // here.
    r.field->value(" \v\f ");
    r.field->do_callback();
    EXPECT_EQ(r.stored(), "");
  }
}

// Only a plain decimal number within the field's type is a value; anything
// else reaches the record as a value the field's own check refuses (-1 or
// NaN), instead of the number atoi or atof would make of its first digits
// (" 17x" ran as 17, "1.5abc" as 1.5, 4294967298 once as 2).
TEST_F(FormTest, NumberFieldsTakePlainNumbersOnly) {
  vornaparams& p = *ui->params;
  // Holds the address of the record entry, so one loop can serve all four integer fields.
  struct int_row {
    Fl_Input* field;
    vn_int* target;
  } ints[] = {{ui->pop_size_disp, &p.population_size},
              {ui->num_gens_disp, &p.number_of_generations},
              {ui->n_threads_disp, &p.number_of_threads},
              {ui->freq_output_disp, &p.output_frequency}};
  // "-3" is a plain number and is stored as it is, so this step does not check a field's range.
  // "007" is read as decimal 7. 2147483647 is the largest value accepted; one more gives -1
  // instead of wrapping round. A plus sign, an exponent and a hexadecimal prefix are refused.
  const std::pair<const char*, vn_int> int_texts[] = {
      {"42", 42},         {"  17 ", 17},    {"  17x", -1}, {"", -1},   {"-3", -3},  {"x5", -1},
      {"0x1F", -1},       {"007", 7},       {"+5", -1},    {"1e3", -1}, {"1,5", -1}, {"2147483647", 2147483647},
      {"2147483648", -1}, {"4294967298", -1}, {"-2147483649", -1}, {"99999999999999999999999", -1}};
  for (const int_row& r : ints)
    for (auto [text, expected] : int_texts) {
      r.field->value(text);
      r.field->do_callback();
      EXPECT_EQ(*r.target, expected) << r.field->label() << " <" << text << ">";
      // Refused text stays in the field, so the user can still see and mend it.
      EXPECT_STREQ(r.field->value(), text);
    }
  struct float_row {
    Fl_Input* field;
    float* target;
  } floats[] = {{ui->alpha_disp, &p.edge_node_weight}, {ui->frac_elite_disp, &p.fraction_elite}};
  // Exponents are allowed here, unlike in the integer fields: " .5e1" is 0.5 times 10, so 5. That
  // value and -0.1 show that numbers outside 0 to 1 are stored too.
  const std::pair<const char*, float> float_texts[] = {{"0.25", 0.25f}, {" .5e1", 5.0f}, {"-0.1", -0.1f},
                                                       {"1", 1.0f}};
  // Several of these are forms that strtod would accept, such as "nan", "inf" and the hexadecimal
  // "0x1p-1". "1e39" is too large for single precision and "1e-50" too small to be anything but
  // zero there, so both are refused although they are well written.
  const char* refused[] = {"", "1.5abc", "e3", "nan", "inf", "0x1p-1", "1,5", "+0.5", "1e39", "1e-50"};
  for (const float_row& r : floats) {
    for (auto [text, expected] : float_texts) {
      r.field->value(text);
      r.field->do_callback();
      EXPECT_FLOAT_EQ(*r.target, expected) << r.field->label() << " <" << text << ">";
    }
    for (const char* text : refused) {
      r.field->value(text);
      r.field->do_callback();
      // NaN is unequal even to itself, so it has to be tested with isnan.
      EXPECT_TRUE(std::isnan(*r.target)) << r.field->label() << " <" << text << ">";
      EXPECT_STREQ(r.field->value(), text);
    }
  }
}

// A budget of 1e308 s once showed "-9223372036854775808 s left".
TEST(TimeLeft, IsClampedAtBothEnds) {
  // Worked through: 725 s is 12 times 60 plus 5, and 11220 s is 3 hours plus 420 s, which is 7
  // minutes. 3.5e9 s is 972222 whole hours with 13 whole minutes over. 3.6e9 s is exactly one
  // million hours and already gets the fixed text. Negative and NaN input both show "0 s".
  const std::pair<double, const char*> cases[] = {
      {-5.0, "0 s"},          {std::nan(""), "0 s"},   {42.4, "42 s"},
      {725.0, "12 min 05 s"}, {11220.0, "3 h 07 min"}, {3.5e9, "972222 h 13 min"},
      {3.6e9, "more than 1000000 h"}, {1e308, "more than 1000000 h"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(time_left_text(seconds), text) << seconds;
}

// A chart of one value (or of equal values) is labelled with that value where
// its line runs, not with bounds 0.05 either side that the run never had.
TEST(ScoreChart, AxisLabels) {
  // Either the middle label is set or the top and bottom ones are, and an empty chart has none.
  // With 0.1, 0.3, 0.2 the labels are the largest and smallest value, wherever they come in the
  // run.
  const struct {
    std::vector<float> values;
    const char *top, *middle, *bottom;
  } cases[] = {
      {{0.4f}, "", "0.4000", ""},
      {{0.0f, 0.0f, 0.0f}, "", "0.0000", ""},
      {{0.1f, 0.3f, 0.2f}, "0.3000", "", "0.1000"},
      {{}, "", "", ""},
  };
  for (const auto& c : cases) {
    const chart_axis a = chart_axis_of(c.values);
    EXPECT_EQ(a.top, c.top);
    EXPECT_EQ(a.middle, c.middle);
    EXPECT_EQ(a.bottom, c.bottom);
    if (!c.values.empty()) {
      // Placing a value on the axis divides by hi - lo, so the range must not be empty even when
      // all values are equal.
      EXPECT_LT(a.lo, a.hi);  // the line can be placed
    }
  }
  // At 3e37 neighbouring floats are about 2.5e30 apart, so a small fixed margin added to the value
  // would be lost in rounding and leave lo equal to hi. The margin has to grow with the value.
  EXPECT_LT(chart_axis_of({3e37f}).lo, chart_axis_of({3e37f}).hi);
}

// The completion box must not open with its button under the pointer: a
// double-click on Stop would close it unseen.
TEST_F(FormTest, MessageBoxesAreNotPlacedUnderThePointer) { EXPECT_EQ(fl_message_hotspot(), 0); }

TEST_F(FormTest, FileFieldsLightTheirOptionAndNoneClearsThem) {
  vornaparams& p = *ui->params;
  // Setting the value from code runs no callback in FLTK, so it is called by hand. It has to light
  // the file option, unlight None, switch the measure on and store the trimmed name.
  ui->node_m_disp->value("  sim.csv ");
  ui->node_m_disp->do_callback();
  EXPECT_EQ(ui->node_m->value(), 1);
  EXPECT_EQ(ui->node_none->value(), 0);
  EXPECT_EQ(p.node_optimizing_measure, 1);
  EXPECT_EQ(p.node_matrix_comparison_file, "sim.csv");

  // Calling back None must undo all of it: the measure returns to 0, the field is emptied and the
  // optional loses its value instead of holding an empty name.
  ui->node_none->do_callback();
  EXPECT_EQ(p.node_optimizing_measure, 0);
  EXPECT_STREQ(ui->node_m_disp->value(), "");
  EXPECT_FALSE(p.node_matrix_comparison_file);

  // The same rule for the initial population, which has no measure to switch: the file name alone
  // says whether it is used.
  ui->init_pop_file_disp->value("\tlist.txt");
  ui->init_pop_file_disp->do_callback();
  EXPECT_EQ(ui->init_pop_file->value(), 1);
  EXPECT_EQ(ui->init_pop_none->value(), 0);
  EXPECT_EQ(p.initial_population_file, "list.txt");

  ui->init_pop_none->do_callback();
  EXPECT_STREQ(ui->init_pop_file_disp->value(), "");
  EXPECT_FALSE(p.initial_population_file);
  // The None callbacks change no other setting.
  EXPECT_EQ(p.edge_optimizing_measure, edge_measure::s3);
}

TEST_F(FormTest, RadioCallbacksStoreTheEdgeMeasure) {
  // S3 comes last because the record starts with it. Tried first, it would pass even if its
  // callback stored nothing.
  const std::pair<Fl_Light_Button*, edge_measure> rows[] = {
      {ui->edge_ec, edge_measure::ec}, {ui->edge_ics, edge_measure::ics}, {ui->edge_s3, edge_measure::s3}};
  for (auto [button, measure] : rows) {
    button->do_callback();
    EXPECT_EQ(ui->params->edge_optimizing_measure, measure) << button->label();
  }
}

TEST_F(FormTest, ChoosersFillFieldAndRecordOrLeaveThemOnCancel) {
  vornaparams& p = *ui->params;
  // The getter returns an optional so that the plain strings and the optional file names of the
  // record fit one table.
  struct row {
    Fl_Button* button;
    const char* kind;
    const char* title;
    Fl_Input* field;
    std::function<std::optional<std::string>()> stored;
  } rows[] = {
      {ui->load_graph1_btn, "file", "Select Network 1", ui->load_graph1_disp,
       [&] { return std::optional<std::string>(p.source_graph_file); }},
      {ui->load_graph2_btn, "file", "Select Network 2", ui->load_graph2_disp,
       [&] { return std::optional<std::string>(p.target_graph_file); }},
      {ui->output_dir_btn, "dir", "Select directory", ui->output_dir_disp,
       [&] { return std::optional<std::string>(p.output_dir); }},
      {ui->node_m, "file", "Select node comparison matrix", ui->node_m_disp,
       [&] { return p.node_matrix_comparison_file; }},
      {ui->init_pop_file, "file", "Select initial population file", ui->init_pop_file_disp,
       [&] { return p.initial_population_file; }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.title);
    // The fixture appends every chooser call, so the list is emptied for the counts of this row to
    // start at zero.
    calls.clear();
    // The first call gets a path and the second a cancel. The "%s" shows that the path is never
    // used as a format string, and the space at its end that the field keeps the answer as given
    // while the record gets it trimmed.
    answers = {std::string("/picked/a b%s.txt "), std::nullopt};
    r.button->do_callback();
    // Must stop the test when no call was recorded, since calls[0] is read next.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, r.kind);
    EXPECT_EQ(calls[0].title, r.title);
    // File choosers offer every file. The fixture records an empty pattern for directory choosers,
    // which take none.
    EXPECT_EQ(calls[0].pattern, std::string(r.kind) == "file" ? "*" : "");
    EXPECT_EQ(calls[0].fname, "");
    EXPECT_EQ(calls[0].relative, 0);
    EXPECT_STREQ(r.field->value(), "/picked/a b%s.txt ");
    EXPECT_EQ(r.stored(), "/picked/a b%s.txt");

    r.button->do_callback();  // cancelled
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_STREQ(r.field->value(), "/picked/a b%s.txt ");
    EXPECT_EQ(r.stored(), "/picked/a b%s.txt");
  }
  // Set by the similarity button in the fourth row, and left alone by the initial population row
  // after it.
  EXPECT_EQ(p.node_optimizing_measure, 1);
}

TEST_F(FormTest, NodeSimilarityChooserSelectsTheMeasureEvenWhenCancelled) {
  // One cancel is enough for both buttons: once the queue is empty, the fixture answers with a
  // null pointer, which also means cancelled.
  answers = {std::nullopt};
  ui->node_m->do_callback();
  // The measure is chosen by the button itself, before any file is known, so the record can say 1
  // while the file name is still unset.
  EXPECT_EQ(ui->params->node_optimizing_measure, 1);
  EXPECT_FALSE(ui->params->node_matrix_comparison_file);
  ui->init_pop_file->do_callback();  // cancelled too: nothing changes
  EXPECT_FALSE(ui->params->initial_population_file);
}

// ---- real events ----

TEST_F(FormTest, RadioClicksCallBackOnlyWhenTheStateChanges) {
  // The pointer events go to an X window, so it has to be mapped before the first click.
  show();
  vornaparams& p = *ui->params;
  click(ui->edge_ec);
  // The event arrives some time after the click is sent. settle keeps the event loop running until
  // the condition holds, and gives up after three seconds.
  EXPECT_TRUE(settle([&] { return p.edge_optimizing_measure == edge_measure::ec; }));
  EXPECT_EQ(ui->edge_ec->value(), 1);
  EXPECT_EQ(ui->edge_s3->value(), 0);
  EXPECT_EQ(ui->edge_ics->value(), 0);

  p.edge_optimizing_measure = static_cast<edge_measure>(77);  // a callback would overwrite this
  click(ui->edge_ec);
  click(ui->edge_ics);
  EXPECT_TRUE(settle([&] { return p.edge_optimizing_measure == edge_measure::ics; }));
  EXPECT_EQ(ui->edge_ec->value(), 0);

  // The three groups are separate radio sets.
  click(ui->node_m);
  // The click on the similarity button lit a radio button in another parent group, so ICS and the
  // None of the initial population stay lit, and only the None beside it goes out. No answer was
  // queued, so its chooser counts as cancelled.
  EXPECT_EQ(ui->edge_ics->value(), 1);
  EXPECT_EQ(ui->init_pop_none->value(), 1);
  EXPECT_EQ(ui->node_none->value(), 0);
}

TEST_F(FormTest, LighterButtonCallsBackOnEveryReleaseAndStaysLit) {
  // The window id is kept because the push and the release further down are sent separately, which
  // click cannot do.
  const std::string xid = std::to_string(show());
  vornaparams& p = *ui->params;
  // Used up in order by the three chooser calls of this test; the last one is a cancel.
  answers = {std::string("/first.csv"), std::string("/second.csv"), std::nullopt};
  click(ui->node_m);
  EXPECT_TRUE(settle([&] { return calls.size() == 1; }));
  EXPECT_EQ(ui->node_m->value(), 1);
  EXPECT_EQ(ui->node_none->value(), 0);
  EXPECT_EQ(p.node_matrix_comparison_file, "/first.csv");

  click(ui->node_m);  // already lit: the chooser opens again
  EXPECT_TRUE(settle([&] { return calls.size() == 2; }));
  EXPECT_EQ(p.node_matrix_comparison_file, "/second.csv");
  EXPECT_STREQ(ui->node_m_disp->value(), "/second.csv");

  // None, then a push on "File" dragged off it before the release.
  click(ui->node_none);
  // Wait for None to take effect before the next push, so that the events of the two groups do not
  // mix.
  EXPECT_TRUE(settle([&] { return p.node_optimizing_measure == 0; }));
  Fl_Lighter_Button* b = ui->init_pop_file;
  // Pushes 10 pixels inside the button and does not release, so that the state between the two
  // events can be looked at.
  xdotool({"mousemove", "--window", xid, std::to_string(b->x() + 10), std::to_string(b->y() + 10), "mousedown", "1"});
  EXPECT_TRUE(settle([&] { return b->value() == 1; }));  // lit at the push
  EXPECT_EQ(ui->init_pop_none->value(), 0);
  EXPECT_EQ(calls.size(), 2u);  // no callback at the push
  // The point 400, 700 is well outside the button, which covers x 81 to 151 and y 410 to 434. The
  // release still has to open the chooser, and the button has to stay lit.
  xdotool({"mousemove", "--window", xid, "400", "700", "mouseup", "1"});
  EXPECT_TRUE(settle([&] { return calls.size() == 3; }));
  EXPECT_EQ(calls.back().title, "Select initial population file");
  EXPECT_EQ(b->value(), 1);
  EXPECT_EQ(ui->init_pop_none->value(), 0);
  EXPECT_FALSE(p.initial_population_file);  // cancelled
}

TEST_F(FormTest, TypedTextReachesTheRecordWhenTheFocusMoves) {
  show();
  // A click gives the field the keyboard focus, which the typed keys then go to.
  click(ui->load_graph1_disp);
  type_text("  /tmp/net 1.txt  ");
  EXPECT_EQ(ui->params->source_graph_file, "");  // still editing
  click(ui->load_graph2_disp);
  // The callback of a text field runs when it loses the focus, so clicking the second field is
  // what stores the first one, trimmed. The field itself keeps its spaces.
  EXPECT_TRUE(settle([&] { return ui->params->source_graph_file == "/tmp/net 1.txt"; }));
  EXPECT_STREQ(ui->load_graph1_disp->value(), "  /tmp/net 1.txt  ");

  // A number field keeps what is typed, and takes a plain number only.
  click(ui->pop_size_disp);
  // Five backspaces from the end remove the initial "15000". A different default length needs a
  // different number of keys.
  xdotool({"key", "End", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace"});
  type_text("123");
  click(ui->num_gens_disp);
  EXPECT_TRUE(settle([&] { return ui->params->population_size == 123; }));
  click(ui->pop_size_disp);
  // Three this time, for the "123" typed before.
  xdotool({"key", "End", "BackSpace", "BackSpace", "BackSpace"});
  type_text("12ab3");
  click(ui->num_gens_disp);
  // The letters got into the field, and the whole text is refused instead of being cut to 12.
  EXPECT_TRUE(settle([&] { return ui->params->population_size == -1; }));
  EXPECT_STREQ(ui->pop_size_disp->value(), "12ab3");

  // Emptied and left: no number either.
  click(ui->pop_size_disp);
  xdotool({"key", "End", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace"});
  click(ui->num_gens_disp);
  // The record already holds -1 from the step before, so the empty field is what shows that the
  // keys have arrived.
  EXPECT_TRUE(settle([&] { return ui->params->population_size == -1 && *ui->pop_size_disp->value() == 0; }));
}

// Chosen with the pointer and the keys: the network format goes into the
// record every run reads, the similarity kind into the form's run settings.
TEST_F(FormTest, FormatChoicesTakeWhatIsPicked) {
  show();
  // The starting values differ in name, but both stand behind the entry "auto" of their menu.
  EXPECT_EQ(ui->params->network_options.format, network_format::by_content);
  EXPECT_EQ(ui->similarity_kind, similarity_format::by_name);
  EXPECT_STREQ(ui->network_format_choice->text(), "auto");
  // The menu runs its own event loop until it closes: the click and the keys
  // go in one xdotool call, which the form pumps events for.
  auto pick = [&](Fl_Choice* c, int down) {
    // The pointer goes to the middle of the widget and the click opens its menu. The pause gives
    // the menu time to appear, since keys sent before that would not reach it.
    std::vector<std::string> args{"mousemove", "--window", std::to_string(fl_xid(ui->window)),
                                  std::to_string(c->x() + c->w() / 2), std::to_string(c->y() + c->h() / 2),
                                  "click", "1", "sleep", "0.3", "key"};
    // Each Down moves one entry on from the current one, so the count depends on the order of the
    // menu entries, and Return takes the entry reached.
    for (int i = 0; i < down; ++i) args.push_back("Down");
    args.push_back("Return");
    xdotool(args);
  };
  // Six entries down from "auto": el, csv, tsv, gw, sif, string.
  pick(ui->network_format_choice, 6);
  EXPECT_TRUE(settle([&] { return ui->params->network_options.format == network_format::string_links; }))
      << ui->network_format_choice->text();
  // Three down: csv, matrix, blast.
  pick(ui->similarity_format_choice, 3);
  // The similarity kind is a member of the form and not of the parameter record, so it is read
  // from there.
  EXPECT_TRUE(settle([&] { return ui->similarity_kind == similarity_format::blast; }))
      << ui->similarity_format_choice->text();
  EXPECT_STREQ(ui->similarity_format_choice->text(), "blast");
}

TEST_F(FormTest, WindowAdvertisesItsMinimumSize) {
  // The limits are read from the X window, so it has to be shown first.
  unsigned long xid = show();
  auto [w, h] = window_min_size(xid);
  EXPECT_EQ(w, 560);
  // Only the upper form may shrink, down to 530; the areas added below it count with their full
  // height. In width the window may go from 644 down to 560.
  EXPECT_EQ(h, 530 + VornaUI::search_area_height + VornaUI::go_area_height + VornaUI::run_area_height);
}

}  // namespace
}  // namespace vorna
