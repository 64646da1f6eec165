// EarlySignals: the stop signals (SIGINT, SIGTERM, SIGQUIT) that come before
// the server's own handlers are in place. The program catches them from its
// first moment (catchEarlySignals, run by the program before the libraries'
// static initialisation), keeps the first few in the order they came, and
// hands them to the server's handler once that is installed
// (handOverEarlySignals), so that a stop asked for while the server loads
// and reads its settings is a stop like any other, with its line and exit
// status, rather than the default end by the signal (exit status 143 for a
// SIGTERM) without a word.
//
//   catchEarlySignals();                  // first, before anything else
//   ...                                   // the start, up to the handlers
//   setupHandler(SIGTERM, SignalHandler); // and SIGINT, SIGQUIT
//   handOverEarlySignals(SignalHandler);  // each caught signal, in order
//
// Only what a handler of the server acts on is kept: a third stop signal
// already forces the end, so later ones are counted and dropped.
//
// Thread safety: the catching handler is async-signal-safe and uses
// constant-initialised atomics only, so it works before any static
// initialisation; handOverEarlySignals is called once, by the thread that
// installed the server's handlers.
#ifndef VQENGINE_SERVER_EARLYSIGNALS_H
#define VQENGINE_SERVER_EARLYSIGNALS_H

namespace com::veloq::zavuvivivu {

// Installs the catching handler for SIGINT, SIGTERM and SIGQUIT.
void catchEarlySignals();

// Calls handler with each signal caught so far, in the order they came;
// a signal caught after the server's handlers replaced the catching one
// went to them directly.
void handOverEarlySignals(void (*handler)(int));

}  // namespace com::veloq::zavuvivivu

#endif
