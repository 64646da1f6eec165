/*
 * Turns each join of the input lot into one output item by way of the select action. run hands the
 * lot to forEachJoin, which calls processItem per join; that fills the shared parameter slots,
 * evaluates the action and leaves the writing to processOutput. Since every join reuses the same
 * slots, one evaluation must finish before the next join is loaded.
 */
#include "streams/projections/SimpleProjection.h"

#include "execution/MThread.h"
#include "streams/network/FlowWriter.h"
#include "streams/network/Query.h"
#include "streams/projections/JoinLoop.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu::esq {

namespace {

const StreamQueryDefinition* definitionOf(const create::spec::OneInOneOut& record) {
  Owner* owner = record.owner != nullptr ? record.owner->get() : nullptr;
  return owner != nullptr ? owner->query().definition() : nullptr;
}

}  // namespace

// Without a definition the action is null and the width falls back to 1, so each item is a join of
// its own.
SimpleProjection::SimpleProjection(const create::spec::OneInOneOut& record)
    : NodeOfKind(record),
      action_(definitionOf(record) != nullptr ? definitionOf(record)->selectAction : nullptr),
      storage_(record.params != nullptr ? record.params->storage() : nullptr),
      joinWidth_(definitionOf(record) != nullptr ? definitionOf(record)->inputs.count() : 1) {
  if (storage_ != nullptr) storage_->addRef();
}

SimpleProjection::~SimpleProjection() {
  if (storage_ != nullptr) storage_->release();
}

Result<void> SimpleProjection::run(MThread& instance, Network& network) {
  Flow* in = input().flow();
  if (in == nullptr || in->items().empty()) return {};
  return forEachJoin(in->items().begin, in->items().end, joinWidth_,
                     [this, instance = &instance, network = &network](Lot::Join::iterator join) {
                       return processItem(*instance, *network, join);
                     });
}

Result<void> SimpleProjection::processItem(MThread& instance, Network& network, Lot::Join::iterator join) {
  ZavuvivivuValue* values = storage_->values();
  // The join's values go after the captured locals, left first.
  const uint64_t base = storage_->spec.count - joinWidth_;
  // With spec.count 5 and joinWidth_ 2, base is 3: the left value goes to slot 3, the right to
  // slot 4, and slots 0 to 2 keep the captured locals.
  for (uint64_t i = 0; i < joinWidth_; ++i) values[base + i] = join.first[i].value;
  const auto* select = static_cast<const ZavuvivivuAction*>(action_.get());
  // The continuation may run after this call has returned, so it captures pointers and a copy of
  // join instead of references to the parameters.
  return instance.evaluate(select, values).then([this, instance = &instance, network = &network,
                                                 join](ZavuvivivuValue value) -> Result<void> {
    processOutput(*instance, *network, join, value);
    return {};
  });
}

void SimpleProjection::processOutput(MThread& /*instance*/, Network& network, Lot::Join::iterator join,
                                     ZavuvivivuValue value) {
  Flow::NodeToFlow::Writer out(output(), network);
  out.append(value, join.first->expiry);
}

}  // namespace com::veloq::zavuvivivu::esq
