// The signals whose default action ends the process: the faults a program
// meets in itself, and all the others (sent by the user, the system, a
// timer, a closed pipe or terminal).
#pragma once

#include <signal.h>

#include <vector>

namespace host {

inline std::vector<int> fault_signals() {
    return {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
}

inline std::vector<int> ending_signals() {
    std::vector<int> signals = {
        SIGHUP,    SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2,
        SIGPIPE,   SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
#ifdef SIGPOLL
        SIGPOLL,
#endif
#ifdef SIGPWR
        SIGPWR,
#endif
#ifdef SIGSTKFLT
        SIGSTKFLT,
#endif
    };
#ifdef SIGRTMIN
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
#endif
    return signals;
}

}  // namespace host
