// A small line chart of the best score per generation, drawn live under the
// progress bar while a run goes on.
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

class score_chart : public Fl_Widget {
 public:
  score_chart(int x, int y, int w, int h, const char* label = nullptr);

  void clear_values();
  void add_values(const std::vector<float>& values);
  const std::vector<float>& values() const { return values_; }

 protected:
  void draw() override;

 private:
  std::vector<float> values_;
};

}  // namespace vorna
