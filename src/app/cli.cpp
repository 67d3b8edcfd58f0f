// placeholder: replaced by the command-line front end
#include "app/cli.hpp"
namespace vorna { int cli_main(int, char**) { return 1; } }
