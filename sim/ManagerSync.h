#ifndef KELVRASIM_MANAGERSYNC_H
#define KELVRASIM_MANAGERSYNC_H

// The design, its runner thread and the block bases that take part in the
// cycle: the chief header of the unit.
#include "sim/ManagerBlockIrqSync.h"
#include "sim/ManagerBlockSync.h"
#include "sim/ManagerDesignRunnerSync.h"
#include "sim/ManagerDesignSync.h"
#include "sim/WatchdogSync.h"
#include "sim/fdostream.h"

#endif
