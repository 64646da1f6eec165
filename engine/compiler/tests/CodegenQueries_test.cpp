// The code generator's stream queries: the definition each query adds to
// its type (inputs, windows, clause actions, join and projection kinds,
// result type), the code at the place of the query, the code of the clause
// actions, and the order in which nested queries are numbered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/CodeListing.h"
#include "testsupport/RecordingBuilder.h"
#include "testsupport/RecordingWalker.h"
#include "testsupport/RozRunner.h"
#include "types/StreamQueryDefinition.h"
#include "types/ZavuvivivuAction.h"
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

class Compiled {
 public:
  explicit Compiled(const std::string& itemType, const std::string& query) {
    errors = roz.run(program(itemType, query)).errors;
  }
  ZavuvivivuTypeDependent* owner() { return dynamic_cast<ZavuvivivuTypeDependent*>(roz.unit().find("M")); }
  Definition& query(unsigned i) { return owner()->getStreamQueryDefinition(static_cast<unsigned short>(i)); }
  Lines onload() { return testsupport::codeListing(roz.action("M", "onload")); }

  RozRunner roz;
  Lines errors;
};

// Which clause actions an input record has, as letters: k equi-join key,
// r retain, w within, e every, u unique key.
std::string clausesOf(const Input& input) {
  std::string clauses;
  if (input.equiJoinKeyAction != nullptr) clauses += 'k';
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
  uint8_t joinKind;
  std::vector<uint8_t> windowKinds;
  std::vector<std::string> clauses;
  bool where;
  uint8_t projectionKind;
};

class CodegenQueriesDefinitionTest : public ::testing::TestWithParam<DefinitionCase> {};

TEST_P(CodegenQueriesDefinitionTest, DescribesInputsWindowsAndClauses) {
  const DefinitionCase& c = GetParam();
  Compiled compiled(c.itemType, c.query);
  ASSERT_EQ(Lines{}, compiled.errors);
  Definition& d = compiled.query(0);
  EXPECT_FALSE(d.name.empty());
  ASSERT_EQ(c.inputs, d.inputCount);
  EXPECT_EQ(c.joinKind, d.joinKind);
  for (unsigned i = 0; i < c.inputs; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c.windowKinds[i], d.inputs[i].windowKind);
    EXPECT_EQ(c.clauses[i], clausesOf(d.inputs[i]));
    EXPECT_EQ("Tick", std::string(d.inputs[i].elementType->getLocalName()));
    EXPECT_EQ(nullptr, d.inputs[i].partitionKeyAction);
  }
  EXPECT_EQ(c.where, d.whereAction != nullptr);
  EXPECT_EQ(nullptr, d.groupKeyAction);
  EXPECT_EQ(c.projectionKind, d.projectionKind);
  ASSERT_NE(nullptr, d.selectAction);
  auto* result = dynamic_cast<ZavuvivivuStreamType*>(d.resultType);
  ASSERT_NE(nullptr, result);
  EXPECT_EQ(std::string(c.itemType), std::string(result->elementType->getLocalName()));
  EXPECT_TRUE(d.isInitialised());
  EXPECT_EQ(compiled.owner(), d.getParent());
}

INSTANTIATE_TEST_SUITE_P(
    Queries, CodegenQueriesDefinitionTest,
    ::testing::Values(
        DefinitionCase{"no_window", "Tick", "from a in s select a", 1, Definition::kSingleInput,
                       {Input::kNoWindow}, {""}, false, Definition::kSelect},
        DefinitionCase{"unbounded", "Tick", "from a in s retain all select a", 1, Definition::kSingleInput,
                       {Input::kUnbounded}, {""}, false, Definition::kSelect},
        DefinitionCase{"retain", "integer", "from a in s retain 5 select a.qty", 1, Definition::kSingleInput,
                       {Input::kRetainFirst}, {"r"}, false, Definition::kSelect},
        DefinitionCase{"retain_every", "Tick", "from a in s retain 5 every 5 select a", 1, Definition::kSingleInput,
                       {Input::kRetainFirst}, {"re"}, false, Definition::kSelect},
        DefinitionCase{"within_every_retain", "Tick", "from a in s within 5.0 every 1.0 retain 3 select a", 1,
                       Definition::kSingleInput, {Input::kWithinFirst}, {"rwe"}, false, Definition::kSelect},
        DefinitionCase{"unique", "Tick", "from a in s retain 2 with unique a.sym select a", 1,
                       Definition::kSingleInput, {Input::kRetainFirst}, {"ru"}, false, Definition::kSelect},
        DefinitionCase{"where", "Tick", "from a in s retain 2 where a.qty > 1 select a", 1, Definition::kSingleInput,
                       {Input::kRetainFirst}, {"r"}, true, Definition::kSelect},
        DefinitionCase{"rstream", "Tick", "from a in s retain 2 select rstream a", 1, Definition::kSingleInput,
                       {Input::kRetainFirst}, {"r"}, false, Definition::kRStreamSelect},
        DefinitionCase{"cross_join", "integer", "from a in s retain 1 from b in t retain 1 select a.qty + b.qty", 2,
                       Definition::kCrossJoin, {Input::kRetainFirst, Input::kRetainFirst}, {"r", "r"}, false,
                       Definition::kSelect},
        DefinitionCase{"equi_join", "string",
                       "from a in s retain 1 join b in t retain 2 on a.qty equals b.qty select b.sym", 2,
                       Definition::kEquiJoin, {Input::kRetainFirst, Input::kRetainFirst}, {"kr", "kr"}, false,
                       Definition::kSelect}),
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
  auto* inner = dynamic_cast<ZavuvivivuStreamType*>(c.query(0).resultType);
  auto* outer = dynamic_cast<ZavuvivivuStreamType*>(c.query(1).resultType);
  ASSERT_NE(nullptr, inner);
  ASSERT_NE(nullptr, outer);
  EXPECT_EQ("Tick", std::string(inner->elementType->getLocalName()));
  EXPECT_EQ("integer", std::string(outer->elementType->getLocalName()));
  EXPECT_EQ(c.query(1).inputs[0].elementType, inner->elementType);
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
  testsupport::RecordingWalker::ScopedInstall recording;
  Compiled c("integer", "from a in s retain 1 from b in t retain 1 select a.qty + b.qty");
  ASSERT_EQ(Lines{}, c.errors);
  EXPECT_EQ(0u, testsupport::RecordingWalker::liveRecordsAfterLastWalk());
  std::string joined;
  for (const std::string& line : testsupport::RecordingBuilder::record()) joined += line + "\n";
  // The unit's name in the stream types depends on the compilations before.
  const std::size_t query =
      joined.find("onload.entry: %17 = createStreamQuery(onload, line 2, %2, M, 0, [%5, %6], [stream<");
  ASSERT_NE(std::string::npos, query) << joined;
  const std::string types = joined.substr(query, joined.find('\n', query) - query);
  EXPECT_NE(std::string::npos, types.find(".Tick> stream<")) << types;
  EXPECT_NE(std::string::npos, types.find(".Tick>], exc=none)")) << types;
  // Each clause returns its value in its own function, then the builder is
  // back in onload.
  EXPECT_NE(std::string::npos, joined.find("::retain::.entry: actionReturn(%7, %8)\nonload.entry: restoreIP\n"))
      << joined;
  EXPECT_NE(std::string::npos, joined.find("::projection::.entry: actionReturn(%11, %16)\nonload.entry: restoreIP\n"))
      << joined;
}

// Partition keys need the hidden key event types that are not built yet:
// the query fails with a clear error instead of compiling without them.
TEST(CodegenQueriesTest, PartitionKeysAreRefusedByName) {
  Compiled c("Tick", "from a in s partition by a.sym retain 2 select a");
  ASSERT_EQ(1u, c.errors.size());
  EXPECT_NE(std::string::npos, c.errors[0].find("Code generation is not available for partition keys"))
      << c.errors[0];
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
