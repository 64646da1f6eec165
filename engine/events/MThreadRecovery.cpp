/*
 * Brings one recovered instance back to life as a unit of work on its context. inject queues it;
 * execute then registers the instance and either ends it or evaluates its expression trees in
 * recovering mode.
 */
#include "execution/MThreadRecovery.h"

#include "engineclient/StringBuffer.h"
#include "events/EventExpressionNode.h"
#include "execution/Context.h"
#include "execution/MThread.h"

namespace com::veloq::zavuvivivu {

MThreadRecovery::MThreadRecovery(Context* context, MThread* instance, bool ownsInstance)
    : context_(context), instance_(instance), ownsInstance_(ownsInstance) {}

MThreadRecovery::~MThreadRecovery() {
  if (ownsInstance_) delete instance_;
}

void MThreadRecovery::inject() { context_->enqueue(this); }

Executor::ExecResult MThreadRecovery::execute(Context* context) {
  MThread* instance = instance_;
  // Ownership is dropped as the context takes the instance, so the destructor cannot delete a
  // registered one.
  ownsInstance_ = false;
  context->addMThread(instance);
  Result<bool> alive = true;
  if (nodes_.empty() && (instance->getEsqNetwork() == nullptr || instance->esqNetworkDead())) {
    // Nothing left to wait for: the instance ends as any instance whose last
    // listener went.
    alive = instance->cleanShutdownIfNeeded();
  } else {
    for (EventExpressionNode* tree : nodes_) tree->evaluate(true);
  }
  // From here on only locals are used, so nothing depends on this object surviving the release.
  decrExecRefCount();
  if (alive.isDone()) return {};
  return alive.then([](bool) { return ExecResult(); });
}

void MThreadRecovery::toString(StringBuffer& out) { out << "MThread recoverer"; }

}  // namespace com::veloq::zavuvivivu
