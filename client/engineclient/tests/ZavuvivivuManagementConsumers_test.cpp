// Engine-to-engine links asked of a (fake) engine over its management
// requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeEngineProcess.h"
#include "engineclient/EngineException.h"
#include "vqengineclient/EngineClient.h"
#include "vqengineclient/EngineConnection.h"

namespace com::veloq::engine {
namespace {

using testsupport::FakeEngineProcess;
using testsupport::FakeEngineScript;

class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { engineInit("linksTest"); }
  void TearDown() override { engineShutdown(); }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

// An engine whose every management request is answered with response.
FakeEngineScript answering(const std::string& response) {
  FakeEngineScript script;
  script.pages["/request"] =
      "<map name=\"veloq-response\"><prop name=\"response\">" + response + "</prop></map>";
  return script;
}

struct Connection {
  explicit Connection(EngineManagement* m) : management(m) {}
  ~Connection() { disconnectFromEngine(management); }
  EngineManagement* operator->() const { return management; }
  EngineManagement* management;
};

// The requests the engine was sent: (type, first argument), in order.
std::vector<std::pair<std::string, std::string>> requestsOf(const FakeEngineProcess& engine) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& line : engine.records()) {
    if (line.rfind("HTTP PUT /request ", 0) != 0) continue;
    // The value of the property name; an empty-element tag is "".
    auto value = [&](const std::string& name) -> std::string {
      const std::string open = "<prop name=\"" + name + "\"";
      size_t a = line.find(open);
      if (a == std::string::npos) return "<none>";
      a += open.size();
      if (line.compare(a, 2, "/>") == 0) return "";
      ++a;
      return line.substr(a, line.find("</prop>", a) - a);
    };
    out.emplace_back(value("type"), value("arg"));
  }
  return out;
}

template <typename Call>
std::string failureOf(Call call) {
  try {
    call();
  } catch (const EngineException& e) {
    return e.what();
  }
  return "<none>";
}

using Requests = std::vector<std::pair<std::string, std::string>>;

struct LinkCase {
  const char* name;
  bool attach;
  std::vector<const char*> channels;  // empty: a null array
  bool disconnectSlow;
  EngineManagement::ConnectMode mode;
  Requests expected;
};

class LinkRequests : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkRequests, SendTheReceiveConnectionLines) {
  const LinkCase& c = GetParam();
  FakeEngineProcess engine(answering(""));
  Connection target(connectToEngine("127.0.0.1", engine.port(), false, nullptr));
  std::vector<const char*> channels = c.channels;
  const char* const* array = nullptr;
  if (!channels.empty()) {
    if (channels.back() != nullptr) channels.push_back(nullptr);
    array = channels.data();
  }
  if (c.attach) {
    EXPECT_TRUE(target->attachAsEventConsumerTo("src", 15903, array, c.disconnectSlow, c.mode));
  } else {
    target->detachAsEventConsumerFrom("src", 15903, array, c.mode);
  }
  EXPECT_EQ(requestsOf(engine), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    EngineLinks, LinkRequests,
    ::testing::Values(
        LinkCase{"AttachNoChannelsEndsWithTheDefaultChannel", true, {}, false, EngineManagement::CONNECT_LEGACY,
                 {{"addReceiveConnection", "src 15903 "}}},
        LinkCase{"AttachEscapesABlankInAChannel", true, {"a", "b c"}, true, EngineManagement::CONNECT_LEGACY,
                 {{"addReceiveConnection", "src disconnectSlow 15903 a b\\x20c"}}},
        LinkCase{"ParallelSendsOneRequestPerChannel", true, {"a", "b"}, false, EngineManagement::CONNECT_PARALLEL,
                 {{"addReceiveConnection", "src parallel 15903 a"}, {"addReceiveConnection", "src parallel 15903 b"}}},
        LinkCase{"ParallelDetachWithoutChannelsHasNoTrailingBlank", false, {nullptr},
                 false, EngineManagement::CONNECT_PARALLEL, {{"removeReceiveConnection", "src parallel 15903"}}},
        LinkCase{"DetachNullChannels", false, {}, false, EngineManagement::CONNECT_LEGACY,
                 {{"removeReceiveConnection", "src 15903"}}}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST(EngineLinks, ErrorAnswerIsThrownAndInParallelModeOnlyAfterEveryChannel) {
  FakeEngineProcess engine(answering("no such channel"));
  Connection target(connectToEngine("127.0.0.1", engine.port(), false, nullptr));
  const char* one[] = {"a", nullptr};
  EXPECT_EQ(failureOf([&] { target->attachAsEventConsumerTo("src", 1, one, false, EngineManagement::CONNECT_LEGACY); }),
            "no such channel");
  const char* two[] = {"a", "b", nullptr};
  EXPECT_EQ(failureOf([&] { target->attachAsEventConsumerTo("src", 1, two, false, EngineManagement::CONNECT_PARALLEL); }),
            "no such channel");
  EXPECT_EQ(requestsOf(engine).size(), 3u) << "both parallel requests were sent";
}

TEST(EngineLinks, SourceConnectionGivesItsHostAndPort) {
  FakeEngineProcess source{FakeEngineScript{}};
  FakeEngineProcess engine(answering(""));
  Connection from(connectToEngine("127.0.0.1", source.port(), false, nullptr));
  Connection target(connectToEngine("127.0.0.1", engine.port(), false, nullptr));
  const char* channels[] = {"x", nullptr};
  EXPECT_TRUE(target->attachAsEventConsumerTo(from.management, channels, false, EngineManagement::CONNECT_LEGACY));
  EXPECT_EQ(requestsOf(engine),
            (Requests{{"addReceiveConnection", "127.0.0.1 " + std::to_string(source.port()) + " x"}}));
  EXPECT_EQ(failureOf([&] { target->attachAsEventConsumerTo(nullptr, channels, false, EngineManagement::CONNECT_LEGACY); }),
            "Invalid source");
}

TEST(EngineLinks, MonitorOnlyConnectionsCannotAttachOrBeNamedAsSource) {
  FakeEngineProcess engine(answering(""));
  Connection monitor(connectToEngineMonitorOnly("127.0.0.1", engine.port(), nullptr));
  Connection full(connectToEngine("127.0.0.1", engine.port(), false, nullptr));
  const std::string refusal = "Cannot attach or detach event consumers to monitor-only Engine connection";
  EXPECT_EQ(failureOf([&] { monitor->attachAsEventConsumerTo("src", 1, nullptr, false, EngineManagement::CONNECT_LEGACY); }),
            refusal);
  EXPECT_EQ(failureOf([&] { full->attachAsEventConsumerTo(monitor.management, nullptr, false, EngineManagement::CONNECT_LEGACY); }),
            refusal);
  EXPECT_TRUE(requestsOf(engine).empty());
}

TEST(EngineLinks, SetSendsOneLinePerLinkAndGetReadsThemBack) {
  FakeEngineProcess engine(answering(""));
  Connection target(connectToEngine("127.0.0.1", engine.port(), false, nullptr));
  const char* none[] = {nullptr};
  const char* xy[] = {"x", "y", nullptr};
  target->setReceiverConnections({EngineConnection("alpha", 1, true, EngineManagement::CONNECT_LEGACY, none),
                                  EngineConnection("beta", 2, false, EngineManagement::CONNECT_PARALLEL, xy)});
  target->setReceiverConnections({});
  // The record shows the line ends as blanks.
  EXPECT_EQ(requestsOf(engine), (Requests{{"setReceiveConnections", "alpha disconnectSlow 1  beta parallel 2 x y "},
                                          {"setReceiveConnections", ""}}));

  FakeEngineProcess listing(answering("alpha disconnectSlow 1 \nbeta parallel 2 x y\n"));
  Connection lister(connectToEngine("127.0.0.1", listing.port(), false, nullptr));
  std::vector<EngineConnection> links = lister->getReceiverConnections();
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].getHost(), "alpha");
  EXPECT_EQ(links[0].getPort(), 1);
  EXPECT_TRUE(links[0].getDisconnectSlow());
  EXPECT_EQ(links[0].getConnectMode(), EngineManagement::CONNECT_LEGACY);
  EXPECT_EQ(links[1].getHost(), "beta");
  EXPECT_EQ(links[1].getConnectMode(), EngineManagement::CONNECT_PARALLEL);
  EXPECT_EQ(links[1].getChannels(), (std::vector<std::string>{"x", "y"}));
}

}  // namespace
}  // namespace com::veloq::engine
