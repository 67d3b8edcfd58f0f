// A small line chart of the best score per generation, drawn live under the
// progress bar while a run goes on.
#pragma once

#include <FL/Fl_Widget.H>

#include <vector>

namespace vorna {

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
