// ShutdownCheck and the process-wide objects of client messaging start-up
// and shutdown. They exist from library load to process exit; at exit the
// check reports a program that initialised client messaging and never shut
// it down, with the line
//
//   "\nruntime error: Application has not called engineShutdown() method\n"
//
// on standard error (not during an immediate exit, which skips cleanup on
// purpose).
//
// Thread safety: setInitDone and the check run under shutdownHookMutex.
#ifndef VQCLIENT_MESSAGE_SHUTDOWNCHECK_H
#define VQCLIENT_MESSAGE_SHUTDOWNCHECK_H

#include "platform/IntrusivePtr.h"
#include "threads/Mutex.h"

namespace com::veloq::corba {
class MessagingConnectionReaper;
}

namespace com::veloq::message {

class ShutdownCheck {
 public:
  ShutdownCheck() = default;
  ShutdownCheck(const ShutdownCheck&) = delete;
  ShutdownCheck& operator=(const ShutdownCheck&) = delete;
  // Runs the missing-shutdown check.
  ~ShutdownCheck();

  // Set by client messaging start-up, cleared by its shutdown.
  static void setInitDone(bool done);
  static bool isInitDone();
  // Writes the runtime-error line when initialised and not in an immediate
  // exit; what the destructor does, for programs and tests that check early.
  static void check();

 private:
  static bool initDone;
};

// "zavuvivivu_client_implementation::shutdownHookMutex".
extern Mutex shutdownHookMutex;
extern ShutdownCheck shutdownCheck;
// The reaper while client messaging runs; released at exit if still held.
extern IntrusivePtr<corba::MessagingConnectionReaper> reaper;
// "messaging_client_implementation::initMutex": serialises start-up and shutdown.
extern Mutex initMutex;

}  // namespace com::veloq::message

#endif
