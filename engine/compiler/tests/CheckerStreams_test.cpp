// The checker's stream rules: stream queries as type-derivation SELECT
// requests reach them (TypeDeriver, the checker's `typeDeriver`) over types
// and aggregate families the tests put in the name store, with the derived
// item type, the problems in order, the nested action every clause
// becomes and what the nodes record for the code generator; stream
// listeners and event expressions made streams in parsed monitors with the
// scopes of an action body pushed by hand.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "aggregates/AggregateFamily.h"
#include "aggregates/MSAggregateType.h"
#include "compiler/ASTNode.h"
#include "compiler/TypeDeriver.h"
#include "events/ZavuvivivuEventType.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/CheckerFrame.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/UnitCompilation.h"
#include "testsupport/ListenerCheckFrame.h"
#include "testsupport/ParseHarness.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuActionNested.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuStreamType.h"
#include "types/ZavuvivivuType.h"
#include "vqtl/BitSet.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeType;
using testsupport::ListenerCheckFrame;
using testsupport::ParseHarness;
using Node = ANTLR3_BASE_TREE_struct*;

ZavuvivivuType* I() { return ZavuvivivuType::integerType; }
ZavuvivivuType* F() { return ZavuvivivuType::floatType; }

// The number of the keyword 'where' in the vocabulary every recogniser
// shares.
constexpr unsigned kWhereToken = 205;

Node child(Node node, unsigned i) { return static_cast<Node>(node->getChild(node, i)); }
unsigned childCount(Node node) { return node->getChildCount(node); }

// The first node of type (depth first), or null.
Node find(Node node, unsigned type) {
  if (node == nullptr) return nullptr;
  if (node->getType(node) == type) return node;
  for (unsigned i = 0; i < childCount(node); ++i) {
    if (Node found = find(child(node, i), type)) return found;
  }
  return nullptr;
}

// The event type Tick: a (integer), b (float), c (string), l (listener,
// not comparable); the aggregate families xs.wavg (float, any window,
// float), xs.bsum (float, bounded windows only, float) and xs.count (no
// parameter, any window, integer).
class CheckerStreamsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testsupport::initialiseTypesOnce();
  }

  void SetUp() override {
    NameStore::makingBuiltins = false;
    NameStore::Locker lock;
    tick_ = new ZavuvivivuEventType("Tick", NameStore::root);
    tick_->addMember(new ZavuvivivuMember("a", I()));
    tick_->addMember(new ZavuvivivuMember("b", F()));
    tick_->addMember(new ZavuvivivuMember("c", ZavuvivivuType::stringType));
    tick_->addMember(new ZavuvivivuMember("l", ZavuvivivuType::listenerType));
    tick_->activate();
    tick_->isRoutable = true;
    package_ = new NameSpace("xs", NameStore::root);
    vqtl::Vector<ZavuvivivuType*> floats;
    floats.add(F());
    auto* wavg = new esq::AggregateFamily("wavg", package_);
    wavg_ = new esq::MSAggregateType(wavg, esq::AggregateType::Sig(floats, esq::AggregateType::either), F());
    auto* bsum = new esq::AggregateFamily("bsum", package_);
    new esq::MSAggregateType(bsum, esq::AggregateType::Sig(floats, esq::AggregateType::bounded), F());
    auto* count = new esq::AggregateFamily("count", package_);
    count_ = new esq::MSAggregateType(count, esq::AggregateType::Sig(vqtl::Vector<ZavuvivivuType*>(),
                                                                     esq::AggregateType::either),
                                      I());
    owner_ = new FakeType("StreamOwner", NameStore::root);
  }

  void TearDown() override {
    NameStore::Locker lock;
    delete owner_;
    delete package_;
    delete tick_;
  }

  ZavuvivivuEventType* tick_ = nullptr;
  NameSpace* package_ = nullptr;
  esq::MSAggregateType* wavg_ = nullptr;
  esq::MSAggregateType* count_ = nullptr;
  FakeType* owner_ = nullptr;
};

// The context every request declares: two streams of Tick, a stream of
// integers, an integer and an action value that returns nothing.
const std::string kContext = "stream<Tick> s; stream<Tick> t; stream<integer> n; integer x; action<> v; ";

struct Derived {
  std::string type;                   // "" when none is derived
  std::vector<std::string> problems;  // errors and warnings ("warning: ...") in order
};

Derived derive(const std::string& query) {
  TypeDeriver deriver((kContext + "{" + query + "}").c_str());
  Derived d;
  if (deriver.getType() != nullptr) d.type = deriver.getType()->getFullName();
  for (unsigned long i = 0; i < deriver.getProblems().count(); ++i) {
    const Compiler::Problem& p = deriver.getProblems()[i];
    if (p.message == "expression has no type") continue;
    d.problems.push_back(p.error ? p.message : "warning: " + p.message);
  }
  return d;
}

struct Case {
  const char* query;
  const char* type;  // the item type derived, "" for none
  std::vector<std::string> problems;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.query; }

class StreamQueryCase : public CheckerStreamsTest, public ::testing::WithParamInterface<Case> {};

TEST_P(StreamQueryCase, DerivesItsTypeWithItsProblems) {
  const Derived d = derive(GetParam().query);
  EXPECT_EQ(d.type, GetParam().type);
  EXPECT_EQ(d.problems, GetParam().problems);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, StreamQueryCase,
    ::testing::Values(
        Case{"from a in s retain 5 select a.b", "float", {}},
        Case{"from a in s select a", "Tick", {}},
        Case{"from a in n retain all select a", "integer", {}},
        Case{"from a in all Tick() retain 2 select a.c", "string", {}},
        Case{"from a in x select a", "", {"Query input needs an expression of type stream but got a integer"}},
        // Each item is a value of the input's item type in the clauses.
        Case{"from a in s retain 1 select a.nothing", "", {"Tick does not have a member \"nothing\""}},
        Case{"from a in s retain 1 from a in t retain 1 select a", "", {"Query inputs must be given distinct names"}},
        Case{"from a in s retain 1 from b in t retain 1 select a.a + b.a", "integer", {}},
        Case{"from a in s retain all from b in t retain 1 select a",
             "",
             {"Joins may not be performed over unbounded windows"}},
        Case{"from a in s retain 1 join b in t retain 1 on a.a equals b.a select b.c", "string", {}},
        Case{"from a in s retain 1 join b in t retain 1 on a.a equals b.b select a",
             "",
             {"Need an integer in the second equijoin key but got a float"}},
        Case{"from a in s retain 1 join b in t retain 1 on a.l equals b.l select a",
             "",
             {"It is illegal to use a listener as an equijoin key"}},
        // The join key of one side may use that side only.
        Case{"from a in s retain 1 join b in t retain 1 on b.a equals b.a select a",
             "",
             {"Illegal to use the opposite input (b) in equijoin key (left)",
              "warning: Should be using a in equijoin key (left)"}}));

INSTANTIATE_TEST_SUITE_P(
    Windows, StreamQueryCase,
    ::testing::Values(
        Case{"from a in s retain 5.0 select a", "", {"Need an integer in retain but got a float"}},
        Case{"from a in s within 5 select a", "", {"Need a float in within but got an integer"}},
        Case{"from a in s within 5.0 every 2 select a", "", {"Need a float in every but got an integer"}},
        Case{"from a in s retain 5 every 2.0 select a", "", {"Need an integer in every but got a float"}},
        Case{"from a in s within 5.0 every 1.0 retain 3 select a", "Tick", {}},
        Case{"from a in s retain 5 every 5 select a", "Tick", {}},
        // A window is evaluated once for the lot, never per item.
        Case{"from a in s retain a.a select a", "", {"Illegal to use an input (a) in retain"}},
        Case{"from a in s partition by a.a retain 2 with unique a.c select a", "Tick", {}},
        Case{"from a in s partition by a.l retain 2 select a",
             "",
             {"It is illegal to use a listener as a partition key"}},
        Case{"from a in s retain 2 with unique a.l select a",
             "",
             {"It is illegal to use a listener as a with unique key"}},
        Case{"from a in s partition by 5 retain 2 select a", "Tick", {"warning: Should be using a in partition by"}},
        Case{"from a in s partition by 5 retain 2 from b in t retain 1 select a",
             "Tick",
             {"warning: Should be using a in partition by (left)"}},
        Case{"from a in s retain 1 from b in t partition by 5 retain 2 select a",
             "Tick",
             {"warning: Should be using b in partition by (right)"}},
        Case{"from a in s retain 2 with unique 1 select a", "Tick", {"warning: Should be using a in with unique"}},
        Case{"from a in s retain all select rstream a",
             "",
             {"It is illegal to take the rstream of a query over an unbounded window"}},
        Case{"from a in s select rstream a",
             "",
             {"It is illegal to take the rstream of a query with any unwindowed input"}},
        Case{"from a in s retain 2 select rstream a.c", "string", {}}));

INSTANTIATE_TEST_SUITE_P(
    Clauses, StreamQueryCase,
    ::testing::Values(
        Case{"from a in s retain 10 where a.a > 0 select a", "Tick", {}},
        Case{"from a in s retain 10 where 1 > 0 select a", "Tick", {"warning: Should be using an input item in where"}},
        Case{"from a in s retain 10 where a.a select a", "", {"Need a boolean in where clause but got an integer"}},
        Case{"from a in s retain 10 select 5", "integer", {"warning: Should be using an input item in projection"}},
        Case{"from a in s retain 5 group by a.a select xs.wavg(a.b)", "float", {}},
        Case{"from a in s retain 5 group by a.a select a.a",
             "",
             {"Must use an aggregate function in an aggregate projection"}},
        Case{"from a in s retain 5 group by a.l select xs.count()",
             "",
             {"It is illegal to use a listener as a group by key"}},
        Case{"from a in s retain 5 group by 1 select xs.count()",
             "integer",
             {"warning: Should be using an input item in group by"}},
        Case{"from a in s retain 5 group by a.a select rstream xs.wavg(a.b)",
             "",
             {"It is illegal to take the rstream of an aggregate projection"}},
        // A group key written again in the projection is that key, also
        // when checking the key re-typed its nodes.
        Case{"from a in s retain 5 group by a.a select xs.count() + a.a", "integer", {}},
        Case{"from a in s retain 5 group by a.a.toString() select a.a.toString() + xs.count().toString()",
             "string",
             {}},
        Case{"from a in s retain 5 group by a.a select xs.count() + a.b",
             "",
             {"Illegal to use an input item (a) in an aggregate projection. Aggregate projections are calculated "
              "over a set of input items, not individual items."}},
        Case{"from a in s retain 5 having xs.count() > 1 select xs.wavg(a.b)", "float", {}},
        Case{"from a in s retain 5 having xs.count() select xs.wavg(a.b)",
             "",
             {"Need a boolean in having clause but got an integer"}},
        Case{"from a in s retain 5 having xs.count() > 1 select a.a",
             "",
             {"Illegal to use an input item (a) in an aggregate projection. Aggregate projections are calculated "
              "over a set of input items, not individual items."}}));

// Aggregate calls: the window kind the query's windows ask for, nesting,
// and their input items.
INSTANTIATE_TEST_SUITE_P(
    Aggregates, StreamQueryCase,
    ::testing::Values(
        Case{"from a in s retain 5 select xs.bsum(a.b)", "float", {}},
        Case{"from a in s retain all select xs.bsum(a.b)",
             "",
             {"Aggregate function bsum does not support unbounded sources"}},
        Case{"from a in s retain all select xs.wavg(a.b)", "float", {}},
        Case{"from a in s retain 5 select xs.wavg(a.a)", "", {"Aggregate function wavg does not take these parameters"}},
        Case{"from a in s retain 5 select xs.wavg(xs.wavg(a.b))",
             "",
             {"Illegal to call an aggregate function (wavg) as an argument to another aggregate function"}},
        Case{"from a in s retain 5 select xs.wavg(1.0)",
             "float",
             {"warning: Should be calling the aggregate function wavg with an input item"}},
        Case{"from a in s retain 5 select xs.count()", "integer", {}},
        Case{"from a in s retain 5 select a.b + xs.wavg(a.b)",
             "",
             {"Illegal to call aggregate function wavg in a non-aggregate projection"}},
        Case{"from a in s retain 5 where xs.count() > 0 select a",
             "",
             {"Illegal to call aggregate function count outside of a projection",
              "warning: Should be using an input item in where"}}));

// Queries as sources and clause values of queries. An outer input named
// inside an inner query is a parameter of the inner clause's action and
// counts as a use for the inner query only.
INSTANTIATE_TEST_SUITE_P(
    Nested, StreamQueryCase,
    ::testing::Values(Case{"from a in from b in s retain 2 select b.a retain 1 select a", "integer", {}},
                      Case{"from a in s select from b in t retain 1 select b.c", "stream<string>",
                           {"warning: Should be using an input item in projection"}},
                      Case{"from a in s select from b in t retain 1 select b.c + a.d",
                           "",
                           {"Tick does not have a member \"d\"",
                            "warning: Should be using an input item in projection"}}));

// --- what the clauses leave for the code generator ---------------------------

std::string actionText(void* object) {
  auto* action = static_cast<ZavuvivivuAction*>(object);
  if (action == nullptr) return "none";
  std::string text = action->getName() + " ->";
  ZavuvivivuType* returnType = action->getCallableType()->getReturnType();
  text += " " + (returnType == nullptr ? std::string("nothing") : returnType->getFullName());
  text += " (";
  for (unsigned i = 0; i < action->paramCount; ++i) text += (i == 0 ? "" : ", ") + std::string(action->members[i]->name);
  return text + ")";
}

std::string bits(const vqtl::BitSet& set) {
  std::string text;
  for (unsigned i = 0; i < set.size(); ++i) {
    if (set.get(i)) text += (text.empty() ? "" : " ") + std::to_string(i);
  }
  return text;
}

std::string typesText(const vqtl::Vector<ZavuvivivuType*>& types) {
  std::string text;
  for (unsigned long i = 0; i < types.count(); ++i) text += (i == 0 ? "" : " ") + types[i]->getFullName();
  return text;
}

TEST_F(CheckerStreamsTest, EveryClauseBecomesANestedActionOfItsOwn) {
  TypeDeriver deriver((kContext +
                       "{from a in s partition by a.a, a.c within 2.0 every 1.0 retain 4 with unique a.c "
                       "join b in t retain 3 on a.a equals b.a where a.b > b.b select a.c}")
                          .c_str());
  ASSERT_NE(deriver.getType(), nullptr);
  EXPECT_EQ(deriver.getType()->getFullName(), "string");
  Node query = find(deriver.getTree(), STREAM_QUERY);
  ASSERT_NE(query, nullptr);
  auto object = [&](unsigned type) { return actionText(deriver.getNodeMeta(find(query, type))->object); };
  EXPECT_EQ(object(WITHIN), "::within:: -> float ()");
  EXPECT_EQ(object(EVERY), "::every:: -> float ()");
  EXPECT_EQ(object(RETAIN), "::retain:: -> integer ()");
  // Per item: one input's item; items: every input's item in order.
  EXPECT_EQ(object(PARTITION_BY), "::partition by (left):: -> string (a)");
  EXPECT_EQ(object(WITH_UNIQUE), "::with unique (left):: -> string (a)");
  EXPECT_EQ(object(EQUIJOINKEY), "::equijoin key (left):: -> integer (a)");
  EXPECT_EQ(actionText(deriver.getNodeMeta(find(child(query, 3), EQUIJOINKEY))->object),
            "::equijoin key (right):: -> integer (b)");
  EXPECT_EQ(object(kWhereToken), "::where:: -> boolean (a, b)");
  EXPECT_EQ(object(SELECT), "::projection:: -> string (a, b)");
  EXPECT_EQ(typesText(deriver.getNodeMeta(find(query, PARTITION_BY))->types), "integer string");
}

TEST_F(CheckerStreamsTest, AnAggregateProjectionRecordsItsAggregatesAndGroupKeys) {
  TypeDeriver deriver((kContext +
                       "{from a in s retain 5 group by a.a, a.c having xs.wavg(a.b) > 1.0 "
                       "select xs.count() * xs.count() + a.a}")
                          .c_str());
  ASSERT_NE(deriver.getType(), nullptr);
  EXPECT_EQ(deriver.getType()->getFullName(), "integer");
  EXPECT_EQ(deriver.getProblems().count(), 0u);
  Node query = find(deriver.getTree(), STREAM_QUERY);
  ASSERT_NE(query, nullptr);
  Node select = find(query, AGGREGATESELECT);
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(ParseHarness::lispTree(select).rfind("(AGGREGATESELECT ", 0), 0u);
  ASTNode* selectMeta = deriver.getNodeMeta(select);
  ASTNode* havingMeta = deriver.getNodeMeta(find(query, HAVING));
  ASTNode* groupMeta = deriver.getNodeMeta(find(query, GROUP_BY));
  // Every aggregate called, in call order, the having clause's first.
  EXPECT_EQ(selectMeta->types.count(), 3u);
  EXPECT_EQ(selectMeta->types[0], wavg_);
  EXPECT_EQ(selectMeta->types[1], count_);
  EXPECT_EQ(selectMeta->types[2], count_);
  EXPECT_EQ(typesText(havingMeta->types), typesText(selectMeta->types));
  EXPECT_EQ(actionText(selectMeta->object), "::projection:: -> integer (a)");
  EXPECT_EQ(actionText(havingMeta->object), "::having:: -> boolean (a)");
  EXPECT_EQ(havingMeta->object2, selectMeta->object);
  EXPECT_EQ(typesText(groupMeta->types), "integer string");
  EXPECT_EQ(actionText(groupMeta->object), "::group by:: -> string (a)");
  // The key written again in the projection is the first key.
  EXPECT_NE(find(select, GROUPKEY), nullptr);
  EXPECT_EQ(deriver.getNodeMeta(find(select, GROUPKEY))->groupKeyIndex, 0);
}

TEST_F(CheckerStreamsTest, QueriesNestedAsDeepAsAParseAllowsAreChecked) {
  const int depth = 990;
  std::string sources;
  for (int i = 0; i < depth; ++i) sources += "from t in ";
  sources += "s";
  for (int i = 0; i < depth; ++i) sources += " retain 1 select t";
  const Derived nestedSources = derive(sources);
  EXPECT_EQ(nestedSources.type, "Tick");
  EXPECT_EQ(nestedSources.problems, std::vector<std::string>{});

  // Each projection holds the next query: its action nests in the one
  // before and takes over the inputs of every level above as parameters,
  // so the work grows with the square of the depth.
  const int projectionDepth = 400;
  std::string projections;
  for (int i = 0; i < projectionDepth; ++i) projections += "from t" + std::to_string(i) + " in s retain 1 select ";
  projections += "t0.a";
  for (int i = 1; i < projectionDepth; ++i) projections += " + t" + std::to_string(i) + ".a";
  const Derived nestedProjections = derive(projections);
  EXPECT_EQ(nestedProjections.type.rfind("stream<stream<", 0), 0u) << nestedProjections.type.substr(0, 40);
  for (const std::string& problem : nestedProjections.problems) {
    EXPECT_EQ(problem, "warning: Should be using an input item in projection");
  }
}

// --- clause actions in hand-pushed scopes -------------------------------------

// A batch-wise clause outside every action nests in the monitor's startup
// action; a per-item clause's action takes the enclosing locals, then the
// input, and starts with the enclosing initialised set and its input set.
TEST_F(CheckerStreamsTest, ClauseActionsNestInTheEnclosingActionOrTheStartupAction) {
  testsupport::CheckerFrame frame;
  pSemanticChecker ctx = frame.ctx();
  CHECKER_PUSH(ctx, global);
  checker::enterUnit(ctx, false, nullptr, nullptr, false);
  ZavuvivivuAction startup(owner_, "::startupAction::");
  CHECKER_PUSH(ctx, monitor);
  CHECKER_TOP(ctx, monitor)->monitorType = nullptr;
  CHECKER_TOP(ctx, monitor)->startupAction = &startup;
  CHECKER_PUSH(ctx, TopLevelScope);
  CHECKER_TOP(ctx, TopLevelScope)->owner = owner_;
  vqtl::Vector<std::pair<ZavuvivivuType*, std::string>> inputs;
  inputs.add(std::make_pair(static_cast<ZavuvivivuType*>(tick_), std::string("a")));
  CHECKER_PUSH(ctx, streamQuery);
  CHECKER_TOP(ctx, streamQuery)->inputs = &inputs;
  CHECKER_TOP(ctx, streamQuery)->joinKeyTypes = nullptr;
  CHECKER_TOP(ctx, streamQuery)->groupKeys = nullptr;

  const unsigned actionsBefore = owner_->numActions();
  ZavuvivivuActionNested* window = checker::lotWiseAction(ctx, checker::clause::retain, I());
  EXPECT_EQ(actionText(window), "::retain:: -> integer ()");
  EXPECT_EQ(window->outerMemberCount, 0u);
  EXPECT_EQ(window->getOwner(), owner_);

  ZavuvivivuAction body(owner_, "body", nullptr, vqtl::Vector<ZavuvivivuType*>(), vqtl::Vector<std::string>(), false,
                        false);
  body.addMember(new ZavuvivivuMember("w", I()));
  body.addMember(new ZavuvivivuMember("z", I()));
  CHECKER_PUSH(ctx, ActionScope);
  checker::enterAction(ctx, &body);
  vqtl::BitSet bodyKnown(2);
  bodyKnown.set(0, true);
  CHECKER_PUSH(ctx, LocalInitialisedVars);
  CHECKER_TOP(ctx, LocalInitialisedVars)->initialised = &bodyKnown;

  // The frames a per-item wrapper pushes.
  CHECKER_PUSH(ctx, ActionScope);
  CHECKER_PUSH(ctx, LocalInitialisedVars);
  CHECKER_PUSH(ctx, LocalScope);
  vqtl::BitSet own;
  checker::LocalNames params;
  ZavuvivivuActionNested* key = checker::enterClauseAction(ctx, "partition by", 0, &own, &params);
  EXPECT_EQ(actionText(key), "::partition by:: -> " + ZavuvivivuType::dummyType->getFullName() + " (w, z, a)");
  EXPECT_EQ(CHECKER_TOP(ctx, ActionScope)->action, key);
  EXPECT_EQ(bits(*CHECKER_TOP(ctx, LocalInitialisedVars)->initialised), "0 2");
  ASSERT_TRUE(params.find("a"));
  EXPECT_EQ(params.find("a").value(), 2u);
  ZavuvivivuActionNested* refined = checker::leaveClauseAction(ctx, key, "partition by", 0, true, frame.node(), I());
  EXPECT_EQ(actionText(refined), "::partition by:: -> integer (w, z, a)");
  EXPECT_EQ(frame.messages(), std::vector<std::string>{});
  checker::leaveClauseAction(ctx, key, "partition by", 0, false, frame.node(), I());
  EXPECT_EQ(frame.messages(), std::vector<std::string>{"warning: Should be using a in partition by"});
  // The owner holds every clause action: the window's, the placeholder and
  // both refined copies.
  EXPECT_EQ(owner_->numActions(), actionsBefore + 4);
  CHECKER_POP(ctx, LocalScope);
  CHECKER_POP(ctx, LocalInitialisedVars);
  CHECKER_POP(ctx, ActionScope);

  // Inside an action a batch-wise clause nests in that action.
  ZavuvivivuActionNested* every = checker::lotWiseAction(ctx, checker::clause::every, F());
  EXPECT_EQ(actionText(every), "::every:: -> float (w, z)");
  CHECKER_POP(ctx, LocalInitialisedVars);
  CHECKER_POP(ctx, ActionScope);
  CHECKER_POP(ctx, streamQuery);
  CHECKER_POP(ctx, TopLevelScope);
  CHECKER_POP(ctx, monitor);
  CHECKER_POP(ctx, global);
}

// A source without a type object (the value of an action that returns
// nothing) is named "null type" by both source checks; in a walk the value
// check reports it first and hands on the error type.
TEST_F(CheckerStreamsTest, ASourceWithoutATypeIsANullType) {
  {
    // The frame holds the walk lock: it goes before the derivation below.
    testsupport::CheckerFrame frame;
    pSemanticChecker ctx = frame.ctx();
    CHECKER_PUSH(ctx, global);
    checker::enterUnit(ctx, false, nullptr, nullptr, false);
    vqtl::Vector<std::pair<ZavuvivivuType*, std::string>> inputs;
    CHECKER_PUSH(ctx, streamQuery);
    CHECKER_TOP(ctx, streamQuery)->inputs = &inputs;
    checker::queryInput(ctx, frame.node(), nullptr);
    ASSERT_EQ(inputs.count(), 1u);
    EXPECT_TRUE(checker::isErrorType(inputs[0].first));
    checker::suppressErrors(ctx, false);
    EXPECT_TRUE(checker::isErrorType(checker::streamListenerItem(ctx, frame.node(), nullptr)));
    EXPECT_EQ(frame.messages(), (std::vector<std::string>{
                                    "Query input needs an expression of type stream but got a null type",
                                    "Input to a stream listener needs a stream but got a null type"}));
    CHECKER_POP(ctx, streamQuery);
    CHECKER_POP(ctx, global);
  }
  const Derived walked = derive("from a in v() select a");
  EXPECT_EQ(walked.problems,
            std::vector<std::string>{"Expecting a value, but got a call to an action/method that returns nothing"});
}

// --- stream listeners --------------------------------------------------------

class CheckerStreamListenersTest : public CheckerStreamsTest {
 protected:
  void SetUp() override {
    CheckerStreamsTest::SetUp();
    NameStore::Locker lock;
    owner_->addMember(new ZavuvivivuMember("ticks", ZavuvivivuStreamType::getStreamType(tick_, nullptr)));
    owner_->addMember(new ZavuvivivuMember("field", tick_));
  }

  // A frame over the first stream listener of the statement (inside an
  // action of the owner).
  std::unique_ptr<ListenerCheckFrame> frameOf(const std::string& statement, bool inMonitor = true) {
    const std::string unit = "monitor Streams { action body() { " + statement + " } }";
    return std::make_unique<ListenerCheckFrame>(unit.c_str(), STREAM_LISTENER, owner_, inMonitor);
  }

  // Checks the listener; its messages.
  std::vector<std::string> check(ListenerCheckFrame& frame) {
    frame.ctx()->streamListener(frame.ctx());
    return frame.messages();
  }
};

using Messages = std::vector<std::string>;

TEST_F(CheckerStreamListenersTest, EachItemIsCoassignedToTheNamedVariable) {
  struct Row {
    const char* statement;
    ZavuvivivuType* local;  // the type of the local x, none for no local
    Messages messages;
  };
  const std::vector<Row> rows = {
      {"from ticks : x {}", tick_, {}},
      {"from all Tick() : x {}", tick_, {}},
      {"from a in ticks retain 2 select a.b : x {}", F(), {}},
      {"from ticks : x {}", ZavuvivivuType::seqIntegerType, {"Need an integer in the coassigned expression but got a Tick"}},
      {"from a in ticks retain 2 select a.a : x {}", ZavuvivivuType::seqIntegerType, {}},
      {"from ticks : x {}", I(), {"Need an integer in the coassigned expression but got a Tick"}},
      {"from 5 : x {}", I(), {"Input to a stream listener needs a stream but got a integer"}},
      {"from ticks as y {}", nullptr, {}},
      {"from ticks : field {}", nullptr, {}},
  };
  for (const Row& row : rows) {
    auto frame = frameOf(row.statement);
    ASSERT_TRUE(frame->found()) << row.statement;
    if (row.local != nullptr) frame->declareLocal("x", row.local, false);
    EXPECT_EQ(check(*frame), row.messages) << row.statement;
  }
}

TEST_F(CheckerStreamListenersTest, OnlyLocalsAndMonitorVariablesAreCoassigned) {
  auto inEvent = frameOf("from ticks : field {}", false);
  EXPECT_EQ(check(*inEvent), Messages{"Can only coassign to local and monitor variables"});
  auto local = frameOf("from ticks : x {}", false);
  local->declareLocal("x", tick_, false);
  EXPECT_EQ(check(*local), Messages{});
}

TEST_F(CheckerStreamListenersTest, TheActionReadsTheCoassignedLocalAndTheAssignedOne) {
  auto frame = frameOf("from ticks : x {}");
  frame->declareLocal("w", I(), true);
  const unsigned x = frame->declareLocal("x", tick_, false);
  const unsigned v = frame->declareLocal("v", ZavuvivivuType::listenerType, false);
  frame->assignTo(static_cast<int>(v));
  Node name = child(frame->node(), 2);
  vqtl::BitSet readable = checker::streamListenerTarget(frame->ctx(), false, name, tick_);
  EXPECT_EQ(bits(readable), std::to_string(x) + " " + std::to_string(v));
  EXPECT_EQ(readable.size(), 3u);  // as wide as the enclosing set
  EXPECT_TRUE(frame->compiler().getNodeMeta(name)->result.isLocal());
  EXPECT_EQ(frame->messages(), Messages{});
}

// 'as' always declares; ':' declares when the name is no variable yet.
TEST_F(CheckerStreamListenersTest, ANewNameIsALocalOfTheItemTypeAndTheBlockIsANestedAction) {
  for (const char* statement : {"from ticks as y {}", "from ticks : y {}"}) {
    SCOPED_TRACE(statement);
    auto frame = frameOf(statement);
    frame->declareLocal("w", I(), true);
    EXPECT_EQ(check(*frame), Messages{});
    ASSERT_EQ(frame->action()->members.count(), 2u);
    EXPECT_STREQ(frame->action()->members[1]->name, "y");
    EXPECT_EQ(frame->action()->members[1]->type, tick_);
    EXPECT_TRUE(frame->compiler().getNodeMeta(child(frame->node(), 2))->result.isLocal());
    Node listenerAction = child(frame->node(), 3);
    auto* action = static_cast<ZavuvivivuAction*>(frame->compiler().getNodeMeta(listenerAction)->object);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->getName().rfind("::streamListenerAction::", 0), 0u) << action->getName();
    // The enclosing action's locals, y among them, are the action's leading
    // parameters.
    EXPECT_EQ(action->paramCount, 2u);
  }
}

// As values: a stream listener is a listener, an event expression made a
// stream a stream of its template's event type.
TEST_F(CheckerStreamListenersTest, StreamListenersAndEventStreamsAreValues) {
  {
    auto frame = frameOf("listener l := from ticks as y {}");
    ASSERT_TRUE(frame->found());
    const ExpressionResult r = frame->ctx()->expression(frame->ctx());
    EXPECT_EQ(frame->messages(), Messages{});
    EXPECT_EQ(r.type, ZavuvivivuType::listenerType);
    EXPECT_TRUE(r.isInstance);
  }
  const std::string unit = "monitor Streams { action body() { from all Tick(a = 1) : x {} } }";
  ListenerCheckFrame frame(unit.c_str(), EVENTEXPR_TO_STREAM, owner_, true);
  ASSERT_TRUE(frame.found());
  const ExpressionResult r = frame.ctx()->expression(frame.ctx());
  EXPECT_EQ(frame.messages(), Messages{});
  EXPECT_EQ(r.type, ZavuvivivuStreamType::getStreamType(tick_, nullptr));
  EXPECT_TRUE(r.isInstance);
}

// The built-in families are named in the checker's texts as ROZ calls
// them: by the family's own name, not its package's.
TEST(InjectedStreamQueries, BuiltInAggregatesAreNamedByTheirFamilyName) {
  testsupport::initialiseTypesOnce();
  NameStore::makingBuiltins = false;
  testsupport::UnitCompilation unit;
  ASSERT_EQ(unit.compile("event Tick {\n  integer n;\n}\n"), std::vector<std::string>{});
  struct Use {
    const char* expression;  // in a monitor's onload, line 3
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
  };
  const std::vector<Use> uses = {
      {"from t in all Tick() retain 5 select count(t.n) as c { }",
       {"Error on line 3: Aggregate function count does not take these parameters"}, {}},
      {"from t in all Tick() retain 5 select sum(1) as c { }", {},
       {"Line 3: Should be calling the aggregate function sum with an input item"}},
      {"from t in all Tick() retain 5 select sum(sum(t.n)) as c { }",
       {"Error on line 3: Illegal to call an aggregate function (sum) as an argument to another aggregate function"},
       {}},
      {"from t in all Tick() retain 5 select t.n + sum(t.n) as c { }",
       {"Error on line 3: Illegal to call aggregate function sum in a non-aggregate projection"}, {}},
      {"from t in all Tick() retain 5 where sum(t.n) > 0 select t.n as c { }",
       {"Error on line 3: Illegal to call aggregate function sum outside of a projection"}, {}},
  };
  unsigned n = 0;
  for (const Use& use : uses) {
    const std::string text = "using com.veloq.aggregates.count;\nusing com.veloq.aggregates.sum;\nmonitor B" +
                             std::to_string(++n) + " { action onload() { " + use.expression + " } }";
    EXPECT_EQ(unit.compile(text), use.errors) << use.expression;
    if (use.errors.empty()) {
      EXPECT_EQ(unit.warnings(), use.warnings) << use.expression;
    }
  }
}

// Aggregate functions declared in ROZ, called from queries of a monitor in
// the same unit: the window kind picks the bounded or unbounded member of
// the family, as for built-in families.
TEST(InjectedStreamQueries, AggregatesDeclaredInROZAreCalledByWindowKind) {
  testsupport::initialiseTypesOnce();
  NameStore::makingBuiltins = false;
  testsupport::UnitCompilation unit;
  const std::string declarations =
      "event Tick {\n  float price;\n}\n"
      "aggregate bounded Mean(float x) returns float {\n  action add(float x) {}\n  action remove(float x) {}\n"
      "  action value() returns float { return 0.0; }\n}\n";
  ASSERT_EQ(unit.compile(declarations), std::vector<std::string>{});
  // Named as declared, without its package, as built-in families are.
  const std::string family = "Mean";
  struct Use {
    const char* query;
    std::vector<std::string> errors;
  };
  const std::vector<Use> uses = {
      {"from t in all Tick() retain 10 select Mean(t.price)", {}},
      {"from t in all Tick() retain all select Mean(t.price)",
       {"Error on line 3: Aggregate function " + family + " does not support unbounded sources"}},
      {"from t in all Tick() retain 10 select Mean(1)",
       {"Error on line 3: Aggregate function " + family + " does not take these parameters"}},
  };
  unsigned n = 0;
  for (const Use& use : uses) {
    const std::string text = "monitor M" + std::to_string(++n) + " {\n  action onload() {\n    stream<float> s := " +
                             use.query + ";\n  }\n}";
    EXPECT_EQ(unit.compile(text), use.errors) << use.query;
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
