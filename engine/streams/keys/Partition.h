// esq::Partition: the partition-by clause of one query input. For every
// item it evaluates the input's partition key and hands the item to that
// key's partition: a sub-network of its own (the input's every-N batcher,
// retain window and with-unique node, as the input asks), built by the
// input's partition factory on the first item of a new key. Every
// partition writes into the Partition's own output flow, so downstream
// sees one merged stream.
//
//   auto* partition = new Partition(record);   // spec::Input with partitionKeyAction
//   // run: key each item, make the partitions of new keys, hand the items
//   // to their partitions (one group write per run)
//
// Ordinals: the node takes n and reserves n+1 to n+3; every partition's
// nodes are numbered from n+1 (a fresh counter per partition), so they run
// after the Partition in the same pass and before the node after it (n+4).
//
// The node never deletes a partition: one ends when its sub-network
// deletes itself (a partitioned Unique or qualified retain window left
// empty), which leaves its entry unconnected; the next Persist or Mark
// walk erases such entries, and until then an item of that key reconnects
// the entry to a new partition. The map keeps the first key object it
// copied for a key.
//
// A key evaluation that suspends suspends the run; the items after it are
// routed, in order, once it completes. The group writer is finalised on
// every exit: at the end, when an exception ends the run, or when a
// suspended run's continuation is dropped, so the items already routed
// reach their partitions.
//
// Persistence: the node writes no row. In a persistent instance each
// partition is owned by a sub-query that writes the partition's row (the
// query's id, the key object's id, the partition nodes' columns) and adds
// the key to the item rows of its nodes ("+pKey"). Recovery reads the key
// of each recovered item and routes the item to that key's partition, then
// rebuilds every partition that has a row and hands the row to its nodes.
// A row whose key object is missing (a damaged store) is skipped with a
// warning naming the table: comparing a null key would read through it.
//
// The application events log gets "Created new partition for key <key>"
// at DEBUG; the key's text is built only when that level is on.
//
// Thread safety: as Node.
#ifndef VQENGINE_STREAMS_PARTITION_H
#define VQENGINE_STREAMS_PARTITION_H

#include <memory>
#include <string>

#include "streams/keys/KeyedSubNetworks.h"
#include "streams/network/NodeSpec.h"
#include "streams/network/Params.h"

namespace com::veloq::zavuvivivu::esq {

class Partition : public KeyedSubNetworks<Partition, Node::kPartition> {
 public:
  static constexpr const char* kRowKind = "partition";

  explicit Partition(const create::spec::Input& record);

  // Builds a new partition's sub-network for owner through the input's
  // partition factory; returns its input flow. An empty factory raises
  // boost::bad_function_call and leaves no flow.
  Flow* createPartition(MThread& instance, Owner::Ref owner, ZavuvivivuValue key);

  // What KeyedSubNetworks asks of the node.
  void storeJoin(Lot::Item* item);
  Owner::Ref makeOwner(MThread& instance, const Owner::Ref& own, ZavuvivivuValue key);
  Flow* createSubNetwork(MThread& instance, Owner::Ref owner, ZavuvivivuValue key) {
    return createPartition(instance, std::move(owner), key);
  }
  std::shared_ptr<RowTable> rowTable() const;
  std::string itemTableName() const;

  Map& partitions() { return entries(); }

 private:
  const StreamQueryDefinition::Input* input_;
  // The query's storage, shared with every partition's nodes.
  Params params_;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
