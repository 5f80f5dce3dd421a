/*
 * Hands the command line to tal::talcut_main and returns its result.
 */
#include "utilities/talcut/talcut.h"

int main(int argc, char** argv) { return tal::talcut_main(argc, argv); }
