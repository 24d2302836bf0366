/*
 * Passes the arguments to morvi::run and exits with its result.
 */
#include "autodecoder/morvi.h"
#include "platform/exit.h"

int main(int argc, char** argv) { platform::terminate(morvi::run(argc, argv)); }
