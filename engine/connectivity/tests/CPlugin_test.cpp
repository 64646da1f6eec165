#include "connectivity/CPlugin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connectivity/CodecC.h"
#include "connectivity/Message.h"
#include "connectivity/TransportC.h"
#include "testsupport/CPluginLibrary.h"
#include "testsupport/EngineLogScope.h"

namespace com::tarnwell::connectivity10_11_1 {
namespace {

using com::veloq::logging::LoggingService;
using com::veloq::zavuvivivu::testsupport::ConnectivityHostScope;
using com::veloq::zavuvivivu::testsupport::CPluginLibrary;
using com::veloq::zavuvivivu::testsupport::EngineLogScope;
using com::veloq::zavuvivivu::testsupport::RecordingSide;
using com::veloq::zavuvivivu::testsupport::TestChain;
using Texts = std::vector<std::string>;

// A host, a chain and the library's record, emptied, for one test.
struct WrapperScope {
  WrapperScope() { library.clear(); }
  EngineLogScope log{LoggingService::DEBUG};
  ConnectivityHostScope host;
  CPluginLibrary library{VQ_TEST_PLUGIN_DIR};
  std::shared_ptr<TestChain> chain = std::make_shared<TestChain>();
  std::shared_ptr<RecordingSide> next = std::make_shared<RecordingSide>();

  std::unique_ptr<CodecC> codec(const char* className, data_t configuration = data_t(map_t())) {
    return std::make_unique<CodecC>("p", "c1", className, library.path, configuration, chain);
  }
  std::unique_ptr<TransportC> transport(const char* className, data_t configuration = data_t(map_t())) {
    return std::make_unique<TransportC>("p", "c1", className, library.path, configuration, chain);
  }
  std::vector<std::string> linesAt(int level) { return log.log.linesAt(level); }
};

std::vector<Message> batch(std::initializer_list<const char*> texts) {
  std::vector<Message> messages;
  for (const char* text : texts) messages.emplace_back(data_t(text));
  return messages;
}

void sendTowardsTransport(internal::TransportSide& side, std::vector<Message>& messages) {
  side.sendBatchTowardsTransport(messages.data(), messages.data() + messages.size());
}

void sendTowardsHost(internal::HostSide& side, std::vector<Message>& messages) {
  side.sendBatchTowardsHost(messages.data(), messages.data() + messages.size());
}

// What make throws, as "<type>: <text>"; "" when it throws nothing.
std::string failure(const std::function<void()>& make) {
  try {
    make();
  } catch (const CPluginBase::PluginInvocationException& e) {
    return std::string("invocation: ") + e.what();
  } catch (const std::runtime_error& e) {
    return std::string("runtime: ") + e.what();
  }
  return "";
}

TEST(CodecCTest, ACodecIsMadeWiredStartedAndPassesBatchesBothWaysThroughTheLibrary) {
  WrapperScope scope;
  auto codec = scope.codec("PassThrough");
  EXPECT_EQ(scope.library.calls(), "create p.c1;");
  EXPECT_EQ(scope.library.hostOf(codec->pluginInstance), ConnectivityManager::getSingleton(true).get());
  EXPECT_EQ(scope.library.chainOf(codec->pluginInstance), scope.chain.get());
  EXPECT_EQ(codec->name, "p");
  EXPECT_EQ(codec->chainId, "c1");

  codec->setNextTowardsHost(scope.next);
  codec->setNextTowardsTransport(scope.next);
  codec->start();
  codec->hostReady();
  auto out = batch({"a", "b"});
  sendTowardsTransport(*codec, out);
  auto in = batch({"c"});
  sendTowardsHost(*codec, in);
  EXPECT_EQ(scope.next->texts(), (Texts{"transport a", "transport b", "host c"}));

  codec->shutdown(false);
  codec->shutdown(true);
  codec.reset();
  EXPECT_EQ(scope.library.calls(),
            "create p.c1;setNextTowardsHost p.c1;setNextTowardsTransport p.c1;start p.c1;hostReady p.c1;"
            "shutdown p.c1;destroy p.c1;");
  EXPECT_TRUE(scope.linesAt(LoggingService::WARN).empty());
  EXPECT_EQ(CPluginBase::dllMap.count("p"), 0u);
}

TEST(CodecCTest, DestroyingAWrapperThatWasNeverShutDownShutsItDownFirst) {
  WrapperScope scope;
  scope.codec("PassThrough").reset();
  EXPECT_EQ(scope.library.calls(), "create p.c1;shutdown p.c1;destroy p.c1;");
  EXPECT_EQ(scope.log.log.linesStartingWith("<connectivity.p.c1> CPlugin"),
            Texts{"<connectivity.p.c1> CPlugin destructor is calling shutdown"});
}

TEST(CodecCTest, EntryPointsThatReportFailureThrowTheChainsException) {
  struct Case {
    const char* className;
    std::function<void(CodecC&, WrapperScope&)> call;
    const char* failure;
  };
  const Case cases[] = {
      {"StartFails", [](CodecC& c, WrapperScope&) { c.start(); }, "invocation: Calling start on p failed"},
      {"HostReadyFails", [](CodecC& c, WrapperScope&) { c.hostReady(); }, "invocation: Calling hostReady on p failed"},
      {"SetNextFails", [](CodecC& c, WrapperScope& s) { c.setNextTowardsHost(s.next); },
       "invocation: Calling setNextTowardsHost on p failed"},
      {"SetNextFails", [](CodecC& c, WrapperScope& s) { c.setNextTowardsTransport(s.next); },
       "invocation: Calling setNextTowardsTransport on p failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    WrapperScope scope;
    auto codec = scope.codec(c.className);
    EXPECT_EQ(failure([&] { c.call(*codec, scope); }), c.failure);
  }
}

TEST(CodecCTest, AFailedSendIsOneWarningAndTheChainGoesOn) {
  WrapperScope scope;
  auto codec = scope.codec("SendFails");
  auto messages = batch({"a"});
  sendTowardsTransport(*codec, messages);
  EXPECT_EQ(scope.linesAt(LoggingService::WARN), Texts{"<connectivity.p.c1> Sending batch of events failed."});
  sendTowardsHost(*codec, messages);
  EXPECT_EQ(scope.linesAt(LoggingService::WARN).size(), 2u);
  codec->start();
}

TEST(CPluginCreationTest, ACreateThatAnswersNullFailsNamingThePluginChainAndClass) {
  WrapperScope scope;
  EXPECT_EQ(failure([&] { scope.codec("CreateNull"); }),
            "invocation: Creating new plugin (p.c1) from CreateNull failed");
  EXPECT_EQ(scope.library.calls(), "create-null ?;") << "nothing to shut down or destroy";
  EXPECT_EQ(CPluginBase::dllMap.count("p"), 0u);
}

TEST(CPluginCreationTest, AClassThatOnlyItsChainManagerMayMakeIsRefusedAsCodecAndAsTransport) {
  WrapperScope scope;
  const std::string refusal = "runtime: Cannot create an instance of a managed transport from startChains";
  EXPECT_EQ(failure([&] { scope.codec("ManagerOnly"); }), refusal);
  EXPECT_EQ(failure([&] { scope.transport("ManagerOnly"); }), refusal);
  EXPECT_EQ(scope.library.calls(), "");
}

TEST(CPluginCreationTest, WithoutAConnectivityManagerNothingIsCreated) {
  EngineLogScope log(LoggingService::DEBUG);
  CPluginLibrary library(VQ_TEST_PLUGIN_DIR);
  library.clear();
  auto chain = std::make_shared<TestChain>();
  EXPECT_EQ(failure([&] { CodecC("p", "c1", "PassThrough", library.path, data_t(map_t()), chain); }),
            "runtime: Shutdown has already been called");
  EXPECT_EQ(library.calls(), "");
}

TEST(CPluginCreationTest, AMissingEntryPointFailsCreationAndWhatWasMadeIsTakenDownAgain) {
  struct Case {
    const char* className;
    bool asTransport;
    const char* calls;
  };
  const char* const madeAndUnmade = "create p.c1;shutdown p.c1;destroy p.c1;";
  const Case cases[] = {
      {"NoDestroy", false, ""},       {"NoStart", false, ""},
      {"NoShutdown", false, ""},      {"NoHostReady", false, ""},
      {"NoCreate", false, ""},        {"NoCreate", true, ""},
      {"NoSetNextHost", false, madeAndUnmade},      {"NoSetNextHost", true, madeAndUnmade},
      {"NoSendTransport", false, madeAndUnmade},    {"NoSendTransport", true, madeAndUnmade},
      {"NoSetNextTransport", false, madeAndUnmade}, {"NoSendHost", false, madeAndUnmade},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.className) + (c.asTransport ? " as transport" : " as codec"));
    WrapperScope scope;
    const std::string message = failure([&] {
      if (c.asTransport) scope.transport(c.className);
      else scope.codec(c.className);
    });
    EXPECT_EQ(message, std::string("runtime: Class: ") + c.className + " is not exported for the plug-in: p");
    EXPECT_EQ(scope.library.calls(), c.calls);
    EXPECT_EQ(CPluginBase::dllMap.count("p"), 0u);
  }
  // A transport needs neither codec entry point.
  WrapperScope scope;
  EXPECT_EQ(failure([&] { scope.transport("NoSendHost"); }), "");
}

TEST(TransportCTest, ATransportSendsItsBatchesThroughTheLibraryAndTheLibraryReachesTheHostSide) {
  WrapperScope scope;
  auto transport = scope.transport("Echo");
  transport->setNextTowardsHost(scope.next);
  transport->start();
  auto messages = batch({"x", "y"});
  sendTowardsTransport(*transport, messages);
  EXPECT_EQ(scope.next->texts(), (Texts{"host x", "host y"}));

  // The chain C interface knows the chain by the plug-in object.
  internal::Transport& role = *transport;
  auto* marker = dynamic_cast<TransportCMarker*>(&role);
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->pluginObject(), transport->pluginInstance);
  EXPECT_EQ(scope.library.sendTowardsHost(marker->pluginObject(), "z"), 0);
  EXPECT_EQ(scope.next->texts().back(), "host z");
}

TEST(TransportCTest, AnExceptionOfTheNextElementStaysOnTheHostSideOfTheLibrary) {
  WrapperScope scope;
  auto transport = scope.transport("Echo");
  transport->setNextTowardsHost(scope.next);
  scope.next->failWith("abc");
  EXPECT_EQ(scope.library.sendTowardsHost(transport->pluginInstance, "z"), 1);
  auto messages = batch({"x"});
  sendTowardsTransport(*transport, messages);
  EXPECT_EQ(scope.linesAt(LoggingService::WARN), Texts{"<connectivity.p.c1> Sending batch of events failed."})
      << "the echo's send answered the shim's failure";
}

// A loopback listener on a port the system chose.
class Listener {
 public:
  Listener() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 1) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("no loopback listener");
    }
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(fd_); }
  long port() const { return port_; }

  // The text the one connection sends until it has given lines newlines, or
  // closes; waits at most 10 s for each piece.
  std::string read(int lines) {
    pollfd waiting{fd_, POLLIN, 0};
    if (poll(&waiting, 1, 10000) != 1) return "(no connection)";
    int connection = accept(fd_, nullptr, nullptr);
    std::string text;
    char buffer[256];
    while (std::count(text.begin(), text.end(), '\n') < lines) {
      pollfd readable{connection, POLLIN, 0};
      if (poll(&readable, 1, 10000) != 1) break;
      ssize_t got = ::read(connection, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<size_t>(got));
    }
    close(connection);
    return text;
  }

 private:
  int fd_;
  long port_ = 0;
};

TEST(TransportCTest, ATransportWritesItsBatchesToALoopbackSocketFromItsConfiguration) {
  WrapperScope scope;
  Listener listener;
  map_t configuration;
  configuration[data_t("port")] = data_t(listener.port());
  auto transport = scope.transport("Loopback", data_t(std::move(configuration)));
  transport->setNextTowardsHost(scope.next);
  transport->start();
  auto messages = batch({"first", "second"});
  sendTowardsTransport(*transport, messages);
  EXPECT_EQ(listener.read(2), "first\nsecond\n");
  transport->shutdown(false);
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1
