// The code generator's stream queries: the definition each query adds to
// its type (inputs, windows, clause actions, join and projection kinds,
// result type), the code at the place of the query, the code of the clause
// actions, the order in which nested queries are numbered, partition and
// group keys with their hidden key types, and aggregate projections (the
// hidden add, remove, init, select and having actions).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "aggregates/AggregateType.h"
#include "events/ZavuvivivuEventType.h"
#include "native/LLVMSplit.h"
#include "native/NativeCodeGeneratorEntries.h"
#include "definitions/StreamDefinitionTable.h"
#include "definitions/StreamQueryDefinition.h"
#include "testsupport/CodeListing.h"
#include "testsupport/CompiledRuntime.h"
#include "testsupport/NativeBuilderSetup.h"
#include "testsupport/RozRunner.h"
#include "testsupport/TestAggregates.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuActionNested.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuStreamType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::RozRunner;
using Lines = std::vector<std::string>;
using Definition = esq::StreamQueryDefinition;
using Input = esq::StreamQueryDefinition::Input;

// A monitor whose onload makes two streams of Tick, s and t, and assigns
// the query to a stream of itemType.
std::string program(const std::string& itemType, const std::string& query) {
  return "event Tick { string sym; integer qty; }\n"
         "monitor M { action onload() { stream<Tick> s := all Tick(); stream<Tick> t := all Tick(); stream<" +
         itemType + "> q := " + query + "; } }";
}

// The same with the test aggregates count, msum and mcount declared first.
std::string aggregateProgram(const std::string& itemType, const std::string& query) {
  return std::string(testsupport::kCountAggregate) + testsupport::kRemovableSumAggregate +
         testsupport::kMetadataCountAggregate + program(itemType, query);
}

class Compiled {
 public:
  explicit Compiled(const std::string& itemType, const std::string& query, bool aggregates = false) {
    errors = roz.run(aggregates ? aggregateProgram(itemType, query) : program(itemType, query)).errors;
  }
  ZavuvivivuTypeDependent* owner() { return dynamic_cast<ZavuvivivuTypeDependent*>(roz.unit().find("M")); }
  Definition& query(unsigned i) { return esq::getStreamQueryDefinition(*owner(), static_cast<unsigned short>(i)); }
  Lines onload() { return testsupport::codeListing(roz.action("M", "onload")); }

  RozRunner roz;
  Lines errors;
};

// The IR lines of M's function named action (an action or a hidden one)
// in stream, from the compilation of c in a live CompiledRuntime.
Lines hiddenLines(Compiled& c, const std::string& action, unsigned stream) {
  const std::string owner = c.owner()->getFullName();
  const llvm::Function* f = testsupport::CompiledRuntime::builtFunction(owner, owner + "." + action, stream);
  EXPECT_NE(nullptr, f) << action << " stream " << stream;
  return f == nullptr ? Lines{} : testsupport::irLines(*f);
}

// Which clause actions an input record has, as letters: k equi-join key,
// r retain, w within, e every, u unique key.
std::string clausesOf(const Input& input) {
  std::string clauses;
  if (input.joinKeyAction != nullptr) clauses += 'k';
  if (input.retainAction != nullptr) clauses += 'r';
  if (input.withinAction != nullptr) clauses += 'w';
  if (input.everyAction != nullptr) clauses += 'e';
  if (input.uniqueKeyAction != nullptr) clauses += 'u';
  return clauses;
}

struct DefinitionCase {
  const char* name;
  const char* itemType;
  const char* query;
  unsigned inputs;
  uint32_t joinKind;
  std::vector<uint32_t> windowKinds;
  std::vector<std::string> clauses;
  bool where;
  uint32_t projectionKind;
};

class CodegenQueriesDefinitionTest : public ::testing::TestWithParam<DefinitionCase> {};

TEST_P(CodegenQueriesDefinitionTest, DescribesInputsWindowsAndClauses) {
  const DefinitionCase& c = GetParam();
  Compiled compiled(c.itemType, c.query);
  ASSERT_EQ(Lines{}, compiled.errors);
  Definition& d = compiled.query(0);
  EXPECT_FALSE(d.name.empty());
  ASSERT_EQ(c.inputs, d.inputs.count());
  EXPECT_EQ(c.joinKind, d.joinKind);
  for (unsigned i = 0; i < c.inputs; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c.windowKinds[i], d.inputs[i].windowKind);
    EXPECT_EQ(c.clauses[i], clausesOf(d.inputs[i]));
    EXPECT_EQ("Tick", std::string(d.inputs[i].itemType->getLocalName()));
    EXPECT_EQ(nullptr, d.inputs[i].partitionKeyAction);
  }
  EXPECT_EQ(c.where, d.whereAction != nullptr);
  EXPECT_EQ(nullptr, d.groupKeyAction);
  EXPECT_EQ(c.projectionKind, d.projectionKind);
  ASSERT_NE(nullptr, d.selectAction);
  auto* result = dynamic_cast<ZavuvivivuStreamType*>(d.streamType);
  ASSERT_NE(nullptr, result);
  EXPECT_EQ(std::string(c.itemType), std::string(result->elementType->getLocalName()));
  EXPECT_TRUE(d.isInitialised());
  EXPECT_EQ(compiled.owner(), d.parent);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, CodegenQueriesDefinitionTest,
    ::testing::Values(
        DefinitionCase{"no_window", "Tick", "from a in s select a", 1, Definition::NoJoin,
                       {Definition::NoWindow}, {""}, false, Definition::Simple},
        DefinitionCase{"unbounded", "Tick", "from a in s retain all select a", 1, Definition::NoJoin,
                       {Definition::Unbounded}, {""}, false, Definition::Simple},
        DefinitionCase{"retain", "integer", "from a in s retain 5 select a.qty", 1, Definition::NoJoin,
                       {Definition::Retain}, {"r"}, false, Definition::Simple},
        DefinitionCase{"retain_every", "Tick", "from a in s retain 5 every 5 select a", 1, Definition::NoJoin,
                       {Definition::Retain}, {"re"}, false, Definition::Simple},
        DefinitionCase{"within_every_retain", "Tick", "from a in s within 5.0 every 1.0 retain 3 select a", 1,
                       Definition::NoJoin, {Definition::Within}, {"rwe"}, false, Definition::Simple},
        DefinitionCase{"unique", "Tick", "from a in s retain 2 with unique a.sym select a", 1,
                       Definition::NoJoin, {Definition::Retain}, {"ru"}, false, Definition::Simple},
        DefinitionCase{"where", "Tick", "from a in s retain 2 where a.qty > 1 select a", 1, Definition::NoJoin,
                       {Definition::Retain}, {"r"}, true, Definition::Simple},
        DefinitionCase{"rstream", "Tick", "from a in s retain 2 select rstream a", 1, Definition::NoJoin,
                       {Definition::Retain}, {"r"}, false, Definition::SimpleRStream},
        DefinitionCase{"cross_join", "integer", "from a in s retain 1 from b in t retain 1 select a.qty + b.qty", 2,
                       Definition::CrossJoin, {Definition::Retain, Definition::Retain}, {"r", "r"}, false,
                       Definition::Simple},
        DefinitionCase{"equi_join", "string",
                       "from a in s retain 1 join b in t retain 2 on a.qty equals b.qty select b.sym", 2,
                       Definition::EquiJoin, {Definition::Retain, Definition::Retain}, {"kr", "kr"}, false,
                       Definition::Simple}),
    [](const ::testing::TestParamInfo<DefinitionCase>& info) { return std::string(info.param.name); });

TEST(CodegenQueriesTest, OnlyTheInputsAndQueryReachTheCodeAtThePlace) {
  Compiled c("integer", "from a in s retain 5 where a.qty > 1 select a.qty * 2");
  ASSERT_EQ(Lines{}, c.errors);
  const Lines code = c.onload();
  std::string joined;
  for (const std::string& line : code) joined += line + "\n";
  // QUERY with query number 0 follows the input stream; the where and
  // select expressions (their comparison and product) are in their actions.
  EXPECT_NE(std::string::npos, joined.find("QUERY 00 00")) << joined;
  EXPECT_EQ(std::string::npos, joined.find("IMUL")) << joined;
  EXPECT_EQ(std::string::npos, joined.find("IGT")) << joined;
  Definition& d = c.query(0);
  // The item is the clause action's parameter, after onload's three
  // locals.
  EXPECT_EQ((Lines{"LOLOAD 00 03 00 01", "CLOAD 00 0B", "IMUL", "RETURN"}), testsupport::codeListing(d.selectAction));
  EXPECT_EQ("RETURN", testsupport::codeListing(d.whereAction).back());
}

TEST(CodegenQueriesTest, InnerQueriesAreNumberedBeforeTheQueryHoldingThem) {
  Compiled c("integer", "from a in (from b in s retain 1 select b) retain 2 select a.qty");
  ASSERT_EQ(Lines{}, c.errors);
  const Lines code = c.onload();
  std::vector<std::string> queries;
  for (const std::string& line : code) {
    if (line.rfind("QUERY", 0) == 0) queries.push_back(line);
  }
  EXPECT_EQ((Lines{"QUERY 00 00", "QUERY 00 01"}), queries);
  auto* inner = dynamic_cast<ZavuvivivuStreamType*>(c.query(0).streamType);
  auto* outer = dynamic_cast<ZavuvivivuStreamType*>(c.query(1).streamType);
  ASSERT_NE(nullptr, inner);
  ASSERT_NE(nullptr, outer);
  EXPECT_EQ("Tick", std::string(inner->elementType->getLocalName()));
  EXPECT_EQ("integer", std::string(outer->elementType->getLocalName()));
  EXPECT_EQ(c.query(1).inputs[0].itemType, inner->elementType);
}

TEST(CodegenQueriesTest, QueriesInOneActionGetTheirOwnNumbersAndNames) {
  Compiled c("Tick", "from a in s retain 1 select a; stream<Tick> r := from x in t retain 2 select x");
  ASSERT_EQ(Lines{}, c.errors);
  EXPECT_NE(c.query(0).name, c.query(1).name);
  EXPECT_NE(c.query(0).inputs[0].retainAction, c.query(1).inputs[0].retainAction);
}

// Natively the clause actions are started and returned in their own
// functions, and the query's network is made from both input streams.
TEST(CodegenQueriesTest, NativeCodeMakesTheNetworkFromTheInputs) {
  const char* query = "from a in s retain 1 from b in t retain 1 select a.qty + b.qty";
  unsigned long plainAggregates = 0;
  {
    Compiled plain("integer", query);
    ASSERT_EQ(Lines{}, plain.errors);
    plainAggregates = plain.query(0).aggrProj ? plain.query(0).aggrProj->aggregates.count() : 0;
  }
  testsupport::CompiledRuntime compiled;
  Compiled c("integer", query);
  ASSERT_EQ(Lines{}, c.errors);
  EXPECT_EQ(0u, codegen::nativeLiveScopeRecordsAfterLastWalk());
  for (unsigned stream : {kNormalStream, kProfilingStream}) {
    const Lines lines = hiddenLines(c, "onload", stream);
    // Both inputs are made as streams (the second of type stream<Tick>),
    // kept in s and t, and passed with the query's owner to the query's
    // creation, invoked with its exception edge.
    const Lines wanted = {"invoke ptr @createStreamImpl(ptr %0, ptr %", "store ptr %", "@.epl.type.stream_3C_",
                          "invoke ptr @createStreamImpl(ptr %0, ptr %", "store ptr %", "load ptr, ptr %s",
                          "load ptr, ptr %t", ".M, align 8", "invoke ptr @createStreamQueryImpl(ptr %0, ptr %"};
    const size_t at = testsupport::foundInOrder(lines, wanted);
    EXPECT_EQ(wanted.size(), at) << "missing " << (at < wanted.size() ? wanted[at] : "") << "\n"
                                 << ::testing::PrintToString(lines);
    for (const std::string& line : lines) {
      if (line.find("@.epl.type.stream_3C_") != std::string::npos) {
        EXPECT_NE(std::string::npos, line.find(".Tick_3E_, align 8")) << line;
      }
    }
  }
  // A plain select has no aggregate projection in either runtime.
  EXPECT_EQ(plainAggregates, c.query(0).aggrProj ? c.query(0).aggrProj->aggregates.count() : 0);
}

// --- partition and group keys ---

// The names and field types of a key event type, "name: type type ...".
std::string keyTypeText(const ZavuvivivuEventType* type) {
  if (type == nullptr) return "no type";
  std::string text = std::string(type->getLocalName()) + ":";
  for (unsigned i = 0; i < type->numMembers(); ++i) text += std::string(" ") + type->getMemberType(i)->getLocalName();
  return text;
}

TEST(CodegenQueriesKeysTest, PartitionKeysBuildAnEventOfAHiddenTypeOfTheQuery) {
  Compiled c("Tick", "from a in s partition by a.sym, a.qty retain 2 select a");
  ASSERT_EQ(Lines{}, c.errors);
  Definition& d = c.query(0);
  ZavuvivivuAction* key = d.inputs[0].partitionKeyAction;
  ASSERT_NE(nullptr, key);
  ZavuvivivuEventType* type = Definition::keyTypeOf(key);
  EXPECT_EQ(d.name + ":partitionkeys: string integer", keyTypeText(type));
  // The type hangs under the monitor, hidden from the name store's lists,
  // and is deleted with it.
  ASSERT_NE(nullptr, type);
  EXPECT_EQ(type, c.owner()->getInternalType(d.name + ":partitionkeys"));
  EXPECT_EQ(c.owner(), key->getOwner());
  // Both keys of the item (slot 3, after onload's locals), then the key
  // type's constructor; the key event is the result.
  const Lines code = testsupport::codeListing(key);
  ASSERT_EQ(4u, code.size());
  EXPECT_EQ("LOLOAD 00 03 00 00", code[0]);
  EXPECT_EQ("LOLOAD 00 03 00 01", code[1]);
  EXPECT_EQ(0u, code[2].rfind("METHOD ", 0)) << code[2];
  EXPECT_EQ("RETURN", code[3]);
  EXPECT_EQ(Definition::Retain, d.inputs[0].windowKind);
  EXPECT_NE(nullptr, d.inputs[0].retainAction);
  // Nothing of the keys reaches the place of the query.
  for (const std::string& line : c.onload()) EXPECT_EQ(std::string::npos, line.find("METHOD")) << line;
}

TEST(CodegenQueriesKeysTest, EachSideOfAJoinHasAKeyTypeOfItsOwn) {
  Compiled c("Tick",
             "from a in s partition by a.sym retain 1 join b in t partition by b.qty retain 1 "
             "on a.qty equals b.qty select a");
  ASSERT_EQ(Lines{}, c.errors);
  Definition& d = c.query(0);
  EXPECT_EQ(Definition::EquiJoin, d.joinKind);
  EXPECT_EQ(d.name + ":partitionkeys_left: string", keyTypeText(Definition::keyTypeOf(d.inputs[0].partitionKeyAction)));
  EXPECT_EQ(d.name + ":partitionkeys_right: integer",
            keyTypeText(Definition::keyTypeOf(d.inputs[1].partitionKeyAction)));
}

TEST(CodegenQueriesKeysTest, GroupKeysAreReadFromTheKeyEventInSlotP) {
  Compiled c("integer", "from a in s retain 5 group by a.sym, a.qty select a.qty + count()", true);
  ASSERT_EQ(Lines{}, c.errors);
  Definition& d = c.query(0);
  ZavuvivivuEventType* keys = Definition::keyTypeOf(d.groupKeyAction);
  EXPECT_EQ(d.name + ":groupkeys: string integer", keyTypeText(keys));
  const Lines group = testsupport::codeListing(d.groupKeyAction);
  ASSERT_EQ(4u, group.size());
  EXPECT_EQ("LOLOAD 00 03 00 00", group[0]);
  EXPECT_EQ("LOLOAD 00 03 00 01", group[1]);
  // The select expression's a.qty is the second group key: field 1 of the
  // key event at P = 4 (onload's three locals and the item).
  const Lines select = testsupport::codeListing(d.aggrProj->selectAction);
  ASSERT_FALSE(select.empty());
  EXPECT_EQ("LOLOAD 00 04 00 01", select[0]);
  ZavuvivivuActionNested* add = d.aggrProj->addAction;
  ASSERT_NE(nullptr, add);
  EXPECT_EQ("::groupKeys::", std::string(add->members[4]->name));
  EXPECT_EQ(static_cast<ZavuvivivuType*>(keys), add->members[4]->type);
}

// The source always names a key; the maker itself also takes none and then
// makes a key type without fields, whose constructor takes nothing.
TEST(CodegenQueriesKeysTest, AGroupByWithoutKeysMakesAnEmptyKeyEvent) {
  Compiled c("integer", "from a in s retain 5 group by a.qty select a.qty + count()", true);
  ASSERT_EQ(Lines{}, c.errors);
  Definition copy = c.query(0);
  copy.name = "keyless";
  auto* nested = dynamic_cast<ZavuvivivuActionNested*>(copy.inputs[0].retainAction);
  ASSERT_NE(nullptr, nested);
  ZavuvivivuActionNested* key = Definition::makeGroupBy(copy, nested, vqtl::Vector<ZavuvivivuType*>());
  EXPECT_EQ(key, copy.groupKeyAction);
  EXPECT_NE(c.query(0).groupKeyAction, copy.groupKeyAction);
  ZavuvivivuEventType* type = Definition::keyTypeOf(key);
  EXPECT_EQ("keyless:groupkeys:", keyTypeText(type));
  ASSERT_NE(nullptr, type);
  ZavuvivivuRoutine* constructor = type->getRoutine("::init::");
  ASSERT_NE(nullptr, constructor);
  EXPECT_EQ(0u, constructor->getCallableType()->getParamCount());
  // The copy's projection is its own: the vectors were copied, not shared.
  ASSERT_EQ(1u, copy.aggrProj->aggregates.count());
  copy.aggrProj->aggregates.setCount(0);
  EXPECT_EQ(1u, c.query(0).aggrProj->aggregates.count());
}

// Natively a group key is a field of the key event loaded from slot P.
TEST(CodegenQueriesKeysTest, NativeGroupKeyLoadsTheFieldOfTheKeyEvent) {
  testsupport::CompiledRuntime compiled;
  Compiled c("integer", "from a in s retain 5 group by a.qty select a.qty + count()", true);
  ASSERT_EQ(Lines{}, c.errors);
  EXPECT_EQ(0u, codegen::nativeLiveScopeRecordsAfterLastWalk());
  for (unsigned stream : {kNormalStream, kProfilingStream}) {
    // The select action keeps its key event parameter in "::groupKeys::"
    // (slot 4) and loads the key's field from it.
    const Lines lines = hiddenLines(c, "::aggrProjSelect::", stream);
    const Lines wanted = {"store ptr %5, ptr %\"::groupKeys::\"", "noStackOverflow:",
                          "load ptr, ptr %\"::groupKeys::\"", "getelementptr inbounds i8, ptr %", "load ptr, ptr %",
                          "getelementptr inbounds i64, ptr %", "load i64, ptr %"};
    const size_t at = testsupport::foundInOrder(lines, wanted);
    EXPECT_EQ(wanted.size(), at) << "missing " << (at < wanted.size() ? wanted[at] : "") << "\n"
                                 << ::testing::PrintToString(lines);
  }
}

// --- aggregate projections ---

// The listing of every hidden action of a projection.
struct ProjectionCode {
  explicit ProjectionCode(const Definition& d)
      : add(testsupport::codeListing(d.aggrProj->addAction)),
        remove(testsupport::codeListing(d.aggrProj->removeAction)),
        init(testsupport::codeListing(d.aggrProj->initAction)),
        select(testsupport::codeListing(d.aggrProj->selectAction)),
        having(testsupport::codeListing(d.aggrProj->havingAction)) {}
  Lines add, remove, init, select, having;
};

std::string typesText(const vqtl::Vector<ZavuvivivuType*>& types) {
  std::string text;
  for (unsigned long i = 0; i < types.count(); ++i) text += (i == 0 ? "" : " ") + std::string(types[i]->getLocalName());
  return text;
}

// Slots: P = 4 (onload's s, t and q, then the item), the cache at 5, the
// instances from 6 on.
TEST(CodegenQueriesProjectionTest, TwoCallsOfOneAggregateUseInstancesPPlus2AndPPlus3) {
  Compiled c("integer", "from a in s retain 5 select msum(a.qty) + msum(a.qty * 2)", true);
  ASSERT_EQ(Lines{}, c.errors);
  Definition& d = c.query(0);
  EXPECT_EQ(Definition::Aggregate, d.projectionKind);
  ASSERT_EQ(2u, d.aggrProj->aggregates.count());
  EXPECT_EQ(d.aggrProj->aggregates[0], d.aggrProj->aggregates[1]);
  EXPECT_EQ(5u, d.aggrProj->cacheIdx());
  EXPECT_EQ(6u, d.aggrProj->aggregatesIdx());
  const ProjectionCode code(d);
  // Per call: the instance with the first item load merged in, the
  // argument, the argument kept in the cache, add, the metadata kept after
  // it; the second call's range starts where the first one's ends.
  EXPECT_EQ((Lines{"L2LOAD 00 06 00 03", "OLOAD 00 01", "STACKSTORE 00 05 00 00 00 01", "OTHERCALL 00 00",
                   "STACKSTORE 00 05 00 01 00 01", "POP", "L2LOAD 00 07 00 03", "OLOAD 00 01", "CLOAD 00 08", "IMUL",
                   "STACKSTORE 00 05 00 02 00 01", "OTHERCALL 00 00", "STACKSTORE 00 05 00 03 00 01", "POP",
                   "RETURNVOID"}),
            code.add);
  EXPECT_EQ("integer integer integer integer", typesText(d.aggrProj->payloadTypes));
  ASSERT_EQ(7u, code.remove.size());
  EXPECT_EQ("LLOAD 00 06", code.remove[0]);
  EXPECT_EQ("STACKLOAD 00 05 00 00 00 02", code.remove[1]);
  EXPECT_EQ("LLOAD 00 07", code.remove[3]);
  EXPECT_EQ("STACKLOAD 00 05 00 02 00 02", code.remove[4]);
  EXPECT_EQ(code.remove[2], code.remove[5]);
  EXPECT_EQ(0u, code.remove[2].rfind("OTHERCALL ", 0));
  ASSERT_EQ(5u, code.init.size());
  EXPECT_EQ("LLOAD 00 06", code.init[0]);
  EXPECT_EQ("LLOAD 00 07", code.init[2]);
  ASSERT_EQ(6u, code.select.size());
  EXPECT_EQ("LLOAD 00 06", code.select[0]);
  EXPECT_EQ("LLOAD 00 07", code.select[2]);
  EXPECT_EQ((Lines{"IADD", "RETURN"}), Lines(code.select.begin() + 4, code.select.end()));
  EXPECT_EQ((Lines{"no action"}), code.having);
  // The place of the query has the input and QUERY only.
  for (const std::string& line : c.onload()) {
    EXPECT_EQ(std::string::npos, line.find("STACK")) << line;
    EXPECT_EQ(std::string::npos, line.find("OTHERCALL")) << line;
  }
}

struct AggregateCase {
  const char* name;
  const char* query;
  Lines add;
  Lines remove;
  Lines init;
  const char* payloadTypes;
};

class CodegenQueriesAggregateTest : public ::testing::TestWithParam<AggregateCase> {};

// What each kind of aggregate adds to the add, remove and init actions.
TEST_P(CodegenQueriesAggregateTest, FeedsTakesOutAndResetsItsInstance) {
  const AggregateCase& a = GetParam();
  Compiled c("integer", a.query, true);
  ASSERT_EQ(Lines{}, c.errors);
  const Definition& d = c.query(0);
  const ProjectionCode code(d);
  EXPECT_EQ(a.add, code.add);
  EXPECT_EQ(a.remove, code.remove);
  EXPECT_EQ(a.init, code.init);
  EXPECT_EQ(std::string(a.payloadTypes), typesText(d.aggrProj->payloadTypes));
}

INSTANTIATE_TEST_SUITE_P(
    Aggregates, CodegenQueriesAggregateTest,
    ::testing::Values(
        // No remove, no init, no metadata: nothing cached, nothing to take
        // out or reset.
        AggregateCase{"count", "from a in s retain 5 select count()", {"LLOAD 00 06", "OTHERCALL 00 00", "RETURNVOID"},
                      {"RETURNVOID"}, {"RETURNVOID"}, ""},
        // Metadata without arguments: one cache value per item.
        AggregateCase{"metadata_only", "from a in s retain 5 select mcount()",
                      {"LLOAD 00 06", "OTHERCALL 00 00", "STACKSTORE 00 05 00 00 00 01", "POP", "RETURNVOID"},
                      {"LLOAD 00 06", "STACKLOAD 00 05 00 00 00 01", "OTHERCALL 00 02", "RETURNVOID"}, {"RETURNVOID"},
                      "integer"},
        // Mixed: count keeps nothing, so mcount's metadata is at offset 0.
        AggregateCase{"count_then_metadata", "from a in s retain 5 select count() + mcount()",
                      {"LLOAD 00 06", "OTHERCALL 00 00", "LLOAD 00 07", "OTHERCALL 00 02",
                       "STACKSTORE 00 05 00 00 00 01", "POP", "RETURNVOID"},
                      {"LLOAD 00 07", "STACKLOAD 00 05 00 00 00 01", "OTHERCALL 00 04", "RETURNVOID"}, {"RETURNVOID"},
                      "integer"}),
    [](const ::testing::TestParamInfo<AggregateCase>& info) { return std::string(info.param.name); });

struct PlainCallsCase {
  const char* name;
  const char* query;
  // Per aggregate: "-" for an add call with an argument that is more than a
  // field, else its (slot, field) pairs as "s.f" joined by spaces.
  Lines fieldCalls;
  int selected;
};

class CodegenQueriesPlainCallsTest : public ::testing::TestWithParam<PlainCallsCase> {};

// What the projection may call itself in place of the hidden actions: the
// add calls whose arguments are fields of the item (the item a in slot 3),
// and the aggregate the select expression is nothing but.
TEST_P(CodegenQueriesPlainCallsTest, TellsWhichCallsNeedNoHiddenAction) {
  const PlainCallsCase& a = GetParam();
  Compiled c("integer", a.query, true);
  ASSERT_EQ(Lines{}, c.errors);
  const Definition::AggrProj& p = *c.query(0).aggrProj;
  Lines calls;
  for (const Definition::AggrProj::FieldCall& call : p.fieldArguments) {
    std::string text = call.plain ? "" : "-";
    for (const Definition::AggrProj::FieldArgument& argument : call.arguments) {
      text += (text.empty() ? "" : " ") + std::to_string(argument.slot) + "." + std::to_string(argument.field);
    }
    calls.push_back(text);
  }
  EXPECT_EQ(a.fieldCalls, calls);
  EXPECT_EQ(a.selected, p.selectedAggregate);
}

INSTANTIATE_TEST_SUITE_P(
    Projections, CodegenQueriesPlainCallsTest,
    ::testing::Values(PlainCallsCase{"field", "from a in s retain 5 select msum(a.qty)", {"3.1"}, 0},
                      PlainCallsCase{"no_argument", "from a in s retain 5 select count()", {""}, 0},
                      PlainCallsCase{"computed_argument", "from a in s retain 5 select msum(a.qty * 2)", {"-"}, 0},
                      PlainCallsCase{"computed_select", "from a in s retain 5 select msum(a.qty) + 1", {"3.1"}, -1},
                      PlainCallsCase{"two_calls", "from a in s retain 5 select msum(a.qty) + msum(a.qty * 2)",
                                     {"3.1", "-"}, -1},
                      PlainCallsCase{"having_first", "from a in s retain 5 having count() > 1 select msum(a.qty)",
                                     {"", "3.1"}, 1}),
    [](const ::testing::TestParamInfo<PlainCallsCase>& info) { return std::string(info.param.name); });

TEST(CodegenQueriesProjectionTest, HiddenActionsTakeTheClauseParametersThenKeysCacheAndInstances) {
  Compiled c("integer", "from a in s retain 5 having count() > 1 select msum(a.qty)", true);
  ASSERT_EQ(Lines{}, c.errors);
  const Definition& d = c.query(0);
  const Definition::AggrProj& p = *d.aggrProj;
  struct Expected {
    ZavuvivivuActionNested* action;
    const char* name;
    const char* result;
  };
  for (const Expected& e : {Expected{p.addAction, "::aggrProjAdd::", "none"},
                            Expected{p.removeAction, "::aggrProjRemove::", "none"},
                            Expected{p.initAction, "::aggrProjInit::", "none"},
                            Expected{p.selectAction, "::aggrProjSelect::", "integer"},
                            Expected{p.havingAction, "::aggrProjHaving::", "boolean"}}) {
    SCOPED_TRACE(e.name);
    ASSERT_NE(nullptr, e.action);
    EXPECT_EQ(e.name, e.action->getName());
    ZavuvivivuType* result = e.action->getCallableType()->getReturnType();
    EXPECT_EQ(std::string(e.result), result != nullptr ? std::string(result->getLocalName()) : "none");
    ASSERT_EQ(8u, e.action->paramCount);
    EXPECT_EQ("a", std::string(e.action->members[3]->name));
    EXPECT_EQ("::groupKeys(not present)::", std::string(e.action->members[4]->name));
    EXPECT_EQ(ZavuvivivuType::integerType, e.action->members[4]->type);
    EXPECT_EQ("::argCache::", std::string(e.action->members[5]->name));
    EXPECT_EQ(static_cast<ZavuvivivuType*>(p.aggregates[0]), e.action->members[6]->type);
    EXPECT_EQ(static_cast<ZavuvivivuType*>(p.aggregates[1]), e.action->members[7]->type);
    EXPECT_EQ(c.owner(), e.action->getOwner());
  }
  // Added to the monitor in the order add, remove, init, select, having.
  std::vector<std::string> order;
  for (unsigned i = 0; i < c.owner()->numActions(); ++i) {
    const std::string name = c.owner()->getActionInOrder(i)->getName();
    if (name.rfind("::aggrProj", 0) == 0) order.push_back(name);
  }
  EXPECT_EQ((std::vector<std::string>{"::aggrProjAdd::", "::aggrProjRemove::", "::aggrProjInit::",
                                      "::aggrProjSelect::", "::aggrProjHaving::"}),
            order);
}

// The having condition's calls come first (count is instance 0 at slot 6),
// and everything that finishes the actions carries the having line.
TEST(CodegenQueriesProjectionTest, HavingCallsComeFirstAndItsLineEndsEveryAction) {
  Compiled c("integer", "from a in s retain 5\n having count() > 1\n select msum(a.qty)", true);
  ASSERT_EQ(Lines{}, c.errors);
  const Definition& d = c.query(0);
  const Definition::AggrProj& p = *d.aggrProj;
  const ProjectionCode code(d);
  EXPECT_EQ((Lines{"LLOAD 00 06", "OTHERCALL 00 01", "ICONST1", "IGT", "RETURN"}), code.having);
  ASSERT_FALSE(code.add.empty());
  EXPECT_EQ("LLOAD 00 06", code.add[0]);
  EXPECT_EQ("L2LOAD 00 07 00 03", code.add[2]);
  EXPECT_EQ("LLOAD 00 07", code.select[0]);
  auto lastLine = [](const ZavuvivivuAction* action) { return action->debugInfo[action->code.count() - 1].line; };
  auto firstLine = [](const ZavuvivivuAction* action) { return action->debugInfo[0].line; };
  const uint32_t having = firstLine(p.havingAction);
  EXPECT_EQ(having + 1, firstLine(p.selectAction));
  EXPECT_EQ(having, lastLine(p.addAction));
  EXPECT_EQ(having, lastLine(p.removeAction));
  EXPECT_EQ(having, lastLine(p.initAction));
  EXPECT_EQ(having, lastLine(p.selectAction));
  EXPECT_EQ(having, lastLine(p.havingAction));
}

// The byte-code build and the native build emit the same code for every
// key and hidden action.
TEST(CodegenQueriesProjectionTest, BothBuildsEmitTheSameKeyAndProjectionCode) {
  const char* query =
      "from a in s partition by a.sym retain 5 group by a.qty having mcount() > 1 select msum(a.qty) + a.qty";
  auto listings = [](Compiled& c) {
    const Definition& d = c.query(0);
    const Definition::AggrProj& p = *d.aggrProj;
    std::vector<Lines> all;
    for (const ZavuvivivuAction* action :
         std::vector<const ZavuvivivuAction*>{d.inputs[0].partitionKeyAction, d.groupKeyAction, p.addAction,
                                              p.removeAction, p.initAction, p.selectAction, p.havingAction}) {
      all.push_back(testsupport::codeListing(action));
    }
    return all;
  };
  Compiled plain("integer", query, true);
  ASSERT_EQ(Lines{}, plain.errors);
  const std::vector<Lines> expected = listings(plain);
  for (const Lines& listing : expected) EXPECT_NE((Lines{"no action"}), listing);
  testsupport::CompiledRuntime compiled;
  Compiled native("integer", query, true);
  ASSERT_EQ(Lines{}, native.errors);
  EXPECT_EQ(expected, listings(native));
}

// Natively the arguments and the metadata go into the cache after the
// add call, remove loads them back, and the builder ends in onload.
TEST(CodegenQueriesProjectionTest, NativeCodeKeepsAndLoadsTheCachedValues) {
  testsupport::CompiledRuntime compiled;
  Compiled c("integer", "from a in s retain 5 having count() > 1 select msum(a.qty)", true);
  ASSERT_EQ(Lines{}, c.errors);
  EXPECT_EQ(0u, codegen::nativeLiveScopeRecordsAfterLastWalk());
  const std::string owner = c.owner()->getFullName();
  for (unsigned stream : {kNormalStream, kProfilingStream}) {
    // The hidden actions are made in the order select, init, add, remove,
    // then having.
    const std::string module = testsupport::irText(*testsupport::CompiledRuntime::builtModule(owner, stream));
    const std::size_t select = module.find("M._3A__3A_aggrProjSelect_3A__3A_(");
    const std::size_t init = module.find("M._3A__3A_aggrProjInit_3A__3A_(");
    const std::size_t add = module.find("M._3A__3A_aggrProjAdd_3A__3A_(");
    const std::size_t remove = module.find("M._3A__3A_aggrProjRemove_3A__3A_(");
    const std::size_t having = module.find("M._3A__3A_aggrProjHaving_3A__3A_(");
    ASSERT_NE(std::string::npos, having) << module;
    EXPECT_LT(select, init);
    EXPECT_LT(init, add);
    EXPECT_LT(add, remove);
    EXPECT_LT(remove, having);
    // add keeps each aggregate's argument (after the first add call) and
    // the metadata in the cache; remove loads them back for msum's remove.
    const Lines adds = hiddenLines(c, "::aggrProjAdd::", stream);
    const Lines stores = {".add(ptr %0, ptr %", "call void @stackStoreImpl(ptr %\"::argCache::\", i64 0, ptr %tmpCVArray",
                          ".add(ptr %0, ptr %", "call void @stackStoreImpl(ptr %\"::argCache::\", i64 1, ptr %tmpCVArray",
                          "ret void"};
    EXPECT_EQ(stores.size(), testsupport::foundInOrder(adds, stores)) << ::testing::PrintToString(adds);
    const Lines removes = hiddenLines(c, "::aggrProjRemove::", stream);
    const Lines loads = {"invoke ptr @stackLoadImpl(ptr %0, ptr %\"::argCache::\", i64 0)", "getelementptr inbounds i64, ptr %",
                         "load i64, ptr %", "getelementptr inbounds i64, ptr %", "load i64, ptr %",
                         ".remove(ptr %0, ptr %", "ret void"};
    EXPECT_EQ(loads.size(), testsupport::foundInOrder(removes, loads)) << ::testing::PrintToString(removes);
    // Every hidden action returns; having returns its boolean.
    for (const char* name : {"::aggrProjInit::", "::aggrProjAdd::", "::aggrProjRemove::"}) {
      const Lines lines = hiddenLines(c, name, stream);
      EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "  ret void")) << name;
    }
    const Lines havings = hiddenLines(c, "::aggrProjHaving::", stream);
    EXPECT_NE(havings.end(), std::find_if(havings.begin(), havings.end(), [](const std::string& line) {
                return line.rfind("  ret i1 ", 0) == 0;
              }));
    // The aggregate's own name (the call's first child) leaves no code:
    // add loads no constant.
    for (const std::string& line : adds) EXPECT_EQ(std::string::npos, line.find("@loadContextConstantImpl(")) << line;
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
