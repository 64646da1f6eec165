// RequesterWatch: whether the client that asked for a compilation still
// waits for its answer. A connection that hands a source to the engine
// installs, for the time of the call, a test that tells when its peer has
// gone, or when the server no longer serves it (a stop: the caller then
// answers with the stop's own words rather than kAbandoned's); each
// compilation made on that thread keeps the test, and the
// compilation's phases and its checker's declarations ask it, so that work
// nobody will hear of stops early instead of holding memory and the name
// store's locks until its end.
//
//   RequesterWatch::Scope watch([sender] { return sender->isDisconnecting(); });
//   engine->injectMonitor(...);   // compilations made here ask the test
//
// Without a scope the test says the requester is there (recovery, files
// named on the command line, the code pages).
//
// Thread safety: a scope belongs to its thread; the test itself may be
// called from the pool workers that run the compilation's phases, so it
// must be safe to call from any thread.
#ifndef VQENGINE_COMPILER_REQUESTERWATCH_H
#define VQENGINE_COMPILER_REQUESTERWATCH_H

#include <functional>

namespace com::veloq::zavuvivivu {

class RequesterWatch {
 public:
  // True once the requester has gone.
  using Gone = std::function<bool()>;

  // Installs gone for the compilations this thread makes while the scope
  // lives; the scope it hides comes back at its end.
  class Scope {
   public:
    explicit Scope(Gone gone);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Gone hidden_;
  };

  // The test of this thread's innermost scope, or an empty one.
  static Gone current();

  // The one wording of a compilation stopped for its requester.
  static constexpr const char* kAbandoned = "Compilation abandoned: the client that injected it has disconnected";
};

}  // namespace com::veloq::zavuvivivu

#endif
