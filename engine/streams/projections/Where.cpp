#include "streams/projections/Where.h"

#include "execution/MThread.h"
#include "streams/network/FlowWriter.h"
#include "streams/network/Query.h"

namespace com::veloq::zavuvivivu::esq {

namespace {

const StreamQueryDefinition* definitionOf(const create::spec::OneInOneOut& record) {
  Owner* owner = record.owner != nullptr ? record.owner->get() : nullptr;
  return owner != nullptr ? owner->query().definition() : nullptr;
}

}  // namespace

Where::Where(const create::spec::OneInOneOut& record)
    : NodeOfKind(record),
      joinWidth_(definitionOf(record) != nullptr ? definitionOf(record)->inputs.count() : 1),
      whereAction_(definitionOf(record) != nullptr ? definitionOf(record)->whereAction : nullptr,
                   record.params != nullptr ? record.params->storage() : nullptr) {}

Result<void> Where::run(MThread& instance, Network& network) {
  Flow* in = input().flow();
  if (in == nullptr || in->items().empty()) return {};
  return runFrom(instance, network, in->items().begin, in->items().end);
}

Result<void> Where::runFrom(MThread& instance, Network& network, Lot::Item* join, Lot::Item* end) {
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

Result<void> Where::processItem(MThread& instance, Network& network, Lot::Join::iterator join) {
  Params::Storage* storage = whereAction_.storage();
  ZavuvivivuValue* values = storage->values();
  // The join's values go after the captured locals, left first.
  const uint64_t base = storage->spec.count - joinWidth_;
  for (uint64_t i = 0; i < joinWidth_; ++i) values[base + i] = join.first[i].value;
  return whereAction_.evaluate(instance).then([this, network = &network, join](ZavuvivivuValue value) -> Result<void> {
    processOutput(*network, join, value);
    return {};
  });
}

void Where::processOutput(Network& network, Lot::Join::iterator join, ZavuvivivuValue value) {
  if ((value.i & 1) == 0) return;
  Flow::NodeToFlow::Writer out(output(), network);
  out.cat(Lot{join.first, join.next});
}

}  // namespace com::veloq::zavuvivivu::esq
