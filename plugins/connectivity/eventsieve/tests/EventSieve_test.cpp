/*
 * Tests the classifier on three levels: configurations given to the constructor, messages sent
 * through a codec in a harness, and the codec loaded from its library by a host. The configuration
 * tests compare the exact error text or the rules that were built. The message tests call use() to
 * set up rules and then classify(), which answers the type each message leaves with; several also
 * compare the log lines, whose order shows which rules were tried. Configurations are mostly YAML
 * text, while entry() and listOf() build values of kinds that YAML doesn't give.
 */
#include "EventSieve.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CodecHarness.h"
#include "PluginLogScope.h"
#include "connectivity/get.h"
#include "connectivity/sdk/MapExtractor.h"
#include "core/ZavuvivivuImplementation.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

// The codec tests' harness, host and log scope.
using namespace com::veloq::zavuvivivu::testsupport;
using Texts = std::vector<std::string>;

// The name "sieve" turns up in the expected log lines as "<connectivity.sieve.c>".
std::unique_ptr<EventSieve> sieve(const std::string& config) {
  return std::make_unique<EventSieve>(codecParameters("sieve", yamlMap(config)));
}

// {key: value} and [value], for the kinds that no configuration file writes.
data_t entry(const char* key, data_t value) {
  map_t map;
  map[data_t(key)] = std::move(value);
  return data_t(std::move(map));
}
data_t listOf(data_t value) {
  list_t list;
  list.push_back(std::move(value));
  return data_t(std::move(list));
}

// Takes a finished map and not YAML text, so that both tables of the test below can use it.
std::string constructionFailure(const map_t& config) {
  return failureOf([&] { EventSieve codec(codecParameters("sieve", config)); });
}

// The cases follow the constructor from the outside in: the top-level keys, the list of type
// rules, one type rule, one condition, its key, and last its expected value. Each text is compared
// whole, since the type name in it tells a user where to look.
TEST(EventSieveConfiguration, EveryErrorNamesWhatIsWrong) {
  const struct {
    const char* config;
    const char* failure;
  } cases[] = {
      {"{}", "Invalid configuration: you must provide a rules: node"},
      {"rules: []\nother: 1\n", "Invalid configuration item: other"},
      {"rules: {T: []}\n", "rules: must be a list"},
      {"rules: [x]\n", "Incorrect type in get (you asked for map but it's actually string)"},
      {"rules: [{A: [], B: []}]\n", "Incorrect number of entries in type rule map (should be 1)"},
      {"rules: [{}]\n", "Incorrect number of entries in type rule map (should be 1)"},
      {"rules: [{T: x}]\n", "Can't use a string for type rules, must be a list for type T"},
      {"rules: [{T: {a: 1}}]\n", "Can't use a map for type rules, must be a list for type T"},
      {"rules: [{T: [x]}]\n", "Incorrect type in get (you asked for map but it's actually string)"},
      {"rules: [{T: [{metadata.a: 1, metadata.b: 2}]}]\n", "Incorrect number of entries in rule (should be 1) for T"},
      {"rules: [{T: [{Metadata.x: 1}]}]\n",
       "Rules must start with or without 'regex:' (only when regex is used in rule) followed by 'metadata.' or "
       "'payload.' (not: Metadata.x) for T"},
      {"rules: [{T: [{regex:x: 1}]}]\n",
       "Rules must start with or without 'regex:' (only when regex is used in rule) followed by 'metadata.' or "
       "'payload.' (not: x) for T"},
      {"rules: [{T: [{metadata.: 1}]}]\n", "Empty field name not allowed for T"},
      {"rules: [{T: [{regex:payload.: a}]}]\n", "Empty field name not allowed for T"},
      {"rules: [{T: [{regex:payload.x: ''}]}]\n", "Empty regex not allowed for T"},
      {"rules: [{T: [{regex:payload.x: '(a'}]}]\n", "Invalid regular expression '(a' for T"},
      {"rules: [{T: [{payload.x: [1]}]}]\n", "Can't use a list for type rules, must be a scalar in type: T"},
      {"rules: [{T: [{payload.x: {a: 1}}]}]\n", "Can't use a map for type rules, must be a scalar in type: T"},
  };
  for (const auto& c : cases) EXPECT_EQ(constructionFailure(yamlMap(c.config)), c.failure) << c.config;
  // Kinds that configuration files do not write: as plug-ins and the
  // engine's own configuration maps give them.
  auto rules = [](data_t typeRule) {
    // Wraps one type rule as the complete configuration {rules: [typeRule]}.
    map_t config;
    config[data_t("rules")] = listOf(std::move(typeRule));
    return config;
  };
  // Builds {T: [{key: value}]}. The key is a data_t so that one that isn't text can be given, as
  // the integer 7 below.
  auto condition = [](data_t key, data_t value) {
    map_t map;
    map[std::move(key)] = std::move(value);
    return entry("T", listOf(data_t(std::move(map))));
  };
  struct {
    map_t config;
    const char* failure;
  } typed[] = {
      {rules(entry("T", data_t(5L))), "Can't use a integer for type rules, must be a list for type T"},
      {rules(entry("T", data_t(1.5))), "Can't use a double for type rules, must be a list for type T"},
      {rules(entry("T", data_t(true))), "Can't use a boolean for type rules, must be a list for type T"},
      {rules(entry("T", data_t(buffer_t(1)))), "Can't use a buffer for type rules, must be a list for type T"},
      {rules(data_t(5L)), "Incorrect type in get (you asked for map but it's actually integer)"},
      {rules(condition(data_t("payload.x"), data_t(true))),
       "Can't use a boolean for type rules, must be a scalar in type: T"},
      {rules(condition(data_t("payload.x"), data_t(trw_underlying_decimal_t{1}))),
       "Can't use a decimal for type rules, must be a scalar in type: T"},
      {rules(condition(data_t("payload.x"), data_t(buffer_t(1)))),
       "Can't use a buffer for type rules, must be a scalar in type: T"},
      {rules(condition(data_t(7L), data_t("x"))),
       "Rules must start with or without 'regex:' (only when regex is used in rule) followed by 'metadata.' or "
       "'payload.' (not: 7) for T"},
  };
  for (auto& c : typed) EXPECT_EQ(constructionFailure(c.config), c.failure) << to_string(c.config);
}

TEST(EventSieveConfiguration, BuildsOneTypeRuleForEachEntryInOrder) {
  // Opened before the codec is made, because the "Got type" lines checked below are written by its
  // constructor.
  PluginLogScope log(TRW_LOG_DEBUG);
  // A mixes a number, a fraction, a presence test and an expression; B has no value and C an empty
  // map, which both make fallback rules; D gives an empty map and a null as expected values, which
  // are two more ways to write a presence test.
  auto codec = sieve(
      "rules:\n"
      "  - A: [{payload.n: 5}, {payload.f: 1.5}, {metadata.m: ''}, {regex:payload.s: 'a.*'}]\n"
      "  - B:\n"
      "  - C: {}\n"
      "  - D: [{metadata.present: {}}, {metadata.absent: ~}]\n");
  const auto& matchers = codec->getRuleMatchers();
  ASSERT_EQ(matchers.size(), 4u);
  EXPECT_EQ(matchers[0].getTypeName(), "A");
  const auto& rules = matchers[0].getRules();
  ASSERT_EQ(rules.size(), 4u);
  const struct {
    bool inMetadata;
    const char* field;
    const char* expected;
    bool presenceOnly;
    bool regex;
  } expected[] = {{false, "n", "5", false, false},
                  {false, "f", "1.5", false, false},
                  {true, "m", "", true, false},
                  {false, "s", "a.*", false, true}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rules[i]->inMetadata, expected[i].inMetadata) << i;
    EXPECT_EQ(rules[i]->fieldName, expected[i].field) << i;
    EXPECT_EQ(rules[i]->expected, expected[i].expected) << i;
    EXPECT_EQ(rules[i]->presenceOnly, expected[i].presenceOnly) << i;
    EXPECT_EQ(rules[i]->matcher != nullptr, expected[i].regex) << i;
  }
  EXPECT_TRUE(matchers[1].getRules().empty());
  EXPECT_TRUE(matchers[2].getRules().empty());
  EXPECT_EQ(matchers[3].getRules().size(), 2u);
  // One line for each type, written right after its rule was added, so the order here is the
  // configured one.
  EXPECT_EQ(log.at(TRW_LOG_DEBUG), (Texts{"<connectivity.sieve.c> Got type: A", "<connectivity.sieve.c> Got type: B",
                                          "<connectivity.sieve.c> Got type: C", "<connectivity.sieve.c> Got type: D"}));
  // An empty list is valid: such a codec has no matchers and lets each message through as it came.
  EXPECT_TRUE(sieve("rules: []\n")->getRuleMatchers().empty());
  // Numbers are expected as their text.
  map_t typed;
  typed[data_t("rules")] = listOf(entry("T", listOf(entry("payload.i", data_t(5L)))));
  // Walks back into the map just built, by reference, to append a second condition to T's list in
  // place.
  get<list_t&>(get<map_t&>(get<list_t&>(typed[data_t("rules")])[0])[data_t("T")])
      .push_back(entry("payload.f", data_t(1.5)));
  EventSieve numbers(codecParameters("sieve", typed));
  const auto& numberRules = numbers.getRuleMatchers().at(0).getRules();
  ASSERT_EQ(numberRules.size(), 2u);
  EXPECT_EQ(numberRules[0]->expected, "5");
  EXPECT_EQ(numberRules[1]->expected, "1.5");
}

// A codec of its rules between two recording elements; classify answers the
// "trw.type" each message leaves with ("-" for none).
class EventSieveTest : public ::testing::Test {
 protected:
  // rules are the indented list items that go under the "rules:" key, so each text passed in
  // starts with spaces.
  void use(const std::string& rules) {
    codec_ = sieve("rules:\n" + rules);
    harness_ = std::make_unique<CodecHarness>(*codec_);
  }

  Texts classify(std::vector<Message> batch) { return typesOf(harness_->towardsHost(std::move(batch))); }
  static Texts typesOf(const std::vector<Message>& out) {
    Texts types;
    for (const Message& m : out) {
      auto type = m.getMetadataMap().find(data_t("trw.type"));
      // "-" can't be mistaken for a type here, since no rule in these tests has that name.
      types.push_back(type == m.getMetadataMap().end() ? "-" : get<std::string>(type->second));
    }
    return types;
  }
  std::string classify(Message message) {
    Texts types = typesOf(harness_->towardsHost(std::move(message)));
    // at() throws if the codec dropped the message, so the test fails instead of reading past the
    // end.
    return types.at(0);
  }

  // Declared first, so it records from before a codec is built until after the codec is gone.
  PluginLogScope log_{TRW_LOG_DEBUG};
  std::unique_ptr<EventSieve> codec_;
  std::unique_ptr<CodecHarness> harness_;
};

Message withPayload(const std::string& yaml) { return Message(data_t(yamlMap(yaml))); }
// Without a payload argument the message has an empty payload, so a payload condition fails on it
// because it isn't a map.
Message withMetadata(const std::string& yaml, data_t payload = data_t()) {
  return Message(std::move(payload), yamlMap(yaml));
}

// The second message fails First and Second on k and gets Third from the presence of x. The third
// has neither and keeps its old type; the fourth shows that a match replaces one.
TEST_F(EventSieveTest, TheFirstMatchingTypeRuleSetsTheType) {
  use("  - First: [{payload.k: v}]\n"
      "  - Second: [{payload.k: v}, {metadata.x: ''}]\n"
      "  - Third: [{metadata.x: ''}]\n");
  EXPECT_EQ(classify(withPayload("k: v")), "First");
  EXPECT_EQ(classify(Message(data_t(yamlMap("k: w")), yamlMap("x: 1"))), "Third");
  EXPECT_EQ(classify(Message(data_t(yamlMap("k: w")), yamlMap("trw.type: Old"))), "Old");
  EXPECT_EQ(classify(Message(data_t(yamlMap("k: v")), yamlMap("trw.type: Old"))), "First");
}

TEST_F(EventSieveTest, AFallbackRuleTakesEveryMessageThatReachesIt) {
  // Any stands first and has no conditions, so Never is not reached even by the message that would
  // satisfy it.
  use("  - Any:\n  - Never: [{payload.k: v}]\n");
  std::vector<Message> batch;
  batch.push_back(withPayload("k: v"));
  batch.emplace_back(data_t("text"));
  // A message with neither payload nor metadata still gets a type from the fallback.
  batch.emplace_back();
  EXPECT_EQ(classify(std::move(batch)), (Texts{"Any", "Any", "Any"}));
  use("  - Some: [{payload.k: v}]\n  - Rest: {}\n");
  EXPECT_EQ(classify(withPayload("k: v")), "Some");
  EXPECT_EQ(classify(withPayload("k: w")), "Rest");
  // Makes "rules:" followed by an empty list: without rules an old type stays and no new one
  // appears.
  use(" []\n");
  EXPECT_EQ(classify(withMetadata("trw.type: Old")), "Old");
  EXPECT_EQ(classify(withPayload("k: v")), "-");
}

// Comparison is by text: the integer 5 and the string '5' both match Int, but "1.50" doesn't match
// 1.5. An expression must cover the whole text, so "abcd" fails Whole and goes on to Prefix, while
// "xabc" fails both. A decimal and a buffer have no text form, so even '.*' or a prefix expression
// fails on them.
TEST_F(EventSieveTest, ConditionsCompareTheFieldsText) {
  use("  - Exact: [{payload.s: abc}]\n"
      "  - Whole: [{regex:payload.r: abc}]\n"
      "  - Prefix: [{regex:payload.r: abc.*}]\n"
      "  - Int: [{payload.i: 5}]\n"
      "  - Float: [{payload.f: 1.5}]\n"
      "  - Bool: [{payload.b: 'true'}]\n"
      "  - Present: [{payload.p: ''}]\n"
      "  - AnyDecimal: [{regex:payload.d: '.*'}]\n");
  struct {
    Message message;
    const char* type;
  } cases[] = {
      {withPayload("s: abc"), "Exact"},
      {withPayload("s: abcd"), "-"},
      {withPayload("s: ab"), "-"},
      {withPayload("r: abc"), "Whole"},
      {withPayload("r: xabc"), "-"},
      {withPayload("r: abcd"), "Prefix"},
      {Message(entry("i", data_t(5L))), "Int"},
      {withPayload("i: '5'"), "Int"},
      {Message(entry("i", data_t(6L))), "-"},
      {Message(entry("f", data_t(1.5))), "Float"},
      {withPayload("f: 1.50"), "-"},
      {Message(entry("b", data_t(true))), "Bool"},
      {withPayload("p: {a: 1}"), "Present"},
      {withPayload("p: [1]"), "Present"},
      {withPayload("p: ~"), "Present"},
      {Message(entry("d", data_t(trw_underlying_decimal_t{7}))), "-"},
      {Message(entry("r", data_t(buffer_t(3)))), "-"},
  };
  for (auto& c : cases) {
    // Taken before the message is moved into classify, as the failure output needs the payload
    // afterwards.
    const std::string text = to_string(c.message.getPayload());
    EXPECT_EQ(classify(std::move(c.message)), c.type) << text;
  }
  const Texts debug = log_.at(TRW_LOG_DEBUG);
  const std::string decimal =
      "<connectivity.sieve.c> Classifier failed to match AnyDecimal because payload field d can't be converted to a "
      "string";
  // Exactly one, since a single case has a field d; the other messages that get as far as
  // AnyDecimal are logged as not containing it.
  EXPECT_EQ(std::count(debug.begin(), debug.end(), decimal), 1);
}

// The third case shows the precedence: the flat key "a.b" holds "other" and hides the nested
// "walked", so neither rule matches. Payload fields are only walked, so a flat "a.b" there isn't
// found, and neither a string nor a list can be stepped into. "e..f." walks through empty keys,
// and "trw.type" is found as one key although it has a dot.
TEST_F(EventSieveTest, FieldsAreFoundByWholeMetadataKeysThenByWalkingTheirParts) {
  use("  - Whole: [{metadata.a.b: whole}]\n"
      "  - Walked: [{metadata.a.b: walked}]\n"
      "  - Payload: [{payload.a.b: x}]\n"
      "  - Empty: [{metadata.e..f.: y}]\n"
      "  - Type: [{metadata.trw.type: Old}]\n");
  struct {
    Message message;
    const char* type;
  } cases[] = {
      {withMetadata("a.b: whole\na: {b: walked}"), "Whole"},
      {withMetadata("a: {b: walked}"), "Walked"},
      {withMetadata("a.b: other\na: {b: walked}"), "-"},
      {withMetadata("a: b"), "-"},
      {Message(data_t(yamlMap("a: {b: x}"))), "Payload"},
      {Message(data_t(yamlMap("a.b: x"))), "-"},
      {Message(data_t(yamlMap("a: [x]"))), "-"},
      {withMetadata("e: {'': {f: {'': y}}}"), "Empty"},
      {withMetadata("trw.type: Old"), "Type"},
  };
  for (auto& c : cases) {
    const std::string text = to_string(c.message.getMetadataMap()) + to_string(c.message.getPayload());
    EXPECT_EQ(classify(std::move(c.message)), c.type) << text;
  }
}

// The first message fails A on the value and the second on its payload, a text; both then stop at
// B, whose condition asks just for the presence of m. C, D and E are therefore missing from the
// expected lines.
TEST_F(EventSieveTest, EachReasonForNotMatchingIsLoggedAtDebugInOrder) {
  use("  - A: [{payload.x: '1'}]\n"
      "  - B: [{metadata.m: ''}]\n"
      "  - C: [{payload.y: 2}]\n"
      "  - D: [{regex:payload.x: '[2-9]'}]\n"
      "  - E: [{metadata.m: v}, {payload.x: 2}]\n");
  // Drops the constructor's "Got type" lines, so the comparison below covers the messages alone.
  log_.clear();
  EXPECT_EQ(classify(Message(data_t(yamlMap("x: 2")), yamlMap("m: v"))), "B");
  EXPECT_EQ(classify(withMetadata("m: w", data_t("text"))), "B");
  const std::string p = "<connectivity.sieve.c> ";
  EXPECT_EQ(log_.at(TRW_LOG_DEBUG),
            (Texts{p + "Classifier comparing against A",
                   p + "Classifier failed to match A because payload field x doesn't match (1 != 2)",
                   p + "Classifier comparing against B", p + "Classifier matched B because all rules matched.",
                   p + "Classifier comparing against A", p + "Classifier failed to match A because payload isn't a map",
                   p + "Classifier comparing against B", p + "Classifier matched B because all rules matched."}));
  // A second set of rules brings out the remaining reasons: a missing field, an expression that
  // doesn't match ("1" is outside [2-9]) and the fallback.
  use("  - C: [{payload.y: 2}]\n  - D: [{regex:payload.x: '[2-9]'}]\n  - F:\n");
  log_.clear();
  EXPECT_EQ(classify(withPayload("x: 1")), "F");
  EXPECT_EQ(log_.at(TRW_LOG_DEBUG),
            (Texts{p + "Classifier comparing against C",
                   p + "Classifier failed to match C because payload doesn't contain y",
                   p + "Classifier comparing against D",
                   p + "Classifier failed to match D because payload field x doesn't match regular expression.",
                   p + "Classifier comparing against F", p + "Classifier matched F to fallback rule"}));
}

// The rule Any would give both messages a type on the way to the host, so the old type and the
// empty metadata show that this direction doesn't classify.
TEST_F(EventSieveTest, MessagesTowardsTheTransportPassUnchanged) {
  use("  - Any:\n");
  std::vector<Message> batch;
  batch.push_back(withMetadata("trw.type: Old", data_t("p")));
  batch.emplace_back();
  auto out = harness_->towardsTransport(std::move(batch));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(to_string(out[0].getMetadataMap()), "{trw.type:Old}");
  EXPECT_TRUE(out[1].getMetadataMap().empty());
}

TEST_F(EventSieveTest, FieldTextsInLogLinesCannotForgeLines) {
  use("  - A: [{payload.x: v}]\n");
  log_.clear();
  classify(Message(data_t(map_t{{data_t("x"), data_t("w\n2026-01-01 INFO forged\x1b")}})));
  EXPECT_EQ(log_.at(TRW_LOG_DEBUG).at(1),
            "<connectivity.sieve.c> Classifier failed to match A because payload field x doesn't match (v != "
            "w_2026-01-01 INFO forged_)");
}

TEST_F(EventSieveTest, AMatchThatRunsAwayIsAbandonedAndTheNextRuleTried) {
  // Nested repeats over 40 letters without a "b" leave the engine an exponential number of ways to
  // split the text, so it hits a limit long before it could answer. Next only asks that x exists,
  // which shows that the search goes on after the failure.
  use("  - Runaway: [{regex:payload.x: '(a+)+b'}]\n  - Next: [{payload.x: ''}]\n");
  log_.clear();
  const std::string text = std::string(40, 'a') + "\n";
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(classify(Message(data_t(map_t{{data_t("x"), data_t(text)}}))), "Next");
  // Far above the limit of about a second, so a slow machine passes while a match without a limit
  // would not.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  // Compared as the whole list: one FATAL line, with the text's line feed shown as "_".
  EXPECT_EQ(log_.at(TRW_LOG_FATAL),
            Texts{"<connectivity.sieve.c> Fatal Error while performing regex match between Regex = (a+)+b and Input "
                  "String = " +
                  std::string(40, 'a') + "_. Abandoning process."});
  // The matcher is usable again at once.
  EXPECT_EQ(classify(Message(data_t(map_t{{data_t("x"), data_t("aab")}}))), "Runaway");
}

using EventSieveInTheHost = com::veloq::zavuvivivu::testsupport::CodecHostTest;

// Runs the codec as a host does: loaded by its name from the plug-in folder, configured by text,
// and called with whole batches. It would fail if the library didn't export the class under that
// name.
TEST_F(EventSieveInTheHost, IsLoadedFromItsLibraryByAChainDefinition) {
  // The engine's threads log meanwhile: the process logger stays theirs.
  HostLoadedCodec chain(engine().getEnvironment(), VQ_PLUGIN_DIRECTORY, "EventSieve", "EventSieve",
                        "{rules: [{Tick: [{regex:metadata.kind: 't.*'}]}, {Other: ~}]}");
  std::vector<Message> batch;
  batch.push_back(withMetadata("kind: tock", data_t("a")));
  batch.push_back(withMetadata("kind: ping", data_t("b")));
  // The batch is given as a begin and an end pointer and is changed in place, so the types are
  // read from the same messages afterwards. "tock" matches 't.*' and becomes Tick; "ping" falls
  // through to Other, a fallback since its value is null.
  chain.codec().sendBatchTowardsHost(batch.data(), batch.data() + batch.size());
  EXPECT_EQ(get<std::string>(batch[0].getMetadataMap()[data_t("trw.type")]), "Tick");
  EXPECT_EQ(get<std::string>(batch[1].getMetadataMap()[data_t("trw.type")]), "Other");
  // Ends after the first message, so the next element sees both messages on the way to the host
  // but just "a" on the way to the transport.
  chain.codec().sendBatchTowardsTransport(batch.data(), batch.data() + 1);
  EXPECT_EQ(chain.next().texts(), (Texts{"host a", "host b", "transport a"}));
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
