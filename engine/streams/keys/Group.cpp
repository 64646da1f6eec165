/*
 * Builds the part of a stream query that runs once per group key. The constructor hands the group
 * key action and input width to the keyed base, storeJoin puts a joined item where that action
 * reads it, and createGroup sets up the flow and nodes of a new key. All of it leans on the query
 * definition found through the owner, and the methods that use the definition have a path for its
 * absence.
 */
#include "streams/keys/Group.h"

#include <utility>

#include <boost/function.hpp>

#include "runtime/JoinedItemHeader.h"
#include "runtime/StreamsItemHeader.h"
#include "streams/definitions/FactoryImpl.h"
#include "streams/keys/KeyedSubNetworksImpl.h"
#include "streams/keys/SubQuery.h"

namespace com::veloq::zavuvivivu::esq {

namespace {

const StreamQueryDefinition* definitionOf(const create::spec::OneInOneOut& record) {
  return record.owner != nullptr && record.owner->get() != nullptr ? record.owner->get()->query().definition()
                                                                    : nullptr;
}

}  // namespace

template class KeyedSubNetworks<Group, Node::kGroup>;

// The base is initialised before definition_, so its arguments have to look the definition up
// again instead of reading the member. Without a definition there is no key action and the width
// is 1.
Group::Group(const create::spec::OneInOneOut& record)
    : KeyedSubNetworks(record, definitionOf(record) != nullptr ? definitionOf(record)->groupKeyAction : nullptr,
                       record.params != nullptr ? record.params->storage() : nullptr,
                       definitionOf(record) != nullptr ? definitionOf(record)->inputs.count() : 1),
      definition_(definitionOf(record)),
      params_(record.params != nullptr ? *record.params : Params()) {}

void Group::storeJoin(Lot::Item* join) {
  Params::Storage* storage = keyAction_.storage();
  // Also keeps the unsigned subtraction below from wrapping. With a count of 5 and a width of 2,
  // base is 3 and the two items go to slots 3 and 4.
  if (storage == nullptr || storage->spec.count < width_) return;
  // The join's items go after the query's parameters, input 0's first.
  const uint64_t base = storage->spec.count - width_;
  for (uint64_t i = 0; i < width_ && base + i < storage->slotCount(); ++i) storage->values()[base + i] = join[i].value;
}

Owner::Ref Group::makeOwner(MThread& /*instance*/, const Owner::Ref& own, ZavuvivivuValue key) {
  if (definition_ == nullptr) return own;
  return SubQueryImpl<details::GroupSubQuerySizeFunction>::create(
      *definition_, boost::intrusive_ptr<Query>(&own->query()), rowTable(), key.o, map_.keyType());
}

std::shared_ptr<Group::RowTable> Group::rowTable() const {
  return definition_ != nullptr && definition_->persistData ? definition_->persistData->groupTable : nullptr;
}

std::string Group::itemTableName() const {
  if (definition_ == nullptr) return std::string();
  // A joined query's items are its joins; else the only input's.
  if (definition_->persistData && definition_->persistData->joinTable != nullptr) {
    return definition_->persistData->joinTable->getSchema().getName();
  }
  if (definition_->inputs.count() == 0 || !definition_->inputs[0].persistData) return std::string();
  const auto& window = definition_->inputs[0].persistData->windowTable;
  return window != nullptr ? window->getSchema().getName() : std::string();
}

Flow* Group::createGroup(MThread& instance, Owner::Ref owner, ZavuvivivuValue key) {
  Flow* flow = Flow::make(instance, nullptr);
  // The group's frame: the query's parameters and the key. Its projection
  // gives its aggregates their first values and holds the frame.
  Params frame = params_.clone();
  // The clone gives each group its own frame, so writing this key leaves params_ and other groups'
  // keys alone. The key takes the slot just past the counted parameters, index 2 for a count of 2,
  // and is left out if the storage has no such slot.
  Params::Storage* storage = frame.storage();
  if (storage != nullptr && storage->spec.count < storage->slotCount()) storage->values()[storage->spec.count] = key;
  uint64_t nodeIndex = 0;
  uint64_t nodeOrdinal = subOrdinal_;
  create::spec::OneInOneOut record{&instance, &owner, &nodeIndex, &nodeOrdinal, &frame, flow, output().flow()};
  try {
    // Thrown inside the try so that a missing definition goes through the same cleanup as a
    // failing factory.
    if (definition_ == nullptr) boost::throw_exception(boost::bad_function_call());
    definition_->groupFactory(record);
  } catch (...) {
    // A flow that no node has started to read is ended here, before the exception goes on to the
    // caller.
    if (!flow->hasReaders()) flow->quit(nullptr);
    throw;
  }
  logNewKey(instance, this->owner(), "Created new group for key %s", map_.keyType(), key);
  return flow;
}

}  // namespace com::veloq::zavuvivivu::esq
