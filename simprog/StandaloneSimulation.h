#ifndef KELVRASIM_STANDALONESIMULATION_H
#define KELVRASIM_STANDALONESIMULATION_H

#include <cstdint>

#include "sim/OutputFileFailure.h"

namespace kelvrasim {

// Outcome of one standalone run, used unchanged as the process exit status.
enum StandaloneRunStatus : uint8_t {
    RUN_CLEAN_HALT = 0,   // every output done
    RUN_FAILED = 1,       // any other exception (set by the caller)
    RUN_INPUT_EMPTY = 2,  // the kernel read an empty input
    RUN_INPUT_DONE = 3,   // the kernel read an input after it was done
};

// Runs the BlahKernel design once from the files of the working directory:
// builds the design, reads the optional register files (a file missing,
// one this user may not read or one shorter than 8 bytes counts as 0; any
// other failure to open or read one is an error; each value is cut to its
// register's width), runs the simulation thread until the run ends and writes the
// kernel's cycle count to "kernel_current_run_cycle_count_mreg.dat". Every
// file sink is closed with its checked close once the run has ended, before
// the result file, whatever the outcome.
// Progress and the outcome are written to standard output.
// Returns RUN_CLEAN_HALT, RUN_INPUT_EMPTY or RUN_INPUT_DONE.
// Throws: every other failure (SimException of the set-up, of a register
// file "Error reading register file '<name>' (<reason>).", or of the run, or
// "Error writing to file '%1%'." of a sink's close; OutputFileFailure for
// the result file), after all of the run's objects are destroyed.
uint8_t runStandaloneSimulation();

} // namespace kelvrasim

#endif
