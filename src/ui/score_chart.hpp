// A small line chart of the best score, drawn live under the progress bar
// while a run goes on: per generation for the genetic algorithm, over the
// elapsed seconds for the timed search, with a marked line where each phase
// of the run begins.
#pragma once

#include <FL/Fl_Widget.H>

#include <string>
#include <vector>

namespace vorna {

// The value axis of the chart: its top and bottom labels, or for a series
// without spread (one value, or all equal) the value alone, at the middle
// where the line is drawn, instead of invented bounds around it.
struct chart_axis {
  float lo = 0.0f, hi = 0.0f;  // the range the line is drawn in
  std::string top, middle, bottom;
};
chart_axis chart_axis_of(const std::vector<float>& values);

// Round tick values `step` apart (1, 2 or 5 times a power of ten) inside
// [lo, hi], at most max_ticks of them, ascending; the single value lo (step
// 1) when hi <= lo.
struct chart_tick_set {
  std::vector<double> values;
  double step = 1.0;
};
chart_tick_set chart_ticks(double lo, double hi, int max_ticks);
// A tick's label: as few digits as tell the ticks `step` apart.
std::string chart_tick_label(double value, double step);

class score_chart : public Fl_Widget {
 public:
  score_chart(int x, int y, int w, int h, const char* label = nullptr);

  // Empties the chart (points and markers) and sets its caption and the
  // title of its horizontal axis (the vertical one is the score).
  void clear_values(const char* caption = "best score per generation", const char* x_title = "generation");
  // Values at x = 0, 1, 2, ... in arrival order (one per generation).
  void add_values(const std::vector<float>& values);
  // Values at the given x (seconds); x must not decrease.
  struct point {
    double x;
    float y;
  };
  void add_points(const std::vector<point>& points);
  // A vertical line at x, labelled, where a phase begins.
  struct marker {
    double x;
    std::string label;
  };
  void add_marker(double x, const std::string& label);
  // The x axis spans at least [0, span] (the time budget), so the curve moves
  // across as time passes instead of filling the width at once.
  void x_span(double span);

  const std::vector<float>& values() const { return values_; }
  const std::vector<double>& xs() const { return xs_; }
  const std::vector<marker>& markers() const { return markers_; }
  const std::string& caption() const { return caption_; }
  const std::string& x_title() const { return x_title_; }

 protected:
  void draw() override;

 private:
  std::vector<float> values_;
  std::vector<double> xs_;
  std::vector<marker> markers_;
  double span_ = 0.0;
  std::string caption_ = "best score per generation";
  std::string x_title_ = "generation";
};

}  // namespace vorna
