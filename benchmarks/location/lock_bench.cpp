// The framework's reader/writer lock against the standard one, taken and released for reading.
#include <shared_mutex>

#include "kepframework/mrwlock.h"
#include "support/bars.h"

namespace {

using Keplibhelper400::MRWLock;

// Global, so that the eight threads of the read8 benchmarks all take the same lock; a local one
// would give each thread its own.
MRWLock g_lock;
std::shared_mutex g_peer;

void readOurs(benchmark::State& state) {
    for ([[maybe_unused]] auto _ : state) {
        g_lock.lockRead();
        g_lock.unlock();
    }
}

void readPeer(benchmark::State& state) {
    for ([[maybe_unused]] auto _ : state) {
        g_peer.lock_shared();
        g_peer.unlock_shared();
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("read.ours", readOurs);
    benchmark::RegisterBenchmark("read.peer", readPeer);
    // The threaded runs need names of their own: the bars look results up without the thread
    // count, and two variants under one name would leave a bar without a result.
    benchmark::RegisterBenchmark("read8.ours", readOurs)->Threads(8)->UseRealTime();
    benchmark::RegisterBenchmark("read8.peer", readPeer)->Threads(8)->UseRealTime();
    return bench::runBars(argc, argv,
                          {
                              {"lock.read", "read.ours", "read.peer", 1.5},
                              {"lock.read8", "read8.ours", "read8.peer", 1.5},
                          });
}
