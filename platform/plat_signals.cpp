// Quit signals: the handler does only what is safe in a handler (it sets flags); the frame loop
// reads them on its next turn and asks for the quit.
#include "platform/plat_signals.h"

#include <atomic>
#include <csignal>

namespace {

// Read by other threads than the one the signal lands on: lock-free atomics, safe in a handler.
std::atomic<int> s_nPending{0};   // a signal not yet taken
std::atomic<int> s_nSeen{0};      // signals since the handlers went in
static_assert(std::atomic<int>::is_always_lock_free);

void OnQuitSignal(int nSignal)
{
    if (s_nSeen.load()) {
        // Asked twice: the user means it. The default action ends the process.
        std::signal(nSignal, SIG_DFL);
        std::raise(nSignal);
        return;
    }
    s_nSeen = 1;
    s_nPending = 1;
}

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void PlatInstallQuitSignals(void)
{
    s_nPending = 0;
    s_nSeen = 0;
    struct sigaction sa {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int nSignal : kSignals) sigaction(nSignal, &sa, nullptr);
    // A file beyond the size limit (ulimit -f) is a write that fails with EFBIG, which the writer
    // reports with the system's reason, not a signal that ends the run without a word.
    std::signal(SIGXFSZ, SIG_IGN);
}

void PlatRemoveQuitSignals(void)
{
    for (int nSignal : kSignals) std::signal(nSignal, SIG_DFL);
    s_nPending = 0;
    s_nSeen = 0;
}

int PlatTakeQuitSignal(void)
{
    return s_nPending.exchange(0, std::memory_order_acq_rel) != 0 ? 1 : 0;
}

int PlatQuitSignalPending(void)
{
    return s_nPending.load(std::memory_order_relaxed) != 0 ? 1 : 0;
}

int PlatQuitSignalSeen(void)
{
    return s_nSeen ? 1 : 0;
}
