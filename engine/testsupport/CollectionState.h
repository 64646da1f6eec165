// testsupport::CollectionState: what one copying collection of a monitor
// instance needs to mark stream-network objects by hand: a new pile, the
// collection's counters and pending marks, its GCState and the Mark walk
// over it.
//
//   testsupport::CollectionState gc(instance);
//   node->applyVisitor(gc.mark);   // live records now in gc.pile
//
// Thread safety: none; used on the test's thread.
#ifndef VQENGINE_TESTSUPPORT_COLLECTIONSTATE_H
#define VQENGINE_TESTSUPPORT_COLLECTIONSTATE_H

#include "platform/Pile.h"
#include "streams/network/Visitors.h"
#include "execution/GCState.h"

namespace com::veloq::zavuvivivu::testsupport {

class CollectionState {
 public:
  explicit CollectionState(MThread& instance) : state(&instance, &pile, &copied, &promoted, &pending), mark{state} {}

  Pile pile{4096, 2};
  unsigned long copied = 0;
  unsigned long promoted = 0;
  vqtl::Vector<GCState::PendingMark> pending;
  GCState state;
  esq::visitors::Mark<> mark;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
