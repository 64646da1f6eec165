// MThreadRecovery: the recovery record of one monitor instance: what its
// recovery collects for the steps after the tables have been read, such as
// the sub-listener trees recovered for its listeners.
//
// Kept by MThreadRecoverer per instance id (MThreadRecoverer::getRecovery).
//
// Thread safety: none; used by the one recovering thread.
#ifndef VQENGINE_PERSISTENCE_MTHREADRECOVERY_H
#define VQENGINE_PERSISTENCE_MTHREADRECOVERY_H

#include <vector>

namespace com::veloq::zavuvivivu {

class EventExpressionNode;

class MThreadRecovery {
 public:
  // Records a recovered sub-listener tree (owned by its listener).
  void addListener(EventExpressionNode* tree) { listeners_.push_back(tree); }
  const std::vector<EventExpressionNode*>& getListeners() const { return listeners_; }

 private:
  std::vector<EventExpressionNode*> listeners_;
};

}  // namespace com::veloq::zavuvivivu

#endif
