// Which nodes a definition's factories build, in which order, with which
// node indices and ordinals; what their sub-network factories build; and
// that a chain failing half way leaves nothing behind.
#include "streams/network/NetworkBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <boost/function.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "types/CompilerException.h"
#include "streams/network/OperatorNode.h"
#include "testsupport/BuilderTestNodes.h"
#include "testsupport/StreamNetworkHarness.h"
#include "testsupport/StreamQueryHarness.h"
#include "testsupport/StreamTestEnds.h"
#include "types/ZavuvivivuActionNested.h"
#include "runtime/ZavuvivivuException.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using Definition = StreamQueryDefinition;
using testsupport::BuiltNodeRecord;
using testsupport::RecordingNodes;
using testsupport::RecordingReader;
using testsupport::RecordingWriter;
using testsupport::StreamNetworkHarness;
using testsupport::StreamQueryHarness;
using Kinds = std::vector<std::string>;

// The clauses of one query input.
struct InputClauses {
  // The defaults describe an input with no clause at all, which is what kNone stands for. The
  // window kind and the retain clause are independent fields, so a row that wants a plain retain
  // must set both, as kRetain does.
  uint32_t window = Definition::NoWindow;
  bool retain = false;
  bool every = false;
  bool partition = false;
  bool unique = false;
};

// A query's clauses and the nodes its create function and its partition
// and group factories build, upstream first.
struct Selection {
  // Names the parameterized test as well as the failure message, so in kSelections it must be
  // unique and made of letters, digits or underscores. Rows used outside that table may leave it
  // empty.
  const char* name;
  InputClauses left;
  // Serves as an optional: empty gives a definition of one input, and otherwise only element 0 is
  // read.
  std::vector<InputClauses> right;  // a second input: the query joins
  // Copied into the definition without a check against right, so a row that joins has to fill in
  // both fields.
  uint32_t join = Definition::NoJoin;
  bool where = false;
  bool group = false;
  // Kept as a plain number so that a row can also give a value beyond the named kinds:
  // UnknownProjection uses 3 and expects no projection node.
  uint32_t projection = Definition::Simple;
  Kinds main;
  // Left empty, this says that no partition factory is installed at all, which is different from a
  // factory whose chain has no nodes. The same goes for perGroup.
  Kinds perPartition;  // of the first input
  Kinds perGroup;
};

// GoogleTest finds this overload by argument-dependent lookup and prints a failing row by its name
// instead of dumping its bytes.
void PrintTo(const Selection& selection, std::ostream* out) { *out << selection.name; }

// A monitor instance with its network, the queries' owner and streams, and
// the record of the nodes built.
class NetworkBuilderTest : public ::testing::Test {
 protected:
  // Sets only the actions whose flags are on and leaves the others as the harness made them, so
  // presence of an action is what tells the builder that the query has the clause.
  void describe(Definition::Input& input, const InputClauses& clauses) {
    input.windowKind = clauses.window;
    if (clauses.retain) input.retainAction = queries.clause("retain");
    if (clauses.every) input.everyAction = queries.clause("every");
    if (clauses.partition) input.partitionKeyAction = queries.clause("partition");
    if (clauses.unique) input.uniqueKeyAction = queries.clause("unique");
  }
  // Returns a value that has no fixed address yet. Pass it through keep() before populating it and
  // building a query, because the built nodes refer to its inputs by pointer.
  Definition definitionOf(const Selection& selection) {
    Definition definition = queries.definition(selection.right.empty() ? 1 : 2);
    describe(definition.inputs[0], selection.left);
    if (!selection.right.empty()) describe(definition.inputs[1], selection.right[0]);
    definition.joinKind = selection.join;
    if (selection.where) definition.whereAction = queries.clause("where");
    if (selection.group) definition.groupKeyAction = queries.clause("group");
    definition.projectionKind = selection.projection;
    return definition;
  }

  // One instance of definition, built over new streams; its output flow.
  Flow* makeQuery(Definition& definition) {
    // A local array: its data is valid only while the create function runs.
    std::vector<ZavuvivivuValue> inputs;
    for (unsigned long i = 0; i < definition.inputs.count(); ++i) {
      inputs.push_back(queries.stream(instance));
      // Counted before the create function is called, so the number is also right when that call
      // throws; the half-way failure test finds its input streams from it.
      ++streams;
    }
    return definition.createFactory(create::spec::Query{&instance, &definition, inputs.data(), nullptr});
  }

  // The kinds a sub-network factory builds for the query of the first node
  // built, between flows of the test's own, its ordinals from first.
  template <class Record, class Factory>
  Kinds subNetwork(const Factory& factory, const Definition::Input* input, uint64_t first) {
    // The test holds the outer end of each flow, a writer upstream and a reader downstream, and
    // leaves the inner ends to the chain under test.
    RecordingWriter in;
    RecordingReader out;
    in.attach(*Flow::make(instance, nullptr));
    out.attach(*Flow::make(instance, nullptr));
    // The sub-network's nodes join the query of the main chain, so makeQuery must have built at
    // least one node before; at(0) throws on an empty record.
    Owner::Ref owner(record.built.at(0).owner);
    uint64_t index = 0;
    uint64_t ordinal = first;
    // Sub-network nodes are appended to the same record as the main chain's, so everything from
    // this position on belongs to the factory call below.
    const std::size_t before = record.built.size();
    Record sub{&instance, &owner, &index, &ordinal, nullptr, in.flow(), out.flow()};
    // Only the Input record is given an input here; for a group's chain the caller passes nullptr
    // and the argument is ignored.
    if constexpr (std::is_same_v<Record, create::spec::Input>) sub.input = input;
    factory(sub);
    Kinds kinds;
    for (std::size_t i = before; i < record.built.size(); ++i) {
      kinds.push_back(record.built[i].kind);
      // Indices restart for each sub-network while ordinals continue from the reserved ones. With
      // first = 2, a chain of RetainWindow and Unique gets indices 0 and 1 and ordinals 2 and 3.
      EXPECT_EQ(i - before, record.built[i].index) << "a sub-network numbers its nodes from 0";
      EXPECT_EQ(first + (i - before), record.built[i].ordinal) << "from the ordinal its opener reserved";
    }
    return kinds;
  }

  // A definition kept until the queries over it are gone.
  Definition& keep(const Definition& definition) { return definitions.emplace_back(definition); }

  // Declared first and therefore destroyed last: the members below hold streams and queries that
  // live in this instance.
  StreamNetworkHarness harness{"builderM", StreamNetworkHarness::NetworkOf::kInstance};
  MThread& instance = *harness.instance;
  // A deque because emplace_back leaves the existing elements where they are, so references from
  // keep() and the nodes' pointers to inputs stay valid. It stands before queries so that it is
  // destroyed after them.
  std::deque<Definition> definitions;
  StreamQueryHarness queries{"builderTest.M"};
  // How many streams makeQuery made.
  unsigned streams = 0;
  BuiltNodeRecord record;
};

// Each row of kSelections runs through both TEST_P bodies below, one checking kinds and numbering,
// the other the inputs.
class NodeSelectionTest : public NetworkBuilderTest, public ::testing::WithParamInterface<Selection> {};

constexpr InputClauses kRetain{.window = Definition::Retain, .retain = true};
constexpr InputClauses kNone{};

// Without a partition, every input step stands in the main chain. With one, EveryN, the retain
// windows and Unique move into the partition's chain, while immediate, timed and unbounded windows
// stay ahead of the Partition node. If nothing is left to move, no Partition is built, as
// PartitionOnly and PartitionWithinOnly show. A group takes the projection into its own chain in
// the same way, but RStream stays in the main one.
const Selection kSelections[] = {
    // One input: the window and partition steps.
    {"NoClause", kNone, {}, 0, false, false, 0, {"ImmediateWindow", "SimpleProjection"}, {}, {}},
    {"Unbounded", {.window = Definition::Unbounded}, {}, 0, false, false, 0,
     {"UnboundedWindow", "SimpleProjection"}, {}, {}},
    {"Within", {.window = Definition::Within}, {}, 0, false, false, 0, {"TimedWindow", "SimpleProjection"}, {}, {}},
    {"WithinEvery", {.window = Definition::Within, .every = true}, {}, 0, false, false, 0,
     {"TimedEveryWindow", "SimpleProjection"}, {}, {}},
    {"WithinRetain", {.window = Definition::Within, .retain = true}, {}, 0, false, false, 0,
     {"TimedWindow", "QualifiedRetainWindow", "SimpleProjection"}, {}, {}},
    {"Retain", kRetain, {}, 0, false, false, 0, {"RetainWindow", "SimpleProjection"}, {}, {}},
    {"RetainEvery", {.window = Definition::Retain, .retain = true, .every = true}, {}, 0, false, false, 0,
     {"EveryN", "RetainWindow", "SimpleProjection"}, {}, {}},
    {"PartitionRetain", {.window = Definition::Retain, .retain = true, .partition = true}, {}, 0, false, false, 0,
     {"Partition", "SimpleProjection"}, {"RetainWindow"}, {}},
    {"PartitionRetainEvery", {.window = Definition::Retain, .retain = true, .every = true, .partition = true}, {}, 0,
     false, false, 0, {"Partition", "SimpleProjection"}, {"EveryN", "RetainWindow"}, {}},
    {"PartitionWithinRetain", {.window = Definition::Within, .retain = true, .partition = true}, {}, 0, false, false,
     0, {"TimedWindow", "Partition", "SimpleProjection"}, {"QualifiedRetainWindow"}, {}},
    {"Unique", {.unique = true}, {}, 0, false, false, 0, {"ImmediateWindow", "Unique", "SimpleProjection"}, {}, {}},
    {"RetainUnique", {.window = Definition::Retain, .retain = true, .unique = true}, {}, 0, false, false, 0,
     {"RetainWindow", "Unique", "SimpleProjection"}, {}, {}},
    {"PartitionUnique", {.partition = true, .unique = true}, {}, 0, false, false, 0,
     {"ImmediateWindow", "Partition", "SimpleProjection"}, {"Unique"}, {}},
    {"PartitionUnboundedUnique", {.window = Definition::Unbounded, .partition = true, .unique = true}, {}, 0, false,
     false, 0, {"UnboundedWindow", "Partition", "SimpleProjection"}, {"Unique"}, {}},
    {"PartitionRetainUnique", {.window = Definition::Retain, .retain = true, .partition = true, .unique = true}, {},
     0, false, false, 0, {"Partition", "SimpleProjection"}, {"RetainWindow", "Unique"}, {}},
    {"PartitionWithinOnly", {.window = Definition::Within, .partition = true}, {}, 0, false, false, 0,
     {"TimedWindow", "SimpleProjection"}, {}, {}},
    {"PartitionOnly", {.partition = true}, {}, 0, false, false, 0, {"ImmediateWindow", "SimpleProjection"}, {}, {}},
    // One input: the output steps.
    {"Where", kNone, {}, 0, true, false, 0, {"ImmediateWindow", "Where", "SimpleProjection"}, {}, {}},
    {"RStream", kNone, {}, 0, false, false, Definition::SimpleRStream,
     {"ImmediateWindow", "SimpleProjection", "RStream"}, {}, {}},
    {"Aggregate", kNone, {}, 0, false, false, Definition::Aggregate, {"ImmediateWindow", "AggregateProjection"}, {},
     {}},
    {"Grouped", kNone, {}, 0, true, true, 0, {"ImmediateWindow", "Where", "Group"}, {}, {"SimpleProjection"}},
    {"GroupedRStream", kNone, {}, 0, false, true, Definition::SimpleRStream, {"ImmediateWindow", "Group", "RStream"},
     {}, {"SimpleProjection"}},
    {"GroupedAggregate", kRetain, {}, 0, false, true, Definition::Aggregate, {"RetainWindow", "Group"}, {},
     {"AggregateProjection"}},
    {"UnknownProjection", kNone, {}, 0, false, false, 3, {"ImmediateWindow"}, {}, {}},
    // Two inputs: each input's chain, the join node, then the output steps.
    {"CrossJoinOfRetainsWithWhere", kRetain, {kRetain}, Definition::CrossJoin, true, false, 0,
     {"RetainWindow", "RetainWindow", "Cross::Join", "Where", "Joiner", "SimpleProjection"}, {}, {}},
    {"EquiJoin", kNone, {{.window = Definition::Within}}, Definition::EquiJoin, false, false, 0,
     {"ImmediateWindow", "TimedWindow", "Equi::Join", "Joiner", "SimpleProjection"}, {}, {}},
    {"JoinedGroupedRStream", {.window = Definition::Unbounded}, {kNone}, Definition::CrossJoin, false, true,
     Definition::SimpleRStream, {"UnboundedWindow", "ImmediateWindow", "Cross::Join", "Joiner", "Group", "RStream"},
     {}, {"SimpleProjection"}},
    {"JoinedPartitionedLeft", {.window = Definition::Retain, .retain = true, .partition = true}, {kNone},
     Definition::EquiJoin, false, false, 0, {"Partition", "ImmediateWindow", "Equi::Join", "Joiner", "SimpleProjection"},
     {"RetainWindow"}, {}},
};

TEST_P(NodeSelectionTest, TheCreateFunctionBuildsTheSelectedNodesInOrderWithIndicesAndOrdinals) {
  const Selection& selection = GetParam();
  Definition& definition = keep(definitionOf(selection));
  create::NetworkBuilder<RecordingNodes>::populate(definition);
  // The network is created here, ahead of the query, so that the counter can be read before any
  // node of the query has taken an ordinal.
  const uint64_t first = esq::Network::from(instance.createEsqNetwork())->nextOrdinal();
  ASSERT_NE(nullptr, makeQuery(definition));

  EXPECT_EQ(selection.main, record.kinds());
  // Traces the expected ordinals, gaps included. For PartitionWithinRetain, starting at f,
  // TimedWindow has f, Partition f+1 and SimpleProjection f+5, since f+2 to f+4 are reserved. The
  // reservation is three even though that partition chain builds a single node.
  uint64_t ordinal = first;
  for (std::size_t i = 0; i < record.built.size(); ++i) {
    const testsupport::BuiltNode& node = record.built[i];
    EXPECT_EQ(i, node.index) << node.kind;
    EXPECT_EQ(ordinal, node.ordinal) << node.kind;
    // A Partition reserves three ordinals for its partitions' nodes, a
    // Group one for its groups' projection.
    ordinal += node.kind == "Partition" ? 4 : node.kind == "Group" ? 2 : 1;
  }
  // Checks the reservation of a last node too, which no following node would reveal. In Grouped,
  // Group has f+2 and the counter must stand at f+4.
  EXPECT_EQ(ordinal, esq::Network::from(instance.getEsqNetwork())->nextOrdinal());

  // Fixed before subNetwork runs, which adds to the record; the searches below must see the main
  // chain only.
  const std::size_t mainCount = record.built.size();
  if (selection.perPartition.empty()) {
    EXPECT_FALSE(definition.inputs[0].partitionFactory);
  } else {
    uint64_t partitionOrdinal = 0;
    for (std::size_t i = 0; i < mainCount; ++i) {
      // Compares the input as well as the kind, because the factory tried below is that of the
      // first input.
      if (record.built[i].kind == "Partition" && record.built[i].input == &definition.inputs[0]) {
        partitionOrdinal = record.built[i].ordinal;
      }
    }
    // The Partition node itself holds partitionOrdinal, so the first ordinal it reserved for its
    // partitions is the next one.
    EXPECT_EQ(selection.perPartition, subNetwork<create::spec::Input>(definition.inputs[0].partitionFactory,
                                                                       &definition.inputs[0], partitionOrdinal + 1));
  }
  if (selection.perGroup.empty()) {
    EXPECT_FALSE(definition.groupFactory);
  } else {
    uint64_t groupOrdinal = 0;
    for (std::size_t i = 0; i < mainCount; ++i) {
      // A row has at most one Group, so no input needs to be compared here.
      if (record.built[i].kind == "Group") groupOrdinal = record.built[i].ordinal;
    }
    EXPECT_EQ(selection.perGroup,
              subNetwork<create::spec::OneInOneOut>(definition.groupFactory, nullptr, groupOrdinal + 1));
  }
}

// Covers how nodes are tied to their inputs: window, EveryN, Partition and Unique nodes must name
// the input they serve, and every node from the join or output part must name none.
TEST_P(NodeSelectionTest, InputStepsAreBuiltOnTheirOwnInputLeftBeforeRightAndTheOthersOnNone) {
  const Selection& selection = GetParam();
  Definition& definition = keep(definitionOf(selection));
  create::NetworkBuilder<RecordingNodes>::populate(definition);
  ASSERT_NE(nullptr, makeQuery(definition));
  std::vector<const Definition::Input*> inputs;
  for (const testsupport::BuiltNode& node : record.built) {
    // The substring matches all window kinds in the table, from ImmediateWindow to
    // QualifiedRetainWindow; the other three input steps lack it and are listed by name.
    const bool inputStep = node.kind.find("Window") != std::string::npos || node.kind == "EveryN" ||
                           node.kind == "Partition" || node.kind == "Unique";
    if (inputStep) {
      inputs.push_back(node.input);
    } else {
      EXPECT_EQ(nullptr, node.input) << node.kind;
    }
  }
  ASSERT_FALSE(inputs.empty());
  EXPECT_EQ(&definition.inputs[0], inputs.front());
  // With one input this is the same element as the front. With two it shows that the right input
  // got a chain of its own, and that it came last.
  EXPECT_EQ(&definition.inputs[definition.inputs.count() - 1], inputs.back());
  // Addresses stand in for the input order, inputs[0] being the lower one. A join's sequence such
  // as left, left, right passes, while left, right, left would mean that the two chains were
  // interleaved.
  EXPECT_TRUE(std::is_sorted(inputs.begin(), inputs.end()));
}

// Uses the row's name as the test suffix, so a failing row can be found and run by name.
INSTANTIATE_TEST_SUITE_P(Clauses, NodeSelectionTest, ::testing::ValuesIn(kSelections),
                         [](const ::testing::TestParamInfo<Selection>& info) { return info.param.name; });

// Four nodes stand between the stream and the output: TimedWindow, QualifiedRetainWindow, Where
// and SimpleProjection. One activation at the far end therefore proves that each flow links two
// neighbours. The empty lists in the row are not read by definitionOf.
TEST_F(NetworkBuilderTest, ItemsWrittenIntoTheInputStreamReachTheOutputFlowThroughEveryNode) {
  Definition& definition = keep(definitionOf(
      {"WithinRetainWhere", {.window = Definition::Within, .retain = true}, {}, 0, true, false, 0, {}, {}, {}}));
  create::NetworkBuilder<RecordingNodes>::populate(definition);
  Flow* out = makeQuery(definition);
  ASSERT_NE(nullptr, out);
  RecordingReader reader;
  reader.attach(*out);
  // Streams are numbered from 0 in the order in which makeQuery made them, so 0 is this query's
  // only input.
  queries.push(instance, 0, 42);
  EXPECT_EQ(1, reader.activations);
}

TEST_F(NetworkBuilderTest, AJoinsEntriesAreTheFirstNodesOfTheLeftAndTheRightChains) {
  Definition& definition = keep(definitionOf({"Cross", kRetain, {kRetain}, Definition::CrossJoin, false, false, 0, {}, {}, {}}));
  create::NetworkBuilder<RecordingNodes>::populate(definition);
  Flow* out = makeQuery(definition);
  ASSERT_NE(nullptr, out);
  RecordingReader reader;
  reader.attach(*out);
  // Nothing has arrived on the left yet. The count is of activations and not of joined items, so
  // the right chain alone is enough to reach the reader.
  queries.push(instance, 1, 7);  // the right stream alone
  EXPECT_EQ(1, reader.activations);
  // The count is cumulative: this second activation comes through the left chain.
  queries.push(instance, 0, 8);
  EXPECT_EQ(2, reader.activations);
}

TEST_F(NetworkBuilderTest, EachVisitorRaisesBadGetForTheStateItIsNotIn) {
  // These definitions can be plain locals because no query is built over them.
  Definition unjoined = queries.definition(1);
  create::NetworkBuilder<RecordingNodes>::NoJoinVisitor noJoin(unjoined);
  EXPECT_NO_THROW(noJoin.preJoin());
  // The visitor keeps its state in a variant, and boost::get by reference throws when another
  // alternative is held. A step called out of order thus raises an error instead of working on the
  // wrong state.
  EXPECT_THROW(noJoin.postJoin(), boost::bad_get);

  Definition joined = queries.definition(2);
  create::NetworkBuilder<RecordingNodes>::JoinVisitor join(joined);
  EXPECT_NO_THROW(join.preJoin());
  EXPECT_THROW(join.postJoin(), boost::bad_get);
  // Sets the later state by hand, so that the opposite direction can be checked without running a
  // whole join.
  join.state = create::NetworkBuilder<RecordingNodes>::JoinVisitor::PostJoin{{&joined}, {}};
  EXPECT_THROW(join.preJoin(), boost::bad_get);
}

TEST_F(NetworkBuilderTest, ASubNetworkWithoutNodesGivesAFactoryThatRaisesBadFunctionCall) {
  // A retain clause over no window leaves the partition part empty; a
  // projection kind beyond Aggregate the group's.
  Definition& definition = keep(queries.definition(1));
  // The retain action alone is enough for a Partition node to be built, unlike in the
  // PartitionOnly row, but without a window kind there is no node to put inside it.
  definition.inputs[0].retainAction = queries.clause("retain");
  definition.inputs[0].partitionKeyAction = queries.clause("partition");
  definition.groupKeyAction = queries.clause("group");
  definition.projectionKind = 3;
  create::NetworkBuilder<RecordingNodes>::populate(definition);
  ASSERT_NE(nullptr, makeQuery(definition));
  EXPECT_EQ((Kinds{"ImmediateWindow", "Partition", "Group"}), record.kinds());
  // The installed factories are not empty themselves, so testing them does not reveal the missing
  // chain. The error comes only when one is called.
  ASSERT_TRUE(definition.inputs[0].partitionFactory);
  ASSERT_TRUE(definition.groupFactory);
  try {
    subNetwork<create::spec::Input>(definition.inputs[0].partitionFactory, &definition.inputs[0], 1);
    FAIL() << "the empty partition chain ran";
  } catch (const boost::bad_function_call& e) {
    // This is the text of boost::bad_function_call, which tells the expected exception apart from
    // one with a message of the builder's own.
    EXPECT_STREQ("call to empty boost::function", e.what());
  }
  EXPECT_THROW(subNetwork<create::spec::OneInOneOut>(definition.groupFactory, nullptr, 1), boost::bad_function_call);
}

TEST_F(NetworkBuilderTest, AJoinWithoutItsSecondInputIsRefusedAndNoInputGetsNoFactory) {
  // Both join kinds get a fresh definition each, so that the empty createFactory checked below
  // cannot depend on the other round.
  for (const uint32_t join : {Definition::CrossJoin, Definition::EquiJoin}) {
    Definition& definition = keep(queries.definition(1));
    definition.joinKind = join;
    try {
      create::NetworkBuilder<RecordingNodes>::populate(definition);
      ADD_FAILURE() << "join " << join << " of one input accepted";
    } catch (const CompilerException& e) {
      EXPECT_STREQ("Internal error in code generator", e.what());
    }
    // The refusal must come before anything is installed, leaving the definition without a create
    // function.
    EXPECT_FALSE(definition.createFactory);
  }
  // No inputs and no join is not an error: populate returns normally and just installs nothing.
  Definition& none = keep(queries.definition(0));
  create::NetworkBuilder<RecordingNodes>::populate(none);
  EXPECT_FALSE(none.createFactory);
}

// A chain whose node fails half way: every node built before it goes, last
// first, before the error reaches the caller.
TEST_F(NetworkBuilderTest, ANodeThatFailsHalfWayTakesTheNodesBuiltBeforeItWithIt) {
  struct Case {
    const char* name;
    // The node policy is a template argument, so each row picks its failing node by naming an
    // instantiation of populate, and a function pointer lets them share one loop.
    void (*populate)(Definition&);
    Selection query;
    // The expected order of deletion, which is the reverse of the order of building.
    Kinds deleted;
  };
  // In the FailingAt rows the failing node heads its own list, because it was recorded before it
  // threw. In the RefusingEarlyAt rows it is absent and the list starts with its upstream
  // neighbour. A join unwinds both input chains, the right one first: RetainWindow,
  // ImmediateWindow, Equi::Join are deleted from the back.
  const Case cases[] = {
      {"third of one input", &create::NetworkBuilder<testsupport::FailingAt<Node::kUnique>>::populate,
       {"", {.window = Definition::Within, .retain = true, .unique = true}, {}, 0, false, false, 0, {}, {}, {}},
       {"Unique", "QualifiedRetainWindow", "TimedWindow"}},
      {"first node", &create::NetworkBuilder<testsupport::FailingAt<Node::kImmediateWindow>>::populate,
       {"", kNone, {}, 0, false, false, 0, {}, {}, {}},
       {"ImmediateWindow"}},
      {"projection behind a join", &create::NetworkBuilder<testsupport::FailingAt<Node::kSimpleProjection>>::populate,
       {"", kRetain, {kNone}, Definition::CrossJoin, true, false, 0, {}, {}, {}},
       {"SimpleProjection", "Joiner", "Where", "Cross::Join", "ImmediateWindow", "RetainWindow"}},
      {"join node", &create::NetworkBuilder<testsupport::FailingAt<Node::kEquiJoin>>::populate,
       {"", kRetain, {kNone}, Definition::EquiJoin, false, false, 0, {}, {}, {}},
       {"Equi::Join", "ImmediateWindow", "RetainWindow"}},
      // A node refusing before it reads the flow between it and the nodes
      // upstream, which nothing else would let go of.
      {"early refusal third", &create::NetworkBuilder<testsupport::RefusingEarlyAt<Node::kUnique>>::populate,
       {"", {.window = Definition::Within, .retain = true, .unique = true}, {}, 0, false, false, 0, {}, {}, {}},
       {"QualifiedRetainWindow", "TimedWindow"}},
      {"early refusal join node", &create::NetworkBuilder<testsupport::RefusingEarlyAt<Node::kCrossJoin>>::populate,
       {"", kRetain, {kNone}, Definition::CrossJoin, false, false, 0, {}, {}, {}},
       {"ImmediateWindow", "RetainWindow"}},
      {"early refusal projection", &create::NetworkBuilder<testsupport::RefusingEarlyAt<Node::kSimpleProjection>>::populate,
       {"", kNone, {}, 0, true, false, 0, {}, {}, {}},
       {"Where", "ImmediateWindow"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new record for each case, so that the deletions and the count of live nodes start from
    // nothing.
    BuiltNodeRecord nodes;
    Definition& definition = keep(definitionOf(c.query));
    c.populate(definition);
    EXPECT_THROW(makeQuery(definition), std::runtime_error);  // the test nodes' or ZavuvivivuException
    EXPECT_EQ(c.deleted, nodes.deleted);
    EXPECT_EQ(0, nodes.alive) << "nodes left attached to the streams";
    // The input streams, which nothing else read, go on as before.
    for (unsigned i = streams - definition.inputs.count(); i < streams; ++i) {
      // The indices cover just the streams of this case. The first two cases use streams 0 and 1,
      // so the third, a join, leaves streams at 4 and checks 2 and 3.
      ASSERT_NE(nullptr, queries.flowOf(i)) << "stream " << i << " ended";
      // A reader still attached here would be a remnant of the failed chain.
      EXPECT_FALSE(queries.flowOf(i)->hasReaders());
    }
  }
}

// The owning type keeps its definitions in a vqtl::Vector, which moves
// them when it grows: factories installed into a definition while it was
// at an earlier address must still build over the definition they are
// called for.
TEST_F(NetworkBuilderTest, FortyQueriesOfOneTypeEachBuildOverTheirOwnDefinitionAfterAllAreRegistered) {
  // A local of the test, destroyed before the fixture's queries. That is why the queries must be
  // ended by hand at the bottom.
  vqtl::Vector<Definition> table;
  for (uint16_t i = 0; i < 40; ++i) {
    Definition definition = queries.definition(1, i);
    definition.inputs[0].windowKind = Definition::Retain;
    definition.inputs[0].retainAction = queries.clause("retain");
    // Alternating two chain shapes makes a mix-up visible: a factory building over its neighbour's
    // definition would give the wrong number of nodes.
    if (i % 2 == 1) definition.inputs[0].uniqueKeyAction = queries.clause("unique");
    table.add(definition);
    // Installed directly after the add, at the address the element has now; later adds may move it
    // together with its factories.
    create::NetworkBuilder<RecordingNodes>::populate(table[i]);
  }
  for (uint16_t i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    const std::size_t before = record.built.size();
    ASSERT_NE(nullptr, makeQuery(table[i]));
    // RetainWindow and SimpleProjection for even entries, with Unique between them for odd ones.
    ASSERT_EQ(before + (i % 2 == 1 ? 3 : 2), record.built.size());
    // The table no longer grows in this loop, so the addresses are final. Both the first node's
    // input and the query's definition must lie in the present element, not at the address where
    // populate saw it.
    EXPECT_EQ(&table[i].inputs[0], record.built[before].input);
    EXPECT_EQ(&table[i], (*record.built[before].owner).query().definition());
  }
  for (unsigned i = 0; i < 40; ++i) queries.end(i);  // the queries go before their definitions
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
