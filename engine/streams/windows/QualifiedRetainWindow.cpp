#include "streams/windows/QualifiedRetainWindow.h"

#include <vector>

#include "execution/MThread.h"
#include "streams/network/FlowWriter.h"
#include "streams/network/Network.h"
#include "streams/network/Query.h"

namespace com::veloq::zavuvivivu::esq {

QualifiedRetainWindow::QualifiedRetainWindow(const create::spec::Input& record)
    : RetainWindow(record), deleteWhenEmpty_(record.input != nullptr && record.input->partitionKeyAction != nullptr) {}

void QualifiedRetainWindow::run(MThread& instance, Network& network, int64_t size) {
  checkSize(instance, size);
  // The items the time window expired leave the ring, oldest first; an
  // interest whose item this window pushed out already is dropped.
  std::vector<ValueInterest*> expired;
  for (Expiry::Interest* interest = takeExpired(); interest != nullptr;) {
    Expiry::Interest* next = interest->next;
    interest->next = nullptr;
    expired.push_back(static_cast<ValueInterest*>(interest));
    interest = next;
  }
  for (bool found = true; found && count_ != 0;) {
    found = false;
    for (auto it = expired.begin(); it != expired.end(); ++it) {
      if (static_cast<uint64_t>((*it)->value.i) != nextOrdinal_ - count_) continue;
      expired.erase(it);
      expireFromBuffer(1, instance, network, this);
      found = true;
      break;
    }
  }
  apply(instance, network, static_cast<uint64_t>(size), this);
  if (deleteWhenEmpty_ && count_ == 0) queueForDeletion(network);
}

void QualifiedRetainWindow::copyToBuffer(MThread& instance, const Lot::Item* items, uint64_t n,
                                         Flow::NodeToFlow::Writer& out) {
  Pile& pile = *instance.getPile();
  for (const Lot::Item* item = items; item != items + n; ++item) {
    // Passed on unchanged: no copy while the items follow on.
    out.cat(Lot{const_cast<Lot::Item*>(item), const_cast<Lot::Item*>(item + 1)});
    Expiry*& slot = newSlot();
    if (item->expiry != nullptr) {
      slot = item->expiry;
      item->expiry->addInterest(ValueInterest::make(pile, this, ZavuvivivuValue::fromInt(int64_t(nextOrdinal_))));
      ++nextOrdinal_;
    }
    ++count_;
  }
}

void QualifiedRetainWindow::recoveredItem(MThread& instance, Expiry& expiry, int64_t order) {
  expiry.addInterest(ValueInterest::make(*instance.getPile(), this, ZavuvivivuValue::fromInt(order)));
}

}  // namespace com::veloq::zavuvivivu::esq
