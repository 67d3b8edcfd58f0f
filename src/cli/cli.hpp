// The command-line front end `vorna` (align, score, generate, polish).
#pragma once

namespace vorna {

// Parses and runs one command; returns the process exit status.
int cli_main(int argc, char** argv);

}  // namespace vorna
