// Fl_Lighter_Button; see lighter_button.hpp.
#include "ui/lighter_button.hpp"

#include <FL/Enumerations.H>

namespace vorna {

int Fl_Lighter_Button::handle(int event) {
  switch (event) {
    case FL_RELEASE:
      // Skipping the base release is the point: it would call back only when
      // the state changed.
      do_callback();
      return 1;
    case FL_PUSH:
      Fl_Light_Button::handle(FL_PUSH);
      // setonly also makes "on" the remembered state, so dragging off the
      // button before the release keeps it lit.
      setonly();
      return 1;
    default:
      return Fl_Light_Button::handle(event);
  }
}

}  // namespace vorna
