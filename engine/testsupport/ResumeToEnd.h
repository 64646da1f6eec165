// resumeToEnd: resumes a pending result until it is done, as a context does
// with the continuations it holds (on no context), and gives the final
// result; each replaced or finished continuation is deleted.
//
//   Result<bool> r = resumeToEnd(instance.run(action, args, false));
//
// Thread safety: as the continuations it resumes.
#ifndef VQENGINE_TESTSUPPORT_RESUMETOEND_H
#define VQENGINE_TESTSUPPORT_RESUMETOEND_H

#include "execution/Continuation.h"

namespace com::veloq::zavuvivivu::testsupport {

template <typename T>
Result<T> resumeToEnd(Result<T> r) {
  while (!r.isDone()) {
    Continuation<T>* c = r.continuation();
    r = c->resume(nullptr);
    if (r.continuation() != c) delete c;
  }
  return r;
}

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
