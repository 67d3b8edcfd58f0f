// The main window: the form VornaUI with its widgets and value bindings, the
// choosers, the run button's handler, a run on its own thread with live
// progress and a cooperative stop, the result of the last run, and the main
// loop that reports outcomes.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/driver.hpp"
#include "app/params.hpp"
#include "app/request.hpp"
#include "app/timed_run.hpp"
#include "similarity/carrier.hpp"
#include "search/search_types.hpp"
#include "ui/lighter_button.hpp"
#include "ui/measure_panel.hpp"
#include "ui/score_chart.hpp"

class Fl_Box;
class Fl_Button;
class Fl_Choice;
class Fl_Double_Window;
class Fl_Group;
class Fl_Input;
class Fl_Light_Button;
class Fl_Progress;
class Fl_Widget;

namespace vorna {

struct alignment_measures;
struct baseline_result;

// The dialogs the form opens. Tests replace them so that nothing blocks; the
// defaults are the toolkit's own modal dialogs.
struct ui_hooks {
  // (title, pattern, initial name, relative) -> picked path or null on cancel.
  std::function<const char*(const char*, const char*, const char*, int)> file_chooser;
  // (title, initial name, relative) -> picked directory or null on cancel.
  std::function<const char*(const char*, const char*, int)> dir_chooser;
  // Shows the text exactly as given (never as a format) and returns when dismissed.
  std::function<void(const char*)> message;
};

ui_hooks default_ui_hooks();

// The thread count a fresh form offers: the processors online, at least 1.
int default_thread_count(int processors_online);

// "42 s", "12 min 05 s", "3 h 07 min": the time left of a run, 0 s for a
// negative or NaN time, "more than 1000000 h" from there on.
std::string time_left_text(double seconds);

// The first executable file called `name` in the directories of `path` (a
// PATH value, entries separated by ':'); empty when there is none.
std::string find_on_path(const std::string& name, const char* path);

// Starts `program` with the single argument `arg` (fork and exec, no shell,
// so no character of `arg` is interpreted). The child's id, or -1.
pid_t spawn_detached(const std::string& program, const std::string& arg);

class VornaUI {
 public:
  Fl_Double_Window* window = nullptr;
  Fl_Button* load_graph1_btn = nullptr;
  Fl_Input* load_graph1_disp = nullptr;
  Fl_Button* load_graph2_btn = nullptr;
  Fl_Input* load_graph2_disp = nullptr;
  Fl_Button* output_dir_btn = nullptr;
  Fl_Input* output_dir_disp = nullptr;
  Fl_Input* output_prefix_disp = nullptr;
  Fl_Group* edge_group = nullptr;
  Fl_Light_Button* edge_s3 = nullptr;
  Fl_Light_Button* edge_ec = nullptr;
  Fl_Light_Button* edge_ics = nullptr;
  Fl_Group* node_group = nullptr;
  Fl_Light_Button* node_none = nullptr;
  Fl_Lighter_Button* node_m = nullptr;
  Fl_Input* node_m_disp = nullptr;
  Fl_Input* alpha_disp = nullptr;
  Fl_Group* init_pop_group = nullptr;
  Fl_Light_Button* init_pop_none = nullptr;
  Fl_Lighter_Button* init_pop_file = nullptr;
  Fl_Input* init_pop_file_disp = nullptr;
  Fl_Input* pop_size_disp = nullptr;
  Fl_Input* num_gens_disp = nullptr;
  Fl_Input* frac_elite_disp = nullptr;
  Fl_Input* n_threads_disp = nullptr;
  Fl_Input* freq_output_disp = nullptr;
  Fl_Button* run_sim_btn = nullptr;
  Fl_Button* stop_sim_btn = nullptr;
  std::unique_ptr<vornaparams> params;
  // The thread executing the current run; joinable from the start of a run
  // until the main loop has seen it end.
  std::thread sim_thread;

  // The search area below the form: with a time budget the run is the timed
  // search of `vorna align --seconds`, without one the genetic algorithm.
  Fl_Group* search_group = nullptr;
  Fl_Input* time_budget_disp = nullptr;
  Fl_Input* seed_disp = nullptr;
  Fl_Box* search_hint_box = nullptr;
  // How the input files are read: the network format (both networks) and
  // the similarity file's kind, "auto" by default (told by the content).
  Fl_Choice* network_format_choice = nullptr;
  Fl_Choice* similarity_format_choice = nullptr;
  similarity_format similarity_kind = similarity_format::by_name;

  // The annotation area: GO annotations of both networks and an optional
  // ontology, for the result's GO measures.
  Fl_Group* go_group = nullptr;
  Fl_Button* go_ann1_btn = nullptr;
  Fl_Input* go_ann1_disp = nullptr;
  Fl_Button* go_ann2_btn = nullptr;
  Fl_Input* go_ann2_disp = nullptr;
  Fl_Button* go_obo_btn = nullptr;
  Fl_Input* go_obo_disp = nullptr;
  go_settings go;  // what the annotation area holds, copied as its fields change

  // The run area below it: progress, chart and the result of the last run.
  Fl_Progress* run_progress_bar = nullptr;
  score_chart* run_chart = nullptr;
  Fl_Group* result_group = nullptr;
  measure_panel* result_stats_box = nullptr;
  Fl_Box* result_files_box = nullptr;
  Fl_Button* open_folder_btn = nullptr;
  ui_hooks hooks;

  // The form's own height; the window is taller by the search and run areas.
  static constexpr int form_height = 613;
  static constexpr int search_area_height = 92;
  static constexpr int go_area_height = 40;
  static constexpr int run_area_height = 186;
  // Random maps the result is compared with.
  static constexpr vn_int baseline_samples = 1000;

  VornaUI();
  ~VornaUI();
  VornaUI(const VornaUI&) = delete;
  VornaUI& operator=(const VornaUI&) = delete;

  // Shows the window; the toolkit applies its standard options from argv.
  void show(int argc, char** argv);

  // One pass of the main loop after a wait: takes in progress, joins a run
  // that has ended, and reports a waiting outcome in one modal message.
  void main_loop_pass();
  // Reports a waiting outcome, if any (title, activation, message, flags).
  void report_outcome();

  bool run_in_progress() const { return sim_thread.joinable(); }
  // Requests a stop and waits for the run thread; no-op when idle.
  void stop_run_and_join();

  // The run button's handler: validates, writes the parameter file, starts the run.
  void run_sim_btn_cb_i(Fl_Widget* button, void* data);
  static void run_sim_btn_cb(Fl_Widget* button, void* data);

  static void cb_load_graph1_btn(Fl_Widget* w, void* data);
  static void cb_load_graph1_disp(Fl_Widget* w, void* data);
  static void cb_load_graph2_btn(Fl_Widget* w, void* data);
  static void cb_load_graph2_disp(Fl_Widget* w, void* data);
  static void cb_output_dir_btn(Fl_Widget* w, void* data);
  static void cb_output_dir_disp(Fl_Widget* w, void* data);
  static void cb_output_prefix_disp(Fl_Widget* w, void* data);
  static void cb_edge_s3(Fl_Widget* w, void* data);
  static void cb_edge_ec(Fl_Widget* w, void* data);
  static void cb_edge_ics(Fl_Widget* w, void* data);
  static void cb_node_none(Fl_Widget* w, void* data);
  static void cb_node_m(Fl_Widget* w, void* data);
  static void cb_node_m_disp(Fl_Widget* w, void* data);
  static void cb_alpha_disp(Fl_Widget* w, void* data);
  static void cb_init_pop_none(Fl_Widget* w, void* data);
  static void cb_init_pop_file(Fl_Widget* w, void* data);
  static void cb_init_pop_file_disp(Fl_Widget* w, void* data);
  static void cb_pop_size_disp(Fl_Widget* w, void* data);
  static void cb_num_gens_disp(Fl_Widget* w, void* data);
  static void cb_frac_elite_disp(Fl_Widget* w, void* data);
  static void cb_n_threads_disp(Fl_Widget* w, void* data);
  static void cb_freq_output_disp(Fl_Widget* w, void* data);
  static void cb_stop_sim_btn(Fl_Widget* w, void* data);
  // Greys out the settings the timed search does not use while a budget is typed.
  static void cb_time_budget_disp(Fl_Widget* w, void* data);
  // The two format choices: into the record (networks) and the run's kind.
  static void cb_network_format_choice(Fl_Widget* w, void* data);
  static void cb_similarity_format_choice(Fl_Widget* w, void* data);
  static void cb_open_folder_btn(Fl_Widget* w, void* data);
  static void cb_go_ann1_btn(Fl_Widget* w, void* data);
  static void cb_go_ann2_btn(Fl_Widget* w, void* data);
  static void cb_go_obo_btn(Fl_Widget* w, void* data);
  // The three annotation fields, copied into `go`.
  static void cb_go_field(Fl_Widget* w, void* data);

  // The output directory of the last run that wrote files (absolute), and
  // the seed it ran with.
  const std::string& result_folder() const { return result_folder_; }
  std::uint32_t result_seed() const { return result_seed_; }
  // Children started by the open-folder button that have not been reaped.
  const std::vector<pid_t>& folder_openers() const { return opener_pids_; }
  // Closing the window stops a run first (and waits for it), then hides it.
  static void cb_window(Fl_Widget* w, void* data);

 private:
  // How the run about to start goes: the timed search when it has options.
  struct run_plan {
    std::optional<timed_run_options> timed;
    std::uint32_t seed = 0;        // the genetic algorithm's (the search's comes back in its result)
    bool seed_from_clock = false;
    double budget = 0.0;
    go_settings go;                // the annotation area's at the start
    run_options generational;      // the genetic algorithm's, its parameter text included; the thread adds the
                                   // flags and callbacks
  };

  // The constructor's steps: the form's three sections (each returned, and
  // the record's fields they show filled), its run buttons, then the
  // search, annotation and run areas below it.
  Fl_Group* build_required_section(vornaparams& p);
  Fl_Group* build_optional_section(vornaparams& p);
  Fl_Group* build_advanced_section(vornaparams& p);
  void build_run_buttons();
  void build_search_area(vornaparams& p);
  void build_go_area();
  void build_run_area();
  // The request of the form's settings with the search fields' values.
  run_request form_request(std::optional<double> budget, std::optional<std::uint32_t> seed) const;
  void start_run(run_plan plan, vornaparams run);
  void run_thread_main(vornaparams p, run_plan plan);
  void record_progress(const run_progress& r);
  void record_search_progress(const search_progress& sp);
  void apply_progress();
  void show_timed_bar(const search_progress& sp);
  static void tick_timed_bar(void* data);
  void finish_run();
  void set_inputs_active(bool active);
  void update_search_mode();
  void show_result();
  void reap_folder_openers();

  // Stop button: a generational run ends after the generation in progress
  // with the final files of the best so far; a timed search writes its best.
  std::atomic<bool> stop_requested_{false};
  // Closing the window: a generational run is abandoned without final files.
  std::atomic<bool> abandon_requested_{false};
  std::atomic<bool> run_finished_{false};
  std::atomic<bool> awake_pending_{false};
  std::mutex progress_mutex_;
  bool progress_dirty_ = false;        // guarded by progress_mutex_
  run_progress latest_progress_;       // guarded by progress_mutex_
  std::vector<float> pending_scores_;  // guarded by progress_mutex_
  // The timed search's progress, its chart points and its phase changes.
  search_progress latest_search_;                        // guarded by progress_mutex_
  std::vector<score_chart::point> pending_points_;       // guarded by progress_mutex_
  std::vector<score_chart::marker> pending_markers_;     // guarded by progress_mutex_
  std::optional<search_phase> last_phase_;               // guarded by progress_mutex_
  std::vector<Fl_Widget*> inputs_;     // what a run deactivates
  std::vector<Fl_Widget*> ga_only_;    // what a time budget greys out

  // Set before the run thread starts, read after it is joined.
  run_plan plan_;
  std::chrono::steady_clock::time_point run_started_at_;
  std::string run_folder_, run_name_;
  std::int64_t run_start_ns_ = 0;  // file-clock time at the start, for the files the run wrote
  std::uint32_t used_seed_ = 0;    // written by the run thread before it ends
  bool run_stopped_ = false;       // likewise
  bool run_abandoned_ = false;     // likewise: stopped with no final files

  // What the run thread measured of the final alignment (set before it ends).
  std::unique_ptr<alignment_measures> final_measures_;
  std::unique_ptr<baseline_result> final_baseline_;

  std::string result_folder_;
  std::uint32_t result_seed_ = 0;
  std::string stats_text_, files_text_;  // the result boxes' labels
  std::vector<pid_t> opener_pids_;
};

// The window program: creates the form, shows it, runs the main loop until
// the window is closed, returns 0.
int gui_main(int argc, char** argv);

}  // namespace vorna
