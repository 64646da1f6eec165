#include "streams/windows/ImmediateWindow.h"

#include <algorithm>
#include <string>
#include <vector>

#include "execution/MThread.h"
#include "persistence/RecoveredData.h"
#include "execution/RecoveredObjects.h"
#include "runtime/ObjectCounter.h"
#include "runtime/StreamsItemHeader.h"
#include "runtime/Table.h"
#include "runtime/TypedValuesIterator.h"
#include "streams/network/FlowWriter.h"
#include "streams/network/Network.h"
#include "streams/persistence/PersistentQuery.h"
#include "streams/network/Query.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu::esq {

ImmediateWindow::ImmediateWindow(const create::spec::Input& record) : NodeOfKind(record), queryInput_(record.input) {}

ImmediateWindow::~ImmediateWindow() {
  PersistentQuery* query = owner() != nullptr ? owner()->persistentQuery() : nullptr;
  if (query != nullptr && persisted_) {
    for (uint64_t i = 0; i < count_; ++i) {
      if (expiries_[i] != nullptr) expiries_[i]->discard(query->instance(), owner(), queryInput_);
    }
  }
  freeSlots();
}

void ImmediateWindow::freeSlots() {
  vq_free(expiries_);
  expiries_ = nullptr;
}

void ImmediateWindow::resizeBuffer(uint64_t n, MThread& /*instance*/) {
  freeSlots();
  if (n == 0) return;
  expiries_ = static_cast<Expiry**>(vq_malloc(n * sizeof(Expiry*)));
  if (expiries_ == nullptr) vq_outOfMemory();
  std::fill_n(expiries_, n, nullptr);
}

Result<void> ImmediateWindow::run(MThread& instance, Network& network) {
  // The last run's items leave the window.
  const bool persistent = instance.isPersistent();
  for (uint64_t i = 0; i < count_; ++i) {
    Expiry* expiry = expiries_[i];
    if (expiry == nullptr || expiry->interests() == nullptr) continue;
    expiry->reallyExpire(network, nullptr);
    if (persistent) static_cast<PersistentExpiry*>(expiry)->depersist(owner(), queryInput_);
  }
  persisted_ = false;

  Flow::NodeToFlow::Writer out(output(), network);
  mutating();
  Flow* in = input().flow();
  const uint64_t n = in != nullptr ? in->items().size() : 0;
  if (n != count_) resizeBuffer(n, instance);
  count_ = 0;
  if (n == 0) return {};
  activateNextTime(network);
  for (const Lot::Item* item = in->items().begin; item != in->items().end; ++item) {
    Expiry* expiry = Expiry::make(instance, owner());
    expiries_[count_++] = expiry;
    out.append(item->value, expiry);
  }
  return {};
}

void ImmediateWindow::applyVisitorImpl(visitors::EstimateSizeCount& visitor) {
  NodeOfKind::applyVisitorImpl(visitor);
  const std::string name = estimateName();
  const bool persistent = owner() != nullptr && owner()->persistentQuery() != nullptr;
  const uint64_t record = persistent ? sizeof(PersistentExpiry) : sizeof(Expiry);
  for (uint64_t i = 0; i < count_; ++i) visitor.counter.addObject(name, record);
  visitor.counter.addObject(name, sizeof(ImmediateWindow) + count_ * sizeof(Expiry*));
}

void ImmediateWindow::writeRows(PersistentQuery& query, nodestate::ItemTable& table, visitors::Persist& visitor) {
  if (persisted_) return;
  for (uint64_t i = 0; i < count_; ++i) {
    auto* expiry = static_cast<PersistentExpiry*>(expiries_[i]);
    if (expiry == nullptr || expiry->interests() == nullptr) continue;
    // A row without all its cells could not be read back: the item is not
    // written, and this window no longer expires it.
    if (!expiry->writeRow(visitor.instance, query, table, nullptr, {})) expiries_[i] = nullptr;
  }
  persisted_ = true;
}

void ImmediateWindow::recoveredItem(const std::array<ZavuvivivuValue, 0>& /*cells*/, RecoverInterest& visitor) {
  nodestate::gathered<RecoveredExpiries>(visitor, this).push_back(visitor.expiry);
}

void ImmediateWindow::rebuild(RecoveredExpiries* items, visitors::Recover& visitor) {
  if (nodestate::itemTableOf(queryInput_, nodestate::kWindowRows) == nullptr) return;
  MThread& instance = *visitor.instance;
  resizeBuffer(items != nullptr ? items->size() : 0, instance);
  count_ = 0;
  if (items != nullptr) {
    for (Expiry* expiry : *items) expiries_[count_++] = expiry;
  }
  if (count_ != 0) activateNextTime(*Network::from(instance.createEsqNetwork()));
  persisted_ = true;
}

}  // namespace com::veloq::zavuvivivu::esq
