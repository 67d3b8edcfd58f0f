// The text panel of a run's result: one measure a line, and over each line a
// one-line explanation of its measure as the tooltip, so that a figure such
// as "S3 0.756331" comes with what it means.
#pragma once

#include <FL/Fl_Box.H>

#include <string>
#include <string_view>

namespace vorna {

// The explanation of the measure a result line starts with ("EC", "ICS",
// "S3", "node score", "node correctness", "LCCS", "GO consistency", "GO
// shared"); empty for any other line.
std::string measure_tooltip(std::string_view line);

class measure_panel : public Fl_Box {
 public:
  measure_panel(int x, int y, int w, int h, const char* label = nullptr);

  // The label's line under the window point (x, y), from 0; -1 outside the text.
  int line_at(int x, int y) const;
  // The tooltip now shown for the pointer's line (empty when none).
  const std::string& current_tip() const { return tip_; }

 protected:
  int handle(int event) override;

 private:
  std::string tip_;
  int tip_line_ = -1;
};

}  // namespace vorna
