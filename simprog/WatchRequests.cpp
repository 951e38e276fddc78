// Host requests on the watch blocks, made with the simulation thread stopped.
#include "simprog/WatchRequests.h"

#include "sim/ManagerDesignRunnerSync.h"
#include "sim/ManagerDesignSync.h"
#include "simprog/WatchSync.h"

namespace kelvrasim {

namespace {

template <class Action>
void onEveryWatch(ManagerDesignRunnerSync& runner, const ManagerDesignSync& design, Action action)
{
    // A stored abort is rethrown here, before the simulation thread is touched.
    runner.assertNotAborted();
    runner.stopThread();
    // The blocks are looked up and acted on only while the thread is stopped, so no action
    // overlaps a block's per-cycle work.
    for (WatchSync* watch : design.getBlocksOfType<WatchSync>())
        action(*watch);
    runner.startThread();
}

} // namespace

void enableWatches(ManagerDesignRunnerSync& runner, const ManagerDesignSync& design, const std::string& dir)
{
    // dir is captured by reference, which holds because the lambda runs inside onEveryWatch,
    // before this call returns.
    onEveryWatch(runner, design, [&](WatchSync& watch) { watch.enable(dir); });
}

void disableWatches(ManagerDesignRunnerSync& runner, const ManagerDesignSync& design)
{
    onEveryWatch(runner, design, [](WatchSync& watch) { watch.disable(); });
}

void flushWatches(ManagerDesignRunnerSync& runner, const ManagerDesignSync& design)
{
    onEveryWatch(runner, design, [](WatchSync& watch) { watch.flush(); });
}

void restrictWatches(ManagerDesignRunnerSync& runner, const ManagerDesignSync& design, const std::string& name,
                     int start, int end)
{
    // Every watch block gets the request. restrict_ compares the name with the block's own, and
    // each block, matching or not, becomes restricted.
    onEveryWatch(runner, design, [&](WatchSync& watch) { watch.restrict_(name, start, end); });
}

} // namespace kelvrasim
