#ifndef KELVRASIM_WATCHREQUESTS_H
#define KELVRASIM_WATCHREQUESTS_H

#include <string>

namespace kelvrasim {

class ManagerDesignRunnerSync;
class ManagerDesignSync;

// The host's requests on the watch blocks of a running design, each applied
// to every WatchSync block in design order. Like the runner's own host
// operations, each first rethrows the stored abort exception, then stops
// the simulation thread, acts and starts it again, so a request never
// overlaps a block's per-cycle work. When the action throws, the thread
// stays stopped until the next host operation.
// Called from the thread that controls the runner, one call at a time.

// WatchSync::enable(dir) of every watch block.
void enableWatches(ManagerDesignRunnerSync& runner, const ManagerDesignSync& design, const std::string& dir);
// WatchSync::disable() of every watch block.
void disableWatches(ManagerDesignRunnerSync& runner, const ManagerDesignSync& design);
// WatchSync::flush() of every watch block.
void flushWatches(ManagerDesignRunnerSync& runner, const ManagerDesignSync& design);
// WatchSync::restrict_(name, start, end) of every watch block.
void restrictWatches(ManagerDesignRunnerSync& runner, const ManagerDesignSync& design, const std::string& name,
                     int start, int end);

} // namespace kelvrasim

#endif
