#include "program/run.h"

int main(int argc, char** argv) { return lumanto::program::run(argc, argv); }
