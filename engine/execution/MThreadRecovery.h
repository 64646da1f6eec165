// MThreadRecovery: the executor that puts one recovered monitor instance
// back into its context, once every object of the restart is recovered
// (MThreadRecoverer::phase2 queues it with inject()).
//
// It collects the instance's recovered listener trees (addListener, from
// the recovery of sub-listener rows). Run on the context, it adds the
// instance to the context and evaluates every tree once with recovering
// set, ignoring the results: leaves register again and timers arm at their
// saved deadlines. An instance with no tree and no live stream network has
// nothing left to wait for: it is still added to its context, and then
// shuts down ("NO_LISTENERS"), so that its rows go at the next snapshot and
// it stops counting as live.
//
// Ownership: a restart executor made by the recoverer owns its instance
// until it runs (or is destroyed unrun); the executor frees itself when it
// has run (decrExecRefCount).
//
// Thread safety: filled by the recovering thread; executed by the thread
// serving its context.
#ifndef VQENGINE_EXECUTION_MTHREADRECOVERY_H
#define VQENGINE_EXECUTION_MTHREADRECOVERY_H

#include <vector>

#include "execution/Executor.h"

namespace com::veloq::zavuvivivu {

class Context;
class EventExpressionNode;
class MThread;

// Its members are defined in events/MThreadRecovery.cpp.
class MThreadRecovery : public NotPersistentExecutor {
 public:
  // The restart of instance in context (not counted); ownsInstance: the
  // executor deletes the instance when it is destroyed without running.
  MThreadRecovery(Context* context, MThread* instance, bool ownsInstance);
  ~MThreadRecovery() override;

  // Records a recovered listener tree of the instance (owned by its
  // listener); returns it.
  EventExpressionNode* addListener(EventExpressionNode* tree) {
    nodes_.push_back(tree);
    return tree;
  }
  const std::vector<EventExpressionNode*>& getListeners() const { return nodes_; }
  MThread* getInstance() const { return instance_; }
  bool ownsInstance() const { return ownsInstance_; }
  // Someone else (a recovered queued spawn) takes the instance over.
  void disownInstance() { ownsInstance_ = false; }
  Context* getContext() const { return context_; }

  // Queues the executor on its context without waiting for room; the
  // context owns it from then on.
  void inject();

  ExecResult execute(Context* context) override;
  // "MThread recoverer".
  void toString(StringBuffer& out) override;

 private:
  std::vector<EventExpressionNode*> nodes_;
  Context* context_;
  MThread* instance_;
  bool ownsInstance_;
};

}  // namespace com::veloq::zavuvivivu

#endif
