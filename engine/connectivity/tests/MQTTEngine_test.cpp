// The MQTT chain manager in a started engine, loaded from the built
// brokerlink-transport library as a server's configuration loads it, against
// a mosquitto run by the test: what mosquitto_pub publishes on a/b reaches a
// ROZ monitor listening on "mqtt:a/b" as an event, through the SDK test
// library's buffer-to-event codec, and the monitor's reply sent to
// "mqtt:out" reaches mosquitto_sub as the publication's payload.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "HostTestConfig.h"
#include "MosquittoBroker.h"
#include "connectivity/Chain.h"
#include "connectivity/get.h"
#include "core/ZavuvivivuImplementation.h"
#include "testsupport/CPluginLibrary.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/Eventually.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace cx = com::tarnwell::connectivity10_11_1;
using cx::hosttest::yamlMap;
using cx::hosttest::host;
using cx::hosttest::hasChain;
using testsupport::EngineLifecycle;
using testsupport::MosquittoBroker;

// Chains per MQTT channel: ROZ events as maps, the codec between the map's
// "body" and the payload (the message's topic as the event's "topic"), and
// the manager's transport.
std::string mqttConfig(const MosquittoBroker& broker) {
  const std::string codecs = testsupport::pluginLibraryEntry(VQ_SDK_TEST_PLUGINS);
  const std::string mqtt = testsupport::pluginLibraryEntry(VQ_BROKERLINK_LIBRARY);
  return "chainLinkPlugins:\n"
         "  events: {" + codecs + ", class: BufferEventCodec}\n"
         "  mqtt: {" + mqtt + ", class: MQTTManager}\n"
         "dynamicChains:\n"
         "  perTopic:\n"
         "    - veloq.eventMap: {defaultEventType: Note}\n"
         "    - events: {fields: {topic: mqtt.topic}}\n"
         "    - mqtt\n"
         "dynamicChainManagers:\n"
         "  m: {transport: mqtt, managerConfig: {brokerURL: '" + broker.plainURL() + "'}}\n";
}

// The event both ways: the codec's "body", and the message's topic.
constexpr const char* kNote = "event Note { string body; string topic; }\n";

// The errors of injecting source, joined; empty when it was injected.
std::string inject(const std::string& source) {
  std::vector<std::string> warnings, errors;
  EngineLifecycle::engine().injectMonitor(source.c_str(), warnings, errors, nullptr);
  std::string text;
  for (const std::string& error : errors) text += error + "\n";
  return text;
}

// Starts the engine on the broker's configuration, ready for messages,
// with Note and monitor injected and its chain for a/b made; false (with a
// failure) when any of that failed.
bool startWith(EngineLifecycle& life, const MosquittoBroker& broker, const std::string& monitor) {
  life.config().configuration = yamlMap(mqttConfig(broker));
  life.startConnected();
  if (::testing::Test::HasFatalFailure()) return false;
  host()->applicationInitialized();
  const std::string errors = inject(std::string(kNote) + monitor);
  EXPECT_EQ(errors, "");
  const bool made = testsupport::eventually([] { return hasChain("m-FromMQTT[a/b]"); });
  EXPECT_TRUE(made) << life.log().text();
  return errors.empty() && made;
}

// The chain may start before the manager's connection, which subscribes
// a/b once made; publications before that go nowhere (QoS 0), so body is
// published on a/b until the replies number count (the monitor's reply
// shows the route), for at most 20 seconds. Whether they came.
bool publishUntilReplied(MosquittoBroker& broker, MosquittoBroker::Subscriber& replies, const std::string& body,
                         size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    broker.publish("a/b", body);
  } while (!replies.waitFor(count, 200) && std::chrono::steady_clock::now() < deadline);
  return replies.waitFor(count, 0);
}

TEST(MQTTEngineTest, AMonitorHearsWhatIsPublishedOnItsTopicAndItsReplyReachesTheBroker) {
  VQ_ENGINE_LIFE({
    MosquittoBroker broker;
    MosquittoBroker::Subscriber replies(broker, "out");
    EngineLifecycle life;
    if (!startWith(life, broker,
                   "monitor MQTTEngineM { action onload() { monitor.subscribe(\"mqtt:a/b\");\n"
                   "  on all Note() as n { send Note(\"heard \" + n.body + \" on \" + n.topic, \"\") to \"mqtt:out\"; } } }")) {
      return;
    }
    ASSERT_TRUE(publishUntilReplied(broker, replies, "hello", 1)) << life.log().text();
    broker.publish("a/c", "not for the monitor");
    broker.publish("a/b", "again");
    std::vector<std::string> heard;
    ASSERT_TRUE(testsupport::eventually([&] {
      heard = replies.messages();
      return heard.back() == "out heard again on a/b";
    })) << testing::PrintToString(heard);
    heard.pop_back();
    for (const std::string& reply : heard) EXPECT_EQ(reply, "out heard hello on a/b");
    EXPECT_TRUE(hasChain("m-ToMQTT[out]"));
    EXPECT_FALSE(hasChain("m-FromMQTT[a/c]"));
    life.release();
  });
}

// A subscription lasts as long as the monitor instance that made it: one
// that subscribed and then ended (nothing left to listen for) leaves the
// channel to the other monitor that subscribed too, whose chain stays up
// and serves it; once that one ends as well the chain goes.
TEST(MQTTEngineTest, AChainAnotherSubscribedMonitorStillNeedsStaysUpWhenTheFirstEnds) {
  VQ_ENGINE_LIFE({
    MosquittoBroker broker;
    MosquittoBroker::Subscriber replies(broker, "out");
    EngineLifecycle life;
    if (!startWith(life, broker,
                   "monitor Listens { action onload() { monitor.subscribe(\"mqtt:a/b\");\n"
                   "  on all Note(body=\"stop\") { die; }\n"
                   "  on all Note() as n { send Note(\"heard \" + n.body, \"\") to \"mqtt:out\"; } } }")) {
      return;
    }
    // Its instance ends with its onload, whose last act is the reply.
    ASSERT_EQ(inject("monitor SubscribesAndEnds { action onload() { monitor.subscribe(\"mqtt:a/b\");\n"
                     "  send Note(\"ended\", \"\") to \"mqtt:out\"; } }"),
              "");
    ASSERT_TRUE(testsupport::eventually([&] {
      const std::vector<std::string> heard = replies.messages();
      return std::find(heard.begin(), heard.end(), "out ended") != heard.end();
    })) << life.log().text();

    ASSERT_TRUE(publishUntilReplied(broker, replies, "hello", replies.messages().size() + 1)) << life.log().text();
    EXPECT_TRUE(hasChain("m-FromMQTT[a/b]"));
    EXPECT_EQ(life.log().text().find("Chain::destroy called"), std::string::npos) << life.log().text();

    broker.publish("a/b", "stop");
    EXPECT_TRUE(testsupport::eventually([] { return !hasChain("m-FromMQTT[a/b]"); })) << life.log().text();
    life.release();
  });
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
