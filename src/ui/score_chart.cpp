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

void score_chart::clear_values(const char* caption, const char* x_title) {
  values_.clear();
  xs_.clear();
  markers_.clear();
  span_ = 0.0;
  caption_ = caption ? caption : "";
  x_title_ = x_title ? x_title : "";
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

chart_tick_set chart_ticks(double lo, double hi, int max_ticks) {
  if (!(hi > lo) || max_ticks < 2) return {{lo}, 1.0};
  const double raw = (hi - lo) / (max_ticks - 1);
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw) {
      step = m * power;
      break;
    }
  chart_tick_set out;
  out.step = step;
  for (double t = std::ceil(lo / step - 1e-9) * step; t <= hi + step * 1e-9; t += step)
    out.values.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
  return out;
}

std::string chart_tick_label(double value, double step) {
  const int digits = step >= 1.0 ? 0 : std::min(6, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

void score_chart::draw() {
  draw_box();
  const int margin = 4, axis = 44, top = 16, bottom = 26;
  const int px = x() + Fl::box_dx(box()) + axis, py = y() + Fl::box_dy(box()) + top;
  const int pw = w() - Fl::box_dw(box()) - axis - margin, ph = h() - Fl::box_dh(box()) - top - bottom;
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

  // The horizontal axis: ticks under the frame, its title below them.
  fl_font(FL_HELVETICA, 10);
  const chart_tick_set xticks = chart_ticks(0.0, x_hi, std::max(2, pw / 55));
  for (double t : xticks.values) {
    const int tx = static_cast<int>(column(t));
    fl_color(fl_rgb_color(150, 150, 150));
    fl_line(tx, py + ph, tx, py + ph + 3);
    fl_color(FL_BLACK);
    const std::string label = chart_tick_label(t, xticks.step);
    const int tw = static_cast<int>(fl_width(label.c_str()));
    fl_draw(label.c_str(), std::min(tx - tw / 2, px + pw - tw), py + ph + 13);
  }
  fl_draw(x_title_.c_str(), px + (pw - static_cast<int>(fl_width(x_title_.c_str()))) / 2, py + ph + 24);

  // Phase lines, each label right of its line unless it would run into the
  // previous one (phases that begin close together).
  fl_font(FL_HELVETICA, 11);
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
  // The vertical axis' title, turned to run up its side.
  fl_font(FL_HELVETICA, 10);
  fl_color(FL_BLACK);
  fl_draw(90, "score", x() + Fl::box_dx(box()) + 10, py + ph / 2 + static_cast<int>(fl_width("score")) / 2);
  if (values_.empty()) return;

  const chart_axis axis_labels = chart_axis_of(values_);
  const float lo = axis_labels.lo, hi = axis_labels.hi;
  auto row = [&](double v) { return py + 2 + (1.0 - (v - lo) / (hi - lo)) * (ph - 5); };
  if (!axis_labels.middle.empty()) {
    // No spread: the value alone, where the flat line runs.
    fl_draw(axis_labels.middle.c_str(), x() + Fl::box_dx(box()) + 13, static_cast<int>(row((lo + hi) / 2.0)) + 4);
  } else {
    // Enough rows that a range always holds two ticks or more.
    const chart_tick_set yticks = chart_ticks(lo, hi, std::max(4, ph / 22));
    for (double t : yticks.values) {
      const int ty = static_cast<int>(row(t));
      fl_color(fl_rgb_color(235, 235, 235));
      fl_line(px + 1, ty, px + pw - 2, ty);
      fl_color(fl_rgb_color(150, 150, 150));
      fl_line(px - 3, ty, px, ty);
      fl_color(FL_BLACK);
      const std::string label = chart_tick_label(t, yticks.step);
      fl_draw(label.c_str(), px - 5 - static_cast<int>(fl_width(label.c_str())), ty + 4);
    }
  }

  // One vertex per pixel column at most; a long run is sampled, not crowded.
  const std::size_t n = values_.size();
  const std::size_t columns = std::min<std::size_t>(n, static_cast<std::size_t>(pw));
  fl_push_clip(px, py, pw, ph);
  fl_color(selection_color());
  fl_line_style(FL_SOLID, 2);
  fl_begin_line();
  for (std::size_t c = 0; c < columns; ++c) {
    std::size_t i = columns == 1 ? 0 : c * (n - 1) / (columns - 1);
    // Kept off the frame, so a curve that stays at its best stays visible.
    fl_vertex(column(xs_[i]), row(values_[i]));
  }
  fl_end_line();
  fl_line_style(0);
  fl_pop_clip();
}

}  // namespace vorna
