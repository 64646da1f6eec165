// The recovery walks of one event-expression definition of a persistent
// owner over its listeners and sub-listeners tables.

#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"
#include "types/EventExpressionInfo.h"
#include "events/ListenerRecoverer.h"
#include "events/SubListenerRecoverer.h"

namespace com::veloq::zavuvivivu {

// Either table may be absent, and each is walked on its own, listeners before sub-listeners. The
// recoverers live on the stack, so they serve just for the duration of their recoverObjects call.
void EventExpressionInfo::recoverListeners(MThreadRecoverer& recoverer, ZavuvivivuTypeDependent* owner,
                                           uint32_t index) {
  if (listenersTable != nullptr) {
    ListenerRecoverer listeners(this, recoverer, owner, index);
    listenersTable->recoverObjects(listeners);
  }
  if (subListenersTable != nullptr) {
    SubListenerRecoverer subListeners(this, recoverer, owner);
    subListenersTable->recoverObjects(subListeners);
  }
}

void EventExpressionInfo::rebuildReferences(MThreadRecoverer& recoverer, ZavuvivivuTypeDependent* owner) {
  // Stream listeners skip this walk over their listener rows, although recoverListeners does read
  // those rows. Their sub-listener rows, if there is such a table, are still walked below.
  if (listenersTable != nullptr && !isStreamListener) {
    ListenerRefRecoverer listeners(this, recoverer, owner);
    listenersTable->recoverObjects(listeners);
  }
  if (subListenersTable != nullptr) {
    SubListenerRefRecoverer subListeners(this, recoverer, owner);
    subListenersTable->recoverObjects(subListeners);
  }
}

}  // namespace com::veloq::zavuvivivu
