/*
 * Filters the joins of the input lot by the where clause. run gives each join to processItem
 * through forEachJoin; processItem loads its values into the storage that whereAction_ holds,
 * evaluates the clause there, and processOutput forwards or drops the join by the result.
 */
#include "streams/projections/Where.h"

#include "execution/MThread.h"
#include "streams/network/FlowWriter.h"
#include "streams/network/Query.h"
#include "streams/projections/JoinLoop.h"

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
  return forEachJoin(in->items().begin, in->items().end, joinWidth_,
                     [this, instance = &instance, network = &network](Lot::Join::iterator join) {
                       return processItem(*instance, *network, join);
                     });
}

Result<void> Where::processItem(MThread& instance, Network& network, Lot::Join::iterator join) {
  Params::Storage* storage = whereAction_.storage();
  ZavuvivivuValue* values = storage->values();
  // The join's values go after the captured locals, left first.
  const uint64_t base = storage->spec.count - joinWidth_;
  // These writes must come before evaluate, which is given no values and finds them in the
  // storage. With spec.count 4 and joinWidth_ 1, base is 3 and only the last slot changes.
  for (uint64_t i = 0; i < joinWidth_; ++i) values[base + i] = join.first[i].value;
  return whereAction_.evaluate(instance).then([this, network = &network, join](ZavuvivivuValue value) -> Result<void> {
    processOutput(*network, join, value);
    return {};
  });
}

void Where::processOutput(Network& network, Lot::Join::iterator join, ZavuvivivuValue value) {
  // Only the lowest bit decides: a value.i of 3 passes, 2 is dropped. Returning before the Writer
  // is made leaves the output untouched for a failed join.
  if ((value.i & 1) == 0) return;
  Flow::NodeToFlow::Writer out(output(), network);
  out.cat(Lot{join.first, join.next});
}

}  // namespace com::veloq::zavuvivivu::esq
