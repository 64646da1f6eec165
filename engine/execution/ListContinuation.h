// ListContinuation: one continuation that waits for several, so that a send
// or an emit that blocks on more than one context suspends once and is
// resumed as a whole.
//
//   ListContinuation* waiting = nullptr;
//   for (...) waiting = ListContinuation::append(waiting, blockedSend);   // null elements skipped
//   return waiting;   // null: nothing blocked
//
// The list owns its elements. resume() resumes every element once, in
// order; the elements still pending (the same continuation or the one that
// replaced it) make up a new list, which is the result (null, done with
// value 0, when none is left). As everywhere in the continuation framework,
// the holder deletes the old list once resume has answered another one; the
// old list has then given its pending elements away and deleted the
// finished ones.
//
// Thread safety: as every continuation, used by the thread running its
// context.
#ifndef VQENGINE_EXECUTION_LISTCONTINUATION_H
#define VQENGINE_EXECUTION_LISTCONTINUATION_H

#include <cstdint>
#include <list>

#include "execution/Continuation.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {

class ListContinuation : public Continuation<ZavuvivivuValue> {
 public:
  using Element = Continuation<ZavuvivivuValue>;

  ListContinuation() = default;
  // Deletes the elements still held.
  ~ListContinuation() override;

  // list unchanged when element is null; a new list holding element when
  // list is null; otherwise list with element added at its end.
  static ListContinuation* append(ListContinuation* list, Element* element);

  // "ListContinuation(" the elements' texts separated by ", " ")".
  void toString(StringBuffer& out) override;
  // Forwarded to every element in order.
  void notifyExecutionFinished(Context& context) override;
  // RUNNABLE when empty, else BLOCKED.
  State getState() override;
  // See the file comment.
  Result resume(Context* context) override;

  uint64_t size() const { return count_; }

 private:
  std::list<Element*> elements_;
  uint64_t count_ = 0;
};

}  // namespace com::veloq::zavuvivivu

#endif
