// Continuation: a call that suspended (a built-in method waiting for a
// plug-in or another context) and delivers its result later.
//
// The holder resumes it on its monitor instance's thread until it completes:
//
//   CallResult r = method->methodImplementation(instance, args);
//   while (r.first != nullptr) {          // still pending
//     Continuation<ZavuvivivuValue, void>* c = r.first;
//     r = c->resume(context);
//     if (r.first != c) delete c;         // replaced or finished
//   }
//   use(r.second);
//
// resume() answers the continuation itself while it keeps waiting, another
// continuation that takes its place, or null with the value once it is done.
// The holder owns every continuation handed to it.
//
// Thread safety: a continuation is resumed by one thread at a time.
#ifndef VQENGINE_EXECUTION_CONTINUATION_H
#define VQENGINE_EXECUTION_CONTINUATION_H

#include <utility>

namespace com::veloq::zavuvivivu {

class Context;

template <typename Value, typename Extra>
class Continuation {
 public:
  // (pending continuation or null, the value when none is pending)
  using Result = std::pair<Continuation*, Value>;

  virtual ~Continuation() = default;
  virtual Result resume(Context* context) = 0;
};

}  // namespace com::veloq::zavuvivivu

#endif
