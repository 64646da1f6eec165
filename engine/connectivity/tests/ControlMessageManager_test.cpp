/*
 * Tests how ControlMessageManager tracks acknowledgements and flushes, with real ROZ monitors as
 * the application and fake queues to catch what they send. towardsHost feeds messages in and
 * returns the events made from them; towardsTransport runs a monitor's sends, gathers both queues
 * into one batch and returns the control messages that come out. Both work on the manager inside
 * the test's MapPlugin, so successive calls build on each other and their order matters. A
 * resolved acknowledgement crosses from one direction to the other through a poke event on the
 * control channel. The log is shared by the suite and cleared for each test.
 */
#include "connectivity/ControlMessageManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "connectivity/Data_tToString.h"
#include "connectivity/HostPlugins.h"
#include "connectivity/Message.h"
#include "execution/ChannelConfiguration.h"
#include "execution/ZavuvivivuEventBatch.h"
#include "core/ZavuvivivuImplementation.h"
#include "events/ZavuvivivuEvent.h"
#include "execution/Executor.h"
#include "logging/LoggingService.h"
#include "testsupport/EngineLogScope.h"
#include "testsupport/FakeQueue.h"
#include "testsupport/InjectionFixture.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/NameStore.h"

namespace {

namespace cx = com::tarnwell::connectivity10_11_1;
namespace vz = com::veloq::zavuvivivu;
using com::veloq::logging::LoggingService;
using cx::data_t;
using cx::map_t;
using CC = vz::ChannelConfiguration;
using Texts = std::vector<std::string>;

// The control event types as an application declares them.
constexpr const char* kControlTypes =
    "package com.tarnwell.connectivity.control;\n"
    "event AckRequired { string chainId; string messageId; }\n"
    "event AckUpTo { string messageId; }\n"
    "event Flush { integer requestId; context requester; }\n"
    "event FlushAck { integer requestId; }\n";
// The ROZ statements in the tests spell this channel out as "cmm.out", so the two must be changed
// together.
constexpr const char* kOut = "cmm.out";
// Ends in the chain id "c" that MapPlugin hands to its base. The manager pokes this channel, so
// with another id the control queue would receive nothing.
constexpr const char* kControlChannel = "com.tarnwell.connectivity.chaincontrol.c";

// The smallest plug-in that owns a ControlMessageManager. The tests call the manager directly,
// without a chain around it, so the two bridge factories return nothing.
class MapPlugin : public cx::EventMapHostPlugin {
 public:
  // Reliability is on in both directions to begin with; a test that needs it off clears the flag
  // itself. The default channel is where AckRequired events for ROZ are sent.
  MapPlugin() : EventMapHostPlugin("veloq.eventMap", "c") {
    defaultChannel = "roz.in";
    reliableTowardsHost = true;
    reliableTowardsTransport = true;
  }
  std::shared_ptr<cx::HostSideMsglibBridgeBase> createHostSide(cx::Chain&,
                                                               const std::shared_ptr<cx::HostPluginBase>&) override {
    return nullptr;
  }
  com::veloq::IntrusivePtr<cx::MsgReceiverTransportSideBridgeBase> createMsgReceiverBridge(
      cx::Chain&, const std::shared_ptr<cx::HostPluginBase>&) override {
    return {};
  }
};

// A message with up to two metadata entries (a null key adds none).
cx::Message message(data_t&& payload, const char* key1 = nullptr, data_t&& value1 = data_t(),
                    const char* key2 = nullptr, data_t&& value2 = data_t()) {
  // Keys are tested one by one, so a message can have no metadata, one entry or two. The payload
  // and values are moved in, and each call makes a new message.
  map_t m;
  if (key1 != nullptr) m[data_t(key1)] = std::move(value1);
  if (key2 != nullptr) m[data_t(key2)] = std::move(value2);
  return cx::Message(std::move(payload), std::move(m));
}

// An ordinary message labelled id.
cx::Message tracked(const char* id) { return message(data_t(int64_t{1}), "trw.messageId", data_t(id)); }

// The payload is empty, and that is what marks a control message: an empty payload without
// trw.control.type is reported as an unknown control message, while a message with a payload
// passes as an ordinary one.
cx::Message ackRequired(const char* id) {
  return message(data_t(), "trw.control.type", data_t("AckRequired"), "trw.messageId", data_t(id));
}

// The id has to be an integer; a FlushAck whose id is the string "7" is refused in the failure
// cases below.
cx::Message flushAck(int64_t id) {
  return message(data_t(), "trw.control.type", data_t("FlushAck"), "trw.requestId", data_t(id));
}

// "type id" of a control message towards the transport.
std::string controlText(const cx::Message& m) {
  // Expects a trw.control.type entry, as the control messages from processTowardsTransport have.
  // An id is added only if present, which gives texts such as "AckUpTo a1" or "Flush 3".
  const map_t& metadata = m.getMetadataMap();
  std::string text = metadata.find(data_t("trw.control.type"))->second.apply_visitor(cx::Data_tToString());
  for (const char* key : {"trw.messageId", "trw.requestId"}) {
    auto found = metadata.find(data_t(key));
    if (found != metadata.end()) text += " " + found->second.apply_visitor(cx::Data_tToString());
  }
  // A control message should have no payload. Marking one in the text makes every comparison with
  // an expected "AckUpTo a1" fail.
  if (!m.getPayload().empty()) text += " with a payload";
  return text;
}

Texts controlTexts(const std::vector<cx::Message>& out) {
  Texts texts;
  for (const auto& m : out) texts.push_back(controlText(m));
  return texts;
}

class ControlMessageManagerTest : public vz::testsupport::InjectionFixture {
 protected:
  static void SetUpTestSuite() {
    InjectionFixture::SetUpTestSuite();
    Texts warnings, errors;
    // Done once for the suite, since the monitors that towardsTransport injects name these types
    // in their using lines and would not compile without them.
    engine().injectMonitor(kControlTypes, warnings, errors, "control.mon");
    ASSERT_EQ(errors, Texts{});
    // Engine threads log at any time (a subscription's end invalidates
    // every context's caches on the pool), so the recording stays the
    // engine's logger until the program ends.
    if (log == nullptr) log = new vz::testsupport::EngineLogScope(LoggingService::DEBUG);
  }

  void SetUp() override {
    InjectionFixture::SetUp();
    // The coalescer is engine-wide: each test starts with nothing counted.
    vz::ZavuvivivuImplementation::logCoalescer.reset();
    // Tests count log lines, so lines left by the previous test would spoil the numbers. Clearing
    // keeps the same recording in place.
    log->log.clear();
    // A new plug-in brings a new manager, with no tranches, pending messages or outstanding
    // flushes from the test before.
    plugin = std::make_unique<MapPlugin>();
  }

  void TearDown() override {
    // Events still queued are processed by nobody, so whoever takes them must drop the reference.
    // This happens before the base class tears down its part.
    for (vz::testsupport::FakeQueue* queue : {&roz, &control}) {
      while (vz::Executor* executor = queue->take()) executor->decrExecRefCount();
    }
    plugin.reset();
    InjectionFixture::TearDown();
  }

  // The manager is a member of the plug-in, so the reference ends with the plug-in in TearDown.
  cx::ControlMessageManager& manager() { return plugin->controlMessageManager; }

  // Walks messages towards the host and returns the events appended, each as
  // "target: event".
  Texts towardsHost(std::vector<cx::Message>&& messages) {
    // The batch is given this lock, and it stays held until the events have been both made and
    // printed.
    vz::NameStoreReadLock lock(true);
    vz::ZavuvivivuEventBatch batch(0, &lock);
    // The messages are passed as a begin and an end pointer, so an empty vector is a valid, empty
    // range. They are not const, and the manager may change them.
    manager().processTowardsHost(messages.data(), messages.data() + messages.size(), batch);
    Texts texts;
    for (auto& [target, executor] : batch.entries()) {
      auto* event = static_cast<vz::ZavuvivivuEvent*>(executor);
      // An event goes either to a channel, given as a string, or to a single context, given by its
      // number. An empty channel name gives a text that starts with ": ".
      const std::string where =
          std::holds_alternative<std::string>(target) ? std::get<std::string>(target)
                                                      : "context " + std::to_string(std::get<int64_t>(target));
      texts.push_back(where + ": " + vz::testsupport::printValue(event->getType(), vz::ZavuvivivuValue::fromObject(event)));
    }
    return texts;
  }

  // Runs sends (ROZ statements) in a monitor's onload and returns what reached kOut,
  // led by the pokes waiting on the control channel, as one batch towards
  // the transport, and the control messages the manager added to out.
  // fields are the monitor's own, besides `here`, its context: the objects
  // that sent events refer to must outlive the monitor's start, so they are
  // fields and the monitor stays alive (a listener) until the test ends.
  Texts towardsTransport(const std::string& sends, const std::string& fields = "") {
    // With no statements no monitor is started, and the batch holds just what is already queued,
    // such as pokes. printed and sender then keep the values of the previous call.
    if (!sends.empty()) {
      // Monitors of earlier calls are still running, and each is called M, so they are told apart
      // by their package.
      const std::string p = package();
      sender = p + ".M";
      const std::string text = "package " + p +
                               ";\nusing com.tarnwell.connectivity.control.AckUpTo;\n"
                               "using com.tarnwell.connectivity.control.AckRequired;\n"
                               "using com.tarnwell.connectivity.control.Flush;\n"
                               "monitor M { context here; " +
                               fields + " action onload() { here := context.current(); on wait(1000000.0) {} " +
                               sends + " } }";
      printed = printedBy([&] {
        Texts warnings, errors;
        engine().injectMonitor(text.c_str(), warnings, errors, "sends.mon");
        EXPECT_EQ(errors, Texts{});
      });
    }
    vz::ZavuvivivuEventBatch batch;
    // The control queue is emptied first, which puts the pokes at the front of the batch, ahead of
    // the events just sent.
    for (vz::testsupport::FakeQueue* queue : {&control, &roz}) {
      while (vz::Executor* executor = queue->take()) {
        // Each executor goes back under the channel its queue is subscribed to, since the manager
        // needs the channel to tell a poke from an application's event. It is handed to the batch,
        // so it is not released here as in TearDown.
        batch.add(std::string(queue == &roz ? kOut : kControlChannel), static_cast<vz::DistributableExecutor*>(executor));
      }
    }
    std::vector<cx::Message> out;
    // The manager appends to out what it adds itself; the events of the batch are not part of the
    // result.
    manager().processTowardsTransport(batch, out);
    return controlTexts(out);
  }

  // The engine log's lines at level that contain part.
  Texts linesWith(int level, const std::string& part) {
    // Matches the level exactly and the text anywhere in the line, so a test can look for the
    // stable part of a message and count it.
    Texts found;
    for (const auto& line : log->log.linesAt(level)) {
      if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
  }

  static inline vz::testsupport::EngineLogScope* log = nullptr;
  // What the last monitor of towardsTransport printed, and its name.
  Lines printed;
  std::string sender;

  // Runs sends with control event type typeName declared as declaration
  // instead, then kills the sender and declares the usual types again.
  Texts towardsTransportRedeclared(const std::string& typeName, const std::string& declaration,
                                   const std::string& sends) {
    Texts warnings, errors;
    // deleteName returns "" when it succeeds. The usual type has to go first, because the new
    // declaration uses the same name.
    EXPECT_EQ(engine().deleteName(typeName.c_str()), "");
    engine().injectMonitor(("package com.tarnwell.connectivity.control;\n" + declaration).c_str(), warnings, errors,
                           "redeclared.mon");
    EXPECT_EQ(errors, Texts{});
    Texts out = towardsTransport(sends);
    // The sender uses the changed type and is still listening, so it is killed before the type is
    // deleted. The usual types must be back afterwards, as they are declared only once for the
    // whole suite.
    EXPECT_EQ(engine().killName(sender.c_str()), "");
    EXPECT_EQ(engine().deleteName(typeName.c_str()), "");
    engine().injectMonitor(kControlTypes, warnings, errors, "control.mon");
    EXPECT_EQ(errors, Texts{});
    return out;
  }
  std::unique_ptr<MapPlugin> plugin;
  vz::testsupport::FakeQueue roz{"rozOut", 9301, 0};
  vz::testsupport::FakeQueue control{"chainControl", 9302, 0};
  // Declared after the queues it points to, so it is destroyed before them; the same holds for the
  // subscription below.
  CC::Subscription rozSubscription{kOut, &roz, CC::INPUT_AND_SEND};
  // Optional so that a test can end the subscription early and see what the manager does when
  // there is no queue to poke.
  std::optional<CC::Subscription> controlSubscription{std::in_place, kControlChannel, &control, CC::INPUT_AND_SEND};
};

// ---- acknowledgement ----

TEST_F(ControlMessageManagerTest, AckRequiredOnAnEmptyTrancheGoesBackAfterThePokeWithoutTellingRoz) {
  // The empty range must be accepted and yield nothing, neither an event nor a poke.
  EXPECT_EQ(towardsHost({}), Texts{});
  EXPECT_EQ(towardsHost([] {
              std::vector<cx::Message> m;
              m.push_back(ackRequired("a1"));
              return m;
            }()),
            Texts{});
  // No ordinary message came before a1, so there is nothing for ROZ to acknowledge and the answer
  // is ready at once. It still has to wait for a batch towards the transport, which the poke
  // provides.
  EXPECT_EQ(towardsTransport(""), Texts{"AckUpTo a1"});
  EXPECT_EQ(towardsTransport(""), Texts{}) << "handed over once";
}

TEST_F(ControlMessageManagerTest, WithoutAPokeTheAckUpToWaits) {
  std::vector<cx::Message> in;
  in.push_back(ackRequired("a1"));
  towardsHost(std::move(in));
  // The poke is the only way over; a batch without it leaves the message.
  vz::Executor* poke = control.take();
  ASSERT_NE(poke, nullptr);
  poke->decrExecRefCount();
  EXPECT_EQ(towardsTransport(""), Texts{});
}

TEST_F(ControlMessageManagerTest, WithNoQueueToPokeTheAckUpToGoesWithTheNextBatch) {
  // Ends the subscription, so the poke finds no receiver and the acknowledgement needs another way
  // over.
  controlSubscription.reset();
  std::vector<cx::Message> in;
  in.push_back(ackRequired("a1"));
  towardsHost(std::move(in));
  EXPECT_EQ(control.take(), nullptr);
  EXPECT_EQ(linesWith(LoggingService::DEBUG, "No queue subscribed to " + std::string(kControlChannel)).size(), 1u);
  // There is no poke to wait for, so the next batch of any kind takes the pending message along,
  // ahead of the batch's own Flush. The call after it shows that it is sent once.
  EXPECT_EQ(towardsTransport("send Flush(1, here) to \"cmm.out\";"), (Texts{"AckUpTo a1", "Flush 1"}));
  EXPECT_EQ(towardsTransport(""), Texts{});
}

TEST_F(ControlMessageManagerTest, AckRequiredTellsRozOnTheDefaultChannelAndAckUpToResolves) {
  std::vector<cx::Message> in;
  in.push_back(tracked("m1"));
  in.push_back(tracked("m2"));
  in.push_back(ackRequired("a1"));
  // One event for the whole tranche, with the chain id and the id of the AckRequired message; the
  // messages m1 and m2 are not listed.
  EXPECT_EQ(towardsHost(std::move(in)),
            Texts{"roz.in: com.tarnwell.connectivity.control.AckRequired(\"c\",\"a1\")"});
  EXPECT_EQ(towardsTransport(""), Texts{}) << "no poke: nothing resolved";
  EXPECT_EQ(towardsTransport("send AckUpTo(\"m1\") to \"cmm.out\";"), Texts{}) << "m2 still unacknowledged";
  // The tranche closed by a1 holds m1 and m2. Acknowledging m1 leaves m2 open, so nothing is sent;
  // m2 completes the tranche, and the transport is told a1, the id it asked with, not m2.
  EXPECT_EQ(towardsTransport("send AckUpTo(\"m2\") to \"cmm.out\";"), Texts{"AckUpTo a1"});
}

TEST_F(ControlMessageManagerTest, WithoutADefaultChannelTheAckRequiredEventHasAnEmptyDestination) {
  // The plug-in got its default channel in the constructor; without one the event is still made,
  // with an empty target.
  plugin->defaultChannel.clear();
  std::vector<cx::Message> in;
  in.push_back(tracked("m1"));
  in.push_back(ackRequired("a1"));
  EXPECT_EQ(towardsHost(std::move(in)), Texts{": com.tarnwell.connectivity.control.AckRequired(\"c\",\"a1\")"});
}

TEST_F(ControlMessageManagerTest, TranchesResolveOldestFirst) {
  std::vector<cx::Message> in;
  for (const char* id : {"m1", "m2"}) in.push_back(tracked(id));
  in.push_back(ackRequired("a1"));
  for (const char* id : {"m3", "m4"}) in.push_back(tracked(id));
  in.push_back(ackRequired("a2"));
  in.push_back(tracked("m5"));
  in.push_back(ackRequired("a3"));
  // Three tranches are now closed: m1 and m2 by a1, m3 and m4 by a2, m5 by a3. None is empty, so
  // ROZ is asked three times. It may answer with a message's id or with that of the AckRequired
  // itself.
  ASSERT_EQ(towardsHost(std::move(in)).size(), 3u);
  // a2's tranche is wholly acknowledged, but a1's is older and still open.
  EXPECT_EQ(towardsTransport("send AckUpTo(\"a2\") to \"cmm.out\";"), (Texts{"AckUpTo a1", "AckUpTo a2"}))
      << "naming a newer AckRequired acknowledges the older tranches too";
  // The first two tranches are gone by now, so only a3 is answered and nothing is repeated.
  EXPECT_EQ(towardsTransport("send AckUpTo(\"m5\") to \"cmm.out\";"), (Texts{"AckUpTo a3"}));
}

TEST_F(ControlMessageManagerTest, AFullyAcknowledgedTrancheWaitsForTheOlderOne) {
  std::vector<cx::Message> in;
  in.push_back(tracked("m1"));
  in.push_back(ackRequired("a1"));
  in.push_back(tracked("m2"));
  in.push_back(ackRequired("a2"));
  towardsHost(std::move(in));
  // m2 is in the second tranche: that clears the first too.
  EXPECT_EQ(towardsTransport("send AckUpTo(\"m2\") to \"cmm.out\";"), (Texts{"AckUpTo a1", "AckUpTo a2"}));
}

TEST_F(ControlMessageManagerTest, AnIdOfTheOpenTrancheIsAcknowledgedInAdvance) {
  std::vector<cx::Message> in;
  in.push_back(tracked("m1"));
  in.push_back(ackRequired("a1"));
  in.push_back(tracked("m2"));
  in.push_back(tracked("m3"));
  towardsHost(std::move(in));
  // m1 is closed by a1, while m2 and m3 lie in a tranche with no AckRequired yet. Acknowledging m3
  // covers everything before it, so a1 goes out now, and the open tranche is remembered as done.
  EXPECT_EQ(towardsTransport("send AckUpTo(\"m3\") to \"cmm.out\";"), Texts{"AckUpTo a1"});
  std::vector<cx::Message> later;
  later.push_back(ackRequired("a2"));
  // a2 closes a tranche with nothing left to acknowledge, so it is treated like an empty one: no
  // event for ROZ, only the pending answer and its poke.
  EXPECT_EQ(towardsHost(std::move(later)), Texts{}) << "already acknowledged: ROZ is not asked";
  EXPECT_EQ(towardsTransport(""), Texts{"AckUpTo a2"});
}

TEST_F(ControlMessageManagerTest, AckUpToFailuresChangeNothingAndAreWarnedWithTheEventType) {
  std::vector<cx::Message> in;
  in.push_back(tracked("m1"));
  in.push_back(tracked("m2"));
  in.push_back(ackRequired("a1"));
  in.push_back(tracked("m3"));
  in.push_back(ackRequired("a2"));
  towardsHost(std::move(in));
  // Four events in one batch: the first m1 is accepted, then the repeated m1, the unknown id and
  // an AckRequired in the wrong direction are each warned about. One failure does not stop the
  // events after it, and m2 still keeps a1 open.
  EXPECT_EQ(towardsTransport("send AckUpTo(\"m1\") to \"cmm.out\"; send AckUpTo(\"m1\") to \"cmm.out\"; "
                             "send AckUpTo(\"nope\") to \"cmm.out\"; send AckRequired(\"c\", \"x\") to \"cmm.out\";"),
            Texts{});
  const std::string prefix = "Problem handling control event of type com.tarnwell.connectivity.control.";
  EXPECT_EQ(linesWith(LoggingService::WARN, prefix).size(), 3u);
  EXPECT_EQ(linesWith(LoggingService::WARN,
                      prefix + "AckUpTo: 'AckUpTo' seen for message id that has already been acknowledged (m1)")
                .size(),
            1u);
  EXPECT_EQ(linesWith(LoggingService::WARN, prefix + "AckUpTo: 'AckUpTo' seen for unknown message id (nope)").size(),
            1u);
  EXPECT_EQ(linesWith(LoggingService::WARN, prefix + "AckRequired: Unknown control message").size(), 1u);
  // Still in order: m2 completes a1.
  EXPECT_EQ(towardsTransport("send AckUpTo(\"m2\") to \"cmm.out\";"), Texts{"AckUpTo a1"});
  // Once its tranche has gone, an id is unknown.
  towardsTransport("send AckUpTo(\"m2\") to \"cmm.out\";");
  EXPECT_EQ(linesWith(LoggingService::WARN, prefix + "AckUpTo: 'AckUpTo' seen for unknown message id (m2)").size(),
            1u);
}

TEST_F(ControlMessageManagerTest, TheSameIdInTwoTranchesIsAccepted) {
  std::vector<cx::Message> in;
  in.push_back(tracked("m1"));
  in.push_back(ackRequired("a1"));
  in.push_back(tracked("m1"));
  in.push_back(ackRequired("a2"));
  // The id m1 is in both tranches, and both are announced; an id has to be distinct neither across
  // tranches nor from those still waiting.
  EXPECT_EQ(towardsHost(std::move(in)).size(), 2u);
  EXPECT_EQ(linesWith(LoggingService::WARN, "Failed to parse").size(), 0u);
  // The search starts at the oldest tranche, so this m1 completes a1. The second m1 is untouched
  // and a2 stays open.
  EXPECT_EQ(towardsTransport("send AckUpTo(\"m1\") to \"cmm.out\";"), Texts{"AckUpTo a1"}) << "the oldest takes it";
}

TEST_F(ControlMessageManagerTest, ARepeatedAckRequiredIdIsReportedAfterClosingAndTellingRoz) {
  std::vector<cx::Message> in;
  in.push_back(tracked("m1"));
  in.push_back(ackRequired("a1"));
  in.push_back(tracked("m2"));
  in.push_back(ackRequired("a1"));
  // Both events are there although the second a1 is reported as used before, so the error comes
  // after the tranche has been closed and ROZ told.
  EXPECT_EQ(towardsHost(std::move(in)).size(), 2u);
  EXPECT_EQ(linesWith(LoggingService::WARN, "due to the error: messageId has been used before by this chain (a1)").size(),
            1u);
  // The repeated id keeps its own tranche, so acknowledging m2 resolves both, and the transport
  // gets AckUpTo a1 twice.
  EXPECT_EQ(towardsTransport("send AckUpTo(\"m2\") to \"cmm.out\";"), (Texts{"AckUpTo a1", "AckUpTo a1"}));
}

TEST_F(ControlMessageManagerTest, MessagesPassUntrackedWithoutAnIdOrWithoutReliability) {
  // With reliability off, m1 passes without being recorded, and switching it on again does not
  // bring it back.
  plugin->reliableTowardsHost = false;
  std::vector<cx::Message> off;
  off.push_back(tracked("m1"));
  towardsHost(std::move(off));
  plugin->reliableTowardsHost = true;
  std::vector<cx::Message> on;
  on.push_back(message(data_t(int64_t{1})));
  on.push_back(ackRequired("a1"));
  // Neither m1, sent while reliability was off, nor the message without an id was recorded, so a1
  // closes an empty tranche and is answered without asking ROZ.
  EXPECT_EQ(towardsHost(std::move(on)), Texts{}) << "nothing tracked: resolved at once";
  EXPECT_EQ(towardsTransport(""), Texts{"AckUpTo a1"});
}

TEST_F(ControlMessageManagerTest, ARejectedMessageLosesItsMetadataUnderReliabilityOnly) {
  for (bool reliable : {true, false}) {
    plugin->reliableTowardsHost = reliable;
    cx::Message m = tracked("m1");
    manager().messageTowardsHostRejected(m);
    // Under reliability the metadata goes, and the message id with it. A message without an id is
    // not tracked, so no tranche would wait for one that was rejected.
    EXPECT_EQ(m.getMetadataMap().size(), reliable ? 0u : 1u) << reliable;
  }
}

// ---- failures towards the host ----

TEST_F(ControlMessageManagerTest, ControlMessageFailuresTowardsTheHostGoThroughTheCoalescer) {
  // One message that fails. make is a function because two equal messages are needed and each is
  // moved into the vector. reliable sets the towards-host flag, and error is the text expected
  // after the chain id.
  struct Case {
    const char* what;
    std::function<cx::Message()> make;
    bool reliable;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no control type", [] { return message(data_t()); }, true, "Unknown control message"},
      {"integer control type", [] { return message(data_t(), "trw.control.type", data_t(int64_t{3})); }, true,
       "The trw.control.type must be string, integer value received."},
      {"AckUpTo towards host", [] { return message(data_t(), "trw.control.type", data_t("AckUpTo")); }, true,
       "Unknown control message"},
      {"AckRequired without id", [] { return message(data_t(), "trw.control.type", data_t("AckRequired")); }, true,
       "trw.messageId not present"},
      {"AckRequired with a list id",
       [] {
         return message(data_t(), "trw.control.type", data_t("AckRequired"), "trw.messageId", data_t(cx::list_t()));
       },
       true, "The trw.messageId must be string, list value received."},
      {"AckRequired without reliability", [] { return ackRequired("a1"); }, false,
       "'AckRequired' is only supported when transport is configured for towards-host reliable messaging. Please make "
       "sure the transport is configured properly."},
      {"message id of a boolean", [] { return message(data_t(int64_t{1}), "trw.messageId", data_t(true)); }, true,
       "The trw.messageId must be string, boolean value received."},
      {"FlushAck without id", [] { return message(data_t(), "trw.control.type", data_t("FlushAck")); }, true,
       "trw.requestId not present"},
      {"FlushAck with a string id",
       [] { return message(data_t(), "trw.control.type", data_t("FlushAck"), "trw.requestId", data_t("7")); },
       true, "The trw.requestId must be integer, string value received."},
      {"FlushAck not outstanding", [] { return flushAck(7); }, true,
       "Received FlushAck with requestID \"7\" that is not outstanding"},
  };
  for (const auto& c : cases) {
    // Without the reset the coalescer would still be counting the previous case's failures, and
    // the first report of this case might be swallowed.
    vz::ZavuvivivuImplementation::logCoalescer.reset();
    log->log.clear();
    plugin->reliableTowardsHost = c.reliable;
    std::vector<cx::Message> in;
    // The same failure twice in one call: the first is logged and the second only counted, so
    // exactly one line is expected.
    in.push_back(c.make());
    in.push_back(c.make());
    EXPECT_EQ(towardsHost(std::move(in)), Texts{}) << c.what;
    const Texts lines = linesWith(LoggingService::WARN, "Failed to parse the event");
    ASSERT_EQ(lines.size(), 1u) << c.what << ": the second is only counted";
    // Only the part from the chain id onwards is compared, because the text before it contains the
    // message itself and differs from case to case.
    EXPECT_NE(lines[0].find(" from c due to the error: " + c.error), std::string::npos) << c.what << ": " << lines[0];
  }
}

TEST_F(ControlMessageManagerTest, TheReportedMessageHasItsSecretsMasked) {
  // The headers lie one level down in the metadata, under "http". The message has an empty payload
  // and no control type, so it fails, and the warning prints its metadata. The Authorization and
  // Cookie values must be masked there, while Accept stays readable.
  map_t headers;
  headers[data_t("Authorization")] = data_t("Bearer s3cr3t");
  headers[data_t("Cookie")] = data_t("session=abc123");
  headers[data_t("Accept")] = data_t("text/plain");
  map_t metadata;
  metadata[data_t("http")] = data_t(std::move(headers));
  std::vector<cx::Message> in;
  in.emplace_back(data_t(), std::move(metadata));
  towardsHost(std::move(in));
  const Texts lines = linesWith(LoggingService::WARN, "Failed to parse the event");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("s3cr3t"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("abc123"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("text/plain"), std::string::npos) << lines[0];
}

// ---- flushes ----

TEST_F(ControlMessageManagerTest, FlushesOfOneBatchBecomeOneFlushAnsweredPerRequester) {
  // Three contexts ask for a flush in one batch. The transport sees one Flush with the last id, 3,
  // and the manager remembers all three requests. The contexts are fields so that they outlive the
  // monitor's start, and their printed ids are needed below.
  EXPECT_EQ(towardsTransport("a := context(\"fa\"); b := context(\"fb\"); d := context(\"fd\");"
                             "send Flush(1, a) to \"cmm.out\"; send Flush(2, b) to \"cmm.out\"; "
                             "send Flush(3, d) to \"cmm.out\"; "
                             "print a.getId().toString(); print b.getId().toString(); print d.getId().toString();",
                             "context a; context b; context d;"),
            Texts{"Flush 3"});
  // Stops the test here if an id is missing, since the texts below index printed up to 2.
  ASSERT_EQ(printed.size(), 3u);
  const Texts answers = towardsHost([] {
    std::vector<cx::Message> m;
    m.push_back(flushAck(3));
    return m;
  }());
  // The single FlushAck 3 is split up again: each requester is answered in its own context and
  // with the id it used itself, in the order of the requests.
  EXPECT_EQ(answers, (Texts{"context " + printed[0] + ": com.tarnwell.connectivity.control.FlushAck(1)",
                            "context " + printed[1] + ": com.tarnwell.connectivity.control.FlushAck(2)",
                            "context " + printed[2] + ": com.tarnwell.connectivity.control.FlushAck(3)"}));
  EXPECT_EQ(linesWith(LoggingService::DEBUG, "Received FlushAck with requestID 3").size(), 1u);
}

TEST_F(ControlMessageManagerTest, AFlushComesLastAfterTheBatchsAckUpTo) {
  std::vector<cx::Message> in;
  in.push_back(tracked("m1"));
  in.push_back(ackRequired("a1"));
  towardsHost(std::move(in));
  // The monitor sends Flush first, yet it comes out last: the manager adds it once the whole batch
  // has been walked, so that it follows the acknowledgements.
  EXPECT_EQ(towardsTransport("send Flush(5, here) to \"cmm.out\"; send AckUpTo(\"m1\") to \"cmm.out\";"),
            (Texts{"AckUpTo a1", "Flush 5"}));
  // The id x is unknown and causes only a warning; no Flush is left over from the batch before.
  EXPECT_EQ(towardsTransport("send AckUpTo(\"x\") to \"cmm.out\";"), Texts{}) << "a batch without Flush adds none";
}

TEST_F(ControlMessageManagerTest, AFlushAckAnswersEveryOlderGroupAndOnlyTheLastIdOfAGroupCounts) {
  // Each call is one batch and makes one group, so the outstanding groups are 1 and 2, then 4,
  // then 4 again. The manager accepts the repeated id.
  towardsTransport("send Flush(1, here) to \"cmm.out\"; send Flush(2, here) to \"cmm.out\";");
  towardsTransport("send Flush(4, here) to \"cmm.out\";");
  towardsTransport("send Flush(4, here) to \"cmm.out\";");
  auto answered = [&](int64_t id) {
    std::vector<cx::Message> m;
    m.push_back(flushAck(id));
    Texts ids;
    // Keeps only the part from the bracket on, so "context 9: ...FlushAck(1)" becomes "(1)" and
    // the context number does not matter.
    for (const auto& text : towardsHost(std::move(m))) ids.push_back(text.substr(text.find('(')));
    return ids;
  };
  // The first group was sent to the transport as Flush 2, so 1 is an id the transport never saw,
  // and all groups stay as they are.
  EXPECT_EQ(answered(1), Texts{}) << "1 is not the last of its group";
  EXPECT_EQ(linesWith(LoggingService::WARN, "Received FlushAck with requestID \"1\" that is not outstanding").size(),
            1u);
  EXPECT_EQ(linesWith(LoggingService::DEBUG, "Received FlushAck with requestID 1").size(), 1u)
      << "announced before the lookup";
  // The first group ending in 4 is the second one. It is answered together with the older group,
  // which gives 1, 2 and 4; the third group is left for the next FlushAck and then nothing is
  // outstanding.
  EXPECT_EQ(answered(4), (Texts{"(1)", "(2)", "(4)"})) << "the older of two groups ending in 4";
  EXPECT_EQ(answered(4), (Texts{"(4)"}));
  EXPECT_EQ(answered(4), Texts{});
}

TEST_F(ControlMessageManagerTest, AFlushAckWhoseEventCannotBeMadeLeavesTheGroupOutstanding) {
  towardsTransport("send Flush(1, here) to \"cmm.out\"; send Flush(2, here) to \"cmm.out\";");
  auto answered = [&] {
    std::vector<cx::Message> m;
    m.push_back(flushAck(2));
    return towardsHost(std::move(m)).size();
  };
  // Without its type the FlushAck event cannot be built. The failure must come before the group is
  // removed, or the two requesters would never get an answer.
  EXPECT_EQ(engine().deleteName("com.tarnwell.connectivity.control.FlushAck"), "");
  EXPECT_EQ(answered(), 0u);
  EXPECT_EQ(linesWith(LoggingService::WARN, "Failed to parse the event").size(), 1u);
  Texts warnings, errors;
  engine().injectMonitor(kControlTypes, warnings, errors, "control.mon");
  ASSERT_EQ(errors, Texts{});
  // The same FlushAck is sent again once the type is back, and it answers both requests, 1 and 2.
  EXPECT_EQ(answered(), 2u) << "both requests still outstanding";
}

TEST_F(ControlMessageManagerTest, FlushWithoutTransportwardsReliabilityIsWarnedAndIgnored) {
  // Flush depends on the flag for the direction towards the transport, while AckUpTo depends on
  // the one towards the host, so the two can be supported independently.
  plugin->reliableTowardsTransport = false;
  EXPECT_EQ(towardsTransport("send Flush(1, here) to \"cmm.out\";"), Texts{});
  EXPECT_EQ(linesWith(LoggingService::WARN,
                      "Problem handling control event of type com.tarnwell.connectivity.control.Flush: 'Flush' is only "
                      "supported when transport is configured for towards-transport reliable messaging. Please make "
                      "sure the transport is configured properly.")
                .size(),
            1u);
}

TEST_F(ControlMessageManagerTest, ControlEventsWithoutTheFieldsTheyNeedAreMalformed) {
  struct Case {
    const char* type;
    const char* declaration;
    const char* sends;
  };
  // For each type, one declaration lacks a needed field and one gives it the wrong type: messageId
  // must be a string and requester a context. The manager checks the fields of the event it gets,
  // since an application can declare these types differently.
  const Case cases[] = {
      {"AckUpTo", "event AckUpTo { integer messageId; }", "send AckUpTo(5) to \"cmm.out\";"},
      {"AckUpTo", "event AckUpTo {}", "send AckUpTo() to \"cmm.out\";"},
      {"Flush", "event Flush { integer requestId; }", "send Flush(5) to \"cmm.out\";"},
      {"Flush", "event Flush { integer requestId; string requester; }", "send Flush(5, \"x\") to \"cmm.out\";"},
  };
  for (const auto& c : cases) {
    // Only the log is cleared, not the coalescer. The two AckUpTo cases give the same warning
    // text, and it must be logged both times, unlike repeated failures towards the host.
    log->log.clear();
    const std::string name = std::string("com.tarnwell.connectivity.control.") + c.type;
    EXPECT_EQ(towardsTransportRedeclared(name, c.declaration, c.sends), Texts{}) << c.declaration;
    EXPECT_EQ(linesWith(LoggingService::WARN, "Problem handling control event of type " + name +
                                                  ": Control message malformed")
                  .size(),
              1u)
        << c.declaration;
  }
}

TEST_F(ControlMessageManagerTest, AckUpToWithoutHostwardsReliabilityIsWarnedAndIgnored) {
  // Checked before the id is looked up: the warning is about the missing reliability and not about
  // m1 being unknown.
  plugin->reliableTowardsHost = false;
  EXPECT_EQ(towardsTransport("send AckUpTo(\"m1\") to \"cmm.out\";"), Texts{});
  EXPECT_EQ(linesWith(LoggingService::WARN, "AckUpTo: 'AckUpTo' is only supported when transport is configured for "
                                            "towards-host reliable messaging.")
                .size(),
            1u);
}

// ---- status ----

TEST(ControlMessageManagerLateness, EveryComparisonIsStrict) {
  using M = cx::ControlMessageManager;
  struct Case {
    double delay;
    double last;
    bool late;
  };
  // The values fit a limit of 60 when last is 0, and otherwise the larger of 5 and twice last. So
  // last 1.0 gives 5, 4.0 gives 8, and 60.0 gives 120, which is why a delay of 100 is not late
  // there. A delay equal to the limit is still in time.
  const Case cases[] = {
      {60.0, 0, false}, {60.001, 0, true}, {5.0, 1.0, false},  {5.001, 1.0, true},
      {8.0, 4.0, false}, {8.001, 4.0, true}, {4.9, 0.1, false}, {100.0, 60.0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(M::isAckLate(c.delay, c.last), c.late) << c.delay << " after " << c.last;
}

TEST_F(ControlMessageManagerTest, NoLateWarningWhileTheOldestTrancheIsOpenOrFresh) {
  // With no tranche at all the call must simply do nothing.
  manager().logDelayedAckWarning();
  std::vector<cx::Message> in;
  in.push_back(tracked("m1"));
  in.push_back(ackRequired("a1"));
  towardsHost(std::move(in));
  // Goes through the plug-in's own status logging this time. The tranche of a1 was closed a moment
  // ago and m1 is unacknowledged, but the delay is far too short for a warning.
  plugin->logStatus();
  EXPECT_EQ(linesWith(LoggingService::WARN, "has not acknowledged").size(), 0u);
}

TEST(ControlMessageManagerValues, TypeChecksNameKeyExpectationAndKind) {
  using M = cx::ControlMessageManager;
  EXPECT_STREQ(M::getWithTypeCheck(data_t("x"), "k", trw_string, "string"), "x");
  // A borrowed string is read just like an owned one, so callers need not care which kind the
  // metadata holds.
  EXPECT_STREQ(M::getWithTypeCheck(data_t::borrowed("y"), "k", trw_string, "string"), "y");
  EXPECT_EQ(M::getIntWithTypeCheck(data_t(int64_t{-9}), "k", trw_integer, "integer"), -9);
  struct Case {
    data_t value;
    const char* kind;
  };
  // One value of each of several kinds, all wrong where a string is expected; kind is the name the
  // message must use for it. An absent value is called "empty".
  Case cases[] = {{data_t(), "empty"}, {data_t(1.5), "double"}, {data_t(map_t()), "map"}, {data_t(int64_t{1}), "integer"}};
  for (auto& c : cases) {
    try {
      M::getWithTypeCheck(c.value, "trw.control.type", trw_string, "string");
      ADD_FAILURE() << c.kind;
    } catch (const std::runtime_error& e) {
      // The key and the expected type are printed as the caller passed them, while the kind
      // received is derived from the value. The type constant decides the check, and the last
      // argument is only its name for the message.
      EXPECT_EQ(std::string(e.what()), std::string("The trw.control.type must be string, ") + c.kind + " value received.");
    }
  }
}

}  // namespace
