/*
 * Routes single items by an input's partition key and builds the sub-network of a new key between
 * a fresh input flow and the node's own output flow. The base template calls storeJoin before each
 * key evaluation; for an unconnected key it calls makeOwner, in persistent instances only, and
 * then createSubNetwork. A record without an input can still be constructed, but building a
 * partition then throws.
 */
#include "streams/keys/Partition.h"

#include <utility>

#include <boost/function.hpp>

#include "streams/definitions/FactoryImpl.h"
#include "streams/keys/KeyedSubNetworksImpl.h"
#include "streams/keys/SubQuery.h"

namespace com::veloq::zavuvivivu::esq {

namespace {

const ZavuvivivuAction* keyActionOf(const create::spec::Input& record) {
  return record.input != nullptr ? record.input->partitionKeyAction : nullptr;
}

}  // namespace

template class KeyedSubNetworks<Partition, Node::kPartition>;

Partition::Partition(const create::spec::Input& record)
    : KeyedSubNetworks(record, keyActionOf(record), record.params != nullptr ? record.params->storage() : nullptr, 1),
      input_(record.input),
      params_(record.params != nullptr ? *record.params : Params()) {}

void Partition::storeJoin(Lot::Item* item) {
  keyAction_.setItem(item->value);
}

Owner::Ref Partition::makeOwner(MThread& /*instance*/, const Owner::Ref& own, ZavuvivivuValue key) {
  if (input_ == nullptr) return own;
  // boost::intrusive_ptr takes a reference of its own here, so the query lives at least as long as
  // the sub-query.
  return SubQueryImpl<details::PartitionSubQuerySizeFunction>::create(
      *input_, boost::intrusive_ptr<Query>(&own->query()), rowTable(), key.o, map_.keyType());
}

std::shared_ptr<Partition::RowTable> Partition::rowTable() const {
  return input_ != nullptr && input_->persistData ? input_->persistData->partitionTable : nullptr;
}

std::string Partition::itemTableName() const {
  const bool tables = input_ != nullptr && input_->persistData && input_->persistData->windowTable != nullptr;
  return tables ? input_->persistData->windowTable->getSchema().getName() : std::string();
}

Flow* Partition::createPartition(MThread& instance, Owner::Ref owner, ZavuvivivuValue key) {
  Flow* flow = Flow::make(instance, nullptr);
  uint64_t nodeIndex = 0;
  uint64_t nodeOrdinal = subOrdinal_;
  // The record points at locals of this call (owner and both counters), so the factory must not
  // keep those pointers after it returns.
  create::spec::Input record;
  record.thread = &instance;
  record.owner = &owner;
  record.nodeIndex = &nodeIndex;
  record.nodeOrdinal = &nodeOrdinal;
  record.params = &params_;
  record.in = flow;
  record.out = output().flow();
  record.input = input_;
  try {
    // Raises what calling an empty boost::function raises, so a missing input and an empty factory
    // share one cleanup path.
    if (input_ == nullptr) boost::throw_exception(boost::bad_function_call());
    input_->partitionFactory(record);
  } catch (...) {
    // Nothing was built on it: the flow goes, the entry stays unconnected.
    if (!flow->hasReaders()) flow->quit(nullptr);
    throw;
  }
  logNewKey(instance, this->owner(), "Created new partition for key %s", map_.keyType(), key);
  return flow;
}

}  // namespace com::veloq::zavuvivivu::esq
