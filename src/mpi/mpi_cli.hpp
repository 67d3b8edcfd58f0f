// The command-line tool `vorna-mpi`: align and polish with the options and
// files of `vorna`, run as islands, one per MPI rank, that exchange their
// best alignments along a ring.
#pragma once

namespace vorna {

// Initialises MPI, parses and runs one command; returns the exit status.
int mpi_main(int argc, char** argv);

}  // namespace vorna
