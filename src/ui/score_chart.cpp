// score_chart; see score_chart.hpp.
#include "ui/score_chart.hpp"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vorna {

score_chart::score_chart(int x, int y, int w, int h, const char* label) : Fl_Widget(x, y, w, h, label) {
  box(FL_DOWN_BOX);
  color(FL_WHITE);
  selection_color(FL_DARK_BLUE);
}

void score_chart::clear_values() {
  values_.clear();
  redraw();
}

void score_chart::add_values(const std::vector<float>& values) {
  if (values.empty()) return;
  values_.insert(values_.end(), values.begin(), values.end());
  redraw();
}

chart_axis chart_axis_of(const std::vector<float>& values) {
  chart_axis a;
  if (values.empty()) return a;
  auto [lo_it, hi_it] = std::minmax_element(values.begin(), values.end());
  a.lo = *lo_it;
  a.hi = *hi_it;
  char text[64];
  if (a.hi - a.lo < 1e-6f) {
    std::snprintf(text, sizeof text, "%.4f", static_cast<double>(a.hi));
    a.middle = text;
    // The flat line runs through the middle (the pad grows with the value, so
    // that it is not lost in rounding for huge scores).
    const float pad = std::max(0.05f, std::fabs(a.hi) * 0.05f);
    a.lo -= pad;
    a.hi += pad;
    return a;
  }
  std::snprintf(text, sizeof text, "%.4f", static_cast<double>(a.hi));
  a.top = text;
  std::snprintf(text, sizeof text, "%.4f", static_cast<double>(a.lo));
  a.bottom = text;
  return a;
}

void score_chart::draw() {
  draw_box();
  const int margin = 4, axis = 60, top = 16;
  const int px = x() + Fl::box_dx(box()) + axis, py = y() + Fl::box_dy(box()) + top;
  const int pw = w() - Fl::box_dw(box()) - axis - margin, ph = h() - Fl::box_dh(box()) - top - margin;
  fl_font(FL_HELVETICA, 11);
  fl_color(FL_BLACK);
  fl_draw("best score per generation", x() + Fl::box_dx(box()) + margin, y() + Fl::box_dy(box()) + 12);
  if (pw < 2 || ph < 2) return;

  fl_color(fl_rgb_color(220, 220, 220));
  fl_rect(px, py, pw, ph);
  if (values_.empty()) return;

  const chart_axis axis_labels = chart_axis_of(values_);
  const float lo = axis_labels.lo, hi = axis_labels.hi;
  fl_color(FL_BLACK);
  fl_draw(axis_labels.top.c_str(), px - axis + margin, py + 10);
  fl_draw(axis_labels.middle.c_str(), px - axis + margin, py + ph / 2 + 5);
  fl_draw(axis_labels.bottom.c_str(), px - axis + margin, py + ph);

  // One vertex per pixel column at most; a long run is sampled, not crowded.
  const std::size_t n = values_.size();
  const std::size_t columns = std::min<std::size_t>(n, static_cast<std::size_t>(pw));
  fl_push_clip(px, py, pw, ph);
  fl_color(selection_color());
  fl_line_style(FL_SOLID, 2);
  fl_begin_line();
  for (std::size_t c = 0; c < columns; ++c) {
    std::size_t i = columns == 1 ? 0 : c * (n - 1) / (columns - 1);
    double fx = columns == 1 ? 0.0 : static_cast<double>(c) / static_cast<double>(columns - 1);
    double fy = (values_[i] - lo) / (hi - lo);
    fl_vertex(px + fx * (pw - 1), py + (1.0 - fy) * (ph - 1));
  }
  fl_end_line();
  fl_line_style(0);
  fl_pop_clip();
}

}  // namespace vorna
