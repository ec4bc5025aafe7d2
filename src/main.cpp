/*
 * Passes the command line to program::Main, whose result becomes the exit code.
 */
#include "program/program.h"

int main(int argc, char** argv) { return program::Main(argc, argv); }
