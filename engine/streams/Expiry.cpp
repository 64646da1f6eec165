#include "streams/Expiry.h"

#include "streams/Node.h"

namespace com::veloq::zavuvivivu::esq {

void Expiry::reallyExpire(Network& network, Node* caller) {
  Interest* interest = interests_;
  interests_ = nullptr;
  interestsTail_ = &interests_;
  while (interest != nullptr) {
    Interest* taken = interest;
    interest = interest->next;
    taken->next = nullptr;
    if (caller != nullptr) {
      if (taken->node == caller) caller = nullptr;
      continue;
    }
    taken->node->appendExpired(taken);
    taken->node->activateImpl(network);
  }
}

}  // namespace com::veloq::zavuvivivu::esq
