// The command-line tool for runs on several processes (MPI).
#include "mpi/mpi_cli.hpp"

int main(int argc, char** argv) { return vorna::mpi_main(argc, argv); }
