// A radio light button that lights at the push and calls back on every
// release, so a chooser behind it can be opened again while it is lit.
#pragma once

#include <FL/Fl_Light_Button.H>

namespace vorna {

class Fl_Lighter_Button : public Fl_Light_Button {
 public:
  Fl_Lighter_Button(int x, int y, int w, int h, const char* label = nullptr)
      : Fl_Light_Button(x, y, w, h, label) {}

  // FL_PUSH: the base push, then setonly. FL_RELEASE: the callback, always
  // (also when already lit or released off the button). Others: the base.
  int handle(int event) override;
};

}  // namespace vorna
