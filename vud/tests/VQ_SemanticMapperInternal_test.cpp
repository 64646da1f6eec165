// The semantic mapper's object: construction and its counts, injection of
// definitions into engines, the engine client set once, encoders, reload
// (an illegal change aborts and keeps the old rules), the unmapped-event
// logs, and reloads racing translations.
#include "vqiaf/VQ_SemanticMapperInternal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/MapperTestSupport.h"

namespace {

using vqiaf_test::eventElement;
using vqiaf_test::eventOf;
using vqiaf_test::Fields;
using vqiaf_test::RecordingEncoder;

// An event for both directions: downstream it is recognised by the presence of the transport field
// "s".
const std::string kBoth = "<downstream><id fields=\"s\" test=\"exists\"/></downstream><upstream/>";
// Both fields carry a default because rules without one are refused, as a later test shows. With
// them, s=A and q=11 become Tick("A",11).
const std::string kSymQty =
    "<map veloq=\"sym\" transport=\"s\" type=\"string\" default=\"\"/>"
    "<map veloq=\"qty\" transport=\"q\" type=\"integer\" default=\"0\"/>";

// The argument replaces the inject attribute, so tick("") defines the event with no inject
// attribute at all, while name and encoder stay the same.
std::string tick(const std::string& attributes = "inject=\"true\"", const std::string& maps = kSymQty) {
  return eventElement("name=\"Tick\" encoder=\"C\" " + attributes, kBoth, maps);
}

// A file that cannot be opened gives an empty string, which then fails the comparison with the
// expected lines.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

class SemanticMapperTest : public vqiaf_test::MapperTest {};

TEST_F(SemanticMapperTest, ConstructionCountsDirectionsAndNormalisesTimestampFlags) {
  const std::string up = "<upstream/>";
  const std::string down = "<downstream/>";
  ASSERT_NE(make("<mapping logTimestamps=\"upstream roundtrip\">" + tick("") +
                     eventElement("name=\"Down\" direction=\"downstream\"", down, "") +
                     eventElement("name=\"Up\" encoder=\"C\" direction=\"upstream\"", up, "") +
                     "<unmapped transport=\"raw\" encoder=\"C\" direction=\"upstream\"><id-rules/></unmapped></mapping>",
                 false),
            nullptr);
  SemanticMapperStatus status{};
  mapper_->functions->getStatus(mapper_, &status);
  EXPECT_STREQ(status.status, "Started");
  // Tick goes both ways and counts in each direction. Downstream is Tick and Down, which makes 2;
  // upstream is Tick, Up and the unmapped rule, which makes 3.
  EXPECT_EQ(status.downstreamCount, 2);
  EXPECT_EQ(status.upstreamCount, 3);
  // The attribute names upstream and roundtrip but not downstream, yet both flags end up as
  // exactly 1: a round trip needs the stamps of both directions.
  const VUD_TimestampConfig& stamps = (*config_)->current.semanticMapper->timestampConfig;
  EXPECT_EQ(stamps.recordUpstream, 1);
  EXPECT_EQ(stamps.recordDownstream, 1);
  EXPECT_STREQ(mapper_->functions->getLastError(mapper_), "Success");
  EXPECT_EQ(mapper_->mapper->owner, mapper_);
  // Without an engine client nothing is translated downstream.
  VQ_SemanticMapper* m = codecSide();
  // The result 1 means that the mapper is not ready, as distinct from 2, which later tests get for
  // an event that no rule recognises.
  EXPECT_EQ(m->functions->sendNormalisedEvent(m, eventOf({{"s", "A"}}), nullptr), 1);
  EXPECT_TRUE(log_.has("Semantic mapper not initialised properly - comms layer not set"));
}

// Injections reach the configured sinks only (the texts are those of the
// definition tests); the log tells which were made.
TEST_F(SemanticMapperTest, DefinitionsAreInjectedOncePerNameAndTheClientIsSetOnce) {
  // Tick is defined twice but injected once, Other is logged under its package as "p.Other", and
  // Quiet does not ask for injection.
  ASSERT_NE(make("<mapping>" + tick() + tick() + eventElement("name=\"Other\" package=\"p\" encoder=\"C\" inject=\"true\"",
                                                                kBoth, "") +
                     eventElement("name=\"Quiet\" encoder=\"C\"", kBoth, "") + "</mapping>"),
            nullptr);
  EXPECT_EQ(log_.count("Injected event type \"Tick\""), 1);
  EXPECT_EQ(log_.count("Injected event type \"p.Other\""), 1);
  EXPECT_FALSE(log_.has("Injected event type \"Quiet\""));

  // A second client is reported, and the count for Tick stays at 1, so the definitions are not
  // injected again.
  HighLevelEngineClient other{};
  mapper_->functions->setVeloqTransport(mapper_, &other);
  EXPECT_TRUE(log_.has("SemanticMapper::setVeloqTransport called with a transport already set"));
  EXPECT_EQ(log_.count("Injected event type \"Tick\""), 1);
}

TEST_F(SemanticMapperTest, EncodersAttachAndDetachByCodecName) {
  // Else uses codec D, so nothing done for codec C may mention it.
  ASSERT_NE(make("<mapping>" + tick("") + eventElement("name=\"Else\" encoder=\"D\"", kBoth, "") + "</mapping>"),
            nullptr);
  RecordingEncoder encoder;
  // The four calls take four different paths: attach, replace, detach, and a second detach that
  // finds nothing attached and is merely logged.
  mapper_->functions->addEventEncoder(mapper_, "C", encoder.encoder());
  mapper_->functions->addEventEncoder(mapper_, "C", encoder.encoder());
  mapper_->functions->removeEventEncoder(mapper_, "C");
  mapper_->functions->removeEventEncoder(mapper_, "C");
  EXPECT_TRUE(log_.has("Adding encoder C to event type Tick"));
  EXPECT_TRUE(log_.has("Replacing encoder C for event type Tick"));
  EXPECT_TRUE(log_.has("Removing encoder C from event type Tick"));
  EXPECT_TRUE(log_.has("Encoder C already detached for event type Tick"));
  EXPECT_FALSE(log_.has("event type Else"));
}

TEST_F(SemanticMapperTest, AnIllegalChangeOfAnInjectedEventAbortsTheReloadAndKeepsTheOldRules) {
  ASSERT_NE(make("<mapping>" + tick() + "</mapping>"), nullptr);
  // The new rules give Tick a third field, px, which changes the format of an injected event. The
  // later translation also supplies p=2.5, so a text of only two fields proves that the old rules
  // are still in use.
  SemanticMapperProperties* changed = load(
      "<mapping>" + tick("inject=\"true\"", kSymQty + "<map veloq=\"px\" transport=\"p\" type=\"float\" default=\"0\"/>") +
      eventElement("name=\"New\" encoder=\"C\" inject=\"true\"", kBoth, "") + "</mapping>");
  EXPECT_EQ(mapper_->functions->updateProperties(mapper_, changed), 3);
  const std::string refusal =
      "The event type Tick exists in both the current and new properties, but has been changed in an illegal way: "
      "The format of the event has changed. This may be because the number of fields or the payload mode has changed, "
      "or because the name or types of one or more fields has changed.";
  EXPECT_STREQ(mapper_->functions->getLastError(mapper_), refusal.c_str());
  EXPECT_TRUE(log_.has(refusal));
  EXPECT_TRUE(log_.has("Aborted reloading of properties"));
  // The old rules still translate; the engines were told nothing.
  EXPECT_EQ(downstream({{"s", "A"}, {"q", "11"}, {"p", "2.5"}}), (std::vector<std::string>{"|Tick(\"A\",11)"}));
  // New is acceptable by itself, but it shares a rule set with the refused Tick. Nothing may be
  // injected or deleted until the whole set has passed, or the engines and the mapper would
  // disagree.
  EXPECT_FALSE(log_.has("Injected event type \"New\""));
  EXPECT_FALSE(log_.has("Deleted old event type"));
}

// (A third load would free the first rules, which the mapper still uses.)
TEST_F(SemanticMapperTest, RefusedRulesAbortTheReloadWithTheCheckText) {
  ASSERT_NE(make("<mapping>" + tick() + "</mapping>"), nullptr);
  // The qty field lacks its default. The result is 3, the same as for an illegal change, so only
  // the last error tells the two causes apart.
  SemanticMapperProperties* refused =
      load("<mapping>" + tick("", "<map veloq=\"qty\" transport=\"q\" type=\"integer\"/>") + "</mapping>");
  EXPECT_EQ(mapper_->functions->updateProperties(mapper_, refused), 3);
  EXPECT_STREQ(mapper_->functions->getLastError(mapper_), "Field q of event Tick must have a default attribute");
  EXPECT_EQ(downstream({{"s", "A"}, {"q", "11"}}), (std::vector<std::string>{"|Tick(\"A\",11)"}));
}

TEST_F(SemanticMapperTest, AReloadDeletesUninjectedAndRemovedTypesOnceAndInjectsNewOnes) {
  const std::string gone = eventElement("name=\"Gone\" encoder=\"C\" inject=\"true\"", kBoth, "");
  ASSERT_NE(make("<mapping>" + tick() + tick() + gone + "</mapping>"), nullptr);
  // Tick now appears three times, twice without the inject attribute and once with it set to
  // false; both forms count as not injected. Gone is left out and New is added.
  SemanticMapperProperties* next =
      load("<mapping>" + tick("") + tick("") + eventElement("name=\"New\" encoder=\"C\" inject=\"true\"", kBoth, "") +
           tick("inject=\"false\"") + "</mapping>");
  EXPECT_EQ(mapper_->functions->updateProperties(mapper_, next), 0);
  // The warning comes once for each of the three new definitions, whereas the type itself is
  // deleted only once, although the old rules also defined it twice.
  EXPECT_EQ(log_.count("Warning: Inject attribute changed from true to false for event \"Tick\", event will be removed"),
            3);
  EXPECT_EQ(log_.count("Deleted old event type \"Tick\""), 1);
  EXPECT_EQ(log_.count("Deleted old event type \"Gone\""), 1);
  EXPECT_EQ(log_.count("Injected event type \"New\""), 1);
  const std::string text = log_.text();
  // Deletions come before injections. The counts above make sure that both texts are present,
  // since find returns its largest value for a missing text and could satisfy this comparison.
  EXPECT_LT(text.find("Deleted old event type \"Gone\""), text.find("Injected event type \"New\""));
  // The new rules are in force: Gone is no longer known upstream.
  VQ_SemanticMapperError result = 0;
  // Gone was known before the reload, so the result 2 shows that upstream lookups use the new
  // rules too.
  EXPECT_TRUE(upstream("Gone()", nullptr, &result).empty());
  EXPECT_EQ(result, 2);
  EXPECT_TRUE(log_.has("Received an event of unknown type Gone from the engine"));
}

TEST_F(SemanticMapperTest, UnmappedEventsGoToTheirLogFiles) {
  const std::string up = path("up.log");
  const std::string down = path("down.log");
  ASSERT_NE(make("<mapping><logUnmappedDownstream file=\"" + down + "\" level=\"WARN\"/><logUnmappedUpstream file=\"" +
                     up + "\"/>" + tick("") + "</mapping>"),
            nullptr);
  VQ_SemanticMapper* m = codecSide();
  // No rule matches because the field "s" is absent. The result is 2, and the last error quotes
  // the event in its rendered form.
  EXPECT_EQ(m->functions->sendNormalisedEvent(m, eventOf({{"zzz", "1"}}), nullptr), 2);
  EXPECT_STREQ(mapper_->functions->getLastError(mapper_), "Unable to identify normalised event: {\"zzz\"=\"1\"}");
  EXPECT_TRUE(upstream("X(1)").empty());
  // Both logs are flushed before the files are read, so that the check does not depend on what is
  // still buffered.
  EXPECT_EQ(mapper_->functions->flushDownstream(mapper_), 0);
  EXPECT_EQ(mapper_->functions->flushUpstream(mapper_), 0);
  // Each file holds the event text alone, one event to a line; the prefix "unmapped downstream
  // event" appears only in the general log.
  EXPECT_EQ(readFile(down), "{\"zzz\"=\"1\"}\n");
  EXPECT_EQ(readFile(up), "X(1)\n");
  EXPECT_TRUE(log_.has("unmapped downstream event: {\"zzz\"=\"1\"}"));
  EXPECT_TRUE(log_.has("unmapped upstream event: X(1)"));
  unlink(up.c_str());
  unlink(down.c_str());
}

TEST_F(SemanticMapperTest, AnUnopenableLogIsReportedAndSkipped) {
  // The parent directory does not exist, so the open fails. The mapper must still be constructed.
  const std::string file = path("missing/dir/up.log");
  ASSERT_NE(make("<mapping><logUnmappedUpstream file=\"" + file + "\"/>" + tick("") + "</mapping>"), nullptr);
  EXPECT_TRUE(log_.has("Failed to open upstream dropped event log file " + file + " due to error: No such file"));
  VQ_SemanticMapperError result = 0;
  EXPECT_TRUE(upstream("X(1)", nullptr, &result).empty());
  // The event is still answered with 2; only the logging of it is skipped.
  EXPECT_EQ(result, 2);
  EXPECT_FALSE(log_.has("unmapped upstream event"));
}

TEST_F(SemanticMapperTest, ALogThatFailsToWriteIsReopened) {
  // Every write to /dev/full fails; opening it for appending succeeds.
  ASSERT_NE(make("<mapping><logUnmappedUpstream file=\"/dev/full\"/>" + tick("") + "</mapping>"), nullptr);
  EXPECT_TRUE(upstream("X(1)").empty());
  EXPECT_TRUE(upstream("X(2)").empty());
  // Two events give two failures: reopening succeeds, and the next write then fails again. No
  // flush is called here, so the error has to surface while the event itself is handled.
  EXPECT_EQ(log_.count("Error while writing to file /dev/full, reopening"), 2);
  EXPECT_TRUE(log_.has("unmapped upstream event: X(2)"));
}

// Reloads and encoder changes while other threads translate both ways:
// every translation sees one rule set whole.
TEST_F(SemanticMapperTest, ReloadsRaceTranslations) {
  // The two rule sets differ only in the transport field behind qty: q in the first, q2 in the
  // second. They are the only two loads of this test, so both stay alive while the mapper switches
  // between them.
  SemanticMapperProperties* first = load("<mapping>" + tick("") + "</mapping>");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(make("<mapping>" +
                     tick("", "<map veloq=\"sym\" transport=\"s\" type=\"string\" default=\"\"/>"
                              "<map veloq=\"qty\" transport=\"q2\" type=\"integer\" default=\"0\"/>") +
                     "</mapping>"),
            nullptr);
  // The make call loaded the second set and started the mapper with it, so it is the current one
  // here.
  SemanticMapperProperties* second = (*config_)->current.semanticMapper;
  RecordingEncoder encoder;
  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      while (!stop) {
        // The event carries both q=1 and q2=2, so either rule set yields a complete text, with 1
        // or with 2. A default of 0, a missing encoder text or two events would count as
        // unexpected.
        const auto texts = downstream({{"s", "A"}, {"q", "1"}, {"q2", "2"}});
        if (texts != std::vector<std::string>{"|Tick(\"A\",1)"} && texts != std::vector<std::string>{"|Tick(\"A\",2)"}) {
          ++unexpected;
        }
        const std::vector<Fields> events = upstream("Tick(\"B\",3)");
        // Upstream the quantity 3 lands in q or in q2, depending on the rules in force, but never
        // in both or neither.
        if (events != std::vector<Fields>{{{"s", "B"}, {"q", "3"}}} &&
            events != std::vector<Fields>{{{"s", "B"}, {"q2", "3"}}}) {
          ++unexpected;
        }
        // This local tick hides the function of the same name. The call goes in from the engine
        // side and its outcome is not checked; it only adds another path that runs during the
        // reloads.
        vqiaf_test::EngineEvent tick("Tick(\"C\",4)");
        mapper_->functions->sendVeloqEvent(mapper_, tick.stubs(), nullptr);
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    // Even rounds install the first set and odd rounds the second, so every round is a real
    // change. The check is an EXPECT because an ASSERT would leave the test with threads still
    // joinable, which ends the program.
    EXPECT_EQ(mapper_->functions->updateProperties(mapper_, i % 2 == 0 ? first : second), 0);
    mapper_->functions->addEventEncoder(mapper_, "C", encoder.encoder());
    mapper_->functions->removeEventEncoder(mapper_, "C");
  }
  // The threads use local variables by reference, so they are stopped and joined before the count
  // is read and before those variables go away.
  stop = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(unexpected, 0);
}

}  // namespace
