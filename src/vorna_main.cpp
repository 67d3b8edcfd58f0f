// The command-line tool.
#include "app/cli.hpp"

int main(int argc, char** argv) { return vorna::cli_main(argc, argv); }
