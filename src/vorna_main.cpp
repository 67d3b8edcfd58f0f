// The command-line tool.
#include "cli/cli.hpp"

int main(int argc, char** argv) { return vorna::cli_main(argc, argv); }
