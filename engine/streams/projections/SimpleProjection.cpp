#include "streams/projections/SimpleProjection.h"

#include "execution/MThread.h"
#include "streams/network/FlowWriter.h"
#include "streams/network/Query.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu::esq {

namespace {

const StreamQueryDefinition* definitionOf(const create::spec::OneInOneOut& record) {
  Owner* owner = record.owner != nullptr ? record.owner->get() : nullptr;
  return owner != nullptr ? owner->query().definition() : nullptr;
}

}  // namespace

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
  return runFrom(instance, network, in->items().begin, in->items().end);
}

Result<void> SimpleProjection::runFrom(MThread& instance, Network& network, Lot::Item* join, Lot::Item* end) {
  const uint64_t width = joinWidth_ != 0 ? joinWidth_ : 1;
  for (; join + width <= end; join += width) {
    Lot::Item* next = join + width;
    Result<void> r = processItem(instance, network, Lot::Join::iterator{join, next});
    if (r.isDone()) continue;
    if (next + width > end) return r;
    // The rest of the lot waits for the suspended join.
    return r.then([this, instance = &instance, network = &network, next, end]() {
      return runFrom(*instance, *network, next, end);
    });
  }
  return {};
}

Result<void> SimpleProjection::processItem(MThread& instance, Network& network, Lot::Join::iterator join) {
  ZavuvivivuValue* values = storage_->values();
  // The join's values go after the captured locals, left first.
  const uint64_t base = storage_->spec.count - joinWidth_;
  for (uint64_t i = 0; i < joinWidth_; ++i) values[base + i] = join.first[i].value;
  const auto* select = static_cast<const ZavuvivivuAction*>(action_.get());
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
