// Host, codec, transport and platform together: the engine's connectivity
// host loads the codec from its library, and its requests go through the
// tests' HTTP client transport to the stand-in platform on loopback. A
// program of its own: the started engine's threads log all the while, so
// no other test may swap the process logger meanwhile.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BrindlemarCodec.h"
#include "BrindlemarHarness.h"
#include "CodecHarness.h"
#include "HTTPClientTransport.h"
#include "PlatformStandIn.h"
#include "connectivity/get.h"
#include "core/ZavuvivivuImplementation.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

using namespace com::veloq::zavuvivivu::testsupport;
using Texts = std::vector<std::string>;
using Answer = PlatformStandIn::Answer;

// Keeps what reaches the host, with its type's short name.
class HostRecorder : public internal::HostSide {
 public:
  void sendBatchTowardsHost(Message* first, Message* last) override {
    for (Message* m = first; m != last; ++m) messages.push_back(std::move(*m));
  }
  Texts types() const {
    const std::string prefix = BrindlemarCodec::eventTypePrefix;
    Texts out;
    for (const Message& m : messages) out.push_back(text(at(m.getMetadataMap(), {"trw.type"})).substr(prefix.size()));
    return out;
  }
  std::vector<Message> messages;
};

using BrindlemarInTheHost = CodecHostTest;

TEST_F(BrindlemarInTheHost, HostCodecTransportAndPlatformWorkTogether) {
  PlatformStandIn platform;
  HostLoadedCodec chain(engine().getEnvironment(), VQ_PLUGIN_DIRECTORY, "brindlemar-mapper", "BrindlemarCodec",
                        "{username: u, password: p, maxBatchSize: '2'}");
  auto recorder = std::make_shared<HostRecorder>();
  chain.codec().setNextTowardsHost(recorder);
  // The host hands the codec only a pointer to its next elements: they live here.
  auto transport = std::make_shared<HTTPClientTransport>(
      "127.0.0.1", platform.port(), [&](Message* first, Message* last) { chain.codec().sendBatchTowardsHost(first, last); });
  chain.codec().setNextTowardsTransport(transport);

  // A create whose application waits for the platform's confirmation.
  platform.script(Answer{201, "Created", "application/json", R"({"id": "77", "text": "hot"})"});
  // Three measurements: collections of two and one, answered without body.
  platform.script(Answer{201, "Created", "", ""});
  platform.script(Answer{201, "Created", "", ""});
  // A platform failure.
  platform.script(Answer{503, "Service Unavailable", "", ""});
  std::vector<Message> batch;
  batch.push_back(event("Alarm", R"({"text": "hot", "type": "t"})",
                        R"({"http": {"path": "/alarm/alarms"}, "requiresResponse": true, "responseChannel": "ch", "requestId": 1})"));
  for (int i = 0; i < 3; ++i) {
    batch.push_back(event("Measurement", R"({"type": "m", "source": {"id": "1"}})",
                          R"({"http": {"path": "/measurement/measurements"}})"));
  }
  batch.push_back(event("Event", R"({"text": "e"})", R"({"http": {"path": "/event/events"}})"));
  chain.codec().sendBatchTowardsTransport(batch.data(), batch.data() + batch.size());

  EXPECT_EQ(recorder->types(), (Texts{"ObjectCommitted", "Error"}));
  EXPECT_EQ(text(at(recorder->messages[0].getMetadataMap(), {"trw.channel"})), "ch");
  EXPECT_EQ(text(at(get<map_t>(recorder->messages[1].getPayload()), {"message"})),
            "statusCode : 503 statusReason : Service Unavailable");
  auto received = platform.received();
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0].target, "/alarm/alarms");
  EXPECT_EQ(received[1].target, "/measurement/measurements");
  EXPECT_EQ(received[1].headers["content-type"], BrindlemarCodec::measurementCollectionContentType);
  EXPECT_EQ(get<list_t>(at(get<map_t>(json(received[1].body)), {"measurements"})).size(), 2u);
  EXPECT_EQ(get<list_t>(at(get<map_t>(json(received[2].body)), {"measurements"})).size(), 1u);
  EXPECT_EQ(received[3].target, "/event/events");
  for (auto& request : received) EXPECT_EQ(request.headers["authorization"], "Basic dTpw");
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
