/*
 * Passes the command line to tallyvol_main and returns its result as exit status.
 */
#include "app/startup.h"

int main(int argc, char** argv) { return tal::tallyvol_main(argc, argv); }
