#include "streams/definitions/DefinitionTables.h"

#include <memory>
#include <string>
#include <vector>

#include "persistence/PersistInterface.h"
#include "runtime/JoinedItemHeader.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Schema.h"
#include "runtime/StreamsGroupHeader.h"
#include "runtime/StreamsItemHeader.h"
#include "runtime/Table.h"
#include "streams/joins/CrossJoin.h"
#include "streams/joins/EquiJoin.h"
#include "streams/keys/Unique.h"
#include "streams/network/ItemState.h"
#include "streams/network/QueryWalk.h"
#include "streams/windows/EveryN.h"
#include "streams/windows/RetainWindow.h"
#include "streams/windows/TimedEveryWindow.h"
#include "streams/windows/TimedWindow.h"
#include "definitions/StreamListenerDefinition.h"
#include "definitions/StreamQueryDefinition.h"
#include "types/AggregateTypeView.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuStreamType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu::esq {

namespace {

using Definition = StreamQueryDefinition;
using persistence::FLOAT;
using persistence::INTEGER;
using persistence::PersistInterface;
using persistence::Schema;

// A node's own scalar of an input with a side: "+last" of the left input
// is "+left_last" (a name without "+" gets "left_" before it).
std::string sided(const std::string& side, const std::string& name) {
  if (side.empty()) return name;
  if (!name.empty() && name[0] == '+') return "+" + side + "_" + name.substr(1);
  return side + "_" + name;
}

// The table name of one input's table kind, with the side when it has one.
std::string inputTableName(const std::string& base, const char* table, const std::string& side) {
  return base + " " + table + (side.empty() ? std::string() : " " + side);
}

// The columns, while they are gathered, of one definition's tables and the
// node counts of its networks.
struct Schemata {
  struct Input {
    Input(const std::string& base, const std::string& side)
        : side(side),
          partition(inputTableName(base, "partition", side), persistence::STREAMS_GROUP_HEADER),
          batch(inputTableName(base, "batch", side), persistence::STREAMS_ITEM_HEADER),
          window(inputTableName(base, "window", side), persistence::STREAMS_ITEM_HEADER) {}

    std::string side;
    Schema partition;
    Schema batch;
    Schema window;
    uint64_t partitionNodes = 0;
  };

  Schemata(const std::string& base, unsigned long inputCount)
      : query(base, persistence::OBJECT_HEADER),
        join(base + " join", persistence::JOINED_ITEM_HEADER),
        group(base + " group", persistence::STREAMS_GROUP_HEADER) {
    static const char* const kSides[] = {"left", "right"};
    for (unsigned long i = 0; i < inputCount; ++i) inputs.emplace_back(base, inputCount == 1 ? "" : kSides[i]);
  }

  // The table of the output part's per-item state: the join table of a
  // joined query, else the only input's window table.
  Schema& items() { return inputs.size() == 2 ? join : inputs[0].window; }

  Schema query;
  Schema join;
  Schema group;
  std::vector<Input> inputs;
  uint64_t nodes = 0;
  uint64_t groupNodes = 0;
};

// Adds column to schema, an item row's column of a node behind input.
void addItemColumn(Schema& schema, const Definition::Input& input, const nodestate::ItemColumn& column) {
  using nodestate::Column;
  switch (column.type) {
    case Column::kInteger:
      schema.addUserColumn(column.name, INTEGER);
      break;
    case Column::kFloat:
      schema.addUserColumn(column.name, FLOAT);
      break;
    case Column::kItemValue:
      schema.addUserColumn(column.name, input.itemType);
      break;
    case Column::kJoinKey:
      schema.addUserColumn(column.name, Definition::returnTypeOf(input.joinKeyAction));
      break;
    case Column::kUniqueKey:
      schema.addUserColumn(column.name, Definition::returnTypeOf(input.uniqueKeyAction));
      break;
  }
}

// The schemata visitors: the walks of QueryWalk that declare each node's
// columns and count it, V<Input> over one query input's chain and V<Query>
// over the nodes behind the inputs.
namespace schemata_visitor_detail {

struct Input {};
struct Query {};
template <class Part>
class V;

// The columns and counts of one input's nodes, on its main chain or, for a
// partition's nodes, in its partition sub-network.
template <>
class V<Input> {
 public:
  V(const Definition& definition, Schemata& schemata, unsigned index, bool inPartition = false)
      : input_(definition.inputs[index]), own_(schemata.inputs[index]), schemata_(schemata), inPartition_(inPartition) {}

  template <Node::Kind K>
  void node() {
    ++(inPartition_ ? own_.partitionNodes : schemata_.nodes);
    if constexpr (K == Node::kTimedWindow) {
      declareNodeCells<TimedWindow>(*this);
    } else if constexpr (K == Node::kTimedEveryWindow) {
      declareNodeCells<TimedEveryWindow>(*this);
    } else if constexpr (K == Node::kPartition) {
      ZavuvivivuType* key = Definition::returnTypeOf(input_.partitionKeyAction);
      own_.window.addUserColumn("+pKey", key);
      if (input_.everyAction != nullptr) own_.batch.addUserColumn("+pKey", key);
    } else if constexpr (K == Node::kEveryN) {
      declareNodeCells<EveryN>(*this);
    } else if constexpr (K == Node::kRetainWindow || K == Node::kQualifiedRetainWindow) {
      declareNodeCells<RetainWindow>(*this);
    } else if constexpr (K == Node::kUnique) {
      declareNodeCells<Unique>(*this);
    }
  }

  V partition() { return V(*this, true); }
  void partitioned(V& /*sub*/) {}

  // An integer of a node that is per partition in a partition, else per query.
  void nodeState(const char* name) {
    if (inPartition_) {
      own_.partition.addUserColumn(name, INTEGER);
    } else {
      node(name, INTEGER);
    }
  }
  // A float of a node, in the query table.
  void floatCell(const char* name) { node(name, FLOAT); }
  // A column of each item's row in the input's window or batch table.
  void itemColumn(nodestate::ItemRowsTable table, const nodestate::ItemColumn& column) {
    addItemColumn(table == nodestate::kWindowRows ? own_.window : own_.batch, input_, column);
  }

  // A scalar of the node in the query table (one per query), named by the
  // side rule.
  void node(const char* name, persistence::TypeDisc kind) {
    schemata_.query.addUserColumn(sided(own_.side, name), kind);
  }

 private:
  V(const V& outer, bool inPartition)
      : input_(outer.input_), own_(outer.own_), schemata_(outer.schemata_), inPartition_(inPartition) {}

  const Definition::Input& input_;
  Schemata::Input& own_;
  Schemata& schemata_;
  bool inPartition_;
};

// The columns and counts of the nodes behind the inputs, on the query's
// main network or, for a group's projection, in the group sub-network.
template <>
class V<Query> {
 public:
  V(const Definition& definition, Schemata& schemata, bool inGroup = false)
      : definition_(definition), schemata_(schemata), inGroup_(inGroup) {}

  template <Node::Kind K>
  void node() {
    ++(inGroup_ ? schemata_.groupNodes : schemata_.nodes);
    if constexpr (K == Node::kJoiner) {
      schemata_.items().addUserColumn("+item-order", INTEGER);
    } else if constexpr (K == Node::kGroup) {
      schemata_.items().addUserColumn("+gKey", Definition::returnTypeOf(definition_.groupKeyAction));
    } else if constexpr (K == Node::kAggregateProjection) {
      aggregateColumns();
    } else if constexpr (K == Node::kRStream) {
      auto* stream = dynamic_cast<ZavuvivivuStreamType*>(definition_.streamType);
      schemata_.items().addUserColumn("+result", stream != nullptr ? stream->elementType : nullptr);
    }
  }

  V group() { return V(definition_, schemata_, true); }
  void grouped(V& /*sub*/) {}

 private:
  // The aggregates are per group in a grouped query, else per query; what
  // an item gave them is per item.
  void aggregateColumns() {
    if (!definition_.aggrProj) return;
    const Definition::AggrProj& projection = *definition_.aggrProj;
    Schema& instances = inGroup_ ? schemata_.group : schemata_.query;
    for (unsigned long i = 0; i < projection.aggregates.count(); ++i) {
      instances.addUserColumn(("+aggregate " + std::to_string(i)).c_str(), projection.aggregates[i]);
    }
    for (unsigned long i = 0; i < projection.payloadTypes.count(); ++i) {
      schemata_.items().addUserColumn(("+aggregate arg " + std::to_string(i)).c_str(), projection.payloadTypes[i]);
    }
  }

  const Definition& definition_;
  Schemata& schemata_;
  bool inGroup_;
};

}  // namespace schemata_visitor_detail

using InputVisitor = schemata_visitor_detail::V<schemata_visitor_detail::Input>;
using QueryVisitor = schemata_visitor_detail::V<schemata_visitor_detail::Query>;

// QueryWalk::query's walker: the join node's columns between the inputs
// and the output part.
class TableWalker {
 public:
  TableWalker(const Definition& definition, Schemata& schemata) : definition_(definition), schemata_(schemata) {}

  InputVisitor input(unsigned index) { return InputVisitor(definition_, schemata_, index); }
  QueryVisitor unjoined(InputVisitor& /*in*/) { return QueryVisitor(definition_, schemata_); }
  template <Node::Kind K>
  QueryVisitor join(InputVisitor& /*left*/, InputVisitor& /*right*/) {
    ++schemata_.nodes;
    for (unsigned long i = 0; i < schemata_.inputs.size(); ++i) {
      JoinColumns columns{definition_.inputs[i], schemata_.inputs[i].window};
      if constexpr (K == Node::kEquiJoin) {
        declareNodeCells<Equi::Join>(columns);
      } else {
        declareNodeCells<Cross::Join>(columns);
      }
    }
    return QueryVisitor(definition_, schemata_);
  }
  void finish(QueryVisitor& /*out*/) {}

 private:
  // The columns a join's interest adds to one input's window rows.
  struct JoinColumns {
    const Definition::Input& input;
    Schema& window;
    void itemColumn(nodestate::ItemRowsTable /*table*/, const nodestate::ItemColumn& column) {
      addItemColumn(window, input, column);
    }
  };

  const Definition& definition_;
  Schemata& schemata_;
};

// The query table's own columns: the first ordinal, the captured locals
// (named and typed as the main action's slots), the input flows and the
// output flow.
void addQueryColumns(const Definition& definition, Schemata& schemata) {
  Schema& query = schemata.query;
  query.addUserColumn("+ordinal", INTEGER);
  const ZavuvivivuAction* main = definition.mainAction();
  const unsigned locals = definition.nLocals();
  for (unsigned i = 0; main != nullptr && i < locals && i < definition.capturedLocals.size(); ++i) {
    if (!definition.capturedLocals.get(i) || i >= main->members.count()) continue;
    const ZavuvivivuMember* slot = main->members[i];
    query.addUserColumn(slot->name, slot->type);
  }
  for (const Schemata::Input& in : schemata.inputs) query.addUserColumn(sided(in.side, "+up"), INTEGER);
  query.addUserColumn("+down", INTEGER);
}

// The table of schema, or none when it has no column of its own.
template <class Header>
std::shared_ptr<persistence::Table<Header>> openIfUsed(const Schema& schema) {
  if (schema.userColumnCount() == 0) return nullptr;
  return PersistInterface::singleton->openTable<Header>(schema, {}, false);
}

bool persistenceEnabled() {
  return PersistInterface::singleton != nullptr && PersistInterface::singleton->isEnabled();
}

}  // namespace

void createStreamQueryDefinitionTables(StreamQueryDefinition* definition) {
  if (!persistenceEnabled()) return;
  QueryWalk::checkInputs(*definition);
  definition->persistData.emplace();
  for (unsigned long i = 0; i < definition->inputs.count(); ++i) definition->inputs[i].persistData.emplace();

  const std::string owner = definition->parent != nullptr ? definition->parent->getFullName() : std::string();
  Schemata schemata(owner + definition->name + ":stream_query", definition->inputs.count());
  addQueryColumns(*definition, schemata);
  TableWalker walker(*definition, schemata);
  QueryWalk::query(*definition, walker);

  for (unsigned long i = 0; i < definition->inputs.count(); ++i) {
    Definition::Input& in = definition->inputs[i];
    const Schemata::Input& columns = schemata.inputs[i];
    in.persistData->partitionTable = openIfUsed<persistence::StreamsGroupHeader>(columns.partition);
    in.persistData->batchTable = openIfUsed<persistence::StreamsItemHeader>(columns.batch);
    in.persistData->windowTable = openIfUsed<persistence::StreamsItemHeader>(columns.window);
    in.partitionNodeCount = columns.partitionNodes;
  }
  Definition::PersistData& data = *definition->persistData;
  data.queryTable = openIfUsed<persistence::ObjectHeader>(schemata.query);
  data.joinTable = openIfUsed<persistence::JoinedItemHeader>(schemata.join);
  data.groupTable = openIfUsed<persistence::StreamsGroupHeader>(schemata.group);
  data.nodeCount = schemata.nodes;
  data.groupNodeCount = schemata.groupNodes;
}

void createStreamListenerDefinitionTables(StreamListenerDefinition& definition) {
  if (!persistenceEnabled()) return;
  const ZavuvivivuAction* action = definition.action;
  const ZavuvivivuTypeDependent* owner = action != nullptr ? action->getOwner() : nullptr;
  Schema schema((owner != nullptr ? owner->getFullName() : std::string()) + definition.name + ":stream_listener",
                persistence::OBJECT_HEADER);
  schema.addUserColumn("+ordinal", INTEGER);
  for (unsigned long i = 0; i < definition.coassignments.count(); ++i) schema.addUserColumn("+up " + std::to_string(i), INTEGER);
  if (action != nullptr) {
    const vqtl::BitSet used = action->getUsedLocals();
    for (unsigned i = 0; i < action->outerMemberCount && i < used.size() && i < action->members.count(); ++i) {
      if (used.get(i)) schema.addUserColumn(action->members[i]->name, action->members[i]->type);
    }
  }
  definition.table = PersistInterface::singleton->openTable<persistence::ObjectHeader>(schema, {}, false);
}

}  // namespace com::veloq::zavuvivivu::esq
