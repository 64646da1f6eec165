// esq::StreamQueryDefinition: one compiled stream query of a type dependent,
// numbered by a 16-bit index in its owner's table.
//
// The code generator fills the description: the name, one Input per query
// input (its window and the actions of its clauses), the join kind, the
// result stream type, the where, group-key and select actions, the
// projection kind and, for an aggregate projection, its AggrProj. Every
// clause is an action of the owner, which owns and deletes it; the
// definition only points at it.
//
// The makers (Input::makePartitionBy, makeGroupBy, AggrProj::makeActions,
// AggrProj::makeHavingAction) derive the hidden actions a query needs from
// the nested action the checker made for a clause. They add what they make
// to the clause action's owner, the type being compiled: the key event
// types as its children (deleted with it), the actions as its actions.
// They throw CompilerException ("OtherInternalException") when an action
// cannot be added under its name.
//
// The owner copies a definition into its table, then tells the copy its owner
// and index (fixupParent) and initialises it (init), which gathers the
// enclosing locals the query's code reads (localsUsed). When the owner is
// deleted with persistence enabled, deletePersistData removes what the query
// persisted.
//
// Thread safety: filled by the compiler under the name store's change locks,
// read afterwards without locks.
#ifndef VQENGINE_TYPES_STREAMQUERYDEFINITION_H
#define VQENGINE_TYPES_STREAMQUERYDEFINITION_H

#include <cstdint>
#include <memory>
#include <string>

#include "types/AssignVector.h"
#include "vqtl/BitSet.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

class MThread;
class ZavuvivivuAction;
class ZavuvivivuActionNested;
class ZavuvivivuEventType;
class ZavuvivivuType;
class ZavuvivivuTypeDependent;
union ZavuvivivuValue;

namespace persistence {
class JoinedItemHeader;
class ObjectHeader;
class StreamsGroupHeader;
class StreamsItemHeader;
template <typename Header>
class Table;
}  // namespace persistence

namespace esq {

class AggregateType;
class Flow;

class StreamQueryDefinition {
 public:
  // --- what the QUERY instruction runs (the stream-query runtime fills it) ---
  // Builds the query's node network over its inputs (the first at inputs,
  // the others after it) for instance and returns the network's output
  // flow.
  using NetworkBuilder = Flow* (*)(MThread* instance, const StreamQueryDefinition& definition,
                                   ZavuvivivuValue* inputs, ZavuvivivuValue* locals);
  unsigned inputCount = 1;

  // --- the description the code generator fills ---
  // One input of the query: its window and the actions of its clauses
  // (null for a clause the query does not have).
  struct Input {
    enum WindowKind : uint8_t { kNoWindow = 0, kUnbounded = 1, kRetainFirst = 2, kWithinFirst = 3 };
    uint8_t windowKind = kNoWindow;
    ZavuvivivuAction* equiJoinKeyAction = nullptr;
    ZavuvivivuAction* retainAction = nullptr;
    ZavuvivivuAction* withinAction = nullptr;
    ZavuvivivuAction* everyAction = nullptr;
    ZavuvivivuAction* partitionKeyAction = nullptr;
    ZavuvivivuAction* uniqueKeyAction = nullptr;
    // The item type of the input's stream.
    ZavuvivivuType* elementType = nullptr;

    // The input's tables in a persistent store (null without one) and the
    // number of nodes of each of its partitions.
    struct PersistData {
      std::shared_ptr<persistence::Table<persistence::StreamsItemHeader>> partitionTable;
      std::shared_ptr<persistence::Table<persistence::StreamsItemHeader>> batchTable;
      std::shared_ptr<persistence::Table<persistence::StreamsItemHeader>> windowTable;
      uint64_t partitionNodeCount = 0;
    };
    PersistData persistData;

    // Makes the hidden event type "<query name>:partitionkeys" (for a join
    // side "_" and side is appended) with one field per key type, and the
    // input's partition key action: a copy of nested returning an event of
    // that type. Returns the key action.
    static ZavuvivivuActionNested* makePartitionBy(Input& input, ZavuvivivuActionNested* nested,
                                                   const vqtl::Vector<ZavuvivivuType*>& keyTypes,
                                                   const StreamQueryDefinition& definition, const std::string& side);
  };

  // An aggregate projection: the aggregates it calls and the hidden
  // actions that feed them, take items out, reset them and compute the
  // projected value and the having condition.
  //
  // Every hidden action takes the select (or having) clause action's own
  // parameters, then "::groupKeys::" (the group-key event; an integer
  // "::groupKeys(not present)::" without group by), then "::argCache::"
  // (the per-item cache of what remove needs back), then one parameter per
  // aggregate instance in the order of aggregates.
  struct AggrProj {
    AggrProj() = default;
    AggrProj(const AggrProj& other) { *this = other; }
    AggrProj& operator=(const AggrProj& other);

    // Makes "::aggrProjAdd::", "::aggrProjRemove::", "::aggrProjInit::"
    // (no result) and "::aggrProjSelect::" (nested's result) in that order
    // from the select clause's nested action, over definition's group key
    // type and its projection's aggregates (set those first).
    static void makeActions(StreamQueryDefinition& definition, ZavuvivivuActionNested* nested);
    // Makes "::aggrProjHaving::" (nested's result) the same way from the
    // having clause's nested action.
    static void makeHavingAction(StreamQueryDefinition& definition, ZavuvivivuActionNested* nested);

    // The slot of the argument cache and of the first aggregate instance in
    // the hidden actions (made by makeActions).
    unsigned cacheIdx() const { return aggregatesIdx() - 1; }
    unsigned aggregatesIdx() const;

    // Aggregate i owns instance i.
    vqtl::Vector<AggregateType*> aggregates;
    ZavuvivivuActionNested* addAction = nullptr;
    ZavuvivivuActionNested* removeAction = nullptr;
    ZavuvivivuActionNested* selectAction = nullptr;
    ZavuvivivuActionNested* havingAction = nullptr;
    ZavuvivivuActionNested* initAction = nullptr;
    // The type of each value of an item's argument cache, in cache order.
    vqtl::Vector<ZavuvivivuType*> cacheTypes;
  };

  // Makes the hidden event type "<query name>:groupkeys" with one field per
  // key type and definition's group key action, a copy of nested returning
  // an event of that type. Returns the key action.
  static ZavuvivivuActionNested* makeGroupBy(StreamQueryDefinition& definition, ZavuvivivuActionNested* nested,
                                             const vqtl::Vector<ZavuvivivuType*>& keyTypes);
  // The event type a key action returns (null for none).
  static ZavuvivivuEventType* keyTypeOf(const ZavuvivivuAction* keyAction);

  enum JoinKind : uint8_t { kSingleInput = 0, kEquiJoin = 1, kCrossJoin = 2 };
  enum ProjectionKind : uint8_t { kSelect = 0, kRStreamSelect = 1, kAggregateProjection = 2 };
  // A query reads one stream or joins two.
  static constexpr unsigned kMaxInputs = 2;

  std::string name;
  // The first inputCount entries are the query's inputs in source order.
  Input inputs[kMaxInputs];
  uint8_t joinKind = kSingleInput;
  ZavuvivivuAction* whereAction = nullptr;
  ZavuvivivuAction* groupKeyAction = nullptr;
  uint8_t projectionKind = kSelect;
  ZavuvivivuAction* selectAction = nullptr;
  // Meaningful when projectionKind is kAggregateProjection.
  AggrProj aggrProj;
  // The type of the stream value the query gives.
  ZavuvivivuType* resultType = nullptr;
  NetworkBuilder networkBuilder = nullptr;

  // The query's tables in a persistent store (null without one) and the
  // sizes of the node tables of a query and of each of its groups.
  struct PersistData {
    std::shared_ptr<persistence::Table<persistence::ObjectHeader>> queryTable;
    std::shared_ptr<persistence::Table<persistence::JoinedItemHeader>> joinTable;
    std::shared_ptr<persistence::Table<persistence::StreamsGroupHeader>> groupTable;
    uint64_t nodeCount = 0;
    uint64_t groupNodeCount = 0;
  };
  PersistData persistData;

  void fixupParent(ZavuvivivuTypeDependent* parent, uint16_t index) {
    parent_ = parent;
    index_ = index;
  }
  // Gathers localsUsed, then marks the definition initialised.
  void init();
  void deletePersistData() {}

  // Where the query is written: the file of its owner's source (empty
  // without one) and the first line of its main action (0 when unknown).
  struct Location {
    std::string file;
    unsigned long line = 0;
  };
  Location getLocation() const;
  // The main action: the select clause's action, or for an aggregate
  // projection its select action (null while neither is set).
  ZavuvivivuAction* mainAction() const;
  // The number of enclosing slots the main action's first parameters
  // mirror (0 without a main action).
  unsigned nLocals() const;
  // How many of those the query's code reads (set bits of localsUsed).
  unsigned usedLocals() const;

  // After init: bit i set when some action of the query (its clauses, its
  // inputs' clauses, its aggregate projection's actions) reads enclosing
  // local i; nLocals() bits.
  vqtl::BitSet localsUsed;

  ZavuvivivuTypeDependent* getParent() const { return parent_; }
  uint16_t getIndex() const { return index_; }
  bool isInitialised() const { return initialised_; }

 private:
  ZavuvivivuTypeDependent* parent_ = nullptr;
  uint16_t index_ = 0;
  bool initialised_ = false;
};

}  // namespace esq
}  // namespace com::veloq::zavuvivivu

#endif
