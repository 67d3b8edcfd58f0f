// measure_panel; see measure_panel.hpp.
#include "ui/measure_panel.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_draw.H>

namespace vorna {

namespace {

constexpr const char* kAgainstRandom =
    " In brackets: the mean over uniformly random maps, and p, the share of them that do at least as well.";

}  // namespace

// Matches the line's start against a table of prefixes. Their trailing space ends the measure's
// name, and no prefix begins another, so the order of the rows does not matter.
std::string measure_tooltip(std::string_view line) {
  struct entry {
    const char* prefix;
    const char* tip;
    // Allows the note on random maps, which is added only when the line also contains a bracket.
    bool random;
  };
  static const entry kTips[] = {
      {"EC ", "Edge correctness: the share of network 1's edges that the map puts on network-2 edges.", true},
      {"ICS ", "Induced conserved structure: the share of network-2 edges between mapped vertices that are conserved.",
       true},
      {"S3 ", "Symmetric substructure score: conserved edges over the union of network 1's edges and those induced "
              "in network 2.",
       true},
      {"node score ", "Mean node similarity of the aligned pairs; 0 when no similarity is used.", false},
      {"node correctness ", "Share of network-1 vertices mapped to the network-2 vertex of the same name.", false},
      {"LCCS ", "Largest common connected subgraph: the largest connected piece of the conserved edges.", false},
      {"GO consistency ", "Mean Jaccard index of the GO terms of the aligned pairs whose two proteins are annotated.",
       true},
      {"GO shared ", "Share of the annotated aligned pairs that have at least one GO term in common.", false},
  };
  for (const entry& e : kTips)
    if (line.starts_with(e.prefix)) return std::string(e.tip) + (e.random && line.find('(') != line.npos ? kAgainstRandom : "");
  return {};
}

measure_panel::measure_panel(int x, int y, int w, int h, const char* label) : Fl_Box(x, y, w, h, label) {}

int measure_panel::line_at(int px, int py) const {
  if (!label() || px < x() || px >= x() + w() || py < y() || py >= y() + h()) return -1;
  // fl_height measures the current font, so the label's own must be set first.
  fl_font(labelfont(), labelsize());
  const int lh = fl_height();
  const int line = (py - y() - Fl::box_dy(box())) / (lh > 0 ? lh : 1);
  std::string_view text(label());
  int n = 1;
  for (char c : text) n += c == '\n';
  return line >= 0 && line < n ? line : -1;
}

int measure_panel::handle(int event) {
  if (event != FL_ENTER && event != FL_MOVE) return Fl_Box::handle(event);
  const int line = line_at(Fl::event_x(), Fl::event_y());
  // Moves within one line leave the tooltip alone; only a change of line rebuilds it.
  if (line != tip_line_) {
    tip_line_ = line;
    tip_.clear();
    if (line >= 0) {
      std::string_view text(label());
      // line_at returned a line below the label's line count, so each find here meets a newline.
      // The last line has none after it, and substr then takes the rest.
      for (int k = 0; k < line; ++k) text.remove_prefix(text.find('\n') + 1);
      tip_ = measure_tooltip(text.substr(0, text.find('\n')));
    }
    fl_font(labelfont(), labelsize());
    const int lh = fl_height();
    // The tooltip keeps the pointer it is given, so the text lives in the member tip_, not in a
    // local.
    if (!tip_.empty())
      Fl_Tooltip::enter_area(this, 0, Fl::box_dy(box()) + line * lh, w(), lh, tip_.c_str());
    else
      Fl_Tooltip::enter_area(this, 0, 0, 0, 0, nullptr);
  }
  return 1;  // keeps the moves coming
}

}  // namespace vorna
