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

void score_chart::clear_values(const char* caption) {
  values_.clear();
  xs_.clear();
  markers_.clear();
  span_ = 0.0;
  caption_ = caption ? caption : "";
  redraw();
}

void score_chart::add_values(const std::vector<float>& values) {
  if (values.empty()) return;
  for (float v : values) {
    xs_.push_back(static_cast<double>(values_.size()));
    values_.push_back(v);
  }
  redraw();
}

void score_chart::add_points(const std::vector<point>& points) {
  if (points.empty()) return;
  for (const point& p : points) {
    xs_.push_back(p.x);
    values_.push_back(p.y);
  }
  redraw();
}

void score_chart::add_marker(double x, const std::string& label) {
  markers_.push_back({x, label});
  redraw();
}

void score_chart::x_span(double span) {
  span_ = span;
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
  fl_draw(caption_.c_str(), x() + Fl::box_dx(box()) + margin, y() + Fl::box_dy(box()) + 12);
  if (pw < 2 || ph < 2) return;

  fl_color(fl_rgb_color(220, 220, 220));
  fl_rect(px, py, pw, ph);

  double x_hi = span_;
  if (!xs_.empty()) x_hi = std::max(x_hi, xs_.back());
  for (const marker& m : markers_) x_hi = std::max(x_hi, m.x);
  auto column = [&](double vx) { return x_hi > 0.0 ? px + vx / x_hi * (pw - 1) : px; };

  // Phase lines, each label right of its line unless it would run into the
  // previous one (phases that begin close together).
  fl_push_clip(px, py, pw, ph);
  int label_end = px - 1;
  for (const marker& m : markers_) {
    const int mx = static_cast<int>(column(m.x));
    fl_color(fl_rgb_color(200, 120, 40));
    fl_line_style(FL_DASH, 1);
    fl_line(mx, py, mx, py + ph - 1);
    fl_line_style(0);
    const int tw = static_cast<int>(fl_width(m.label.c_str()));
    // Right of the line, or left of it at the right edge.
    const int lx = mx + 2 + tw <= px + pw ? mx + 2 : mx - 2 - tw;
    if (lx > label_end) {
      fl_draw(m.label.c_str(), lx, py + 11);
      label_end = lx + tw + 4;
    }
  }
  fl_pop_clip();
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
    double fy = (values_[i] - lo) / (hi - lo);
    // Kept off the frame, so a curve that stays at its best stays visible.
    fl_vertex(column(xs_[i]), py + 2 + (1.0 - fy) * (ph - 5));
  }
  fl_end_line();
  fl_line_style(0);
  fl_pop_clip();
}

}  // namespace vorna
