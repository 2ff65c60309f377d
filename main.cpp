/*
 * Passes the command line to executar_programa and exits with its result.
 */
#include "app.h"

int main(int argc, char** argv) { return executar_programa(argc, argv); }
