// The request of a run: its kind and its checks; see request.hpp.
#include "app/request.hpp"

#include <cmath>

#include "app/run_config.hpp"
#include "app/timed_request.hpp"
#include "core/status.hpp"
#include "core/util.hpp"

namespace vorna {

namespace {

// Turns a filled run_request into a verdict and then into the option records of the run it
// selects. request_check runs the checks in a fixed order, stops at the first failure and may
// rewrite r.params on the way, so it has to come before the functions that build options. Those
// report no errors: they copy fields and fall back quietly, which fits only a request that has
// already passed. The precedence of moves over seconds is repeated in several places and has to
// stay the same in each.
bool is_timed(budget_kind k) { return k != budget_kind::generational; }

// The budget's own checks, before anything is looked up on disk.
bool check_budget(const run_request& r, const request_labels& labels) {
  // True only for a budget given outright; unlike is_timed, it does not count default_seconds.
  const bool timed = r.seconds || r.moves;
  if (labels.one_budget_only && r.seconds && r.moves) {
    vn_error("give %s or %s, not both", labels.seconds, labels.moves);
    return false;
  }
  if (timed && !r.generational_options.empty()) {
    vn_error("%s cannot be combined with %s or %s", r.generational_options.front().c_str(), labels.seconds,
             labels.moves);
    return false;
  }
  // Generational options do not stand in for a budget here: under refused, a request with nothing
  // but such an option is still turned down.
  if (!timed && r.unbudgeted == unbudgeted_run::refused) {
    vn_error("%s", labels.needs_budget);
    return false;
  }
  // The moves win over the seconds where both may be given: only they are checked then.
  if (r.seconds && !r.moves && !check_search_seconds(*r.seconds, labels.seconds)) return false;
  // Seconds of -5 beside 100 moves get through when one_budget_only is false, because
  // request_timed_options then never reads the seconds.
  return !r.moves || check_search_moves(*r.moves, labels.moves);
}

// The record's checks; a timed search leaves out the frequency advice (its
// output frequency is not used).
bool check_record(run_request& r, bool timed, const std::function<void(const char*)>& advise) {
  vornaparams& p = r.params;
  // An empty function of the same type as advise, so the conditional below can bind either one
  // without a copy.
  const std::function<void(const char*)> no_advice;
  if (!r.networks_in_memory) return validate_params(p, timed ? no_advice : advise);
  if (!check_edge_node_weight(p.edge_node_weight)) return false;
  if (!timed) return validate_search_params(p, advise);
  // request_check has already capped the count for a timed search, so at most 256 arrives here.
  return check_thread_count(p.number_of_threads);
}

}  // namespace

bool check_search_seconds(double seconds, const char* label) {
  // NaN would fail the comparison by itself, but positive infinity would pass it, hence isfinite.
  if (std::isfinite(seconds) && seconds > 0.0) return true;
  vn_error("%s must be a finite number of seconds greater than 0, got %g", label, seconds);
  return false;
}

bool check_search_moves(std::int64_t moves, const char* label) {
  if (moves >= 1) return true;
  vn_error("%s must be a positive integer, got %lld", label, static_cast<long long>(moves));
  return false;
}

budget_kind request_budget(const run_request& r) {
  if (r.moves) return budget_kind::moves;
  if (r.seconds) return budget_kind::seconds;
  if (!r.generational_options.empty() || r.generation_settings) return budget_kind::generational;
  return r.unbudgeted == unbudgeted_run::default_seconds ? budget_kind::default_seconds : budget_kind::generational;
}

std::optional<similarity_format> similarity_kind_named(const std::string& name, const char* label) {
  if (const std::optional<similarity_format> f = similarity_format_from_name(name)) return f;
  std::string names;
  // Built from the table, so the message follows any change to it; the first name gets no
  // separator because names is still empty.
  for (const similarity_format_entry& e : kSimilarityFormats) names += std::string(names.empty() ? "" : ", ") + e.name;
  vn_error("%s must be one of %s, not \"%s\"", label, names.c_str(), name.c_str());
  return std::nullopt;
}

bool request_check(run_request& r, const request_labels& labels, const std::function<void(const char*)>& advise) {
  if (!check_budget(r, labels)) return false;
  // Only the validity of the name matters here; the parsed kind is dropped and worked out again by
  // similarity_kind_given.
  if (r.similarity_format && !similarity_kind_named(*r.similarity_format, labels.similarity_format)) return false;
  const bool timed = is_timed(request_budget(r));
  // The order of the conditions matters: timed comes first so that a generational run keeps its
  // thread count, and advise comes last so that the cut happens even when nobody listens for the
  // warning.
  if (std::string warning; timed && cap_search_threads(r.params.number_of_threads, labels.threads, warning) && advise)
    advise(warning.c_str());
  // A partial configuration: check_go_settings reads just the annotation settings and whether a
  // similarity file is present.
  run_config c;
  c.go = r.go;
  if (const std::string* sim = node_similarity_file(r.params)) c.similarity_file = *sim;
  if (!check_go_settings(c)) return false;
  return check_record(r, timed, advise);
}

similarity_format similarity_kind_given(const std::optional<std::string>& name) {
  if (!name) return similarity_format::by_name;
  // An unknown name becomes by_name without a message, so a misspelt kind goes unnoticed unless
  // request_check ran first.
  return similarity_format_from_name(*name).value_or(similarity_format::by_name);
}

similarity_format request_similarity_kind(const run_request& r) { return similarity_kind_given(r.similarity_format); }

timed_run_options request_timed_options(const run_request& r) {
  timed_run_options o;
  o.seed = r.seed;
  // Moves are tested first, as in request_budget; the other order could pick up seconds that
  // check_budget left unchecked.
  if (r.moves)
    o.moves = *r.moves;
  else if (r.seconds)
    o.seconds = *r.seconds;
  o.similarity_kind = request_similarity_kind(r);
  // Set only when a kind was named, because run_timed_search records the name in the parameter
  // text whenever this is set.
  if (r.similarity_format) o.similarity_format_name = similarity_format_name(o.similarity_kind);
  o.json_file = r.json_file;
  o.go = r.go;
  o.export_to = r.export_to;
  return o;
}

run_extras request_extras(const run_request& r) {
  run_extras extras;
  extras.seed = r.seed;
  extras.time_limit_minutes = r.time_limit_minutes;
  extras.polish_seconds = r.polish_seconds;
  if (r.similarity_format) extras.similarity_format = similarity_format_name(request_similarity_kind(r));
  extras.go = r.go;
  return extras;
}

run_options request_generational_options(const run_request& r, std::uint32_t seed) {
  run_options o;
  // The run uses the seed passed in, while the parameter text below takes r.seed through
  // request_extras and so names a seed only if the request did.
  o.seed = seed;
  o.time_limit_minutes = r.time_limit_minutes;
  // Here an absent polish time becomes 0; request_extras keeps the optional, so the text can still
  // tell absent from 0.
  o.polish_seconds = r.polish_seconds.value_or(0.0);
  o.reference = r.reference;
  o.history_file = r.history_file;
  o.similarity_kind = request_similarity_kind(r);
  o.json_file = r.json_file;
  o.go = r.go;
  o.export_to = r.export_to;
  o.parameter_text = simulation_parameters_text(r.params, request_extras(r));
  return o;
}

run_files request_run_files(const run_request& r) {
  return align_run_files(r.params, r.history_file, r.go, r.json_file, r.export_to.file);
}

}  // namespace vorna
