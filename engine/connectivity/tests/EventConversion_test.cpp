/*
 * Drives messages through the host-side and transport-side bridges of a chain and checks what
 * comes out at the other end. Towards the host, a fixture sends batches through a string or map
 * bridge into a recording engine receiver, and the tests compare the units, their event numbers
 * and the log lines. Towards the transport, units of engine events go through the bridge into a
 * recording transport, and the tests compare the messages and the acknowledgements. Batches sent
 * before hostReady() are held, so most host-side tests call it first. The log coalescer is static
 * state shared between tests, so the host-side fixture resets it before each one.
 */
#include "connectivity/EventConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "connectivity/Chain.h"
#include "connectivity/Data_tToString.h"
#include "connectivity/Message.h"
#include "execution/ZavuvivivuEventBatch.h"
#include "core/ZavuvivivuImplementation.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "testsupport/CPluginLibrary.h"
#include "testsupport/EngineLogScope.h"
#include "testsupport/Meeting.h"
#include "testsupport/RecordingEngineEnds.h"

namespace {

namespace cx = com::tarnwell::connectivity10_11_1;
namespace msg = com::veloq::message;
using com::veloq::IntrusivePtr;
using com::veloq::logging::LoggingService;
using com::veloq::zavuvivivu::ZavuvivivuImplementation;
using com::veloq::zavuvivivu::testsupport::EngineLogScope;
using com::veloq::zavuvivivu::testsupport::Meeting;
using com::veloq::zavuvivivu::testsupport::RecordingEngineReceiver;
using com::veloq::zavuvivivu::testsupport::RecordingEngineSender;
using com::veloq::zavuvivivu::testsupport::SilentTransport;
using Texts = std::vector<std::string>;
using Batch = std::vector<cx::Message>;

// A message whose metadata fill sets.
cx::Message messageOf(cx::data_t&& payload, const std::function<void(cx::map_t&)>& fill = {}) {
  cx::map_t metadata;
  // Calling an empty std::function throws std::bad_function_call, so without this test the default
  // argument could not stand for empty metadata.
  if (fill) fill(metadata);
  return cx::Message(std::move(payload), std::move(metadata));
}

void put(cx::map_t& map, const char* key, cx::data_t&& value) { map[cx::data_t(key)] = std::move(value); }

// A metadata holding an HTTP request's secrets beside ordinary entries.
void withSecrets(cx::map_t& metadata) {
  // One secret sits in a nested map and the other at the top level, so masking has to work at both
  // depths. Accept is the harmless entry that must stay readable.
  cx::map_t headers;
  put(headers, "Authorization", cx::data_t("Bearer s3cret"));
  put(headers, "Accept", cx::data_t("text/plain"));
  put(metadata, "http.headers", cx::data_t(std::move(headers)));
  put(metadata, "Cookie", cx::data_t("sid=4242"));
}

// messages "Tick(from)" .. "Tick(from + count - 1)".
Batch numbered(int from, int count) {
  Batch batch;
  // The end is exclusive: numbered(2501, 3) gives Tick(2501), Tick(2502) and Tick(2503).
  for (int i = from; i < from + count; ++i) batch.push_back(messageOf(cx::data_t("Tick(" + std::to_string(i) + ")")));
  return batch;
}

// The lines of the engine log at level whose text begins with lead, without
// it.
Texts linesBeginning(EngineLogScope& log, int level, const std::string& lead) {
  Texts lines;
  for (const auto& line : log.log.linesAt(level)) {
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test
    // that does not search the rest of the text.
    if (line.rfind(lead, 0) == 0) lines.push_back(line.substr(lead.size()));
  }
  return lines;
}

// A host plug-in's chain "c" and its host side of kind HostSide, handing its
// units to a recording engine receiver.
template <typename HostSide>
class HostSideFixture : public ::testing::Test {
 protected:
  HostSideFixture(const char* pluginName, const std::function<void(cx::map_t&)>& fill)
      : plugin(createPlugin(pluginName, fill)),
        sender(new cx::MsglibSender(*chain, *plugin)),
        lead(std::string("<connectivity.") + pluginName + ".c> ") {
    // Set before the bridge exists and before any test can send, so the chain already has its
    // transport end when the bridge is built.
    chain->transport = std::make_shared<SilentTransport>();
    sender->setReceiverCallback(&engine);
    bridge = std::make_shared<HostSide>(sender, plugin, "c");
    // Resetting writes out the counts of repeats still pending from an earlier test, so the log is
    // cleared after it and not before; the other order would leave those lines in the new test's
    // log.
    ZavuvivivuImplementation::logCoalescer.reset();
    log.log.clear();
  }

  // Static because it runs in the constructor's initialiser list, while later members such as
  // sender and bridge are not yet built.
  static std::shared_ptr<cx::HostPluginBase> createPlugin(const char* name,
                                                          const std::function<void(cx::map_t&)>& fill) {
    cx::map_t config;
    if (fill) fill(config);
    return cx::HostPluginBase::createHostPlugin(name, "c", config);
  }

  // The bridge gets pointers into the caller's own batch and may change its messages in place; the
  // map tests look at the metadata afterwards to see that.
  void send(Batch& batch) { bridge->sendBatchTowardsHost(batch.data(), batch.data() + batch.size()); }
  Texts pluginLines(int level) { return linesBeginning(log, level, lead); }
  Texts parseFailures() { return linesBeginning(log, LoggingService::WARN, "Failed to parse the event "); }

  // Declared first, so logging is captured before the chain, plug-in and sender are built and
  // until after they are destroyed. The order of these members matters: sender is built from
  // *chain and *plugin, and it holds a pointer to engine, which must outlive it.
  EngineLogScope log{LoggingService::DEBUG};
  std::shared_ptr<cx::Chain> chain = std::make_shared<cx::Chain>("c");
  std::shared_ptr<cx::HostPluginBase> plugin;
  RecordingEngineReceiver engine;
  IntrusivePtr<cx::MsglibSender> sender;
  std::shared_ptr<HostSide> bridge;
  std::string lead;
};

// With the default channel set to "dflt", a message that names no channel shows up in the recorded
// events as its text followed by "@dflt".
class StringHostSideTest : public HostSideFixture<cx::HostSideMsglibBridge_Strings> {
 protected:
  StringHostSideTest()
      : HostSideFixture("veloq.eventString", [](cx::map_t& m) { put(m, "defaultChannel", cx::data_t("dflt")); }) {}
};

TEST_F(StringHostSideTest, TwentyFiveHundredMessagesReachTheEngineAsUnitsOfAThousandNumberedOnward) {
  bridge->hostReady();
  EXPECT_TRUE(engine.units().empty()) << "nothing was queued";
  Batch first = numbered(1, 2500);
  send(first);
  // The last unit of the first batch holds 500 events, yet these three start a unit of their own
  // and are not added to it; their numbers go on from 2500.
  Batch second = numbered(2501, 3);
  send(second);
  const auto units = engine.units();
  ASSERT_EQ(units.size(), 4u);
  const std::vector<std::pair<uint64_t, uint64_t>> expected = {{1, 1000}, {1001, 2000}, {2001, 2500}, {2501, 2503}};
  Texts events;
  for (size_t i = 0; i < units.size(); ++i) {
    EXPECT_EQ(std::make_pair(units[i].first, units[i].last), expected[i]) << "unit " << i;
    // Both ends of the range count: 2001 to 2500 is 2500 - 2001 + 1 = 500 events.
    EXPECT_EQ(units[i].events.size(), units[i].last - units[i].first + 1) << "unit " << i;
    events.insert(events.end(), units[i].events.begin(), units[i].events.end());
  }
  // Must stop the test on failure, because the loop below indexes events up to 2502.
  ASSERT_EQ(events.size(), 2503u);
  for (int i = 1; i <= 2503; ++i) EXPECT_EQ(events[i - 1], "Tick(" + std::to_string(i) + ")@dflt");
}

// Once the host is ready, batches of several threads are converted and
// handed to the engine side by side, each unit with numbers of its own.
TEST_F(StringHostSideTest, BatchesOfTwoThreadsReachTheEngineSideBySideWithNumbersOfTheirOwn) {
  bridge->hostReady();
  Meeting meeting(2);
  // Both threads enter the meeting from inside the engine's callback. If the bridge held a lock
  // across the hand-over, the second thread could not get in while the first is there, and met()
  // would stay below 2.
  engine.onUnit = [&] { meeting.enter(); };
  Batch first = numbered(1, 2);
  Batch second = numbered(3, 1);
  std::thread other([&] { send(second); });
  send(first);
  // The thread uses second, meeting and engine by reference, so it must end before the results are
  // read and before those locals go away.
  other.join();
  EXPECT_EQ(meeting.met(), 2) << "one batch waited for the other's hand-over";
  auto units = engine.units();
  ASSERT_EQ(units.size(), 2u);
  // The units may be recorded in either order, so they are put in order of their numbers before
  // checking that the ranges join up.
  std::sort(units.begin(), units.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  EXPECT_EQ(units[0].first, 1u);
  EXPECT_EQ(units[1].first, units[0].last + 1);
  EXPECT_EQ(units[1].last, 3u);
  // Which batch takes the lower numbers depends on scheduling: the ranges are either 1-2 and 3, or
  // 1 and 2-3. The unit with two events identifies the first batch.
  const bool firstBatchFirst = units[0].events.size() == 2;
  EXPECT_EQ(units[firstBatchFirst ? 0 : 1].events, (Texts{"Tick(1)@dflt", "Tick(2)@dflt"}));
  EXPECT_EQ(units[firstBatchFirst ? 1 : 0].events, Texts{"Tick(3)@dflt"});
}

TEST_F(StringHostSideTest, BatchesBeforeTheHostIsReadyAreHeldAndThenDeliveredFirst) {
  Batch early = numbered(1, 2);
  send(early);
  Batch later = numbered(3, 1);
  send(later);
  EXPECT_TRUE(engine.units().empty());
  bridge->hostReady();
  Batch last = numbered(4, 1);
  send(last);
  const auto units = engine.units();
  ASSERT_EQ(units.size(), 2u);
  // The two held batches come out joined in one unit of three events, in the order they were sent,
  // and ahead of the batch sent after hostReady().
  EXPECT_EQ(units[0].events, (Texts{"Tick(1)@dflt", "Tick(2)@dflt", "Tick(3)@dflt"}));
  EXPECT_EQ(units[1].first, 4u);
  EXPECT_EQ(units[1].events, Texts{"Tick(4)@dflt"});
}

TEST_F(StringHostSideTest, EachMessageBecomesAnEventOrIsSkippedWithoutStoppingTheBatch) {
  struct Case {
    const char* what;
    std::function<cx::Message()> make;
    const char* event;       // "" when the message gives none
    const char* pluginLine;  // its DEBUG or WARN line, "" for none
    const char* failure;     // its event-parse report, "" for none
  };
  const std::vector<Case> cases = {
      {"a named channel",
       [] { return messageOf(cx::data_t("A(1)"), [](auto& m) { put(m, "trw.channel", cx::data_t("prices")); }); },
       "A(1)@prices", "", ""},
      {"no channel", [] { return messageOf(cx::data_t("A(2)")); }, "A(2)@dflt", "", ""},
      {"the hidden input channel",
       [] {
         return messageOf(cx::data_t("A(3)"), [](auto& m) { put(m, "trw.channel", cx::data_t("com.veloq.input.x")); });
       },
       "A(3)@com.veloq.input.x hidden", "", ""},
      {"a borrowed text", [] { return messageOf(cx::data_t::borrowed("A(4)")); }, "A(4)@dflt", "", ""},
      {"text not checked", [] { return messageOf(cx::data_t("not an event")); }, "not an event@dflt", "", ""},
      {"no payload", [] { return messageOf(cx::data_t()); }, "", "Dropping event with null payload", ""},
      {"an integer payload", [] { return messageOf(cx::data_t(int64_t{5})); }, "",
       "Unsupported payload type integer being passed from connectivity chain c (should be a string) in "
       "Message<metadata={}, payload=5>",
       ""},
      {"a channel that is no string",
       [] { return messageOf(cx::data_t("A(6)"), [](auto& m) { put(m, "trw.channel", cx::data_t(int64_t{3})); }); }, "",
       "", "\"{trw.channel:3}A(6)\" from c due to the error: trw.channel must be a string"},
  };
  // All cases travel in one batch, so the messages that give no event follow one another and each
  // must still get its own report.
  Batch batch;
  for (const auto& c : cases) batch.push_back(c.make());
  bridge->hostReady();
  send(batch);
  const auto units = engine.units();
  ASSERT_EQ(units.size(), 1u);
  Texts events = units[0].events;
  Texts debug = pluginLines(LoggingService::DEBUG);
  Texts warnings = pluginLines(LoggingService::WARN);
  Texts failures = parseFailures();
  // Removes one matching line at a time, so one line cannot satisfy two cases, and whatever is
  // left at the end is something no case expected.
  auto take = [](Texts& lines, const std::string& line) {
    for (auto it = lines.begin(); it != lines.end(); ++it) {
      if (*it != line) continue;
      lines.erase(it);
      return true;
    }
    return false;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (*c.event != '\0') {
      EXPECT_TRUE(take(events, c.event)) << c.event;
    }
    if (*c.pluginLine != '\0') {
      // The || stops at the first match, so a line is taken from one of the two lists only.
      EXPECT_TRUE(take(debug, c.pluginLine) || take(warnings, c.pluginLine)) << c.pluginLine;
    }
    if (*c.failure != '\0') {
      EXPECT_TRUE(take(failures, c.failure)) << c.failure;
    }
  }
  EXPECT_EQ(events, Texts{}) << "events that no case expects";
  // Leftover DEBUG lines are not compared, so further debug output from the plug-in does not fail
  // the test.
  EXPECT_EQ(warnings, Texts{});
  EXPECT_EQ(failures, Texts{});
  // Skipped messages use up no number: eight messages go in, five become events, and the unit ends
  // at 5.
  EXPECT_EQ(units[0].last, 5u) << "five events, numbered 1 to 5";
}

TEST_F(StringHostSideTest, SecretsOfAMessageNeverReachTheLog) {
  Batch batch;
  // Message text reaches the log by two routes. The integer payload takes the plug-in's own
  // warning, and the channel that is a number, in the next message, takes the event-parse report.
  batch.push_back(messageOf(cx::data_t(int64_t{1}), withSecrets));
  batch.push_back(messageOf(cx::data_t("A(1)"), [](cx::map_t& m) {
    withSecrets(m);
    put(m, "trw.channel", cx::data_t(2.5));
  }));
  bridge->hostReady();
  send(batch);
  Texts lines = pluginLines(LoggingService::WARN);
  Texts failures = parseFailures();
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(failures.size(), 1u);
  lines.push_back(failures[0]);
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_EQ(line.find("sid=4242"), std::string::npos) << line;
    EXPECT_NE(line.find("Authorization:****"), std::string::npos) << line;
    EXPECT_NE(line.find("Cookie:****"), std::string::npos) << line;
    // Finding the ordinary entry and the masked keys proves that the metadata was printed, so the
    // missing secrets were masked and the line was not merely cut short.
    EXPECT_NE(line.find("Accept:text/plain"), std::string::npos) << line;
  }
}

TEST_F(StringHostSideTest, OnceTheChainDisconnectsTheRestOfABatchIsDroppedWithoutAWord) {
  bridge->hostReady();
  // The chain begins to disconnect while the engine takes the first unit.
  engine.onUnit = [this] { bridge->quiescer.refuse(); };
  Batch batch = numbered(1, 2500);
  send(batch);
  // 2500 messages would make three units. The refusal comes from within the hand-over of the
  // first, so the 1500 messages after it are dropped in the middle of the batch.
  ASSERT_EQ(engine.units().size(), 1u);
  EXPECT_EQ(engine.units()[0].last, 1000u);
  bridge->disconnecting();
  Batch later = numbered(2501, 1);
  send(later);
  EXPECT_EQ(engine.units().size(), 1u);
  EXPECT_EQ(pluginLines(LoggingService::WARN), Texts{});
  EXPECT_EQ(parseFailures(), Texts{});
}

class MapHostSideTest : public HostSideFixture<cx::HostSideMsglibBridge_Maps> {
 protected:
  MapHostSideTest() : HostSideFixture("veloq.eventMap", {}) {}
};

TEST_F(MapHostSideTest, AMapWithoutATypeIsReportedOnceAndItsRepeatsOnlyCounted) {
  Batch batch;
  // An empty map is an accepted payload type here; what fails is the missing type entry in the
  // metadata, in the same way three times.
  for (int i = 0; i < 3; ++i) batch.push_back(messageOf(cx::data_t(cx::map_t())));
  bridge->hostReady();
  send(batch);
  EXPECT_EQ(parseFailures(), Texts{"\"\" from c due to the error: No \"trw.type\" found in message metadata, cannot "
                                   "create an event with no type"});
  const auto units = engine.units();
  ASSERT_EQ(units.size(), 1u);
  // A unit still goes to the engine when none of its messages gave an event.
  EXPECT_EQ(units[0].entries, 0u);
  EXPECT_TRUE(units[0].locksHeld) << "the unit goes to the engine under the name store's read locks";
  // The cast is unchecked and relies on the bridge's batchMessage carrying a ZavuvivivuEventBatch.
  EXPECT_EQ(
      static_cast<com::veloq::zavuvivivu::ZavuvivivuEventBatch*>(bridge->batchMessage.getApplicationSpecific())->lock(),
      nullptr)
      << "and no longer records them afterwards";
  // Clear first, then reset: the reset itself writes the summary line. Of three equal failures the
  // first was logged in full, which leaves 2 for the count.
  log.log.clear();
  ZavuvivivuImplementation::logCoalescer.reset();
  EXPECT_EQ(log.log.linesAt(LoggingService::WARN),
            Texts{"2 events of type \"No \"trw.type\" found\" could not be parsed"});
}

TEST_F(MapHostSideTest, MessagesThatGiveNoEventAreSkippedAndTheRejectedOnesForgetTheirIds) {
  plugin->enableReliability(cx::TOWARDS_HOST);
  struct Case {
    const char* what;
    std::function<cx::Message()> make;
    const char* warning;  // "" for none
    const char* failure;  // "" for none
    // True when the bridge is expected to empty the message's metadata in place. An unsupported
    // payload type and a control message leave it as it was.
    bool rejected;
  };
  const std::vector<Case> cases = {
      {"a string payload",
       [] { return messageOf(cx::data_t("hello"), [](auto& m) { put(m, "trw.type", cx::data_t("T")); }); },
       "Unsupported payload type string being passed from connectivity chain c (should be a map) in "
       "Message<metadata={trw.type:T}, payload=hello>",
       "", false},
      {"a type that is no string",
       [] { return messageOf(cx::data_t(cx::map_t()), [](auto& m) { put(m, "trw.type", cx::data_t(int64_t{3})); }); },
       "",
       "\"{trw.type:3}{}\" from c due to the error: Incorrect type in get (you asked for string but it's actually "
       "integer)",
       true},
      {"an unknown type",
       [] { return messageOf(cx::data_t(cx::map_t()), [](auto& m) { put(m, "trw.type", cx::data_t("Nope")); }); }, "",
       "\"{trw.type:Nope}{}\" from c due to the error: Unable to find event type: Nope", true},
      // Not converted here: the manager's walk reports what it does not know,
      // after the batch's own reports.
      {"a control message",
       [] { return messageOf(cx::data_t(), [](auto& m) { put(m, "trw.control.type", cx::data_t("X")); }); }, "",
       "\"{trw.control.type:X}(null)\" from c due to the error: Unknown control message", false},
  };
  Batch batch;
  for (const auto& c : cases) batch.push_back(c.make());
  bridge->hostReady();
  send(batch);
  Texts warnings, failures;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    if (*c.warning != '\0') warnings.push_back(c.warning);
    if (*c.failure != '\0') failures.push_back(c.failure);
    // These messages carry no id of their own, so the visible sign of a rejection is that the
    // whole metadata is gone, trw.type included.
    EXPECT_EQ(batch[i].getMetadataMap().empty(), c.rejected) << c.what;
  }
  // Whole lists are compared here, so the cases must stand in the order in which their lines are
  // logged.
  EXPECT_EQ(pluginLines(LoggingService::WARN), warnings);
  EXPECT_EQ(parseFailures(), failures);
  ASSERT_EQ(engine.units().size(), 1u);
  EXPECT_EQ(engine.units()[0].entries, 0u);
}

// The chain's first element towards the transport: keeps each message as
// "payload@channel type" (type "-" when absent), or throws.
class RecordingTransport : public cx::internal::Transport {
 public:
  RecordingTransport() : Transport("t", "c") {}
  void start() override {}
  void hostReady() override {}
  void shutdown(bool) override {}
  void setNextTowardsHost(const std::shared_ptr<cx::internal::HostSide>&) override {}
  void sendBatchTowardsTransport(cx::Message* first, cx::Message* end) override {
    // Thrown before anything is recorded, so a failing batch leaves messages unchanged.
    if (!failure.empty()) throw std::runtime_error(failure);
    for (; first != end; ++first) {
      const cx::map_t& metadata = first->getMetadataMap();
      auto channel = metadata.find(cx::data_t("trw.channel"));
      auto type = metadata.find(cx::data_t("trw.type"));
      // Channel and type are read from the raw string member without a type check, so a test must
      // give both as strings. A full entry looks like "Tick(1)@ticks Tick".
      messages.push_back(first->getPayload().apply_visitor(cx::Data_tToString()) + "@" +
                         (channel != metadata.end() ? channel->second.raw().payload.string : "(none)") + " " +
                         (type != metadata.end() ? type->second.raw().payload.string : "-"));
    }
  }

  Texts messages;
  // Empty means that sending succeeds; otherwise it is the text of the exception thrown.
  std::string failure;
};

class StringTransportSideTest : public ::testing::Test {
 protected:
  StringTransportSideTest() {
    // The member initialisers have already built chain, transport and plugin; the transport is put
    // in place before the bridge is made from *chain.
    chain->transport = transport;
    bridge = IntrusivePtr<cx::MsgReceiverTransportSideBridgeBase>(
        new cx::MsgReceiverTransportSideBridge_Strings(*chain, plugin));
    bridge->engineSender = &engine;
  }

  // A unit of the engine's event texts on channel, numbered from first.
  static msg::Message unit(uint64_t first, const Texts& texts, const char* channel) {
    // The size given here must cover all the texts, because the loop writes at count without
    // checking for room.
    auto* events = new msg::EventSeq(0, static_cast<unsigned>(texts.size()), true);
    for (const auto& text : texts) {
      // count is both the next free slot and the number of events filled, so it has to grow with
      // each one.
      msg::EventMessage& event = events->events[events->count++];
      event.text.set(text.c_str());
      event.channel.set(channel);
    }
    return msg::Message(first, events);
  }

  EngineLogScope log{LoggingService::INFO};
  std::shared_ptr<cx::Chain> chain = std::make_shared<cx::Chain>("c");
  std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
  std::shared_ptr<cx::HostPluginBase> plugin = cx::HostPluginBase::createHostPlugin("veloq.eventString", "c", {});
  RecordingEngineSender engine;
  IntrusivePtr<cx::MsgReceiverTransportSideBridgeBase> bridge;
};

TEST_F(StringTransportSideTest, EventTextsLeaveWithTheirChannelAndTheTypeNameBeforeTheirParenthesis) {
  // The type name ends at the first parenthesis, so the nested text gives Outer and later
  // parentheses, quoted or not, play no part. Text without a parenthesis, including empty text,
  // gets no type entry.
  bridge->showMessage(unit(5, {"Tick(1)", "Tick", "Outer(Inner(2),\"(\")", ""}, "ticks"), false);
  EXPECT_EQ(transport->messages,
            (Texts{"Tick(1)@ticks Tick", "Tick@ticks -", "Outer(Inner(2),\"(\")@ticks Outer", "@ticks -"}));
  // Four events numbered from 5 end at 8, and one acknowledgement covers the whole unit.
  EXPECT_EQ(engine.acks(), Texts{"8 ack 0"});
  // With no events the last number is 9 + 0 - 1 = 8, so the same acknowledgement is sent again and
  // no message is added.
  bridge->showMessage(unit(9, {}, "ticks"), false);
  EXPECT_EQ(transport->messages.size(), 4u);
  EXPECT_EQ(engine.acks(), (Texts{"8 ack 0", "8 ack 0"})) << "an empty unit still passes the chain";
}

TEST_F(StringTransportSideTest, AChainThatFailsIsLoggedAndTheUnitGoesBackUnacknowledged) {
  transport->failure = "link down";
  // The bridge both logs the failure and lets the exception through, so the caller learns that the
  // unit was not taken.
  EXPECT_THROW(bridge->showMessage(unit(1, {"Tick(1)"}, "ticks"), false), std::runtime_error);
  EXPECT_EQ(linesBeginning(log, LoggingService::WARN, "<connectivity.veloq.eventString.c> "),
            Texts{"Exception sending batch of events towards transport: link down"});
  EXPECT_EQ(engine.acks(), Texts{});
  // The sent counter moves even though the chain threw, while the handled counter stays behind;
  // the gap between them marks the failed unit.
  EXPECT_EQ(bridge->sentSequence.load(), 1u);
  EXPECT_EQ(bridge->handledSequence.load(), 0u);
}

}  // namespace
