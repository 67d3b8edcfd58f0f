// The main window form, its value bindings, the choosers, the run handler, the
// run thread, the result view and the main loop; see vorna_ui.hpp.
#include "ui/vorna_ui.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Progress.H>
#include <FL/fl_ask.H>

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <system_error>

#include "app/guard.hpp"
#include "align/alignment.hpp"
#include "align/baseline.hpp"
#include "align/stats.hpp"
#include "app/outputs.hpp"
#include "app/request.hpp"
#include "app/timed_request.hpp"
#include "core/numbers.hpp"
#include "core/rng.hpp"
#include "core/status.hpp"
#include "core/util.hpp"

extern char** environ;

namespace vorna {

ui_hooks default_ui_hooks() {
  ui_hooks h;
  h.file_chooser = [](const char* title, const char* pattern, const char* fname, int relative) -> const char* {
    return fl_file_chooser(title, pattern, fname, relative);
  };
  h.dir_chooser = [](const char* title, const char* fname, int relative) -> const char* {
    return fl_dir_chooser(title, fname, relative);
  };
  h.message = [](const char* text) { fl_message("%s", text); };
  return h;
}

int default_thread_count(int processors_online) { return processors_online > 0 ? processors_online : 1; }

std::string find_on_path(const std::string& name, const char* path) {
  if (!path || name.empty() || name.find('/') != std::string::npos) return {};
  std::string dirs = path;
  std::size_t begin = 0;
  while (begin <= dirs.size()) {
    std::size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    // An empty entry means the current directory, which is never searched here.
    if (end > begin) {
      const std::string candidate = dirs.substr(begin, end - begin) + "/" + name;
      std::error_code ec;
      if (std::filesystem::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    begin = end + 1;
  }
  return {};
}

pid_t spawn_detached(const std::string& program, const std::string& arg) {
  std::string arg0 = program, arg1 = arg;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

namespace {

// Every callback finds the form as the user data of the window its widget
// lives in, climbing the parent chain (one to three steps).
// A choice of a format table's words, the first (auto) chosen.
template <class Entry, std::size_t N>
Fl_Choice* format_choice(int x, int y, const char* label, const Entry (&table)[N], const char* tip, Fl_Callback* cb) {
  auto* c = new Fl_Choice(x, y, 110, 24, label);
  c->tooltip(tip);
  for (const Entry& e : table) c->add(e.name);
  c->value(0);
  c->callback(cb);
  return c;
}

VornaUI* form_of(Fl_Widget* w) {
  while (w && !w->as_window()) w = w->parent();
  return w ? static_cast<VornaUI*>(w->user_data()) : nullptr;
}

Fl_Group* section_group(const char* label, int x, int y, int w, int h) {
  auto* g = new Fl_Group(x, y, w, h, label);
  g->box(FL_ENGRAVED_BOX);
  g->align(Fl_Align(FL_ALIGN_TOP_RIGHT));
  return g;
}

Fl_Group* option_group(const char* label, int x, int y, int w, int h) {
  auto* g = new Fl_Group(x, y, w, h, label);
  g->box(FL_EMBOSSED_BOX);
  g->align(Fl_Align(FL_ALIGN_TOP_LEFT));
  return g;
}

void lighter_settings(Fl_Lighter_Button* b) {
  b->type(FL_RADIO_BUTTON);
  b->box(FL_UP_BOX);
  b->color(FL_BACKGROUND_COLOR);
  b->selection_color(FL_YELLOW);
  b->labeltype(FL_NORMAL_LABEL);
  b->labelfont(0);
  b->labelsize(14);
  b->labelcolor(FL_FOREGROUND_COLOR);
  b->align(Fl_Align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE));
  b->when(FL_WHEN_RELEASE);
}

// The number fields are plain text fields: what is typed stays as typed
// (a filtering field dropped characters, so "1e3" became 13 and "1,5" 15),
// and the record gets a value only from a plain decimal number within its
// type, blanks around it aside. Anything else gives a value that the field's
// own check refuses when a run is requested: NaN for a real number, -1 for a
// whole number (every whole-number field requires at least 0).
float read_float(const char* text) {
  double x = 0.0;
  return parse_plain_real(trimmed_copy(text), true, x) == number_check::ok ? static_cast<float>(x)
                                                                           : std::numeric_limits<float>::quiet_NaN();
}

vn_int read_int(const char* text) {
  std::int64_t v = 0;
  return parse_plain_integer(trimmed_copy(text), std::numeric_limits<vn_int>::min(),
                             std::numeric_limits<vn_int>::max(), v) == number_check::ok
             ? static_cast<vn_int>(v)
             : -1;
}

const char* text_of(Fl_Widget* w) { return static_cast<Fl_Input_*>(w)->value(); }

}  // namespace

// The constructor's steps, each building one area of the window in its
// place and filling the record's fields it shows.

Fl_Group* VornaUI::build_required_section(vornaparams& p) {
  Fl_Group* required = section_group("Required", 5, 20, 635, 147);
  load_graph1_btn = new Fl_Button(12, 34, 158, 23, "Network 1");
  load_graph1_btn->callback(cb_load_graph1_btn);
  load_graph1_disp = new Fl_Input(175, 33, 460, 24);
  load_graph1_disp->tooltip("Network with fewer nodes.");
  load_graph1_disp->callback(cb_load_graph1_disp);
  p.source_graph_file = trimmed_copy(load_graph1_disp->value());
  load_graph2_btn = new Fl_Button(12, 68, 158, 23, "Network 2");
  load_graph2_btn->callback(cb_load_graph2_btn);
  load_graph2_disp = new Fl_Input(175, 67, 460, 24);
  load_graph2_disp->tooltip("Network with more nodes.");
  load_graph2_disp->callback(cb_load_graph2_disp);
  p.target_graph_file = trimmed_copy(load_graph2_disp->value());
  output_dir_btn = new Fl_Button(12, 103, 158, 23, "Output File Directory");
  output_dir_btn->callback(cb_output_dir_btn);
  output_dir_disp = new Fl_Input(175, 101, 460, 24);
  output_dir_disp->tooltip("Directory where alignment results will be stored.");
  output_dir_disp->callback(cb_output_dir_disp);
  p.output_dir = trimmed_copy(output_dir_disp->value());
  output_prefix_disp = new Fl_Input(175, 135, 460, 24, "Output File Name");
  output_prefix_disp->tooltip("Prefix of output file names.");
  output_prefix_disp->callback(cb_output_prefix_disp);
  p.output_name = trimmed_copy(output_prefix_disp->value());
  p.output_file_prefix.reset();
  required->end();
  return required;
}

Fl_Group* VornaUI::build_optional_section(vornaparams& p) {
  Fl_Group* optional = section_group("Optional", 5, 189, 635, 166);
  edge_group = option_group("Measure of Edge Conservation", 10, 214, 625, 38);
  edge_s3 = new Fl_Light_Button(16, 221, 45, 24, "S3");
  edge_s3->type(FL_RADIO_BUTTON);
  edge_s3->callback(cb_edge_s3);
  edge_s3->value(1);
  p.edge_optimizing_measure = edge_measure::s3;
  edge_ec = new Fl_Light_Button(69, 221, 45, 24, "EC");
  edge_ec->type(FL_RADIO_BUTTON);
  edge_ec->callback(cb_edge_ec);
  edge_ics = new Fl_Light_Button(122, 221, 45, 24, "ICS");
  edge_ics->type(FL_RADIO_BUTTON);
  edge_ics->callback(cb_edge_ics);
  edge_group->end();

  node_group = option_group("Measure of Node Conservation", 10, 276, 625, 42);
  node_none = new Fl_Light_Button(18, 283, 56, 26, "None");
  node_none->type(FL_RADIO_BUTTON);
  node_none->callback(cb_node_none);
  node_none->value(1);
  p.node_optimizing_measure = 0;
  p.node_matrix_comparison_file.reset();
  node_m = new Fl_Lighter_Button(79, 283, 180, 26, "Node Similarity File");
  lighter_settings(node_m);
  node_m->callback(cb_node_m);
  node_m_disp = new Fl_Input(264, 283, 366, 27);
  node_m_disp->tooltip("To optimize node conservation, include file with pairwise node similarities.");
  node_m_disp->callback(cb_node_m_disp);
  node_group->end();

  alpha_disp = new Fl_Input(11, 324, 66, 24, "Edge-Node Weight");
  alpha_disp->tooltip(
      "Contribution of edge vs. node conservation. 1 = edge conservation only. 0 = node conservation only.");
  alpha_disp->align(Fl_Align(FL_ALIGN_RIGHT));
  alpha_disp->callback(cb_alpha_disp);
  alpha_disp->value("0.5");
  p.edge_node_weight = read_float(alpha_disp->value());
  optional->end();
  return optional;
}

Fl_Group* VornaUI::build_advanced_section(vornaparams& p) {
  Fl_Group* advanced = section_group("Advanced (see manual)", 5, 378, 635, 190);
  init_pop_group = option_group("Initial Population File", 11, 400, 625, 41);
  init_pop_none = new Fl_Light_Button(16, 410, 62, 24, "None");
  init_pop_none->type(FL_RADIO_BUTTON);
  init_pop_none->callback(cb_init_pop_none);
  init_pop_none->value(1);
  p.initial_population_file.reset();
  init_pop_file = new Fl_Lighter_Button(81, 410, 70, 24, "File");
  lighter_settings(init_pop_file);
  init_pop_file->callback(cb_init_pop_file);
  init_pop_file_disp = new Fl_Input(156, 410, 475, 25);
  init_pop_file_disp->tooltip(
      "To customize initial population, select file containing the list of alignments to be included.");
  init_pop_file_disp->callback(cb_init_pop_file_disp);
  init_pop_group->end();

  Fl_Group* ga_options = option_group("Genetic Algorithm Options", 12, 466, 308, 92);
  pop_size_disp = new Fl_Input(252, 474, 63, 22, "Population Size");
  pop_size_disp->tooltip(
      "The larger the value, the better. 15,000 is recommended. If the process takes too long, try decreasing "
      "this value.");
  pop_size_disp->callback(cb_pop_size_disp);
  pop_size_disp->value("15000");
  p.population_size = read_int(pop_size_disp->value());
  num_gens_disp = new Fl_Input(252, 502, 63, 22, "Number of Generations");
  num_gens_disp->tooltip(
      "The larger the value, the better. 2,000 is recommended. If the process takes too long, try decreasing "
      "this value.");
  num_gens_disp->callback(cb_num_gens_disp);
  num_gens_disp->value("2000");
  p.number_of_generations = read_int(num_gens_disp->value());
  frac_elite_disp = new Fl_Input(252, 529, 63, 22, "Fraction of Elite Members");
  frac_elite_disp->tooltip("Fraction of the population that survives from one generation to the next. 0.5 is "
                           "recommended.");
  frac_elite_disp->callback(cb_frac_elite_disp);
  frac_elite_disp->value("0.5");
  p.fraction_elite = read_float(frac_elite_disp->value());
  ga_options->end();

  Fl_Group* parallel_options = option_group("Parallelization Options", 325, 466, 308, 35);
  n_threads_disp = new Fl_Input(330, 472, 61, 24, "Number of Threads");
  n_threads_disp->tooltip(
      "Automatically set to maximum possible value. Decreasing this value will slow down computation.");
  n_threads_disp->align(Fl_Align(FL_ALIGN_RIGHT));
  n_threads_disp->callback(cb_n_threads_disp);
  const int threads = default_thread_count(numprocs());
  n_threads_disp->value(format_string("%d", threads).c_str());
  p.number_of_threads = threads;
  parallel_options->end();

  Fl_Group* output_options = option_group("Output Options", 325, 522, 308, 35);
  freq_output_disp = new Fl_Input(330, 528, 61, 24, "Frequency of Output");
  freq_output_disp->tooltip("0 = only output final alignment. Set to k to output best alignment every n/k "
                            "generations.");
  freq_output_disp->align(Fl_Align(FL_ALIGN_RIGHT));
  freq_output_disp->callback(cb_freq_output_disp);
  freq_output_disp->value("0");
  p.output_frequency = read_int(freq_output_disp->value());
  output_options->end();
  advanced->end();
  return advanced;
}

void VornaUI::build_run_buttons() {
  run_sim_btn = new Fl_Button(5, 577, 265, 29, "Run VORNA++");
  run_sim_btn->callback(run_sim_btn_cb);
  stop_sim_btn = new Fl_Button(374, 577, 265, 29, "Stop VORNA++");
  stop_sim_btn->callback(cb_stop_sim_btn);
  stop_sim_btn->hide();
}

void VornaUI::build_search_area(vornaparams& p) {
  search_group = section_group("Search", 5, form_height + 18, 635, 68);
  time_budget_disp = new Fl_Input(175, form_height + 25, 80, 24, "Time Budget (seconds)");
  time_budget_disp->tooltip(
      "Empty = the genetic algorithm with the settings above. A number of seconds = the self-tuning search, "
      "loading and files included, which usually finds far better alignments in the same time; population, "
      "generations, elite fraction, output frequency and initial population are then not used.");
  time_budget_disp->when(FL_WHEN_CHANGED);  // grey out the unused settings while typing
  time_budget_disp->callback(cb_time_budget_disp);
  seed_disp = new Fl_Input(305, form_height + 25, 100, 24, "Seed");
  seed_disp->tooltip(
      "Seed of the random generators, 0 to 4294967295. Empty = a seed from the clock, shown after the run so it "
      "can be repeated (the genetic algorithm repeats exactly with the same seed and threads).");
  search_hint_box = new Fl_Box(410, form_height + 25, 225, 24, "Empty budget: the genetic algorithm.");
  search_hint_box->align(Fl_Align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP));
  search_hint_box->labelsize(11);
  network_format_choice = format_choice(
      175, form_height + 55, "Network Format", kNetworkFormats,
      "How both network files are read. auto = told by the content (STRING links, BioGRID, PSI-MITAB, GW, CSV "
      "or edge list), the file ending a hint; .gz files are decompressed.",
      cb_network_format_choice);
  p.network_options.format = network_format::by_content;
  similarity_format_choice = format_choice(
      440, form_height + 55, "Similarity Kind", kSimilarityFormats,
      "What the node-similarity file is: csv or matrix (dense), blast (tabular BLAST output) or tsv (name1 name2 "
      "value). auto = told by the content, the file ending a hint.",
      cb_similarity_format_choice);
  search_group->end();
}

void VornaUI::build_go_area() {
  // The annotation area: typed or chosen paths, copied as they change.
  const int go_y = form_height + search_area_height;
  go_group = section_group("Annotations (GO)", 5, go_y + 8, 635, 30);
  go_ann1_btn = new Fl_Button(10, go_y + 12, 92, 22, "Annotations 1");
  go_ann1_btn->callback(cb_go_ann1_btn);
  go_ann1_disp = new Fl_Input(104, go_y + 12, 118, 22);
  go_ann1_disp->tooltip("GO annotations of network 1's proteins: a GAF file (plain or .gz) or \"protein GO:id\" "
                        "lines. With both files the result shows how well aligned proteins agree in function.");
  go_ann2_btn = new Fl_Button(226, go_y + 12, 92, 22, "Annotations 2");
  go_ann2_btn->callback(cb_go_ann2_btn);
  go_ann2_disp = new Fl_Input(320, go_y + 12, 118, 22);
  go_ann2_disp->tooltip("GO annotations of network 2's proteins.");
  go_obo_btn = new Fl_Button(442, go_y + 12, 70, 22, "Ontology");
  go_obo_btn->callback(cb_go_obo_btn);
  go_obo_disp = new Fl_Input(514, go_y + 12, 121, 22);
  go_obo_disp->tooltip("Optional OBO ontology (e.g. go-basic.obo): each protein's terms then count with their "
                       "ancestors (is_a, part_of), so that a shared parent term counts as shared.");
  for (Fl_Button* b : {go_ann1_btn, go_ann2_btn, go_obo_btn}) b->labelsize(12);
  for (Fl_Input* in : {go_ann1_disp, go_ann2_disp, go_obo_disp}) {
    in->callback(cb_go_field);
    in->textsize(12);
  }
  go_group->end();
}

void VornaUI::build_run_area() {
  const int run_y = form_height + search_area_height + go_area_height;
  run_progress_bar = new Fl_Progress(5, run_y + 2, 634, 24);
  run_progress_bar->selection_color(fl_rgb_color(140, 205, 140));  // light enough for the black label
  run_progress_bar->labelcolor(FL_BLACK);
  run_progress_bar->minimum(0.0f);
  run_progress_bar->maximum(1.0f);
  run_progress_bar->value(0.0f);
  run_progress_bar->label("no run in progress");
  const int result_h = run_area_height - 36;
  run_chart = new score_chart(5, run_y + 30, 290, result_h);
  result_group = new Fl_Group(299, run_y + 30, 340, result_h);
  result_group->box(FL_DOWN_BOX);
  result_group->color(FL_WHITE);
  result_stats_box = new measure_panel(303, run_y + 32, 222, result_h - 4);
  result_files_box = new Fl_Box(527, run_y + 32, 108, result_h - 30);
  for (Fl_Box* b : {static_cast<Fl_Box*>(result_stats_box), result_files_box}) {
    // Wrapped: a failure's reason is one long line.
    b->align(Fl_Align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP | FL_ALIGN_WRAP));
    b->labelsize(10);
  }
  stats_text_ = "No run yet.";
  result_stats_box->label(stats_text_.c_str());
  open_folder_btn = new Fl_Button(527, run_y + result_h + 4, 108, 22, "Open Output Folder");
  open_folder_btn->labelsize(10);
  open_folder_btn->tooltip("Opens the output directory in the desktop's file manager (xdg-open).");
  open_folder_btn->callback(cb_open_folder_btn);
  open_folder_btn->hide();
  result_group->end();
}

VornaUI::VornaUI() : hooks(default_ui_hooks()) {
  // Message boxes open where the window manager puts them, not with their
  // button under the pointer, where a double-click on Stop closed the box
  // reporting the stop before it could be read.
  fl_message_hotspot(0);
  params = std::make_unique<vornaparams>();
  vornaparams& p = *params;

  window = new Fl_Double_Window(644, form_height + search_area_height + go_area_height + run_area_height, "VORNA++");
  window->user_data(this);
  window->callback(cb_window);

  Fl_Group* required = build_required_section(p);
  Fl_Group* optional = build_optional_section(p);
  Fl_Group* advanced = build_advanced_section(p);
  build_run_buttons();
  // The search area, the annotation area and the run area sit below the
  // form, whose widgets keep their places.
  build_search_area(p);
  build_go_area();
  build_run_area();

  inputs_ = {required, optional, advanced, run_sim_btn, search_group, go_group};
  ga_only_ = {init_pop_group, pop_size_disp, num_gens_disp, frac_elite_disp, freq_output_disp};

  // The form keeps its own minimum, the areas below add their heights to it.
  window->size_range(560, 530 + search_area_height + go_area_height + run_area_height);
  window->end();
  window->resizable(window);
}

VornaUI::~VornaUI() {
  Fl::remove_timeout(tick_timed_bar, this);
  stop_run_and_join();
  reap_folder_openers();
  delete window;
}

void VornaUI::show(int argc, char** argv) { window->show(argc, argv); }

// ---- value bindings ----

void VornaUI::cb_load_graph1_disp(Fl_Widget* w, void*) {
  form_of(w)->params->source_graph_file = trimmed_copy(text_of(w));
}

void VornaUI::cb_load_graph2_disp(Fl_Widget* w, void*) {
  form_of(w)->params->target_graph_file = trimmed_copy(text_of(w));
}

void VornaUI::cb_output_dir_disp(Fl_Widget* w, void*) { form_of(w)->params->output_dir = trimmed_copy(text_of(w)); }

void VornaUI::cb_output_prefix_disp(Fl_Widget* w, void*) {
  form_of(w)->params->output_name = trimmed_copy(text_of(w));
}

void VornaUI::cb_edge_s3(Fl_Widget* w, void*) { form_of(w)->params->edge_optimizing_measure = edge_measure::s3; }
void VornaUI::cb_edge_ec(Fl_Widget* w, void*) { form_of(w)->params->edge_optimizing_measure = edge_measure::ec; }
void VornaUI::cb_edge_ics(Fl_Widget* w, void*) { form_of(w)->params->edge_optimizing_measure = edge_measure::ics; }

void VornaUI::cb_node_none(Fl_Widget* w, void*) {
  VornaUI* ui = form_of(w);
  ui->params->node_optimizing_measure = 0;
  ui->node_m_disp->value("");
  ui->params->node_matrix_comparison_file.reset();
}

void VornaUI::cb_node_m_disp(Fl_Widget* w, void*) {
  VornaUI* ui = form_of(w);
  ui->node_m->setonly();
  ui->params->node_optimizing_measure = 1;
  ui->params->node_matrix_comparison_file = trimmed_copy(text_of(w));
}

void VornaUI::cb_alpha_disp(Fl_Widget* w, void*) { form_of(w)->params->edge_node_weight = read_float(text_of(w)); }

void VornaUI::cb_init_pop_none(Fl_Widget* w, void*) {
  VornaUI* ui = form_of(w);
  ui->init_pop_file_disp->value("");
  ui->params->initial_population_file.reset();
}

void VornaUI::cb_init_pop_file_disp(Fl_Widget* w, void*) {
  VornaUI* ui = form_of(w);
  ui->init_pop_file->setonly();
  ui->params->initial_population_file = trimmed_copy(text_of(w));
}

void VornaUI::cb_pop_size_disp(Fl_Widget* w, void*) { form_of(w)->params->population_size = read_int(text_of(w)); }

void VornaUI::cb_num_gens_disp(Fl_Widget* w, void*) {
  form_of(w)->params->number_of_generations = read_int(text_of(w));
}

void VornaUI::cb_frac_elite_disp(Fl_Widget* w, void*) { form_of(w)->params->fraction_elite = read_float(text_of(w)); }

void VornaUI::cb_n_threads_disp(Fl_Widget* w, void*) {
  form_of(w)->params->number_of_threads = read_int(text_of(w));
}

void VornaUI::cb_freq_output_disp(Fl_Widget* w, void*) {
  form_of(w)->params->output_frequency = read_int(text_of(w));
}

// ---- choosers ----

// A picked path goes into the field and, trimmed, into the record; setting
// the text from code does not fire the field's own callback.
void VornaUI::cb_load_graph1_btn(Fl_Widget* w, void*) {
  VornaUI* ui = form_of(w);
  if (const char* path = ui->hooks.file_chooser("Select Network 1", "*", "", 0)) {
    ui->load_graph1_disp->value(path);
    ui->params->source_graph_file = trimmed_copy(ui->load_graph1_disp->value());
  }
}

namespace {

void choose_into(VornaUI* ui, Fl_Input* field, const char* title) {
  if (const char* path = ui->hooks.file_chooser(title, "*", "", 0)) {
    field->value(path);
    VornaUI::cb_go_field(field, nullptr);
  }
}

}  // namespace

void VornaUI::cb_go_ann1_btn(Fl_Widget* w, void*) {
  choose_into(form_of(w), form_of(w)->go_ann1_disp, "Select the GO annotations of network 1");
}
void VornaUI::cb_go_ann2_btn(Fl_Widget* w, void*) {
  choose_into(form_of(w), form_of(w)->go_ann2_disp, "Select the GO annotations of network 2");
}
void VornaUI::cb_go_obo_btn(Fl_Widget* w, void*) {
  choose_into(form_of(w), form_of(w)->go_obo_disp, "Select the ontology (OBO)");
}

void VornaUI::cb_go_field(Fl_Widget* w, void*) {
  VornaUI* ui = form_of(w);
  go_settings& g = ui->go;
  g.annotations1 = trimmed_copy(ui->go_ann1_disp->value());
  g.annotations2 = trimmed_copy(ui->go_ann2_disp->value());
  g.ontology = trimmed_copy(ui->go_obo_disp->value());
}

void VornaUI::cb_load_graph2_btn(Fl_Widget* w, void*) {
  VornaUI* ui = form_of(w);
  if (const char* path = ui->hooks.file_chooser("Select Network 2", "*", "", 0)) {
    ui->load_graph2_disp->value(path);
    ui->params->target_graph_file = trimmed_copy(ui->load_graph2_disp->value());
  }
}

void VornaUI::cb_output_dir_btn(Fl_Widget* w, void*) {
  VornaUI* ui = form_of(w);
  if (const char* path = ui->hooks.dir_chooser("Select directory", "", 0)) {
    ui->output_dir_disp->value(path);
    ui->params->output_dir = trimmed_copy(ui->output_dir_disp->value());
  }
}

void VornaUI::cb_node_m(Fl_Widget* w, void*) {
  VornaUI* ui = form_of(w);
  if (const char* path = ui->hooks.file_chooser("Select node comparison matrix", "*", "", 0)) {
    ui->node_m_disp->value(path);
    ui->params->node_matrix_comparison_file = trimmed_copy(ui->node_m_disp->value());
  }
  // Lit means "optimise node similarity", even when the chooser was cancelled;
  // a missing file is refused when the run is requested.
  ui->params->node_optimizing_measure = 1;
}

void VornaUI::cb_init_pop_file(Fl_Widget* w, void*) {
  VornaUI* ui = form_of(w);
  if (const char* path = ui->hooks.file_chooser("Select initial population file", "*", "", 0)) {
    ui->init_pop_file_disp->value(path);
    ui->params->initial_population_file = trimmed_copy(ui->init_pop_file_disp->value());
  }
}

// ---- run control ----

void VornaUI::run_sim_btn_cb(Fl_Widget* button, void* data) {
  static_cast<VornaUI*>(button->parent()->user_data())->run_sim_btn_cb_i(button, data);
}

run_request VornaUI::form_request(std::optional<double> budget, std::optional<std::uint32_t> seed) const {
  run_request r;
  r.params = *params;
  r.seconds = budget;
  r.seed = seed;
  r.go = go;
  if (similarity_kind != similarity_format::by_name) r.similarity_format = similarity_format_name(similarity_kind);
  // A time budget greys out the initial population: the search is given none
  // (the command line refuses one with --seconds).
  if (budget) r.params.initial_population_file.reset();
  return r;
}

void VornaUI::run_sim_btn_cb_i(Fl_Widget*, void*) {
  if (run_in_progress()) return;
  // The search fields' texts first: they decide which run, and so which checks, apply.
  std::optional<double> budget;
  std::optional<std::uint32_t> seed;
  if (!read_time_budget(time_budget_disp->value(), budget) || !read_seed(seed_disp->value(), seed)) return;
  run_request request = form_request(budget, seed);
  const bool checked = request_check(request, kWindowLabels, [this](const char* text) { hooks.message(text); });
  const bool timed = request_budget(request) != budget_kind::generational;
  // The genetic algorithm runs the form's own record: the rewrites of its
  // checks stay there, also after a failed one.
  if (!timed) *params = request.params;
  if (!checked) {
    // The checks cover the greyed-out fields too; say how to reach one that fails.
    const std::string message = vn_errstr();
    if (timed)
      for (const char* field : {"\"Population Size\"", "\"Number of Generations\"",
                                "\"Fraction of Elite Members\"", "\"Frequency of Output\""})
        if (message.rfind(field, 0) == 0)
          vn_error("%s (the field is greyed out while a time budget is given: empty the budget to change it)",
                   message.c_str());
    return;
  }
  run_plan plan;
  plan.seed_from_clock = !seed;
  plan.go = go;
  if (timed) {
    // Exactly `vorna align --seconds B [--seed N]` with the form's settings.
    plan.timed = request_timed_options(request);
    plan.budget = *budget;
    window->label("VORNA++ is running");
    start_run(std::move(plan), std::move(request.params));
    return;
  }
  // A failure is recorded through vn_error; the main loop reports it. The
  // outputs are checked here, before any work, and the parameter file is
  // written with the final files.
  const auto refused = run_guarded([&request] {
    if (!check_run_files(request_run_files(request))) vn_quit(1);
  });
  if (refused) return;
  // A clock seed drawn here rather than in the driver, so it can be shown and
  // the run repeated with it; the parameter file records a seed only when
  // one was typed, as `vorna align --seed N` writes it.
  plan.seed = seed ? *seed : clock_seed();
  plan.generational = request_generational_options(request, plan.seed);
  window->label("VORNA++ is running");
  start_run(std::move(plan), *params);
}

void VornaUI::set_inputs_active(bool active) {
  for (Fl_Widget* w : inputs_) {
    if (active)
      w->activate();
    else
      w->deactivate();
  }
}

void VornaUI::start_run(run_plan plan, vornaparams run) {
  stop_requested_ = false;
  abandon_requested_ = false;
  run_finished_ = false;
  run_stopped_ = false;
  run_abandoned_ = false;
  used_seed_ = plan.seed;
  final_measures_.reset();
  final_baseline_.reset();
  {
    std::lock_guard<std::mutex> lock(progress_mutex_);
    progress_dirty_ = false;
    latest_progress_ = run_progress{};
    pending_scores_.clear();
    pending_points_.clear();
    pending_markers_.clear();
    last_phase_.reset();
  }
  const bool timed = plan.timed.has_value();
  if (timed)
    run_chart->clear_values("best score over the seconds of the run", "seconds");
  else
    run_chart->clear_values("best score per generation", "generation");
  if (timed) {
    run_chart->x_span(plan.budget);
    run_progress_bar->maximum(static_cast<float>(plan.budget));
    run_progress_bar->label("construction: loading the networks and building the start maps");
  } else {
    run_chart->add_marker(0.0, "initial population");
    run_progress_bar->maximum(static_cast<float>(run.number_of_generations));
    run_progress_bar->label("loading the networks and the initial population");
  }
  run_progress_bar->value(0.0f);
  // The files this run writes are the ones of its prefix changed from now on
  // (a little earlier: file times come from a coarser clock).
  run_folder_ = run.output_dir;
  run_name_ = run.output_name;
  run_start_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      (std::filesystem::file_time_type::clock::now() - std::chrono::milliseconds(20)).time_since_epoch())
                      .count();
  stats_text_ = "Running...";
  files_text_.clear();
  result_stats_box->label(stats_text_.c_str());
  result_files_box->label(nullptr);
  open_folder_btn->hide();
  result_group->redraw();
  plan_ = plan;
  run_started_at_ = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(progress_mutex_);
    latest_search_ = search_progress{};
    latest_search_.phase = search_phase::construction;
  }
  if (timed) Fl::add_timeout(0.5, tick_timed_bar, this);
  set_inputs_active(false);
  stop_sim_btn->activate();
  stop_sim_btn->show();
  try {
    sim_thread = std::thread(&VornaUI::run_thread_main, this, std::move(run), std::move(plan));
  } catch (const std::system_error& e) {
    vn_error("Couldn't start the run: %s", e.what());
    set_inputs_active(true);
    stop_sim_btn->hide();
    run_progress_bar->label("no run in progress");
    stats_text_ = "No run.";
    result_stats_box->label(stats_text_.c_str());
  }
}

// Runs on sim_thread. Touches no widget: the outcome goes through the status
// flags (set after their texts) and run_finished_, and Fl::awake wakes the loop.
void VornaUI::run_thread_main(vornaparams p, run_plan plan) {
  // Any failure is recorded with its message (vn_error) for the main loop.
  run_guarded(
      [&] {
        // The result's figures, and what random maps score, while the
        // networks are still loaded (the completion waits for them).
        const vn_int threads = p.number_of_threads;
        final_hook measure = [this, threads](const alignment& best, const carrier& car, const go_data* go) {
          auto space = compute_aux_space_malloc(*best.domain, *best.range);
          final_measures_ = std::make_unique<alignment_measures>(alignment_measures_of(best, *space, nullptr, go));
          // Seed 1, the default of `vorna score --baseline`, which then gives the same figures.
          if (!stop_requested_)
            final_baseline_ = std::make_unique<baseline_result>(
                alignment_baseline(best, car, go, baseline_samples, threads, 1, nullptr, &stop_requested_));
        };
        if (plan.timed) {
          timed_run_options options = *plan.timed;
          options.on_final = measure;
          options.stop = &stop_requested_;
          options.on_progress = [this](const search_progress& sp) { record_search_progress(sp); };
          std::string note;
          const timed_run_result r =
              run_timed_request(p, options, [&note](const char* text) { note = text; });
          used_seed_ = r.seed;
          run_stopped_ = r.outcome == run_outcome::stopped;
          if (!note.empty()) vn_finalstr_append(format_string("Note: %s.\n", note.c_str()));
        } else {
          run_options options = plan.generational;
          // Stop ends the run as Ctrl-C ends the command line's; closing
          // the window abandons it.
          options.interrupt = &stop_requested_;
          options.interrupt_is_stop = true;
          options.stop = &abandon_requested_;
          options.on_progress = [this](const run_progress& r) { record_progress(r); };
          options.on_final = measure;
          const run_outcome outcome = run_simulation(p, options);
          run_stopped_ = outcome != run_outcome::completed;
          run_abandoned_ = outcome == run_outcome::stopped;
          if (run_abandoned_) vn_finalstr_set("VORNA++ was stopped.");
        }
        vornadonep = 1;
      },
      "The run failed: %s");
  run_finished_ = true;
  Fl::awake();
}

void VornaUI::record_progress(const run_progress& r) {
  {
    std::lock_guard<std::mutex> lock(progress_mutex_);
    latest_progress_ = r;
    pending_scores_.push_back(r.best_score);
    progress_dirty_ = true;
  }
  // One wake-up per pass of the main loop is enough, however fast generations go.
  if (!awake_pending_.exchange(true)) Fl::awake();
}

void VornaUI::record_search_progress(const search_progress& sp) {
  {
    std::lock_guard<std::mutex> lock(progress_mutex_);
    latest_search_ = sp;
    if (!last_phase_ || *last_phase_ != sp.phase) {
      pending_markers_.push_back({sp.elapsed_seconds, search_phase_name(sp.phase)});
      last_phase_ = sp.phase;
    }
    // Before the search there is no score yet; a 0 would only squash the curve.
    if (sp.phase != search_phase::construction)
      pending_points_.push_back({sp.elapsed_seconds, static_cast<float>(sp.best_score)});
    progress_dirty_ = true;
  }
  if (!awake_pending_.exchange(true)) Fl::awake();
}

std::string time_left_text(double seconds) {
  // Budgets may be as large as a double holds; the conversion below may not.
  if (seconds >= 1e6 * 3600.0) return "more than 1000000 h";
  const long long s = seconds > 0.0 ? static_cast<long long>(seconds + 0.5) : 0;
  if (s < 60) return format_string("%lld s", s);
  if (s < 3600) return format_string("%lld min %02lld s", s / 60, s % 60);
  return format_string("%lld h %02lld min", s / 3600, (s / 60) % 60);
}

void VornaUI::apply_progress() {
  run_progress r;
  search_progress sp;
  std::vector<float> scores;
  std::vector<score_chart::point> points;
  std::vector<score_chart::marker> markers;
  {
    std::lock_guard<std::mutex> lock(progress_mutex_);
    if (!progress_dirty_) return;
    r = latest_progress_;
    sp = latest_search_;
    scores.swap(pending_scores_);
    points.swap(pending_points_);
    markers.swap(pending_markers_);
    progress_dirty_ = false;
  }
  if (plan_.timed) {
    show_timed_bar(sp);
    for (const score_chart::marker& m : markers) run_chart->add_marker(m.x, m.label);
    run_chart->add_points(points);
    return;
  }
  run_progress_bar->maximum(static_cast<float>(r.number_of_generations > 0 ? r.number_of_generations : 1));
  run_progress_bar->value(static_cast<float>(r.generation));
  std::string text =
      format_string("generation %d of %d, best score %.4f", r.generation, r.number_of_generations, r.best_score);
  if (r.generation > 0)
    text += ", about " +
            time_left_text(r.elapsed_seconds / r.generation * (r.number_of_generations - r.generation)) + " left";
  run_progress_bar->copy_label(text.c_str());
  // The initial population is point 0; the generations begin at point 1.
  if (!scores.empty() && run_chart->values().size() <= 1 && run_chart->values().size() + scores.size() > 1)
    run_chart->add_marker(1.0, "generations");
  run_chart->add_values(scores);
}

void VornaUI::show_timed_bar(const search_progress& sp) {
  // The run reports about once a second, and not at all while it loads and
  // builds its start maps: the time is the window's own clock, so the bar
  // moves on in between.
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - run_started_at_).count();
  run_progress_bar->value(static_cast<float>(std::min(elapsed, plan_.budget)));
  std::string text = search_phase_name(sp.phase);
  if (sp.phase == search_phase::construction)
    text += ": loading the networks and building the start maps";
  else
    text += format_string(", best score %.4f", sp.best_score);
  if (sp.phase != search_phase::writing) text += ", " + time_left_text(plan_.budget - elapsed) + " left";
  run_progress_bar->copy_label(text.c_str());
}

void VornaUI::tick_timed_bar(void* data) {
  auto* ui = static_cast<VornaUI*>(data);
  if (!ui->run_in_progress() || !ui->plan_.timed || ui->run_finished_) return;
  if (!ui->stop_requested_) {
    search_progress sp;
    {
      std::lock_guard<std::mutex> lock(ui->progress_mutex_);
      sp = ui->latest_search_;
    }
    ui->show_timed_bar(sp);
  }
  Fl::repeat_timeout(0.5, tick_timed_bar, data);
}

void VornaUI::finish_run() {
  Fl::remove_timeout(tick_timed_bar, this);
  sim_thread.join();
  apply_progress();
  set_inputs_active(true);
  stop_sim_btn->hide();
  // The bar tells how the run ended, in place of the last report (a
  // countdown or "writing files").
  const bool failed = vornaerrorp == 1;
  double best = 0.0;
  vn_int done = 0, generations = 0;
  {
    std::lock_guard<std::mutex> lock(progress_mutex_);
    best = plan_.timed ? latest_search_.best_score : latest_progress_.best_score;
    done = latest_progress_.generation;
    generations = latest_progress_.number_of_generations;
  }
  std::string state;
  if (failed) {
    std::string reason = vn_errstr();
    if (const std::size_t eol = reason.find('\n'); eol != std::string::npos) reason.resize(eol);
    state = "failed: " + reason;
  } else if (plan_.timed) {
    state = format_string("%s, best score %.4f", run_stopped_ ? "stopped" : "finished", best);
  } else if (run_abandoned_) {
    state = "stopped: no final files";
  } else if (run_stopped_) {
    state = format_string("stopped after generation %d of %d, best score %.4f", done, generations, best);
  } else {
    state = format_string("finished: %d generations, best score %.4f", generations, best);
  }
  if (!failed && !run_stopped_) run_progress_bar->value(run_progress_bar->maximum());
  run_progress_bar->copy_label(state.c_str());
  show_result();
}

namespace {

// The "key value" lines of a statistics record.
std::map<std::string, std::string> read_stats_record(const std::string& path) {
  std::map<std::string, std::string> fields;
  std::ifstream in(path);
  std::string key, value;
  while (in >> key >> value) fields.emplace(key, value);
  return fields;
}

}  // namespace

void VornaUI::show_result() {
  const bool ok = vornadonep == 1 && vornaerrorp != 1;
  result_seed_ = used_seed_;
  std::string seed_line = format_string("seed %u%s", used_seed_, plan_.seed_from_clock ? "\n(from the clock)" : "");

  // The files of the run's prefix that changed since it started.
  std::vector<std::string> written;
  std::error_code ec;
  const std::string stem = run_name_ + "_";
  for (const auto& entry : std::filesystem::directory_iterator(run_folder_, ec)) {
    std::error_code fec;
    const std::string name = entry.path().filename().string();
    if (name.rfind(stem, 0) != 0 || !entry.is_regular_file(fec)) continue;
    const auto t = entry.last_write_time(fec);
    if (fec || std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count() < run_start_ns_)
      continue;
    written.push_back(name);
  }
  // The parameter file first, then the final files, then the interim ones.
  auto rank = [&](const std::string& n) {
    if (n == stem + "params.txt") return 0;
    return n.rfind(stem + "final_", 0) == 0 ? 1 : 2;
  };
  std::sort(written.begin(), written.end(), [&](const std::string& a, const std::string& b) {
    return rank(a) != rank(b) ? rank(a) < rank(b) : a < b;
  });

  const std::string stats_name = stem + "final_stats.txt";
  const bool have_stats = ok && std::find(written.begin(), written.end(), stats_name) != written.end();
  if (have_stats) {
    std::map<std::string, std::string> f = read_stats_record(run_folder_ + "/" + stats_name);
    auto field = [&](const char* key) { return f.count(key) ? f[key] : std::string("?"); };
    stats_text_ = run_stopped_ ? "Stopped: best so far\n" : "Final statistics\n";
    // Each figure beside what random maps score, once the run has measured them.
    auto against_random = [this](const char* measure) {
      if (!final_baseline_) return std::string();
      for (const baseline_row& r : final_baseline_->rows)
        if (r.name == measure && std::isfinite(r.mean) && std::isfinite(r.p))
          return format_string(" (random %.3g, p %.2g)", r.mean, r.p);
      return std::string();
    };
    stats_text_ += "EC " + field("EC_score") + against_random("EC_score") + "\nICS " + field("ICS_score") +
                   against_random("ICS_score") + "\nS3 " + field("S3_score") + against_random("S3_score") + "\n";
    // Without a similarity the node score is 0 whatever the map: it says nothing.
    if (params->node_optimizing_measure != 0 || plan_.go.as_similarity)
      stats_text_ += "node score " + field("node_score") + "\n";
    // Node correctness counts vertices mapped to the vertex of the same name.
    // Networks that name their vertices differently always give 0, which says
    // nothing, so it is shown only when some vertex met its namesake.
    const std::string nc = field("node_correctness");
    if (std::atof(nc.c_str()) > 0.0) stats_text_ += "node correctness " + nc + "\n";
    if (final_measures_) {
      const alignment_measures& m = *final_measures_;
      stats_text_ += format_string("LCCS %d nodes, %d edges\n", m.lccs.vertices, m.lccs.edges);
      if (m.go) {
        stats_text_ += format_string("GO consistency %.4f", static_cast<double>(m.go->consistency)) +
                       against_random("GO_consistency") + "\n";
        stats_text_ += format_string("GO shared %.4f of %d pairs\n", static_cast<double>(m.go->shared_fraction),
                                     m.go->annotated_pairs);
      }
    }
    stats_text_ += seed_line;
  } else if (!ok) {
    // The reason stays in view after its message box is closed.
    stats_text_ = "The run failed:\n" + vn_errstr();
  } else {
    stats_text_ = (run_stopped_ ? "Stopped: no final files.\n" : "No final statistics.\n") + seed_line;
  }
  result_stats_box->label(stats_text_.c_str());

  files_text_.clear();
  if (!written.empty()) {
    files_text_ = "Files written:\n";
    const std::size_t shown = std::min<std::size_t>(written.size(), 6);
    for (std::size_t i = 0; i < shown; ++i) files_text_ += written[i] + "\n";
    if (written.size() > shown) files_text_ += format_string("... and %zu more\n", written.size() - shown);
  }
  result_files_box->label(files_text_.empty() ? nullptr : files_text_.c_str());
  result_folder_.clear();
  if (!written.empty()) {
    std::error_code aec;
    const std::filesystem::path folder = std::filesystem::absolute(run_folder_, aec);
    result_folder_ = aec ? run_folder_ : folder.lexically_normal().string();
    result_files_box->copy_tooltip(result_folder_.c_str());
  }
  if (!result_folder_.empty() && !find_on_path("xdg-open", std::getenv("PATH")).empty())
    open_folder_btn->show();
  else
    open_folder_btn->hide();
  result_group->redraw();
}

void VornaUI::stop_run_and_join() {
  if (!sim_thread.joinable()) return;
  abandon_requested_ = true;
  stop_requested_ = true;
  sim_thread.join();
}

void VornaUI::cb_stop_sim_btn(Fl_Widget* w, void*) {
  VornaUI* ui = form_of(w);
  if (!ui->run_in_progress()) return;
  // The driver finishes the generation in progress and returns; the main loop
  // then reports the stop and restores the window.
  ui->stop_requested_ = true;
  w->deactivate();
  // The timed search ends within moments and writes its best alignment so far.
  ui->run_progress_bar->label(ui->plan_.timed ? "stopping: writing the best alignment found so far"
                                              : "stopping after the current generation, then writing the best "
                                                "alignment so far");
}

void VornaUI::cb_time_budget_disp(Fl_Widget* w, void*) { form_of(w)->update_search_mode(); }

void VornaUI::cb_network_format_choice(Fl_Widget* w, void*) {
  auto* choice = static_cast<Fl_Choice*>(w);
  const int i = choice->value();
  if (i >= 0 && i < static_cast<int>(std::size(kNetworkFormats)))
    form_of(w)->params->network_options.format = kNetworkFormats[i].format;
}

void VornaUI::cb_similarity_format_choice(Fl_Widget* w, void*) {
  auto* choice = static_cast<Fl_Choice*>(w);
  const int i = choice->value();
  if (i >= 0 && i < static_cast<int>(std::size(kSimilarityFormats)))
    form_of(w)->similarity_kind = kSimilarityFormats[i].format;
}

void VornaUI::update_search_mode() {
  const bool timed = !trimmed_copy(time_budget_disp->value()).empty();
  for (Fl_Widget* w : ga_only_) {
    if (timed)
      w->deactivate();
    else
      w->activate();
  }
  search_hint_box->label(timed ? "Budget: the self-tuning search." : "Empty budget: the genetic algorithm.");
}

void VornaUI::cb_open_folder_btn(Fl_Widget* w, void*) {
  VornaUI* ui = form_of(w);
  if (ui->result_folder_.empty()) return;
  const std::string opener = find_on_path("xdg-open", std::getenv("PATH"));
  // The folder is an absolute path, so it cannot be taken for an option.
  const pid_t pid = opener.empty() ? -1 : spawn_detached(opener, ui->result_folder_);
  if (pid < 0) {
    ui->hooks.message(format_string("Couldn't open the folder %s: no file manager could be started.",
                                    ui->result_folder_.c_str())
                          .c_str());
    return;
  }
  ui->opener_pids_.push_back(pid);
}

void VornaUI::reap_folder_openers() {
  std::vector<pid_t> running;
  for (pid_t pid : opener_pids_) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) running.push_back(pid);
  }
  opener_pids_.swap(running);
}

void VornaUI::cb_window(Fl_Widget* w, void*) {
  VornaUI* ui = form_of(w);
  if (ui) ui->stop_run_and_join();
  w->hide();
}

// ---- main loop ----

void VornaUI::report_outcome() {
  if (vornadonep != 1) return;
  window->label("VORNA++");
  window->activate();
  stop_sim_btn->hide();
  std::string text = vornaerrorp == 1 ? vn_errstr() : vn_finalstr();
  hooks.message(text.c_str());
  vornaerrorp = 0;
  vornadonep = 0;
}

void VornaUI::main_loop_pass() {
  awake_pending_ = false;
  apply_progress();
  if (!opener_pids_.empty()) reap_folder_openers();
  if (sim_thread.joinable() && run_finished_) finish_run();
  // A run still going has not reported yet, even if vn_error has just run on it.
  if (!sim_thread.joinable()) report_outcome();
}

int gui_main(int argc, char** argv) {
  Fl::lock();  // enables Fl::awake from the run thread
  VornaUI ui;
  ui.show(argc, argv);
  while (Fl::wait() > 0) ui.main_loop_pass();
  ui.stop_run_and_join();
  return 0;
}

}  // namespace vorna
