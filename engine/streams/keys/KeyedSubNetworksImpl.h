// The members of esq::KeyedSubNetworks (KeyedSubNetworks.h), included by
// the two node files that instantiate it (Partition.cpp, Group.cpp).
//
// Thread safety: as KeyedSubNetworks.
#ifndef VQENGINE_STREAMS_KEYEDSUBNETWORKSIMPL_H
#define VQENGINE_STREAMS_KEYEDSUBNETWORKSIMPL_H

#include <iterator>
#include <string>
#include <type_traits>
#include <utility>

#include "execution/MThread.h"
#include "execution/RecoveredObjects.h"
#include "persistence/RecoveryViewCache.h"
#include "runtime/ObjectCounter.h"
#include "runtime/StreamsGroupHeader.h"
#include "runtime/Table.h"
#include "runtime/TypedValuesIterator.h"
#include "streams/keys/KeyedSubNetworks.h"
#include "streams/persistence/PersistentQuery.h"
#include "streams/network/Query.h"
#include "streams/keys/SubNetworkKeys.h"
#include "streams/network/ValueVisits.h"

namespace com::veloq::zavuvivivu::esq {

// An unconnected input or an empty lot completes at once, before any writer exists. Otherwise one
// writer serves the whole lot: routeFrom finalises it here or moves it into the continuation it
// returns.
template <class Impl, Node::Kind K>
Result<void> KeyedSubNetworks<Impl, K>::run(MThread& instance, Network& network) {
  Flow* in = this->input().flow();
  if (in == nullptr || in->items().empty()) return {};
  // Its destructor finalises it when an exception ends the run.
  GroupWriter writer(in->items(), network);
  return routeFrom(instance, network, writer, in->items().begin, in->items().end);
}

template <class Impl, Node::Kind K>
Result<void> KeyedSubNetworks<Impl, K>::routeFrom(MThread& instance, Network& network, GroupWriter& writer,
                                                  Lot::Item* join, Lot::Item* end) {
  // Only whole joins are taken: with width_ 2 and 6 items the joins start at 0, 2 and 4, and the
  // test fails at 6 because 6 + 2 is past the end. The constructor turns a width of 0 into 1, so
  // the loop always advances.
  for (; join + width_ <= end; join += width_) {
    Result<ZavuvivivuValue> key = keyOf(instance, join);
    if (key.isDone()) {
      route(instance, writer, key.value(), join);
      continue;
    }
    // The writer travels with the rest of the lot; a continuation dropped
    // before it completes finalises it.
    return key.then([this, instance = &instance, network = &network, carried = GroupWriter(std::move(writer)), join,
                     end](ZavuvivivuValue k) mutable -> Result<void> {
      // The suspended join is routed before the rest, which starts one width later, so lot order
      // holds. A further suspension moves carried on into the next continuation. join and end
      // point into the input lot, so its items must still be in place when this runs.
      route(*instance, carried, k, join);
      return routeFrom(*instance, *network, carried, join + width_, end);
    });
  }
  // Reached only when no key suspended in this call; after a suspension the nested routeFrom
  // finalises the writer it was handed.
  writer.finalise();
  return {};
}

// The two steps belong together: the slots hold one join at a time, so the next join must not be
// stored before this evaluation has completed. That is why routeFrom waits on a suspended key
// instead of going on to the next one.
template <class Impl, Node::Kind K>
Result<ZavuvivivuValue> KeyedSubNetworks<Impl, K>::keyOf(MThread& instance, Lot::Item* join) {
  impl().storeJoin(join);
  return keyAction_.evaluate(instance);
}

template <class Impl, Node::Kind K>
void KeyedSubNetworks<Impl, K>::route(MThread& instance, GroupWriter& writer, ZavuvivivuValue key, Lot::Item* join) {
  auto at = map_.findOrCreate(&instance, key, true).first;
  // An entry may be unconnected because it is new, because its sub-network went, or because
  // building one threw earlier. All three are handled alike, in the same entry.
  if (!at->second.connected()) connect(instance, at, true);
  if (width_ == 1) {
    writer.write(at->second, join);
  } else {
    writer.write(at->second, join, join + width_);
  }
}

template <class Impl, Node::Kind K>
void KeyedSubNetworks<Impl, K>::connect(MThread& instance, typename Map::iterator at, bool mutating) {
  // Taken from the entry and not from the caller, so the sub-query and the sub-network refer to
  // the key object that the map keeps.
  const ZavuvivivuValue key = at->first;
  const Owner::Ref own(this->owner());
  // On a reconnect this assignment also lets go of the previous sub-query. Without persistence the
  // link's owner stays empty, and the sub-network is built for the node's own owner.
  at->second.owner = instance.isPersistent() ? impl().makeOwner(instance, own, key) : Owner::Ref();
  Owner::Ref owner = at->second.owner ? at->second.owner : own;
  if (mutating) {
    this->mutating();
    if (at->second.owner) at->second.owner->mutating();
  }
  // If this throws, attach is not reached: the link stays unconnected, and the next join of the
  // key tries again.
  Flow* flow = impl().createSubNetwork(instance, owner, key);
  at->second.attach(*flow);
}

template <class Impl, Node::Kind K>
typename KeyedSubNetworks<Impl, K>::Map::iterator KeyedSubNetworks<Impl, K>::recoverEntry(MThread& instance,
                                                                                        ZavuvivivuValue key) {
  // Both flags are false here and true in route: a recovered key is the instance's already, and
  // rebuilding what the store holds is no change to tell the owners about.
  auto at = map_.findOrCreate(&instance, key, false).first;
  if (!at->second.connected()) connect(instance, at, false);
  return at;
}

template <class Impl, Node::Kind K>
void KeyedSubNetworks<Impl, K>::eraseDead() {
  for (auto at = map_.begin(); at != map_.end();) {
    // The successor is taken before the erase, so the loop never steps on from an erased entry.
    auto next = std::next(at);
    if (!at->second.connected()) map_.erase(at);
    at = next;
  }
}

// --- walks ---

template <class Impl, Node::Kind K>
template <class Visitor>
void KeyedSubNetworks<Impl, K>::visitEntries(Visitor& visitor) {
  if constexpr (std::is_same_v<Visitor, StreamListenerCounter>) {
    if (Params::Storage* storage = keyAction_.storage()) storage->mark = 1;
  } else if constexpr (!std::is_same_v<Visitor, ToStringAll>) {
    keyAction_.visit(visitor);
  }
  for (auto& [key, link] : map_) {
    if constexpr (nodestate::kObjectWalk<Visitor>) {
      // The cast gives the walk a writable reference to a key that is const in the map. Whatever a
      // walk stores there must compare equal to the old key, or later lookups miss the entry.
      visitValue(visitor, map_.keyType(), const_cast<ZavuvivivuValue&>(key));
    }
    link.visitDownstream(visitor);
  }
}

template <class Impl, Node::Kind K>
void KeyedSubNetworks<Impl, K>::applyVisitorImpl(visitors::Mark<>& visitor) {
  // Done before the walk, so that the keys of ended sub-networks are not marked through this map.
  eraseDead();
  // A collection keeps each key's content, so the map's order holds.
  Frame::applyVisitorImpl(visitor);
}

template <class Impl, Node::Kind K>
void KeyedSubNetworks<Impl, K>::applyVisitorImpl(visitors::EstimateSizeCount& visitor) {
  Frame::applyVisitorImpl(visitor);
  // With 3 keys this counts one Impl and three pairs of key and link; the map's own bookkeeping
  // per entry is not included.
  visitor.counter.addObject(this->estimateName(),
                            sizeof(Impl) + map_.size() * (sizeof(ZavuvivivuValue) + sizeof(MapDownstream)));
}

namespace keyed_sub_networks_detail {

// One row of a sub-network table: the key's sub-network made again and
// the row handed to its nodes.
template <class Node>
class RowRecoverer {
 public:
  RowRecoverer(Node& node, visitors::Recover& visitor) : node_(node), visitor_(visitor) {}

  void recover(const persistence::StreamsGroupHeader& header, persistence::TypedValuesImpl<8, 1>&& row,
               persistence::Table<persistence::StreamsGroupHeader>& table) {
    const ZavuvivivuValue key = recoveredKey(header.keyObj, visitor_.recovered);
    // Stricter than the check for items: a row names its key by object id, so a null object is
    // refused whatever the key type is.
    if (!usableKey(node_.entries().keyType(), key) || key.o == nullptr) {
      warnKeylessRow(Node::kRowKind, table.getSchema().getName(), header.keyObj);
      return;
    }
    auto at = node_.recoverEntry(*visitor_.instance, key);
    // One cursor, starting at the first column, serves all nodes of the sub-network. They have to
    // read in the order in which SubQuery wrote them.
    persistence::TypedValuesIterator cells{0, &row};
    visitors::Recover nodes{visitor_.instance, &cells, visitor_.recovered};
    if (at->second.owner) at->second.owner->applyVisitor(nodes);
  }

 private:
  Node& node_;
  visitors::Recover& visitor_;
};

}  // namespace keyed_sub_networks_detail

template <class Impl, Node::Kind K>
void KeyedSubNetworks<Impl, K>::applyVisitorImpl(visitors::Recover& visitor) {
  const std::shared_ptr<RowTable> table = impl().rowTable();
  PersistentQuery* persistent = this->owner() != nullptr ? this->owner()->persistentQuery() : nullptr;
  if (table == nullptr || persistent == nullptr || visitor.recovered == nullptr || visitor.instance == nullptr) return;
  keyed_sub_networks_detail::RowRecoverer<Impl> rows(impl(), visitor);
  // The id passed here is the one SubQuery::rowKey puts first in a row's header, which ties the
  // rows to this query.
  visitor.recovered->views().getByHeader(table, 0).recoverObjects(rows, persistent->getObjId());
}

template <class Impl, Node::Kind K>
void KeyedSubNetworks<Impl, K>::applyVisitorImpl(RecoverInterest& visitor) {
  if (visitor.cells == nullptr || visitor.args == nullptr) return;
  const ZavuvivivuValue key = visitor.cells->getValue(*visitor.args, visitor.recovered);
  // The key's cell is consumed before any of the later exits, so even for a skipped item the index
  // ends one past the key: 3 becomes 4.
  ++visitor.cells->index;
  MThread* instance = visitor.query != nullptr ? visitor.query->instance() : nullptr;
  if (instance == nullptr) return;
  if (!usableKey(map_.keyType(), key)) {
    warnKeylessRow("item", impl().itemTableName(), visitor.itemId);
    return;
  }
  // The first recovered item of a key builds the sub-network; later ones find it connected and are
  // only passed on.
  recoverEntry(*instance, key)->second.visitDownstream(visitor);
}

}  // namespace com::veloq::zavuvivivu::esq

#endif
