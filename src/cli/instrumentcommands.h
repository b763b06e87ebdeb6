#ifndef KESTRAME_INSTRUMENTCOMMANDS_H
#define KESTRAME_INSTRUMENTCOMMANDS_H

#include <cstdio>

#include "cli/clioptions.h"

// kestrame-cli list, identify, point and sweep: each runs the event loop of the
// QCoreApplication that must exist, until the command is done, and returns the exit code.
int runInstrumentCommand(const CliOptions &options, FILE *out, FILE *err);

#endif
