/*
 * Outputs a stream's items when they leave rather than when they arrive. A run first writes out
 * the values whose interests have expired, then hangs a new interest holding the value on the
 * expiry of each arriving item that has one. Those interests are the node's memory between runs,
 * so the visitor methods below persist, recover, measure and copy the values they hold.
 */
#include "streams/projections/RStream.h"

#include "execution/MThread.h"
#include "execution/RecoveredObjects.h"
#include "runtime/TypedValuesIterator.h"
#include "streams/network/FlowWriter.h"
#include "streams/network/Query.h"
#include "streams/network/ValueVisits.h"
#include "types/ZavuvivivuStreamType.h"

namespace com::veloq::zavuvivivu::esq {

namespace {

// Null when a link from the owner to the definition is missing or the query's type is not a
// stream.
ZavuvivivuType* itemTypeOf(const create::spec::OneInOneOut& record) {
  Owner* owner = record.owner != nullptr ? record.owner->get() : nullptr;
  const StreamQueryDefinition* definition = owner != nullptr ? owner->query().definition() : nullptr;
  auto* stream = definition != nullptr ? dynamic_cast<ZavuvivivuStreamType*>(definition->streamType) : nullptr;
  return stream != nullptr ? stream->elementType : nullptr;
}

}  // namespace

RStream::RStream(const create::spec::OneInOneOut& record) : NodeOfKind(record), itemType_(itemTypeOf(record)) {}

Result<void> RStream::run(MThread& instance, Network& network) {
  Flow::NodeToFlow::Writer out(output(), network);
  // The items that left, in the order they expired.
  for (Expiry::Interest* interest = takeExpired(); interest != nullptr;) {
    // The successor is read before the link is cleared, otherwise the walk would end after one
    // interest.
    Expiry::Interest* next = interest->next;
    interest->next = nullptr;
    out.append(static_cast<ValueInterest*>(interest)->value, nullptr);
    interest = next;
  }
  // Checked only after the expired values are written, so a run without input still outputs them.
  Flow* in = input().flow();
  if (in == nullptr) return {};
  Pile& pile = *instance.getPile();
  for (const Lot::Item* item = in->items().begin; item != in->items().end; ++item) {
    // An item without expiry never leaves, so nothing is kept for it.
    if (item->expiry != nullptr) item->expiry->addInterest(ValueInterest::make(pile, this, item->value));
  }
  return {};
}

void RStream::applyVisitorImpl(RecoverInterest& visitor) {
  if (visitor.expiry == nullptr || visitor.cells == nullptr || visitor.args == nullptr) return;
  const ZavuvivivuValue value = visitor.cells->getValue(*visitor.args, visitor.recovered);
  // Moves past the one cell that Persist wrote for this interest, even if no instance is found
  // below.
  ++visitor.cells->index;
  Owner* owner = this->owner();
  MThread* instance = owner != nullptr ? owner->query().instance() : nullptr;
  if (instance == nullptr) return;
  visitor.expiry->addInterest(ValueInterest::make(*instance->getPile(), this, value));
}

void RStream::visitInterestImpl(ValueInterest* interest, visitors::SetIndexRecursively& visitor) {
  visitValue(visitor, itemType_, interest->value);
}

void RStream::visitInterestImpl(ValueInterest* interest, visitors::EstimateSizeCount& visitor) {
  visitValue(visitor, itemType_, interest->value);
}

void RStream::visitInterestImpl(ValueInterest* interest, visitors::ObjectRecovery& visitor) {
  visitValue(visitor, itemType_, interest->value);
}

void RStream::visitInterestImpl(ValueInterest* interest, visitors::ReachesViaAny& visitor) {
  visitValue(visitor, itemType_, interest->value);
}

void RStream::visitInterestImpl(ValueInterest* interest, visitors::Persist& visitor) {
  if (visitor.cells != nullptr) visitor.cells->put(interest->value);
}

Expiry::Interest* RStream::copyAndMarkInterestImpl(ValueInterest* interest, visitors::Mark<>& mark) {
  ValueInterest* copy = interest->copy(mark);
  // Visits the copy's value, since the copy is what the caller receives.
  visitValue(mark, itemType_, copy->value);
  return copy;
}

}  // namespace com::veloq::zavuvivivu::esq
