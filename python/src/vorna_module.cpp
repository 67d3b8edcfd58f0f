// The compiled half of the Python module `vorna` (imported as vorna._vorna):
// networks held in C++, the search, the scoring and the pair generator. The
// Python half (vorna/__init__.py) turns networkx graphs and Python objects
// into the plain lists taken here and the results back.
//
// Failures: a run's fatal error (vn_error + vn_quit) becomes OSError when a
// file could not be opened or read, MemoryError when memory ran out, and
// ValueError otherwise, each carrying the run's message. The search runs on
// its own thread with the GIL released, while the calling thread checks for
// signals every 50 ms; a KeyboardInterrupt there raises the search's stop
// flag, waits for it to end and is then raised to the caller.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "align/alignment.hpp"
#include "align/alignment_io.hpp"
#include "align/alignment_names.hpp"
#include "align/baseline.hpp"
#include "align/fast_score.hpp"
#include "align/stats.hpp"
#include "app/align_graphs.hpp"
#include "app/clusters.hpp"
#include "app/generate.hpp"
#include "app/multialign.hpp"
#include "app/request.hpp"
#include "app/run_config.hpp"
#include "app/timed_request.hpp"
#include "app/timed_run.hpp"
#include "core/line_reader.hpp"
#include "core/processors.hpp"
#include "core/status.hpp"
#include "core/util.hpp"
#include "search/search_types.hpp"
#include "graph/graph_read.hpp"
#include "similarity/carrier.hpp"

namespace py = pybind11;

namespace vorna {
namespace {

using name_pairs = std::vector<std::pair<std::string, std::string>>;

// The run-status texts are process-wide; one library call at a time reports
// through them, so a message always belongs to the call that raises it.
std::mutex status_mutex;

struct network {
  graph_ptr g;
  std::string report;  // the load line's parenthesis: format, merged repeats, dropped self-loops
};

// A failure with a message for the user: an abandoned run, or options the
// library refused. Only these become ValueError/OSError/MemoryError; any
// other exception keeps pybind11's own translation.
struct run_failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs f with the status channel to itself and turns an abandoned run into
// the Python exception for its message. Called without the GIL.
template <class F>
auto with_status(F&& f) -> decltype(f()) {
  std::lock_guard<std::mutex> lock(status_mutex);
  vn_status_clear(true);
  try {
    return f();
  } catch (const vn_abort&) {
    const std::string message = vornaerrorp ? vn_errstr() : std::string("the run was abandoned");
    vn_status_clear(true);
    throw run_failure(message);  // raised as a Python exception where the GIL is held
  }
}

// with_status, and the readers' refusals of what they were given (an
// impossible size, a malformed value) reported as the run's failures are.
template <class F>
auto with_run_failures(F&& f) -> decltype(f()) {
  try {
    return with_status(f);
  } catch (const std::invalid_argument& e) {
    throw run_failure(e.what());
  } catch (const std::length_error& e) {
    throw run_failure(e.what());
  }
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

[[noreturn]] void raise_for_message(const std::string& message) {
  PyObject* type = PyExc_ValueError;
  if (starts_with(message, "Couldn't open") || starts_with(message, "Error opening") ||
      starts_with(message, "Error reading"))
    type = PyExc_OSError;
  else if (starts_with(message, "Error allocating"))
    type = PyExc_MemoryError;
  PyErr_SetString(type, message.c_str());
  throw py::error_already_set();
}

// The latest progress of a search, written by the search's thread and read
// by the calling thread, which hands it to the Python callback. The last
// report of a phase is kept when the next phase begins, so that the callback
// sees how every phase ended.
class progress_slot {
 public:
  struct value {
    const char* phase = "";
    double best_score = 0.0, elapsed_seconds = 0.0;
    long long generation = -1, moves = -1;  // -1: not reported in this phase
  };

  void set(const value& v) {
    std::lock_guard<std::mutex> lock(m_);
    if (fresh_ && std::string_view(value_.phase) != v.phase) ended_.push_back(value_);
    value_ = v;
    fresh_ = true;
  }
  // The reports that ended a phase since the last take, oldest first, then
  // the latest report when it is new and `latest` is true.
  std::vector<value> take(bool latest) {
    std::lock_guard<std::mutex> lock(m_);
    std::vector<value> out = std::move(ended_);
    ended_.clear();
    if (latest && fresh_) {
      out.push_back(value_);
      fresh_ = false;
    }
    return out;
  }

 private:
  std::mutex m_;
  value value_;
  bool fresh_ = false;
  std::vector<value> ended_;
};

// Calls callback(dict) with the progress: the end of every phase, and the
// latest report at most four times a second (always when `last`). The GIL
// must be held.
class progress_reporter {
 public:
  explicit progress_reporter(py::object callback) : callback_(std::move(callback)) {}
  progress_slot slot;

  void poll(bool last) {
    if (callback_.is_none()) return;
    const auto now = std::chrono::steady_clock::now();
    const bool due = last || now - last_call_ >= std::chrono::milliseconds(250);
    const std::vector<progress_slot::value> reports = slot.take(due);
    if (reports.empty()) return;
    if (due) last_call_ = now;
    for (const progress_slot::value& v : reports) {
      py::dict d;
      d["phase"] = v.phase;
      d["best_score"] = v.best_score;
      d["elapsed_seconds"] = v.elapsed_seconds;
      if (v.generation >= 0) d["generation"] = v.generation;
      if (v.moves >= 0) d["moves"] = v.moves;
      callback_(d);
    }
  }

 private:
  py::object callback_;
  std::chrono::steady_clock::time_point last_call_{};
};

// Runs `work` (which must not touch Python) off the calling thread with the
// GIL released; see the file comment for Ctrl-C. The progress callback runs
// on the calling thread between the checks for signals; an exception it
// raises stops the search like Ctrl-C and is raised once the search ended.
template <class R, class F>
R run_interruptible(F&& work, std::atomic<bool>& stop, progress_reporter& progress) {
  std::optional<R> result;
  std::exception_ptr error;
  bool interrupted = false;
  {
    py::gil_scoped_release release;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread worker([&] {
      try {
        result.emplace(work());
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(m);
      done = true;
      cv.notify_all();
    });
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(m);
        if (cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) break;
      }
      py::gil_scoped_acquire acquire;
      bool failed = PyErr_CheckSignals() != 0;
      if (!failed) {
        try {
          progress.poll(false);
        } catch (py::error_already_set& e) {
          e.restore();
          failed = true;
        }
      }
      if (failed) {
        // The exception stays pending in this thread until it is raised
        // below, after the search has ended.
        interrupted = true;
        stop = true;
        break;
      }
    }
    worker.join();
  }
  if (interrupted) throw py::error_already_set();
  if (!error) progress.poll(true);
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const run_failure& e) {
      raise_for_message(e.what());
    }
  }
  return std::move(*result);
}

// Calls f (no Python inside) with the GIL released and maps failures.
template <class F>
auto call_quietly(F&& f) -> decltype(f()) {
  std::string message;
  {
    py::gil_scoped_release release;
    try {
      return with_run_failures(f);
    } catch (const run_failure& e) {
      message = e.what();
    }
  }
  raise_for_message(message);
}

// A network file read off the calling thread, as a search runs, so that
// Ctrl-C ends the reading of a huge file too (the readers check the stop
// every few thousand lines).
graph_ptr read_network_interruptibly(const std::string& path, const network_read_options& options,
                                     network_load_report* report) {
  std::atomic<bool> stop{false};
  progress_reporter quiet{py::none()};
  auto work = [&]() -> graph_ptr {
    return with_run_failures([&] {
      read_watch watch(&stop, nullptr);
      return graph_load(path, options, report);
    });
  };
  return run_interruptible<graph_ptr>(work, stop, quiet);
}

edge_measure measure_number(const std::string& name) {
  if (const std::optional<edge_measure> m = edge_measure_from_name(name)) return *m;
  throw py::value_error("measure must be \"EC\", \"ICS\" or \"S3\", not \"" + name + "\"");
}

// The node similarity of a call: none, a file (the readers of `vorna align`)
// with its kind, or (name1, name2, value) triples.
struct similarity_file_arg {
  std::string path;
  std::optional<std::string> kind;  // the name given; none: told by the file
};
using similarity_arg = std::variant<std::monostate, similarity_file_arg, std::vector<similarity_pair>>;

std::unique_ptr<carrier> make_carrier(const network& n1, const network& n2, edge_measure measure, float alpha,
                                      const similarity_arg& similarity) {
  if (const auto* pairs = std::get_if<std::vector<similarity_pair>>(&similarity))
    return carrier_create_from_pairs(*n1.g, *n2.g, measure, alpha, *pairs);
  run_config config;
  config.measure = measure;
  config.alpha = alpha;
  if (const auto* file = std::get_if<similarity_file_arg>(&similarity)) {
    config.similarity_file = file->path;
    config.similarity_kind = similarity_kind_given(file->kind);
  }
  return scoring_settings(config, *n1.g, *n2.g);
}

similarity_arg similarity_from_python(const py::object& obj) {
  if (obj.is_none()) return std::monostate{};
  if (py::isinstance<py::str>(obj)) return similarity_file_arg{obj.cast<std::string>(), std::nullopt};
  if (py::isinstance<py::tuple>(obj)) {  // (path, kind name or None), the kind checked by the request
    const auto [path, kind] = obj.cast<std::tuple<std::string, std::optional<std::string>>>();
    return similarity_file_arg{path, kind};
  }
  std::vector<similarity_pair> pairs;
  for (const py::handle item : obj) {
    auto t = item.cast<std::tuple<std::string, std::string, float>>();
    pairs.push_back({std::get<0>(t), std::get<1>(t), std::get<2>(t)});
  }
  return pairs;
}

// The annotation arguments of a call, checked as the command line checks them.
struct go_args {
  std::string annotations1, annotations2, ontology, aspect = "all";
  bool as_similarity = false;
};

// The settings (the aspect's name checked here, the rest by check_go of the
// run's own thread).
go_settings go_settings_of(const go_args& a) {
  go_settings s;
  s.annotations1 = a.annotations1;
  s.annotations2 = a.annotations2;
  s.ontology = a.ontology;
  s.as_similarity = a.as_similarity;
  const std::optional<go_aspect> aspect = go_aspect_from_name(a.aspect);
  if (!aspect) throw py::value_error("go_aspect must be \"P\", \"F\", \"C\" or \"all\", not \"" + a.aspect + "\"");
  s.aspect = *aspect;
  return s;
}

// check_go_settings on a call's arguments: vn_error + vn_quit on failure.
void check_go(const go_settings& go, bool has_similarity) {
  run_config c;
  c.go = go;
  if (has_similarity) c.similarity_file = "";
  if (!check_go_settings(c)) vn_quit(1);
}

// Everything Python needs of a scored alignment; plain data, built without the GIL.
struct scored {
  name_pairs mapping;
  alignment_measures measures;  // the library's statistics, as `vorna score` reports them
  float edge_score = 0;
  vn_int generations = 0;
  bool stopped = false;
  std::string summary;
  std::optional<baseline_result> baseline;
};

// What a result holds of a scored map; with `listed` (a partial map, scored
// by alignment_compute_partial) the unlisted vertices count as unaligned;
// with `go` the GO measures of the aligned pairs.
scored describe(const alignment& a, const std::vector<char>* listed = nullptr, const go_data* go = nullptr) {
  const std::unique_ptr<compute_aux_space> space = compute_aux_space_malloc(*a.domain, *a.range);
  scored s;
  s.measures = alignment_measures_of(a, *space, listed, go);
  s.edge_score = a.edge_score;
  s.mapping = alignment_names(a);
  if (listed) {
    // Only the pairs the caller gave; the rest of the permutation is filler.
    name_pairs given;
    for (std::size_t i = 0; i < s.mapping.size(); ++i)
      if ((*listed)[i]) given.push_back(std::move(s.mapping[i]));
    s.mapping = std::move(given);
  }
  return s;
}

py::dict to_python(const scored& s) {
  const alignment_measures& m = s.measures;
  py::dict d;
  d["mapping"] = s.mapping;
  d["score"] = m.score;
  d["edge_score"] = s.edge_score;
  d["node_score"] = m.node_score;
  d["ec"] = m.ec;
  d["ics"] = m.ics;
  d["s3"] = m.s3;
  d["node_correctness"] = m.node_correctness;
  d["conserved_edges"] = m.conserved_edges;
  d["induced_edges"] = m.induced_edges;
  d["union_edges"] = m.union_edges;
  d["lccs"] = py::make_tuple(m.lccs.vertices, m.lccs.edges);
  d["unaligned"] = m.unaligned;
  d["generations"] = s.generations;
  d["stopped"] = s.stopped;
  d["summary"] = s.summary;
  if (m.go) {
    d["go_consistency"] = m.go->consistency;
    d["go_shared_term_fraction"] = m.go->shared_fraction;
    d["go_annotated_pairs"] = m.go->annotated_pairs;
  }
  if (s.baseline) {
    py::dict rows;
    for (const baseline_row& r : s.baseline->rows) {
      py::dict row;
      row["mean"] = r.mean;
      row["sd"] = r.sd;
      row["alignment"] = r.value;
      row["z"] = r.z;
      row["p"] = r.p;
      rows[py::str(r.name)] = row;
    }
    d["baseline"] = rows;
  }
  return d;
}

// What align() asks, its values already of the C++ types; align_request
// makes it the request of `vorna align` on networks in memory.
struct align_call {
  float alpha = 0.5f;
  vn_int population = 15000, generations = 2000, threads = 1;
  float elite_fraction = 0.5f;
  std::optional<std::uint32_t> seed;
  std::optional<double> seconds;
  std::optional<std::int64_t> moves;
  std::vector<std::string> generational;  // the generational arguments given
};

run_request align_request(const align_call& c, const similarity_arg& sim, const go_settings& go) {
  run_request r;
  r.networks_in_memory = true;
  vornaparams& p = r.params;
  p.edge_node_weight = c.alpha;
  p.population_size = c.population;
  p.number_of_generations = c.generations;
  p.fraction_elite = c.elite_fraction;
  p.number_of_threads = c.threads;
  if (!std::holds_alternative<std::monostate>(sim)) {
    p.node_optimizing_measure = 1;
    const auto* file = std::get_if<similarity_file_arg>(&sim);
    p.node_matrix_comparison_file = file ? file->path : std::string();
    if (file) r.similarity_format = file->kind;
  }
  r.seconds = c.seconds;
  r.moves = c.moves;
  r.generational_options = c.generational;
  r.seed = c.seed;
  r.go = go;
  return r;
}

// request_check with the status channel to itself; the warnings it gives are
// returned, a refusal raised.
// Runs a library check that records its failure with vn_error, and raises
// that message.
template <class Check>
void raise_unless(const Check& check) {
  call_quietly([&] {
    if (!check()) vn_quit(1);
  });
}

std::vector<std::string> check_request(run_request& r) {
  std::vector<std::string> advice;
  raise_unless([&] { return request_check(r, kPythonLabels, [&advice](const char* t) { advice.emplace_back(t); }); });
  return advice;
}

// The checks of align(), before its networks are read (a refusal then
// costs no reading); align() checks again on the networks it gets.
void check_align(const align_call& c, const py::object& similarity, const go_args& annotations) {
  run_request r = align_request(c, similarity_from_python(similarity), go_settings_of(annotations));
  check_request(r);
}

py::dict align(const network& n1, const network& n2, const std::string& measure, const py::object& similarity,
               const align_call& call, double polish_seconds, const py::object& progress,
               const go_args& annotations) {
  const edge_measure m = measure_number(measure);
  const similarity_arg sim = similarity_from_python(similarity);
  const go_settings gs = go_settings_of(annotations);
  run_request request = align_request(call, sim, gs);
  for (const std::string& warning : check_request(request))
    if (PyErr_WarnEx(PyExc_RuntimeWarning, warning.c_str(), 1) != 0) throw py::error_already_set();
  const bool timed = request_budget(request) != budget_kind::generational;
  const float alpha = request.params.edge_node_weight;
  const vn_int threads = request.params.number_of_threads;
  std::atomic<bool> stop{false};
  progress_reporter reporter(progress);
  progress_slot& slot = reporter.slot;
  auto work = [&]() -> scored {
    return with_run_failures([&] {
      std::unique_ptr<carrier> car;
      {
        // Ctrl-C raises the stop: it ends the reading of a huge similarity file too.
        read_watch watch(&stop, nullptr);
        car = make_carrier(n1, n2, m, alpha, sim);
      }
      std::shared_ptr<const go_data> go;
      if (gs.given()) go = load_annotations(gs, *n1.g, *n2.g, *car);
      if (timed) {
        timed_run_options o = request_timed_options(request);
        o.stop = &stop;
        o.on_progress = [&slot](const search_progress& p) {
          slot.set({search_phase_name(p.phase), p.best_score, p.elapsed_seconds, -1, p.moves});
        };
        align_graphs_outcome out = align_graphs_timed(*n1.g, *n2.g, *car, threads, o);
        scored s = describe(*out.best, nullptr, go.get());
        s.stopped = out.outcome == run_outcome::stopped;
        s.summary = out.summary_line;
        return s;
      }
      run_options o;
      o.seed = request.seed;
      o.polish_seconds = polish_seconds;
      o.stop = &stop;
      o.on_progress = [&slot](const run_progress& rp) {
        slot.set({"generations", rp.best_score, rp.elapsed_seconds, rp.generation, -1});
      };
      o.on_polish_progress = [&slot](const search_progress& sp) {
        slot.set({"polish", sp.best_score, sp.elapsed_seconds, -1, sp.moves});
      };
      align_graphs_outcome out = align_graphs(*n1.g, *n2.g, *car, request.params, o);
      scored s = describe(*out.best, nullptr, go.get());
      s.generations = out.generations_done;
      s.stopped = out.outcome == run_outcome::stopped;
      s.summary = out.summary_line;
      return s;
    });
  };
  return to_python(run_interruptible<scored>(work, stop, reporter));
}

// A map that leaves network-1 vertices out is scored as `vorna score` scores
// a partial file: the vertices it leaves out count as unaligned.
py::dict score(const network& n1, const network& n2, const name_pairs& mapping, const std::string& measure,
               float alpha, const py::object& similarity, const go_args& annotations, vn_int baseline,
               std::uint32_t baseline_seed, vn_int threads) {
  const edge_measure m = measure_number(measure);
  const similarity_arg sim = similarity_from_python(similarity);
  const go_settings gs = go_settings_of(annotations);
  const bool has_similarity = !std::holds_alternative<std::monostate>(sim);
  return to_python(call_quietly([&] {
    if (const auto* file = std::get_if<similarity_file_arg>(&sim))
      if (file->kind && !similarity_kind_named(*file->kind, kPythonLabels.similarity_format)) vn_quit(1);
    vornaparams p;
    p.edge_node_weight = alpha;
    if (!check_edge_node_weight(p.edge_node_weight)) vn_quit(1);
    check_network_sizes(*n1.g, *n2.g);
    check_go(gs, has_similarity);
    std::unique_ptr<carrier> car = make_carrier(n1, n2, m, alpha, sim);
    std::unique_ptr<alignment> a = alignment_calloc(n1.g.get(), n2.g.get());
    std::vector<char> listed;
    alignment_set_names(*a, mapping, &listed);
    std::shared_ptr<const go_data> go;
    if (gs.given()) go = load_annotations(gs, *n1.g, *n2.g, *car);
    auto space = compute_aux_space_malloc(*n1.g, *n2.g, score_index_create(*n1.g, *n2.g));
    const bool whole = std::find(listed.begin(), listed.end(), 0) == listed.end();
    const std::vector<char>* only = whole ? nullptr : &listed;
    if (whole)
      alignment_compute(*a, *car, *space);
    else
      alignment_compute_partial(*a, *car, *space, listed);
    scored s = describe(*a, only, go.get());
    if (baseline > 0) s.baseline = alignment_baseline(*a, *car, go.get(), baseline, threads, baseline_seed, only);
    return s;
  }));
}

name_pairs read_alignment(const std::string& path) {
  return call_quietly([&] { return alignment_read_names(path.c_str()); });
}

std::vector<std::string> vertex_names(const graph& g) {
  std::vector<std::string> names;
  names.reserve(g.vertices_by_number.size());
  for (const vertex* v : g.vertices_by_number) names.push_back(v->name);
  return names;
}

std::vector<std::pair<vn_int, vn_int>> edge_numbers(const graph& g) {
  std::vector<std::pair<vn_int, vn_int>> out;
  out.reserve(g.edges.size());
  for (const edge& e : g.edges) out.emplace_back(e.first, e.second);
  return out;
}

py::tuple generate(vn_int vertices, double avg_degree, double noise, vn_int extra_vertices, std::uint32_t seed,
                   double delete_share, bool relabel, bool matched_extra_degrees) {
  generate_options o;
  o.vertices = vertices;
  o.avg_degree = avg_degree;
  o.noise = noise;
  o.extra_vertices = extra_vertices;
  o.seed = seed;
  o.delete_share = delete_share;
  o.relabel = relabel;
  o.matched_extra_degrees = matched_extra_degrees;
  generated_pair pair = call_quietly([&] { return generate_pair(o); });
  return py::make_tuple(pair.network1.names, pair.network1.edges, pair.network2.names, pair.network2.edges,
                        pair.truth);
}

// The multiple alignment: rows of names (None where a network has no
// vertex) and the measures; `truth`, when not None, is the true clusters in
// the same form.
py::dict multialign_networks(const std::vector<const network*>& networks, const std::string& measure, double seconds,
                             std::int64_t moves, vn_int threads, std::optional<std::uint32_t> seed,
                             const std::optional<std::vector<std::vector<std::optional<std::string>>>>& truth_rows) {
  const edge_measure em = measure_number(measure);
  if (moves == 0) raise_unless([&] { return check_search_seconds(seconds, kPythonLabels.seconds); });
  std::vector<const graph*> nets;
  for (const network* n : networks) nets.push_back(n->g.get());
  std::optional<cluster_table> truth;
  if (truth_rows) {
    cluster_table t;
    t.k = static_cast<vn_int>(nets.size());
    std::vector<std::vector<char>> seen(nets.size());
    for (std::size_t i = 0; i < nets.size(); ++i) seen[i].assign(static_cast<std::size_t>(nets[i]->n_vertices), 0);
    for (const auto& row : *truth_rows) {
      if (row.size() != nets.size())
        throw py::value_error(format_string("truth: a cluster has %zu entries for %zu networks", row.size(), nets.size()));
      for (std::size_t i = 0; i < row.size(); ++i) {
        vn_int u = -1;
        if (row[i]) {
          u = graph_find_vertex_number(*nets[i], *row[i]);
          if (u < 0) throw py::value_error("truth: no vertex \"" + *row[i] + "\" in network " + std::to_string(i + 1));
          if (seen[i][static_cast<std::size_t>(u)]++)
            throw py::value_error("truth: vertex \"" + *row[i] + "\" of network " + std::to_string(i + 1) +
                                  " is in two clusters");
        }
        t.members.push_back(u);
      }
    }
    truth = std::move(t);
  }
  std::atomic<bool> stop{false};
  progress_reporter reporter{py::none()};
  struct outcome {
    cluster_table clusters;
    cluster_measures measures;
    bool stopped = false;
  };
  auto work = [&]() -> outcome {
    try {
      return with_status([&] {
        multialign_options o;
        o.seconds = seconds;
        o.moves = moves;
        o.n_threads = threads;
        o.seed = seed ? *seed : clock_seed();
        o.measure = em;
        o.stop = &stop;
        o.reserve_seconds = 0.1;
        multialign_result r = multialign(nets, o);
        outcome out;
        out.measures = cluster_measures_of(nets, r.clusters, truth ? &*truth : nullptr);
        out.clusters = std::move(r.clusters);
        out.stopped = r.stopped;
        return out;
      });
    } catch (const std::invalid_argument& e) {
      throw run_failure(e.what());
    }
  };
  const outcome res = run_interruptible<outcome>(work, stop, reporter);
  py::list rows;
  for (vn_int c = 0; c < res.clusters.size(); ++c) {
    py::list row;
    for (vn_int i = 0; i < res.clusters.k; ++i) {
      const vn_int u = res.clusters.at(c, i);
      if (u < 0)
        row.append(py::none());
      else
        row.append(nets[static_cast<std::size_t>(i)]->vertices_by_number[static_cast<std::size_t>(u)]->name);
    }
    rows.append(py::tuple(row));
  }
  const cluster_measures& cm = res.measures;
  py::list pairs;
  for (const cluster_pair_measures& p : cm.pairs) {
    py::dict d;
    d["network1"] = p.first;
    d["network2"] = p.second;
    d["ec"] = p.ec;
    d["ics"] = p.ics;
    d["s3"] = p.s3;
    d["conserved_edges"] = p.conserved;
    d["induced_edges"] = p.induced;
    if (cm.has_truth) d["node_correctness"] = p.node_correctness;
    pairs.append(d);
  }
  py::dict measures;
  measures["pairs"] = pairs;
  measures["mean_ec"] = cm.mean_ec;
  measures["mean_ics"] = cm.mean_ics;
  measures["mean_s3"] = cm.mean_s3;
  measures["conserved_share"] = cm.conserved_share;
  measures["clusters_by_size"] = std::vector<vn_int>(cm.clusters_by_size.begin() + 1, cm.clusters_by_size.end());
  if (cm.has_truth) {
    measures["cluster_correctness"] = cm.cluster_correctness;
    measures["adjusted_node_correctness"] = cm.adjusted_node_correctness;
  }
  py::dict out;
  out["clusters"] = rows;
  out["measures"] = measures;
  out["stopped"] = res.stopped;
  return out;
}

}  // namespace
}  // namespace vorna

PYBIND11_MODULE(_vorna, m) {
  using namespace vorna;
  py::class_<go_args>(m, "GoArgs")
      .def(py::init<>())
      .def_readwrite("annotations1", &go_args::annotations1)
      .def_readwrite("annotations2", &go_args::annotations2)
      .def_readwrite("ontology", &go_args::ontology)
      .def_readwrite("aspect", &go_args::aspect)
      .def_readwrite("as_similarity", &go_args::as_similarity);
  m.doc() = "Compiled part of the vorna module; use the functions of `vorna` instead.";
  m.attr("__version__") = VORNA_VERSION;

  py::class_<network>(m, "Network", "A network held by the library: vertices numbered as its readers number them.")
      .def_static(
          "from_file",
          [](const std::string& path, const std::string& format, std::optional<double> min_score,
             const std::string& biogrid) {
            network_read_options o;
            const auto f = network_format_from_name(format);
            if (!f) throw py::value_error("unknown network format \"" + format + "\"");
            o.format = *f;
            o.min_score = min_score;
            const auto ids = biogrid_ids_from_name(biogrid);
            if (!ids) throw py::value_error("biogrid_ids must be entrez, systematic or symbol, not \"" + biogrid + "\"");
            o.ids = *ids;
            network_load_report report;
            network n{read_network_interruptibly(path, o, &report), {}};
            n.report = network_report_text(report);
            return n;
          },
          py::arg("path"), py::arg("format") = "auto", py::arg("min_score") = py::none(),
          py::arg("biogrid_ids") = "entrez",
          "Reads a network file as `vorna align` does (the format told by its content unless named).")
      .def_static(
          "from_names",
          [](const std::vector<std::string>& vertices, const name_pairs& edges) {
            network_load_report report;
            network n{call_quietly([&] { return graph_from_names(vertices, edges, &report); }), {}};
            n.report = network_report_text(report);
            return n;
          },
          py::arg("vertices"), py::arg("edges"),
          "Builds a network from vertex names and edges as name pairs, by the edge-list rules.")
      .def_property_readonly("names", [](const network& n) { return vertex_names(*n.g); },
                             "Vertex names in vertex-number order.")
      .def_property_readonly("edges", [](const network& n) { return edge_numbers(*n.g); },
                             "Edges as pairs of vertex numbers; repeats were merged on loading.")
      .def_property_readonly("report", [](const network& n) { return n.report; },
                             "What loading found: the format, merged repeats, dropped self-loops (or \"\").")
      .def_property_readonly("n_vertices", [](const network& n) { return n.g->n_vertices; })
      .def_property_readonly("n_edges", [](const network& n) { return n.g->n_edges; });

  py::class_<align_call>(m, "AlignCall")
      .def(py::init<>())
      .def_readwrite("alpha", &align_call::alpha)
      .def_readwrite("population", &align_call::population)
      .def_readwrite("generations", &align_call::generations)
      .def_readwrite("elite_fraction", &align_call::elite_fraction)
      .def_readwrite("threads", &align_call::threads)
      .def_readwrite("seed", &align_call::seed)
      .def_readwrite("seconds", &align_call::seconds)
      .def_readwrite("moves", &align_call::moves)
      .def_readwrite("generational", &align_call::generational);
  m.def("check_align", &check_align, py::arg("call"), py::arg("similarity"), py::arg("annotations"));
  m.def("align", &align, py::arg("network1"), py::arg("network2"), py::arg("measure"), py::arg("similarity"),
        py::arg("call"), py::arg("polish_seconds"), py::arg("progress"), py::arg("annotations"));
  m.def("score", &score, py::arg("network1"), py::arg("network2"), py::arg("mapping"), py::arg("measure"),
        py::arg("alpha"), py::arg("similarity"), py::arg("annotations"), py::arg("baseline"),
        py::arg("baseline_seed"), py::arg("threads"));
  m.def("multialign", &multialign_networks, py::arg("networks"), py::arg("measure"), py::arg("seconds"),
        py::arg("moves"), py::arg("threads"), py::arg("seed"), py::arg("truth"));
  m.def("read_alignment", &read_alignment, py::arg("path"));
  m.def("usable_processors", &usable_processors,
        "Processors this process may use: its affinity mask, capped by the cgroup CPU quota.");
  m.def("generate", &generate, py::arg("vertices"), py::arg("avg_degree"), py::arg("noise"),
        py::arg("extra_vertices"), py::arg("seed"), py::arg("delete_share"), py::arg("relabel"),
        py::arg("matched_extra_degrees"));
}
