// ClientIntake: whether the server still takes work from its clients, the
// senders connected to its port from outside (a connectivity chain's own
// connection is not a client). A stop closes it first, as the HTTP transport
// stops taking requests at a stop: from then on a client's event messages
// are not taken (they are counted, and reportRefused() logs the count once),
// a new injection is refused, an injection under way stops taking the
// events of its package at its next group of them and is answered with how
// far it got (Closed), one whose compile has not ended injects none of it,
// a flushAllQueues request ends at its next pass, and so does a deletion at
// its next step (NameStore::cutDeletionsShort). What a client handed
// over before the close is processed as ever.
//
//   ClientIntake::Injection serving;               // a client's injection, for the call
//   if (ClientIntake::cutsThisThread()) throw ClientIntake::Closed(taken);
//
// The stop waits (awaitInjections) for the injections under way to answer
// before it closes the pages a waiting client pings.
//
// Thread safety: every call from any thread; an Injection belongs to the
// thread that made it.
#ifndef VQENGINE_CORE_CLIENTINTAKE_H
#define VQENGINE_CORE_CLIENTINTAKE_H

#include <chrono>
#include <cstdint>

#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

class ClientIntake {
 public:
  // Stops taking work from clients; the first call logs that it does.
  static void close();
  // Takes work again (a new engine in the same process).
  static void open();
  static bool closed();

  // Counts events a client sent after the close.
  static void refuse(uint64_t events);
  // Logs, once, how many events clients sent after the close (none: nothing).
  static void reportRefused();

  // Marks the calling thread as carrying out a client's injection for the
  // scope's life, and counts the injection as under way.
  class Injection {
   public:
    Injection();
    ~Injection();
    Injection(const Injection&) = delete;
    Injection& operator=(const Injection&) = delete;
  };
  // True when the intake is closed and this thread carries out a client's
  // injection: the injection takes nothing more.
  static bool cutsThisThread();
  // Waits until no client's injection is under way, for at most limit;
  // false when some still are.
  static bool awaitInjections(std::chrono::milliseconds limit);

  // What ends an injection's event stream once the intake closed: taken is
  // how many of the stream's events were handed on before.
  class Closed : public ZavuvivivuException {
   public:
    explicit Closed(uint64_t taken);
    uint64_t taken() const { return taken_; }

   private:
    uint64_t taken_;
  };
};

}  // namespace com::veloq::zavuvivivu

#endif
