/*
 * Hands the process to the application and returns its exit code.
 */
#include "app/run.h"

int main(int argc, char** argv) { return lumanto::app::run(argc, argv); }
