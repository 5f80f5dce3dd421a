/*
 * Hands the command line to tal::taljoin_main and returns its result.
 */
#include "utilities/taljoin/taljoin.h"

int main(int argc, char** argv) { return tal::taljoin_main(argc, argv); }
