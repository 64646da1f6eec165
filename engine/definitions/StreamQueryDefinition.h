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
// Registration (esq::addStreamQueryDefinition) copies a
// definition into its owner's table, tells the copy its owner and index
// (fixupParent) and initialises it (init): the captured locals, then the
// persistence tables when persistence is enabled, then the network
// factories (both through the stream runtime's buildQuery,
// execution/StreamRuntime.h). The owner's table is a vqtl::Vector that moves its
// definitions when it grows, so nothing may keep the address of a
// definition or of one of its inputs: the factories take them from the
// records they are called with. When the owner is deleted with persistence
// enabled, deletePersistData removes what the query persisted.
//
// A copy is member-wise and deep: vectors element by element, factories
// cloned, an optional part (aggrProj, persistData) present on the target
// exactly when on the source, table handles shared.
//
// Thread safety: filled by the compiler under the name store's change locks,
// read afterwards without locks.
#ifndef VQENGINE_DEFINITIONS_STREAMQUERYDEFINITION_H
#define VQENGINE_DEFINITIONS_STREAMQUERYDEFINITION_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "definitions/Factory.h"
#include "vqtl/BitSet.h"
#include "vqtl/Vector.h"

namespace boost {
template <class T>
class intrusive_ptr;
}  // namespace boost

namespace com::veloq::zavuvivivu {

class AggregateTypeView;
class MThreadRecoverer;
class ZavuvivivuAction;
class ZavuvivivuActionNested;
class ZavuvivivuEventType;
class ZavuvivivuType;
class ZavuvivivuTypeDependent;

namespace persistence {
class JoinedItemHeader;
class ObjectHeader;
class StreamsGroupHeader;
class StreamsItemHeader;
template <typename Header>
class Table;
}  // namespace persistence

namespace esq {

class Flow;
class Owner;

namespace create::spec {
struct Input;
struct OneInOneOut;
struct Query;
struct QueryRecover;
}  // namespace create::spec

class StreamQueryDefinition {
 public:
  // The factories the network builder installs at registration.
  // Builds a query object and its node network; returns the output flow.
  using CreateFactory = Factory<Flow*(const create::spec::Query&)>;
  // Builds the sub-network of one new group behind the Group node.
  using GroupFactory = Factory<void(const create::spec::OneInOneOut&)>;
  // Builds the sub-network of one new partition behind a Partition node.
  using PartitionFactory = Factory<void(const create::spec::Input&)>;
  // Rebuilds one query instance from its persisted row; the number is the
  // query's persistent object id.
  using RecoverFactory = Factory<boost::intrusive_ptr<Owner>(create::spec::QueryRecover&, unsigned long)>;

  enum WindowKind : uint32_t { NoWindow = 0, Unbounded = 1, Retain = 2, Within = 3 };
  enum JoinKind : uint32_t { NoJoin = 0, EquiJoin = 1, CrossJoin = 2 };
  enum ProjectionMode : uint32_t { Simple = 0, SimpleRStream = 1, Aggregate = 2 };

  // One input of the query: its window and the actions of its clauses
  // (null for a clause the query does not have).
  struct Input {
    // The input's tables in a persistent store; a handle is null when its
    // table has no column and was not opened.
    struct PersistData {
      PersistData() = default;
      PersistData(const PersistData&) = default;
      PersistData& operator=(const PersistData&) = default;
      // Takes the handles over and leaves other without any.
      PersistData(PersistData&& other) noexcept = default;
      PersistData& operator=(PersistData&& other) noexcept = default;

      std::shared_ptr<persistence::Table<persistence::StreamsGroupHeader>> partitionTable;
      std::shared_ptr<persistence::Table<persistence::StreamsItemHeader>> batchTable;
      std::shared_ptr<persistence::Table<persistence::StreamsItemHeader>> windowTable;
    };

    // Makes the hidden event type "<query name>:partitionkeys" (for a join
    // side "_" and side is appended) with one field per key type, and the
    // input's partition key action: a copy of nested returning an event of
    // that type. The key type is a child of nested's owner, which is
    // registered as its user. Returns the key action.
    static ZavuvivivuActionNested* makePartitionBy(Input& input, ZavuvivivuActionNested* nested,
                                                   const vqtl::Vector<ZavuvivivuType*>& keyTypes,
                                                   const StreamQueryDefinition& definition, const std::string& side);

    bool valid() const { return true; }

    uint32_t windowKind = NoWindow;
    ZavuvivivuAction* joinKeyAction = nullptr;
    ZavuvivivuAction* retainAction = nullptr;
    ZavuvivivuAction* withinAction = nullptr;
    ZavuvivivuAction* everyAction = nullptr;
    ZavuvivivuAction* partitionKeyAction = nullptr;
    ZavuvivivuAction* uniqueKeyAction = nullptr;
    // The item type of the input's stream.
    ZavuvivivuType* itemType = nullptr;
    // Set at registration (fixupParent).
    ZavuvivivuTypeDependent* parent = nullptr;
    uint16_t definitionIndex = 0;
    // Set by the builder for an input that gets a Partition node.
    PartitionFactory partitionFactory;
    // Present exactly when persistence was enabled at registration.
    std::optional<PersistData> persistData;
    // The nodes of one partition's sub-network (persistent monitors only).
    uint64_t partitionNodeCount = 0;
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
  // The default constructors of the nested records are defined out of
  // line: their member initialisers are not usable while this class is
  // incomplete, which is where std::optional asks whether they can be made.
  struct AggrProj {
    AggrProj();
    AggrProj(const AggrProj& other);
    AggrProj& operator=(const AggrProj& other);
    AggrProj(AggrProj&& other) noexcept = default;
    AggrProj& operator=(AggrProj&& other) noexcept;

    // Makes "::aggrProjAdd::", "::aggrProjRemove::", "::aggrProjInit::"
    // (no result) and "::aggrProjSelect::" (nested's result) in that order
    // from the select clause's nested action, over definition's group key
    // type and its projection's aggregates (set those first; the
    // projection is made when the definition has none).
    static void makeActions(StreamQueryDefinition& definition, ZavuvivivuActionNested* nested);
    // Makes "::aggrProjHaving::" (nested's result) the same way from the
    // having clause's nested action.
    static void makeHavingAction(StreamQueryDefinition& definition, ZavuvivivuActionNested* nested);

    // The parameters every hidden action takes after the clause's own, in
    // order: (the group key type, "::groupKeys::"), or (integer,
    // "::groupKeys(not present)::") without a group key whose type is
    // known; (the internal dummy type, "::argCache::"); then (aggregate
    // type, "::aggregate::") per aggregate of definition's projection.
    static vqtl::Vector<std::pair<ZavuvivivuType*, std::string>> getExtraParams(
        const StreamQueryDefinition& definition);

    // The slot of the argument cache and of the first aggregate instance in
    // the hidden actions (made by makeActions).
    unsigned cacheIdx() const { return aggregatesIdx() - 1; }
    unsigned aggregatesIdx() const;
    // Whether some value of an item's argument cache is not primitive, so
    // that the collector must visit the cached values (false without any).
    bool referencePayloadTypes() const;

    // Aggregate i owns instance i.
    vqtl::Vector<AggregateTypeView*> aggregates;
    ZavuvivivuActionNested* addAction = nullptr;
    ZavuvivivuActionNested* removeAction = nullptr;
    ZavuvivivuActionNested* selectAction = nullptr;
    ZavuvivivuActionNested* havingAction = nullptr;
    ZavuvivivuActionNested* initAction = nullptr;
    // The type of each value of an item's argument cache, in cache order.
    vqtl::Vector<ZavuvivivuType*> payloadTypes;

    // What the code generator found plain enough for the projection to do
    // without running the hidden actions (the projection still checks the
    // routines are built-in methods):
    // per aggregate, in aggregate order, whether each argument of its add
    // call is a field of an event in a slot of the add action, and those
    // (slot, field) pairs;
    struct FieldArgument {
      uint16_t slot = 0;
      uint16_t field = 0;
    };
    struct FieldCall {
      bool plain = false;
      std::vector<FieldArgument> arguments;
    };
    std::vector<FieldCall> fieldArguments;
    // and the aggregate whose value alone the select expression is (-1:
    // the select action computes more).
    int selectedAggregate = -1;
  };

  // The query's tables in a persistent store (a handle is null when its
  // table has no column and was not opened), the sizes of the node tables
  // of a query and of each of its groups, and the recovery function.
  struct PersistData {
    PersistData();
    PersistData(const PersistData&) = default;
    PersistData& operator=(const PersistData&) = default;
    // Takes the handles, counts and function over and leaves other empty.
    PersistData(PersistData&& other) noexcept;
    PersistData& operator=(PersistData&& other) noexcept;

    std::shared_ptr<persistence::Table<persistence::ObjectHeader>> queryTable;
    std::shared_ptr<persistence::Table<persistence::JoinedItemHeader>> joinTable;
    std::shared_ptr<persistence::Table<persistence::StreamsGroupHeader>> groupTable;
    uint64_t nodeCount = 0;
    uint64_t groupNodeCount = 0;
    RecoverFactory recover;
  };

  // Makes the hidden event type "<query name>:groupkeys" with one field per
  // key type and definition's group key action, a copy of nested returning
  // an event of that type; its owner is registered as the type's user, as
  // for makePartitionBy. Returns the key action.
  static ZavuvivivuActionNested* makeGroupBy(StreamQueryDefinition& definition, ZavuvivivuActionNested* nested,
                                             const vqtl::Vector<ZavuvivivuType*>& keyTypes);
  // The event type a key action returns (null for none).
  static ZavuvivivuEventType* keyTypeOf(const ZavuvivivuAction* keyAction);
  // The type an action returns (null for no action or no result).
  static ZavuvivivuType* returnTypeOf(const ZavuvivivuAction* action);

  StreamQueryDefinition() = default;
  StreamQueryDefinition(const StreamQueryDefinition& other) { *this = other; }
  StreamQueryDefinition& operator=(const StreamQueryDefinition& other);
  // Takes other's parts over (the owner's table moves its definitions so
  // when it grows); other is left without inputs, factories or optional
  // parts.
  StreamQueryDefinition(StreamQueryDefinition&& other) noexcept { *this = std::move(other); }
  StreamQueryDefinition& operator=(StreamQueryDefinition&& other) noexcept;
  // Releases the name, the persistence data, the group factory, the create
  // factory, the captured locals, the inputs (each its persistence data,
  // then its partition factory) and the aggregate projection, in that
  // order.
  ~StreamQueryDefinition();

  // Sets parent on the definition and on every input, and every input's
  // definitionIndex.
  void fixupParent(ZavuvivivuTypeDependent* type, uint16_t index);
  // Completes the definition: capturedLocals, the persistence tables, the
  // network factories, in that order. Errors of the store propagate.
  void init();
  // The first phase of recovering type's monitor instances: re-creates the
  // query object of every row of the query table whose instance is being
  // recovered (others are skipped), through the recovery factory, with the
  // row's object id and "+ordinal", and registers each with its row.
  // Nothing without a query table or recovery factory.
  void recoverQueries(MThreadRecoverer& recoverer, ZavuvivivuTypeDependent& type);
  // Has the store drop the query's tables (query, join, group, then each
  // input's partition, batch and window table); nothing without
  // persistence data or store.
  void deletePersistData();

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
  // How many of those the query's code reads (set bits of capturedLocals).
  unsigned usedLocals() const;
  bool valid() const { return true; }

  ZavuvivivuAction* groupKeyAction = nullptr;
  ZavuvivivuAction* whereAction = nullptr;
  uint32_t projectionKind = Simple;
  ZavuvivivuAction* selectAction = nullptr;
  // Present exactly when projectionKind is Aggregate.
  std::optional<AggrProj> aggrProj;
  // The type of the stream value the query gives.
  ZavuvivivuType* streamType = nullptr;
  uint32_t joinKind = NoJoin;
  // The query's inputs in source order: one, or two (left, right) in a
  // join.
  vqtl::Vector<Input> inputs;
  // After init: bit i set when some action of the query (its clauses, its
  // inputs' clauses, its aggregate projection's actions) reads enclosing
  // local i; nLocals() bits.
  vqtl::BitSet capturedLocals;
  // Set at registration (fixupParent).
  ZavuvivivuTypeDependent* parent = nullptr;
  CreateFactory createFactory;
  // Empty without a group by clause.
  GroupFactory groupFactory;
  // Present exactly when persistence was enabled at registration.
  std::optional<PersistData> persistData;
  std::string name;

  uint16_t getIndex() const { return index_; }
  bool isInitialised() const { return initialised_; }

 private:
  uint16_t index_ = 0;
  bool initialised_ = false;
};

// The factories of every definition are instantiated once (Factory.cpp).
extern template class Factory<Flow*(const create::spec::Query&)>;
extern template class Factory<void(const create::spec::OneInOneOut&)>;
extern template class Factory<void(const create::spec::Input&)>;
extern template class Factory<boost::intrusive_ptr<Owner>(create::spec::QueryRecover&, unsigned long)>;

}  // namespace esq
}  // namespace com::veloq::zavuvivivu

#endif
