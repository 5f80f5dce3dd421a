/*
 * Hands the command line to taltag_main, where the whole program runs.
 */
#include "utilities/taltag/taltag.h"

int main(int argc, char** argv) { return tal::taltag_main(argc, argv); }
