// Annotation and ontology readers, propagation and the measures made of term
// sets; see annotations.hpp.
#include "similarity/annotations.hpp"

#include <algorithm>
#include <new>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/input_stream.hpp"
#include "core/line_reader.hpp"
#include "core/status.hpp"
#include "core/util.hpp"

namespace vorna {

namespace {

// Turns annotation files and an optional ontology into one set of term numbers per vertex, then
// compares such sets between two networks by their Jaccard index. go_load drives the reading: the
// ontology first, then both annotation files against the same go_terms, so a term has one number
// in both networks. Reading leaves each set sorted and free of duplicates, which go_jaccard and
// go_similarity rely on. go_measures_of scores a given alignment from the loaded sets, while
// go_similarity builds the sparse matrix of the pairs that share a term.
constexpr const char* kOpenAnnotations = "Error opening annotation file: %s (%s)";
constexpr const char* kOpenOntology = "Error opening ontology file: %s (%s)";

// Lines of an annotation or ontology input (plain, gzip-compressed or a pipe,
// as every input is read), without their line ends; a read failure or a
// damaged compressed stream is fatal rather than a short file.
class text_lines {
 public:
  // The file is opened before the reader is built on its handle, and the members are declared in
  // that same order, which is the order C++ initialises them in. The message is a format with two
  // %s places, as in the constants above.
  text_lines(const std::string& path, const char* message)
      : file_(open_text_input(path.c_str(), message)), in_(file_.get(), path), path_(path) {}

  bool next(std::string_view& line) {
    if (!in_.next(line)) {
      if (in_.failed()) fail_read_after("Error reading file: " + path_, number_);
      return false;
    }
    // The newline goes first, so that the carriage return of a "\r\n" ending becomes the last
    // character and is removed too. The last line of a file may have neither.
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++number_;
    return true;
  }
  // Lines returned so far (the number of the last one, from 1).
  long long line_number() const { return number_; }

 private:
  file_ptr file_;
  line_reader in_;
  std::string path_;
  long long number_ = 0;
};

// Fields separated by `sep` (empty fields kept), or by runs of any of `seps`
// (empty fields dropped).
void split_on(std::string_view line, char sep, std::vector<std::string_view>& out) {
  // The fields are views into the line and hold only as long as its text does. N separators give N
  // + 1 fields: "a||b" gives "a", "" and "b", and an empty line gives one empty field.
  out.clear();
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = line.find(sep, pos);
    out.push_back(line.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) return;
    pos = end + 1;
  }
}
void split_any(std::string_view line, std::string_view seps, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t pos = 0;
  while (pos < line.size()) {
    pos = line.find_first_not_of(seps, pos);
    if (pos == std::string_view::npos) return;
    // When no separator follows, find_first_of returns npos; the minimum turns that into the
    // line's size, so the last field ends there and the loop stops.
    const std::size_t end = std::min(line.find_first_of(seps, pos), line.size());
    out.push_back(line.substr(pos, end - pos));
    pos = end;
  }
}

// Gives 0 for all, which go_annotations_read takes as no filter.
char aspect_letter(go_aspect a) {
  switch (a) {
    case go_aspect::process: return 'P';
    case go_aspect::function: return 'F';
    case go_aspect::component: return 'C';
    default: return 0;
  }
}

char aspect_of_namespace(std::string_view ns) {
  if (ns == "biological_process") return 'P';
  if (ns == "molecular_function") return 'F';
  if (ns == "cellular_component") return 'C';
  return 0;
}

// Returns the number of a term, adding it when new. A number is the term's position in names, so
// names, aspect and, with an ontology, parents must grow together. With five names stored, a new
// identifier gets number 5; a known one keeps its number and nothing grows.
vn_int add_term(go_terms& t, std::string_view id) {
  const auto [it, added] = t.index.emplace(std::string(id), static_cast<vn_int>(t.names.size()));
  if (added) {
    t.names.emplace_back(id);
    t.aspect.push_back(0);
    if (t.from_ontology) t.parents.emplace_back();
  }
  return it->second;
}

// The term's ancestors by is_a and part_of, itself included; safe on cycles.
void ancestors(const go_terms& t, vn_int term, std::vector<char>& seen, std::vector<vn_int>& out) {
  // The output doubles as the work queue: terms appended by the loop are visited later by the same
  // loop, which therefore goes by index, as push_back may move the storage. With A under B, and B
  // under both C and A, the result is A, B, C; the mark on A stops the cycle.
  out.clear();
  out.push_back(term);
  seen[static_cast<std::size_t>(term)] = 1;
  for (std::size_t k = 0; k < out.size(); ++k)
    for (vn_int p : t.parents[static_cast<std::size_t>(out[k])])
      if (!seen[static_cast<std::size_t>(p)]) {
        seen[static_cast<std::size_t>(p)] = 1;
        out.push_back(p);
      }
  // The marks must be all zero on entry, so just those set here are cleared. That lets one array
  // serve many calls without a full reset each time.
  for (vn_int x : out) seen[static_cast<std::size_t>(x)] = 0;
}

}  // namespace

// Ignores case and accepts the spellings go_aspect_name returns, so the two convert back and
// forth; anything else gives nullopt.
std::optional<go_aspect> go_aspect_from_name(std::string_view name) {
  const std::string n = lower_case(name);
  if (n == "p") return go_aspect::process;
  if (n == "f") return go_aspect::function;
  if (n == "c") return go_aspect::component;
  if (n == "all") return go_aspect::all;
  return std::nullopt;
}

const char* go_aspect_name(go_aspect a) {
  switch (a) {
    case go_aspect::process: return "P";
    case go_aspect::function: return "F";
    case go_aspect::component: return "C";
    default: return "all";
  }
}

go_terms go_ontology_read(const std::string& path) {
  try {
    go_terms t;
    t.from_ontology = true;
    text_lines in(path, kOpenOntology);
    struct stanza {
      std::string id;
      std::vector<std::string> alt_ids, parents;
      char aspect = 0;
      bool obsolete = false;
    };
    // Stanzas are collected first and numbered afterwards, because a term may name a parent whose
    // stanza comes later in the file.
    std::vector<stanza> read;
    bool in_term = false;
    std::string_view line;
    while (in.next(line)) {
      line = trim(line);
      if (line.empty() || line.front() == '!') continue;
      if (line.front() == '[') {
        // Any other stanza header switches reading off, so its id and is_a lines are not taken for
        // those of a term.
        in_term = line == "[Term]";
        if (in_term) read.emplace_back();
        continue;
      }
      if (!in_term) continue;
      // Only the first colon separates tag from value; term identifiers contain colons themselves,
      // and these stay in the value.
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string_view tag = line.substr(0, colon);
      std::string_view value = trim(line.substr(colon + 1));
      // Trailing comments (" ! name") and qualifiers ("{...}") are not part of a value.
      value = trim(value.substr(0, std::min(value.find(" !"), value.find(" {"))));
      stanza& s = read.back();
      if (tag == "id") {
        s.id = value;
      } else if (tag == "alt_id") {
        s.alt_ids.emplace_back(value);
      } else if (tag == "namespace") {
        s.aspect = aspect_of_namespace(value);
      } else if (tag == "is_a") {
        s.parents.emplace_back(value);
      } else if (tag == "relationship") {
        if (value.starts_with("part_of ")) s.parents.emplace_back(trim(value.substr(8)));
      } else if (tag == "is_obsolete") {
        s.obsolete = value == "true";
      }
    }
    for (const stanza& s : read) {
      if (s.id.empty()) continue;
      if (s.obsolete) {
        // Obsolete terms get no number and their alternative identifiers are not indexed, so
        // annotations that use them count as unknown terms.
        ++t.obsolete;
        continue;
      }
      const vn_int k = add_term(t, s.id);
      t.aspect[static_cast<std::size_t>(k)] = s.aspect;
      // An alternative identifier leads to the main term's number without a name of its own, so
      // index can hold more entries than names. emplace leaves an identifier that is already
      // indexed as it is.
      for (const std::string& alt : s.alt_ids) t.index.emplace(alt, k);
    }
    if (t.names.empty()) vn_fail(format_string("No terms in ontology file: %s", path.c_str()));
    for (const stanza& s : read) {
      if (s.id.empty() || s.obsolete) continue;
      // The reference stays valid because this pass adds no terms; at() finds the identifier
      // because the pass before indexed it. Parents that are not in the index are left out, and a
      // term left with no parents counts as a root in go_annotations_read.
      std::vector<vn_int>& parents = t.parents[static_cast<std::size_t>(t.index.at(s.id))];
      for (const std::string& p : s.parents)
        if (auto it = t.index.find(p); it != t.index.end()) parents.push_back(it->second);
    }
    console_printf("Ontology %s read: %zu terms.\n", shown_name(path).c_str(), t.names.size());
    return t;
  } catch (const std::bad_alloc&) {
    vn_fail("Error allocating ontology. Not enough memory?");
  }
}

go_annotations go_annotations_read(const std::string& path, const graph& g, go_aspect aspect, go_terms& terms) {
  try {
    go_annotations a;
    a.terms.resize(static_cast<std::size_t>(g.n_vertices));
    text_lines in(path, kOpenAnnotations);
    const char wanted = aspect_letter(aspect);
    std::vector<std::string_view> fields, names, term_ids;
    std::string_view line;
    while (in.next(line)) {
      const std::string_view body = trim(line);
      if (body.empty() || body.front() == '!' || body.front() == '#') continue;
      // The untrimmed line is split, since empty columns at either end count towards the layout:
      // trimming could drop them and shift or shorten the row. Fifteen or more tab-separated
      // fields mean GAF; anything else is read as a vertex name followed by its terms.
      split_on(line, '\t', fields);
      const bool gaf = fields.size() >= 15;
      vn_int v = -1;
      term_ids.clear();
      char line_aspect = 0;
      if (gaf) {
        // Networks name proteins by accession, by symbol or by a systematic
        // name that GAF files keep among the synonyms.
        for (std::size_t k : {std::size_t{1}, std::size_t{2}})
          if (v < 0) v = graph_find_vertex_number(g, trim(fields[k]));
        if (v < 0) {
          split_on(fields[10], '|', names);
          for (std::string_view n : names)
            if (v < 0 && !trim(n).empty()) v = graph_find_vertex_number(g, trim(n));
        }
        // Counted before the NOT test, so a negated line is in both lines and negated. The test
        // also precedes the vertex check, so a negated line with an unknown name is not added to
        // unknown_names.
        ++a.lines;
        split_on(fields[3], '|', names);
        if (std::any_of(names.begin(), names.end(), [](std::string_view q) { return trim(q) == "NOT"; })) {
          ++a.negated;
          continue;
        }
        term_ids.push_back(trim(fields[4]));
        line_aspect = trim(fields[8]).empty() ? 0 : trim(fields[8]).front();
      } else {
        // The views from the tab split are replaced here. Spaces, tabs, commas and semicolons all
        // separate, so "YAL001C T1,T2;T3" gives one vertex and three terms; a name without terms
        // is an error.
        split_any(body, " \t,;", fields);
        if (fields.size() < 2)
          vn_fail(format_string("Error in annotation file (line = %lld): %s", in.line_number(), path.c_str()));
        ++a.lines;
        v = graph_find_vertex_number(g, fields[0]);
        term_ids.assign(fields.begin() + 1, fields.end());
      }
      if (v < 0) {
        ++a.unknown_names;
        continue;
      }
      for (std::string_view id : term_ids) {
        vn_int k = -1;
        // With an ontology the set of terms is fixed and an unknown identifier is skipped by
        // itself, the rest of its line still being used. Without one, each new identifier becomes
        // a term.
        if (terms.from_ontology) {
          const auto it = terms.index.find(std::string(id));
          if (it == terms.index.end()) {
            ++a.unknown_terms;
            continue;
          }
          k = it->second;
        } else {
          k = add_term(terms, id);
        }
        if (wanted) {
          // The line's own aspect column takes precedence over the ontology's namespace. When
          // neither gives a branch the filter cannot be decided, and reading stops with an error.
          char branch = line_aspect ? line_aspect : terms.aspect[static_cast<std::size_t>(k)];
          if (!branch)
            vn_fail(format_string("A GO aspect other than all needs the aspect column of a GAF file or an ontology "
                                  "(line = %lld): %s",
                                  in.line_number(), path.c_str()));
          if (branch != wanted) {
            ++a.other_aspect;
            continue;
          }
        }
        a.terms[static_cast<std::size_t>(v)].push_back(k);
      }
    }
    std::vector<char> seen;
    std::vector<std::vector<vn_int>> closure;  // per term, computed when first needed
    std::vector<char> has_closure;
    if (terms.from_ontology) {
      // Sized once, which suffices because no terms are added when an ontology is present.
      seen.assign(terms.names.size(), 0);
      closure.resize(terms.names.size());
      has_closure.assign(terms.names.size(), 0);
    }
    for (std::vector<vn_int>& set : a.terms) {
      if (terms.from_ontology && !set.empty()) {
        std::vector<vn_int> all;
        for (vn_int k : set) {
          if (!has_closure[static_cast<std::size_t>(k)]) {
            // Many vertices share terms, so each ancestor list is computed once and kept for the
            // whole file.
            ancestors(terms, k, seen, closure[static_cast<std::size_t>(k)]);
            has_closure[static_cast<std::size_t>(k)] = 1;
          }
          const std::vector<vn_int>& up = closure[static_cast<std::size_t>(k)];
          all.insert(all.end(), up.begin(), up.end());
        }
        // A root says only which branch a term is in.
        std::erase_if(all, [&](vn_int k) { return terms.parents[static_cast<std::size_t>(k)].empty(); });
        set = std::move(all);
      }
      // Repeated lines and overlapping ancestor lists leave duplicates, which would inflate the
      // set sizes and the common counts. The count of annotated vertices comes after this, so a
      // vertex annotated only to a root does not enter it.
      std::sort(set.begin(), set.end());
      set.erase(std::unique(set.begin(), set.end()), set.end());
      set.shrink_to_fit();
      if (!set.empty()) ++a.annotated;
    }
    return a;
  } catch (const std::bad_alloc&) {
    vn_fail("Error allocating annotations. Not enough memory?");
  }
}

// Merges two sorted, duplicate-free sets and divides the common terms by the size of the union.
// For {1, 3, 5} and {3, 5, 8, 9} it finds 3 and 5, giving 2 / (3 + 4 - 2) = 0.4. Two empty sets
// return 0 early, as the division would be 0 / 0.
float go_jaccard(std::span<const vn_int> a, std::span<const vn_int> b) {
  if (a.empty() && b.empty()) return 0.0f;
  std::size_t i = 0, j = 0, common = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] < b[j]) {
      ++i;
    } else if (b[j] < a[i]) {
      ++j;
    } else {
      ++common;
      ++i;
      ++j;
    }
  }
  return static_cast<float>(static_cast<double>(common) / static_cast<double>(a.size() + b.size() - common));
}

std::shared_ptr<const go_data> go_load(const go_settings& s, const graph& g1, const graph& g2) {
  if (s.annotations1.empty() || s.annotations2.empty())
    vn_fail("Annotations need a file for each network: --annotations1 and --annotations2");
  auto d = vn_alloc("Error allocating annotations. Not enough memory?", [] { return std::make_shared<go_data>(); });
  // Must come before the annotation files: from_ontology decides whether they may add terms and
  // whether ancestors are included.
  if (!s.ontology.empty()) d->terms = go_ontology_read(s.ontology);
  auto report = [](const std::string& path, const go_annotations& a, const graph& g, bool ontology) {
    std::string skipped = format_string("%lld NOT, %lld names not in the network", a.negated, a.unknown_names);
    if (ontology) skipped += format_string(", %lld terms not in the ontology", a.unknown_terms);
    if (a.other_aspect > 0) skipped += format_string(", %lld of other aspects", a.other_aspect);
    console_printf("Annotations %s read: %d of %d vertices annotated, %lld lines (skipped: %s).\n",
                   shown_name(path).c_str(), a.annotated, g.n_vertices, a.lines, skipped.c_str());
  };
  d->a1 = go_annotations_read(s.annotations1, g1, s.aspect, d->terms);
  report(s.annotations1, d->a1, g1, d->terms.from_ontology);
  d->a2 = go_annotations_read(s.annotations2, g2, s.aspect, d->terms);
  report(s.annotations2, d->a2, g2, d->terms.from_ontology);
  return d;
}

// Vertex i of network 1 is paired with image[i], which must be a valid network-2 vertex. The image
// may be longer than network 1, as a full permutation is; the extra positions are ignored. A
// non-null listed restricts the count to its marked vertices.
go_measures go_measures_of(const go_data& go, std::span<const vn_int> image, const std::vector<char>* listed) {
  go_measures m;
  double sum = 0.0;
  vn_int sharing = 0;
  for (std::size_t i = 0; i < image.size() && i < go.a1.terms.size(); ++i) {
    if (listed && !(*listed)[i]) continue;
    const std::vector<vn_int>& a = go.a1.terms[i];
    const std::vector<vn_int>& b = go.a2.terms[static_cast<std::size_t>(image[i])];
    // Pairs with an unannotated side are left out of the averages rather than scored 0. With
    // Jaccard values 0.4, 0 and 0.2 plus one such pair, consistency is 0.6 / 3 = 0.2 and the
    // shared fraction 2 / 3.
    if (a.empty() || b.empty()) continue;
    const float j = go_jaccard(a, b);
    sum += j;
    sharing += j > 0.0f;
    ++m.annotated_pairs;
  }
  if (m.annotated_pairs > 0) {
    m.consistency = static_cast<float>(sum / m.annotated_pairs);
    m.shared_fraction = static_cast<float>(static_cast<double>(sharing) / m.annotated_pairs);
  }
  return m;
}

sparse_similarity go_similarity(const go_data& go, vn_int n1, vn_int n2) {
  try {
    // Which network-2 vertices carry each term.
    const std::size_t n_terms = go.terms.names.size();
    // Counts are stored one place to the right, so that the running sum turns them into offsets.
    // If term 0 has two carriers and term 1 has one, {0, 2, 1} becomes {0, 2, 3}, and term k owns
    // the positions from start[k] up to start[k + 1].
    std::vector<std::int64_t> start(n_terms + 1, 0);
    for (const std::vector<vn_int>& set : go.a2.terms)
      for (vn_int k : set) ++start[static_cast<std::size_t>(k) + 1];
    for (std::size_t k = 1; k <= n_terms; ++k) start[k] += start[k - 1];
    std::vector<vn_int> carriers(static_cast<std::size_t>(start[n_terms]));
    // A separate write position per term, because start is still needed for the lookups below.
    std::vector<std::int64_t> fill(start.begin(), start.end() - 1);
    for (vn_int v = 0; v < static_cast<vn_int>(go.a2.terms.size()); ++v)
      for (vn_int k : go.a2.terms[static_cast<std::size_t>(v)])
        carriers[static_cast<std::size_t>(fill[static_cast<std::size_t>(k)]++)] = v;

    sparse_similarity s;
    s.row_start.assign(static_cast<std::size_t>(n1) + 1, 0);
    // Shared by all rows, so it must be all zero when a row begins. It is indexed by network-2
    // vertex, so n2 must cover every vertex that carries a term.
    std::vector<vn_int> common(static_cast<std::size_t>(n2), 0), touched;
    for (vn_int i = 0; i < n1; ++i) {
      const std::vector<vn_int>& a = go.a1.terms[static_cast<std::size_t>(i)];
      for (vn_int k : a)
        for (std::int64_t p = start[static_cast<std::size_t>(k)]; p < start[static_cast<std::size_t>(k) + 1]; ++p) {
          const vn_int v = carriers[static_cast<std::size_t>(p)];
          // A vertex is noted only on its first shared term, so it appears once in touched however
          // many terms it shares.
          if (common[static_cast<std::size_t>(v)]++ == 0) touched.push_back(v);
        }
      // Puts the columns of each row in increasing order; they were found in the order of the
      // terms.
      std::sort(touched.begin(), touched.end());
      for (vn_int v : touched) {
        const double c = common[static_cast<std::size_t>(v)];
        // The size of the union, so the value equals go_jaccard of the two sets. Pairs without a
        // common term never reach this point and are not stored.
        const double both = static_cast<double>(a.size() + go.a2.terms[static_cast<std::size_t>(v)].size()) - c;
        s.columns.push_back(v);
        s.values.push_back(static_cast<float>(c / both));
        common[static_cast<std::size_t>(v)] = 0;
      }
      // The end of row i is the start of row i + 1; a vertex without matches gets an empty row.
      s.row_start[static_cast<std::size_t>(i) + 1] = static_cast<std::int64_t>(s.columns.size());
      touched.clear();
    }
    s.columns.shrink_to_fit();
    s.values.shrink_to_fit();
    console_printf("Node similarity from annotations: %zu pairs share a term.\n", s.values.size());
    return s;
  } catch (const std::bad_alloc&) {
    vn_fail("Error allocating matrix. Not enough memory?");
  }
}

std::string go_measures_text(const go_measures& m) {
  return format_string("GO_consistency %f\nGO_shared_term_fraction %f\nGO_annotated_pairs %d\n\n",
                       static_cast<double>(m.consistency), static_cast<double>(m.shared_fraction), m.annotated_pairs);
}

}  // namespace vorna
