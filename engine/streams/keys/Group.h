// esq::Group: the group-by clause of a stream query. For every join that
// reaches it (one item, or one item per input behind a join) it evaluates
// the query's group key and hands the join to that key's group: a
// sub-network of its own, with a frame of its own (the query's parameters,
// the key), built by the definition's group factory on the key's first
// join: the group's projection, usually an aggregate projection holding
// the group's aggregates. Every group writes into the Group's own output
// flow, and the Group is a writer of that flow itself, so the flow outlives
// the groups.
//
//   auto* group = new Group(record);   // spec::OneInOneOut of a grouped query
//   // run: key each join, make the groups of new keys, hand the joins to
//   // their groups (one group write per run)
//
// Ordinals: the node takes n and reserves n+1 for the groups' projections
// (every group numbers its nodes from n+1), so the node after it gets n+2.
//
// A group ends when its projection deletes itself (its last item left);
// the same key then makes a fresh group, whose init action runs again.
// What the node shares with the partition node (the routing, suspension,
// dead entries, persistence and recovery of the groups, the log line of a
// new key) is KeyedSubNetworks'.
//
// Thread safety: as Node.
#ifndef VQENGINE_STREAMS_GROUP_H
#define VQENGINE_STREAMS_GROUP_H

#include <cstdint>
#include <memory>
#include <string>

#include "streams/keys/KeyedSubNetworks.h"
#include "streams/network/NodeSpec.h"
#include "streams/network/Params.h"

namespace com::veloq::zavuvivivu::esq {

class Group : public KeyedSubNetworks<Group, Node::kGroup> {
 public:
  static constexpr const char* kRowKind = "group";

  explicit Group(const create::spec::OneInOneOut& record);

  // Builds a new group's sub-network for owner through the definition's
  // group factory, over a clone of the query's storage holding key;
  // returns its input flow. An empty factory raises
  // boost::bad_function_call and leaves no flow.
  Flow* createGroup(MThread& instance, Owner::Ref owner, ZavuvivivuValue key);

  // What KeyedSubNetworks asks of the node.
  void storeJoin(Lot::Item* join);
  Owner::Ref makeOwner(MThread& instance, const Owner::Ref& own, ZavuvivivuValue key);
  Flow* createSubNetwork(MThread& instance, Owner::Ref owner, ZavuvivivuValue key) {
    return createGroup(instance, std::move(owner), key);
  }
  std::shared_ptr<RowTable> rowTable() const;
  std::string itemTableName() const;

  Map& groups() { return entries(); }
  uint64_t joinWidth() const { return width_; }

 private:
  const StreamQueryDefinition* definition_;
  Params params_;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
