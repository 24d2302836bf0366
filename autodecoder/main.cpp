/*
 * Runs morvi and ends the process with its exit code.
 */
#include "autodecoder/morvi.h"
#include "platform/files/exit.h"

int main(int argc, char** argv) { platform::terminate(morvi::run(argc, argv)); }
