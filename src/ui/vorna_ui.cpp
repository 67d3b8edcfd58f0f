// The main window form, its value bindings, the choosers, the run handler, the
// run thread and the main loop; see vorna_ui.hpp.
#include "ui/vorna_ui.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Float_Input.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Int_Input.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Progress.H>
#include <FL/fl_ask.H>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <limits>
#include <new>
#include <system_error>

#include "app/guard.hpp"
#include "app/outputs.hpp"
#include "core/status.hpp"
#include "core/util.hpp"
#include "ui/score_chart.hpp"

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

namespace {

// Every callback finds the form as the user data of the window its widget
// lives in, climbing the parent chain (one to three steps).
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

float read_float(const char* text) { return static_cast<float>(std::atof(text)); }

// A number field read as atoi does, except that a value outside the 32-bit
// range gives -1, which every number field refuses with its own message,
// instead of wrapping around (4294967298 would otherwise run as 2).
vn_int read_int(const char* text) {
  errno = 0;
  const long long v = std::strtoll(text, nullptr, 10);
  if (errno == ERANGE || v < std::numeric_limits<vn_int>::min() || v > std::numeric_limits<vn_int>::max()) return -1;
  return static_cast<vn_int>(v);
}

const char* text_of(Fl_Widget* w) { return static_cast<Fl_Input_*>(w)->value(); }

}  // namespace

VornaUI::VornaUI() : hooks(default_ui_hooks()) {
  // Message boxes open where the window manager puts them, not with their
  // button under the pointer, where a double-click on Stop closed the box
  // reporting the stop before it could be read.
  fl_message_hotspot(0);
  params = std::make_unique<vornaparams>();
  vornaparams& p = *params;

  window = new Fl_Double_Window(644, form_height + run_area_height, "VORNA++");
  window->user_data(this);
  window->callback(cb_window);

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

  alpha_disp = new Fl_Float_Input(11, 324, 66, 24, "Edge-Node Weight");
  alpha_disp->tooltip(
      "Contribution of edge vs. node conservation. 1 = edge conservation only. 0 = node conservation only.");
  alpha_disp->type(FL_FLOAT_INPUT);
  alpha_disp->align(Fl_Align(FL_ALIGN_RIGHT));
  alpha_disp->callback(cb_alpha_disp);
  alpha_disp->value("0.5");
  p.edge_node_weight = read_float(alpha_disp->value());
  optional->end();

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
  pop_size_disp = new Fl_Int_Input(252, 474, 63, 22, "Population Size");
  pop_size_disp->tooltip(
      "The larger the value, the better. 15,000 is recommended. If the process takes too long, try decreasing "
      "this value.");
  pop_size_disp->type(FL_INT_INPUT);
  pop_size_disp->callback(cb_pop_size_disp);
  pop_size_disp->value("15000");
  p.population_size = read_int(pop_size_disp->value());
  num_gens_disp = new Fl_Int_Input(252, 502, 63, 22, "Number of Generations");
  num_gens_disp->tooltip(
      "The larger the value, the better. 2,000 is recommended. If the process takes too long, try decreasing "
      "this value.");
  num_gens_disp->type(FL_INT_INPUT);
  num_gens_disp->callback(cb_num_gens_disp);
  num_gens_disp->value("2000");
  p.number_of_generations = read_int(num_gens_disp->value());
  frac_elite_disp = new Fl_Float_Input(252, 529, 63, 22, "Fraction of Elite Members");
  frac_elite_disp->tooltip("Fraction of the population that survives from one generation to the next. 0.5 is "
                           "recommended.");
  frac_elite_disp->type(FL_FLOAT_INPUT);
  frac_elite_disp->callback(cb_frac_elite_disp);
  frac_elite_disp->value("0.5");
  p.fraction_elite = read_float(frac_elite_disp->value());
  ga_options->end();

  Fl_Group* parallel_options = option_group("Parallelization Options", 325, 466, 308, 35);
  n_threads_disp = new Fl_Int_Input(330, 472, 61, 24, "Number of Threads");
  n_threads_disp->tooltip(
      "Automatically set to maximum possible value. Decreasing this value will slow down computation.");
  n_threads_disp->type(FL_INT_INPUT);
  n_threads_disp->align(Fl_Align(FL_ALIGN_RIGHT));
  n_threads_disp->callback(cb_n_threads_disp);
  const int threads = default_thread_count(numprocs());
  n_threads_disp->value(format_string("%d", threads).c_str());
  p.number_of_threads = threads;
  parallel_options->end();

  Fl_Group* output_options = option_group("Output Options", 325, 522, 308, 35);
  freq_output_disp = new Fl_Int_Input(330, 528, 61, 24, "Frequency of Output");
  freq_output_disp->tooltip("0 = only output final alignment. Set to k to output best alignment every n/k "
                            "generations.");
  freq_output_disp->type(FL_INT_INPUT);
  freq_output_disp->align(Fl_Align(FL_ALIGN_RIGHT));
  freq_output_disp->callback(cb_freq_output_disp);
  freq_output_disp->value("0");
  p.output_frequency = read_int(freq_output_disp->value());
  output_options->end();
  advanced->end();

  run_sim_btn = new Fl_Button(5, 577, 265, 29, "Run VORNA++");
  run_sim_btn->callback(run_sim_btn_cb);
  stop_sim_btn = new Fl_Button(374, 577, 265, 29, "Stop VORNA++");
  stop_sim_btn->callback(cb_stop_sim_btn);
  stop_sim_btn->hide();

  // The run area sits below the form, whose widgets keep their places.
  run_progress_bar = new Fl_Progress(5, form_height + 2, 634, 24);
  run_progress_bar->selection_color(fl_rgb_color(140, 205, 140));  // light enough for the black label
  run_progress_bar->labelcolor(FL_BLACK);
  run_progress_bar->minimum(0.0f);
  run_progress_bar->maximum(1.0f);
  run_progress_bar->value(0.0f);
  run_progress_bar->label("no run in progress");
  run_chart = new score_chart(5, form_height + 30, 634, run_area_height - 36);

  inputs_ = {required, optional, advanced, run_sim_btn};

  // The form keeps its own minimum, the run area adds its height to it.
  window->size_range(560, 530 + run_area_height);
  window->end();
  window->resizable(window);
}

VornaUI::~VornaUI() {
  stop_run_and_join();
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

void VornaUI::run_sim_btn_cb_i(Fl_Widget*, void*) {
  if (run_in_progress()) return;
  // A failure is recorded through vn_error; the main loop reports it. The
  // outputs are checked here, before any work, and the parameter file is
  // written with the final files.
  const auto refused = run_guarded([this] {
    if (!validate_params(*params, [this](const char* text) { hooks.message(text); })) vn_quit(1);
    if (!check_run_files(align_run_files(*params, ""))) vn_quit(1);
  });
  if (refused) return;
  window->label("VORNA++ is running");
  start_run();
}

void VornaUI::set_inputs_active(bool active) {
  for (Fl_Widget* w : inputs_) {
    if (active)
      w->activate();
    else
      w->deactivate();
  }
}

void VornaUI::start_run() {
  stop_requested_ = false;
  run_finished_ = false;
  {
    std::lock_guard<std::mutex> lock(progress_mutex_);
    progress_dirty_ = false;
    pending_scores_.clear();
  }
  run_chart->clear_values();
  run_progress_bar->maximum(static_cast<float>(params->number_of_generations));
  run_progress_bar->value(0.0f);
  run_progress_bar->label("loading the networks and the initial population");
  set_inputs_active(false);
  stop_sim_btn->activate();
  stop_sim_btn->show();
  try {
    sim_thread = std::thread(&VornaUI::run_thread_main, this, *params);
  } catch (const std::system_error& e) {
    vn_error("Couldn't start the run: %s", e.what());
    set_inputs_active(true);
    stop_sim_btn->hide();
    run_progress_bar->label("no run in progress");
  }
}

// Runs on sim_thread. Touches no widget: the outcome goes through the status
// flags (set after their texts) and run_finished_, and Fl::awake wakes the loop.
void VornaUI::run_thread_main(vornaparams p) {
  run_options options;
  options.stop = &stop_requested_;
  options.on_progress = [this](const run_progress& r) { record_progress(r); };
  options.parameter_text = simulation_parameters_text(p);
  // Any failure is recorded with its message (vn_error) for the main loop.
  run_guarded(
      [&] {
        if (run_simulation(p, options) == run_outcome::stopped) vn_finalstr_set("VORNA++ was stopped.");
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

void VornaUI::apply_progress() {
  run_progress r;
  std::vector<float> scores;
  {
    std::lock_guard<std::mutex> lock(progress_mutex_);
    if (!progress_dirty_) return;
    r = latest_progress_;
    scores.swap(pending_scores_);
    progress_dirty_ = false;
  }
  run_progress_bar->maximum(static_cast<float>(r.number_of_generations > 0 ? r.number_of_generations : 1));
  run_progress_bar->value(static_cast<float>(r.generation));
  run_progress_bar->copy_label(
      format_string("generation %d of %d, best score %.4f", r.generation, r.number_of_generations, r.best_score)
          .c_str());
  run_chart->add_values(scores);
}

void VornaUI::finish_run() {
  sim_thread.join();
  apply_progress();
  set_inputs_active(true);
  stop_sim_btn->hide();
}

void VornaUI::stop_run_and_join() {
  if (!sim_thread.joinable()) return;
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
  ui->run_progress_bar->label("stopping after the current generation");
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
