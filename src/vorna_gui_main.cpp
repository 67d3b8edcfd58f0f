// The window program.
#include "ui/vorna_ui.hpp"

int main(int argc, char** argv) { return vorna::gui_main(argc, argv); }
