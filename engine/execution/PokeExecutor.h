// PokeExecutor: an executor that does nothing but make its context run once
// more (the last live reference to a context was dropped: an idle context
// then notices that it may finish). Always finds room in a full queue.
//
// Thread safety: as for every DistributableExecutor.
#ifndef VQENGINE_EXECUTION_POKEEXECUTOR_H
#define VQENGINE_EXECUTION_POKEEXECUTOR_H

#include "execution/Executor.h"

namespace com::veloq::zavuvivivu {

class PokeExecutor : public NotPersistentDistExecutor {
 public:
  ExecResult execute(Context* context) override;
  // "Context poking thing".
  void toString(StringBuffer& out) override;
  bool alwaysPushesOntoQueues() override { return true; }
};

}  // namespace com::veloq::zavuvivivu

#endif
