#include "streams/windows/RetainWindow.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "execution/MThread.h"
#include "persistence/RecoveredData.h"
#include "execution/RecoveredObjects.h"
#include "runtime/EngineLogger.h"
#include "runtime/ObjectCounter.h"
#include "runtime/PersistenceException.h"
#include "runtime/StreamsItemHeader.h"
#include "runtime/Table.h"
#include "runtime/TypedValuesIterator.h"
#include "streams/network/FlowWriter.h"
#include "streams/network/Network.h"
#include "streams/persistence/PersistentQuery.h"
#include "streams/network/Query.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu::esq {

namespace {

// The fewest slots a ring grows to.
constexpr uint64_t kFirstSlots = 8;

// Whether every item a retain window of input takes in has a row while
// the window holds it: each reaches an aggregate projection, which hangs
// its cache on it, with nothing between them that passes an item over
// (where), joins it or lets it go early (unique, within, every).
bool everyHeldItemHasARow(const StreamQueryDefinition* definition, const StreamQueryDefinition::Input* input) {
  return definition != nullptr && input != nullptr && definition->inputs.count() == 1 &&
         definition->joinKind == StreamQueryDefinition::NoJoin && definition->whereAction == nullptr &&
         definition->projectionKind == StreamQueryDefinition::Aggregate && input->uniqueKeyAction == nullptr &&
         input->withinAction == nullptr && input->everyAction == nullptr;
}

}  // namespace

RetainWindow::RetainWindow(const create::spec::Input& record)
    : NodeOfKind(record),
      queryInput_(record.input),
      sizeAction_(record.input != nullptr ? record.input->retainAction : nullptr,
                  record.params != nullptr ? record.params->storage() : nullptr) {}

RetainWindow::~RetainWindow() {
  PersistentQuery* query = owner() != nullptr ? owner()->persistentQuery() : nullptr;
  if (query != nullptr) {
    for (uint64_t k = 0; k < count_; ++k) {
      if (Expiry* held = expiry(k)) held->discard(query->instance(), owner(), queryInput_);
    }
  }
  vq_free(buffer_);
}

Result<void> RetainWindow::run(MThread& instance, Network& network) {
  if (capacity_ != 0 && sizeAction_.plain()) {
    run(instance, network, static_cast<int64_t>(capacity_));
    return {};
  }
  return sizeAction_.evaluate(instance).then(
      [this, instance = &instance, network = &network](ZavuvivivuValue size) -> Result<void> {
        callRun(*instance, *network, size);
        return {};
      });
}

bool RetainWindow::keepsItemValues() const {
  const Flow* out = output().flow();
  return out != nullptr && out->readersMayKeepItemValues();
}

void RetainWindow::checkSize(MThread& instance, int64_t size) {
  if (size < 1) sizeAction_.killMThread(instance, "Retain window size function less than 1, killing the monitor instance.");
  if (size >= kTooLarge) {
    std::fputs("Retain window size function too large.\n", stderr);
    sizeAction_.killMThread(instance, "Retain window size function too large, killing the monitor instance.");
  }
}

void RetainWindow::run(MThread& instance, Network& network, int64_t size) {
  checkSize(instance, size);
  apply(instance, network, static_cast<uint64_t>(size), nullptr);
}

void RetainWindow::apply(MThread& instance, Network& network, uint64_t a, Node* skip) {
  Flow::NodeToFlow::Writer out(output(), network);
  mutating();
  Flow* in = input().flow();
  const uint64_t arrived = in != nullptr ? in->items().size() : 0;
  const uint64_t take = std::min(arrived, a);
  // Only the newest a items of the lot can stay; the others are not seen.
  if (count_ + take > a) expireFromBuffer(count_ + take - a, instance, network, skip);
  if (a != capacity_) {
    Network::applicationLogMessage(nullptr, instance, owner(), "Fixed-size window changed to %lu items",
                                   static_cast<unsigned long>(a));
    if (slots_ > a) reallocate(a);
    capacity_ = a;
  }
  if (take != 0) copyToBuffer(instance, in->items().end - take, take, out);
}

void RetainWindow::expireFromBuffer(uint64_t n, MThread& instance, Network& network, Node* skip) {
  const bool persistent = instance.isPersistent();
  for (; n != 0 && count_ != 0; --n) {
    Expiry*& slot = buffer_[head_];
    if (slot != nullptr && slot->interests() != nullptr) {
      slot->reallyExpire(network, skip);
      if (persistent) static_cast<PersistentExpiry*>(slot)->depersist(owner(), queryInput_);
    }
    slot = nullptr;
    --count_;
    head_ = (head_ + 1) % slots_;
  }
}

void RetainWindow::reallocate(uint64_t n) {
  auto* ring = static_cast<Expiry**>(vq_malloc(n * sizeof(Expiry*)));
  if (ring == nullptr) vq_outOfMemory();
  std::fill_n(ring, n, nullptr);
  for (uint64_t k = 0; k < count_; ++k) ring[k] = expiry(k);
  vq_free(buffer_);
  buffer_ = ring;
  slots_ = n;
  head_ = 0;
}

void RetainWindow::copyToBuffer(MThread& instance, const Lot::Item* items, uint64_t n,
                                Flow::NodeToFlow::Writer& out) {
  for (const Lot::Item* item = items; item != items + n; ++item) {
    Expiry* made = Expiry::make(instance, owner());
    newSlot() = made;
    out.append(item->value, made);
    ++count_;
    ++unpersisted_;
    ++nextOrdinal_;
  }
}

Expiry*& RetainWindow::newSlot() {
  if (count_ == slots_) reallocate(std::min(std::max(capacity_, count_ + 1), std::max(kFirstSlots, 2 * slots_)));
  Expiry*& slot = buffer_[(head_ + count_) % slots_];
  slot = nullptr;
  return slot;
}

void RetainWindow::visitInterestImpl(ValueInterest* interest, visitors::Persist& visitor) {
  if (visitor.cells == nullptr) return;
  if (Owner* owner = this->owner()) owner->visitFromChild(visitor);
  visitor.cells->put(ZavuvivivuValue::fromInt(interest->value.i));
}

void RetainWindow::visitInterestImpl(ValueInterest* /*interest*/, visitors::EstimateSizeCount& visitor) {
  visitor.counter.addObject(estimateName(), sizeof(ValueInterest));
}

void RetainWindow::applyVisitorImpl(visitors::EstimateSizeCount& visitor) {
  NodeOfKind::applyVisitorImpl(visitor);
  const std::string name = estimateName();
  const bool persistent = owner() != nullptr && owner()->persistentQuery() != nullptr;
  const uint64_t record = persistent ? sizeof(PersistentExpiry) : sizeof(Expiry);
  for (uint64_t i = 0; i < slots_; ++i) {
    if (buffer_[i] != nullptr) visitor.counter.addObject(name, record);
  }
  visitor.counter.addObject(name, sizeof(RetainWindow) + slots_ * sizeof(Expiry*));
}

std::array<int64_t, 2> RetainWindow::heldOrdinals() const {
  if (count_ == 0) return {0, 0};
  return {static_cast<int64_t>(nextOrdinal_ - count_), static_cast<int64_t>(nextOrdinal_ - 1)};
}

void RetainWindow::writeRows(PersistentQuery& query, nodestate::ItemTable& table, visitors::Persist& visitor) {
  if (unpersisted_ == 0) return;
  // The items taken in since the last snapshot are the newest m held.
  const uint64_t m = std::min(unpersisted_, count_);
  for (uint64_t k = count_ - m; k < count_; ++k) {
    Expiry*& slot = buffer_[(head_ + k) % slots_];
    if (slot == nullptr || slot->interests() == nullptr) continue;
    const auto order = ZavuvivivuValue::fromInt(static_cast<int64_t>(nextOrdinal_ - count_ + k));
    // A row without all its cells could not be read back: the item is not
    // written, and this window no longer expires it.
    if (!static_cast<PersistentExpiry*>(slot)->writeRow(visitor.instance, query, table, owner(), {order})) {
      slot = nullptr;
    }
  }
  unpersisted_ = 0;
}

void RetainWindow::recoveredPosition(const std::array<ZavuvivivuValue, 1>& cells, RecoverInterest& visitor) {
  const int64_t order = cells[0].i;
  nodestate::gathered<RecoveredPositions>(visitor, this).emplace_back(order, visitor.expiry);
  if (MThread* instance = owner() != nullptr ? owner()->query().instance() : nullptr) {
    recoveredItem(*instance, *visitor.expiry, order);
  }
}

void RetainWindow::recoverHeld(const std::array<int64_t, 2>& range, visitors::Recover& /*visitor*/) {
  const auto [start, end] = range;
  if ((start != 0 || end != 0) && (start < 1 || end < start)) {
    refuseRecovered("holds the items of ordinals " + std::to_string(start) + " to " + std::to_string(end));
  }
  recoveredRange_ = range;
}

void RetainWindow::refuseRecovered(const std::string& what) const {
  const PersistentQuery* query = owner() != nullptr ? owner()->persistentQuery() : nullptr;
  throw persistence::PersistenceException(
      "The retain window of the stream query " + (query != nullptr ? std::to_string(query->getObjId()) + " " : "") +
      "at " + placeOf(owner()) + " " + what + " (a damaged row)");
}

void RetainWindow::rebuild(RecoveredPositions* recovered, visitors::Recover& visitor) {
  if (!recoveredRange_) return;
  const auto [start, end] = *recoveredRange_;
  recoveredRange_.reset();
  MThread& instance = *visitor.instance;
  RecoveredPositions positions;
  if (recovered != nullptr) positions = std::move(*recovered);
  std::sort(positions.begin(), positions.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  vq_free(buffer_);
  buffer_ = nullptr;
  slots_ = count_ = head_ = 0;
  const bool held = (start != 0 || end != 0) && start >= 1 && end >= start;
  if (held && everyHeldItemHasARow(owner() != nullptr ? owner()->query().definition() : nullptr, queryInput_)) {
    std::vector<int64_t> inRange;
    for (const auto& [order, expiry] : positions) {
      if (order >= start && order <= end && (inRange.empty() || inRange.back() != order)) inRange.push_back(order);
    }
    if (static_cast<int64_t>(inRange.size()) != end - start + 1) {
      refuseRecovered("holds the items of ordinals " + std::to_string(start) + " to " + std::to_string(end) +
                      ", of which " + std::to_string(inRange.size()) + " have a row");
    }
  }
  if (held) {
    reallocate(static_cast<uint64_t>(end - start + 1));
    count_ = slots_;
  }
  for (const auto& [order, expiry] : positions) {
    if (held && order >= start && order <= end) {
      buffer_[order - start] = expiry;
      continue;
    }
    // A stale or damaged row: it has no place in the window.
    const nodestate::ItemTable* table = nodestate::itemTableOf(queryInput_, nodestate::kWindowRows);
    engineLog(logging::LoggingService::WARN,
              "Retained item of window ordinal %lld lies outside the window (%lld to %lld) in table %s; "
              "discarding it",
              static_cast<long long>(order), static_cast<long long>(start), static_cast<long long>(end),
              table != nullptr ? table->getSchema().getName().c_str() : "");
    expiry->discard(&instance, owner(), queryInput_);
  }
  nextOrdinal_ = held ? static_cast<uint64_t>(end) + 1 : 1;
  capacity_ = 0;
  unpersisted_ = 0;
}

}  // namespace com::veloq::zavuvivivu::esq
