// The codec against a platform on loopback: the tests' HTTP client
// transport performs its requests on the stand-in platform, whose answers
// come back through the codec object.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BrindlemarCodec.h"
#include "BrindlemarHarness.h"
#include "YamlConfig.h"
#include "HTTPClientTransport.h"
#include "PlatformStandIn.h"
#include "connectivity/get.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

using namespace com::veloq::zavuvivivu::testsupport;
using Texts = std::vector<std::string>;
using Answer = PlatformStandIn::Answer;

constexpr char kAlarms[] = "application/vnd.com.vorlane.brindlemar.alarmcollection+json";

// Searching backwards from position 0 can match only at the start, so this is a prefix test; a
// type without the prefix is returned whole.
std::string typeOf(const Message& m) {
  std::string type = text(at(m.getMetadataMap(), {"trw.type"}));
  const std::string prefix = BrindlemarCodec::eventTypePrefix;
  return type.rfind(prefix, 0) == 0 ? type.substr(prefix.size()) : type;
}

// Keeps what reaches the host.
class HostRecorder : public HostSide {
 public:
  // The range excludes "last". Messages are moved out, so the sender must not read their content
  // afterwards.
  void sendBatchTowardsHost(Message* first, Message* last) override {
    for (Message* m = first; m != last; ++m) messages.push_back(std::move(*m));
  }
  Texts types() const {
    Texts out;
    for (const Message& m : messages) out.push_back(typeOf(m));
    return out;
  }
  // Kept in order of arrival, which the tests rely on when they index it.
  std::vector<Message> messages;
};

// Follows one request through the transport without a codec, first to a platform that answers and
// then to a port where none listens.
TEST(BrindlemarTransport, AnswersCarryStatusContentTypeRequestIdAndTheJsonBody) {
  PlatformStandIn platform;
  platform.script(Answer{422, "Unprocessable", "application/vnd.com.vorlane.brindlemar.error+json",
                         R"({"message": "bad", "n": [1, 2.5, true, null]})"});
  std::vector<Message> answers;
  HTTPClientTransport transport("127.0.0.1", platform.port(), [&](Message* first, Message* last) {
    for (Message* m = first; m != last; ++m) answers.push_back(std::move(*m));
  });
  Message request = event("Alarm", R"({"text": "x", "n": 1})",
                          R"({"http": {"method": "POST", "path": "/alarm/alarms", "queryString": {"a b": "c&d"},
                              "headers": {"authorization": "Basic dTpw"}, "cookies": {"k": "v"}}, "requestId": 7})");
  transport.sendBatchTowardsTransport(&request, &request + 1);
  ASSERT_EQ(answers.size(), 1u);
  const map_t& metadata = answers[0].getMetadataMap();
  EXPECT_EQ(text(at(metadata, {"http", "statusCode"})), "422");
  EXPECT_EQ(text(at(metadata, {"http", "statusReason"})), "Unprocessable");
  EXPECT_EQ(text(at(metadata, {"contentType"})), "application/vnd.com.vorlane.brindlemar.error+json");
  EXPECT_EQ(text(at(metadata, {"requestId"})), "7");
  // The text form of the payload shows that the JSON types survive: the integer, the fraction, the
  // boolean and the null each keep their kind.
  EXPECT_EQ(text(answers[0].getPayload()), "{message:bad,n:[1,2.5E0,true,(null)]}");
  auto received = platform.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  // The query is escaped: the space becomes "%20" and the "&" becomes "%26", which would otherwise
  // start a second parameter.
  EXPECT_EQ(received[0].target, "/alarm/alarms?a%20b=c%26d");
  EXPECT_EQ(received[0].headers["authorization"], "Basic dTpw");
  EXPECT_EQ(received[0].headers["cookie"], "k=v");
  EXPECT_EQ(json(received[0].body).type(), trw_map);

  // A platform that cannot be reached answers as an unavailable one.
  uint16_t closed = platform.port();
  answers.clear();
  {
    // The inner platform lives just long enough to name a port; leaving the block destroys it
    // before the port is used.
    PlatformStandIn other;
    closed = other.port();
  }
  HTTPClientTransport nowhere("127.0.0.1", closed, [&](Message* first, Message* last) {
    for (Message* m = first; m != last; ++m) answers.push_back(std::move(*m));
  });
  nowhere.sendBatchTowardsTransport(&request, &request + 1);
  // The answer is checked straight after the send, so the transport must deliver it before the
  // call returns, even for a failed connection.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(text(at(answers[0].getMetadataMap(), {"http", "statusCode"})), "503");
  // "(null)" is the text of an empty value, so this requires that the failure carries a message.
  EXPECT_NE(text(at(answers[0].getMetadataMap(), {"http", "message"})), "(null)");
  EXPECT_EQ(at(answers[0].getMetadataMap(), {"contentType"}).type(), trw_empty);
}

// One query runs through the whole loop: the codec hands it to the transport, whose answers return
// through the codec to the recorder. The first page announces two pages, which makes the codec ask
// for the second; the three alarms become three responses, and the acknowledgement comes last.
TEST(BrindlemarTransport, TheCodecQueriesAllPagesOfTheStandInPlatform) {
  PluginLogScope log(TRW_LOG_WARN);
  PlatformStandIn platform;
  platform.script(Answer{200, "OK", kAlarms,
                         R"({"alarms": [{"id": "1", "time": "2020-01-01T00:00:00.000Z"}, {"id": "2"}],
                             "statistics": {"currentPage": 1, "totalPages": 2}})"});
  platform.script(Answer{200, "OK", kAlarms, R"({"alarms": [{"id": "3"}], "statistics": {"currentPage": 2}})",
                         std::chrono::milliseconds(50)});
  // Environment and host are declared before the codec that is given a pointer to the host, so
  // they are destroyed after it.
  StandInEnvironment environment;
  StandInConnectivityManager host(&environment);
  BrindlemarCodec codec(PluginConstructorParameters::CodecConstructorParameters(
      "BrindlemarCodec", "platform", yamlMap("{username: u, password: p}"), &host, nullptr));
  // The codec becomes the owner; the plain pointer lets the test read the recorder and is valid
  // while the codec holds it.
  auto* recorder = new HostRecorder;
  codec.setNextTowardsHost(std::unique_ptr<HostSide>(recorder));
  // The callback refers to the codec, which in turn is handed the transport, so answers go back
  // into the same object that sent the request.
  codec.setNextTowardsTransport(std::make_unique<HTTPClientTransport>(
      "127.0.0.1", platform.port(), [&](Message* first, Message* last) { codec.sendBatchTowardsHost(first, last); }));
  Message query = event("FindAlarm", "",
                        R"({"http": {"method": "GET", "path": "/alarm/alarms", "queryString": {"reqId": 5, "pageSize": "2"}}})");
  codec.sendBatchTowardsTransport(&query, &query + 1);
  EXPECT_EQ(recorder->types(), (Texts{"FindAlarmResponse", "FindAlarmResponse", "FindAlarmResponse",
                                      "FindAlarmResponseAck"}));
  // The codec has converted the date: 1577836800 is the start of 2020 in UTC, in seconds.
  EXPECT_DOUBLE_EQ(get<double>(at(get<map_t>(recorder->messages[0].getPayload()), {"alarm", "time"})), 1577836800.0);
  auto received = platform.received();
  // Ends the test if a page was not asked for, since the lines below index both requests.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_NE(received[0].target.find("withTotalPages=true"), std::string::npos) << received[0].target;
  EXPECT_NE(received[1].target.find("currentPage=2"), std::string::npos) << received[1].target;
  // The follow-up request, which the codec makes itself, must carry the authorization too.
  EXPECT_EQ(received[1].headers["authorization"], "Basic dTpw");
  // The late page counts in the latency of the query.
  EXPECT_GE(std::stol(environment.statuses()["user-platform.BrindlemarCodec.maxLatencyInLastHourMillis"]), 50);
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
