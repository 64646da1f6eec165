// EarlySignals: the stop signals (SIGINT, SIGTERM, SIGQUIT) that come before
// the server's own handlers are in place. The program catches them from its
// first moment (catchEarlySignals, run by the program before the libraries'
// static initialisation). The first SIGINT or SIGTERM is kept and handed to
// the server's handler once that is installed (handOverEarlySignals), so
// that a stop asked for while the server loads and reads its settings is a
// stop like any other, with its line and exit status, rather than the
// default end by the signal (exit status 143 for a SIGTERM) without a word.
//
//   catchEarlySignals();                  // first, before anything else
//   ...                                   // the start, up to the logger
//   endEarlySignalsThrough(EndEarly);     // once the logger can write
//   ...                                   // the start, up to the handlers
//   setupHandler(SIGTERM, SignalHandler); // and SIGINT, SIGQUIT
//   handOverEarlySignals(SignalHandler);  // the kept signal, if any
//
// A start may be held before its handlers are in (a file it reads that
// never ends): a second stop signal, or a SIGQUIT, then ends the process at
// once, as they do once the handlers are in. The end goes through the
// function given to endEarlySignalsThrough, which writes its lines in the
// log; before one is given, one line goes to standard error (dropped if it
// cannot be written at once) and the process ends with kEarlyEndStatus.
//
// Thread safety: the catching handler is async-signal-safe and uses
// constant-initialised atomics only, so it works before any static
// initialisation; handOverEarlySignals is called once, by the thread that
// installed the server's handlers.
#ifndef VQENGINE_SERVER_EARLYSIGNALS_H
#define VQENGINE_SERVER_EARLYSIGNALS_H

namespace com::veloq::zavuvivivu {

// The exit status of an end forced before the handlers are in: that of an
// end forced by signal at any later time.
inline constexpr int kEarlyEndStatus = 9;

// Installs the catching handler for SIGINT, SIGTERM and SIGQUIT.
void catchEarlySignals();

// From now on a signal that forces the end before the handover calls
// end(kept, signal), kept being the stop signal kept (0 when none); end
// never returns and is async-signal-safe.
void endEarlySignalsThrough(void (*end)(int kept, int signal));

// Calls handler with the stop signal kept, if one came; a signal caught
// after the server's handlers replaced the catching one went to them
// directly.
void handOverEarlySignals(void (*handler)(int));

}  // namespace com::veloq::zavuvivivu

#endif
