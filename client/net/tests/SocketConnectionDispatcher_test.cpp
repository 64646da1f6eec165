#include "net/SocketConnectionDispatcher.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../config/tests/ConfigTestData.h"
#include "../../config/tests/ConfigTestFiles.h"
#include "SocketTestLog.h"
#include "config/ConfigurationSources.h"
#include "logging/CoalescedLine.h"
#include "net/SocketReadBuffer.h"
#include "net/SocketWriteBuffer.h"
#include "net/TCPListeningSocket.h"
#include "net/TCPSocket.h"
#include "testsupport/ports/FreePort.h"
#include "threads/Thread.h"
#include "transport/ShutdownHook.h"

namespace com::veloq {
namespace {

using tarnwell::connectivity::data_t;
using tarnwell::connectivity::list_t;
using tarnwell::connectivity::map_t;
using testing::hasKey;
using testing::listOf;
using testing::LoadedConfigFile;
using testing::subMap;
using testing::yamlMap;

uint32_t ip(const char* dotted) {
  in_addr parsed{};
  EXPECT_EQ(inet_pton(AF_INET, dotted, &parsed), 1) << dotted;
  return parsed.s_addr;
}

// "a.b.c.d:port" for each configured bind address.
std::vector<std::string> bindAddresses() {
  std::vector<std::string> texts;
  for (const sockaddr_in& address : SocketConnectionDispatcher::getBindAddresses()) {
    EXPECT_EQ(address.sin_family, AF_INET);
    char dotted[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address.sin_addr, dotted, sizeof dotted);
    texts.push_back(std::string(dotted) + ":" + std::to_string(ntohs(address.sin_port)));
  }
  return texts;
}

using Strings = std::vector<std::string>;

// The lines logged at WARN (name look-ups also log the pool's DEBUG lines).
Strings warnings(const testing::CapturingLogger& log) {
  Strings lines;
  for (const std::string& line : log.lines())
    if (line.rfind("WARN ", 0) == 0) lines.push_back(line);
  return lines;
}

// The class-wide configuration starts empty in every test; the dispatcher
// (made here, after the log capture is installed) logs into the capture.
class SocketConnectionDispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SocketConnectionDispatcher::getSingleton();
    SocketConnectionDispatcher::resetConfiguration();
    // Each test's refusals begin a summary period of their own.
    logging::CoalescedLine::summariseAll();
  }
  void TearDown() override { SocketConnectionDispatcher::resetConfiguration(); }

  std::string configureError(map_t& configuration) {
    return testing::errorOf([&] { SocketConnectionDispatcher::configure(nullptr, configuration); });
  }

  testing::CapturingLogger& log = testing::processLogCapture();
  ConfigTestFiles files;
};

TEST_F(SocketConnectionDispatcherTest, SingletonIsMadeOnce) {
  SocketConnectionDispatcher* first = SocketConnectionDispatcher::getSingleton();
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(SocketConnectionDispatcher::getSingleton(), first);
}

TEST_F(SocketConnectionDispatcherTest, EveryClientIsAdmittedUntilARangeIsConfigured) {
  EXPECT_TRUE(SocketConnectionDispatcher::isAllowedClient(ip("127.0.0.1")));
  SocketConnectionDispatcher::configureAllowCIDRs("10.0.0.0/8");
  EXPECT_FALSE(SocketConnectionDispatcher::isAllowedClient(ip("127.0.0.1")));
  EXPECT_TRUE(SocketConnectionDispatcher::isAllowedClient(ip("10.20.30.40")));
  SocketConnectionDispatcher::configureAllowCIDRs("127.0.0.1");
  EXPECT_TRUE(SocketConnectionDispatcher::isAllowedClient(ip("127.0.0.1")));
}

TEST_F(SocketConnectionDispatcherTest, RangeIsStoredMasked) {
  SocketConnectionDispatcher::configureAllowCIDRs("10.1.2.3/16");
  ASSERT_EQ(SocketConnectionDispatcher::getAllowCIDRs().size(), 1u);
  const transport::CIDR& range = SocketConnectionDispatcher::getAllowCIDRs()[0];
  EXPECT_EQ(range.address(), ip("10.1.0.0"));
  EXPECT_EQ(range.mask(), ip("255.255.0.0"));
  EXPECT_TRUE(SocketConnectionDispatcher::isAllowedClient(ip("10.1.200.7")));
  EXPECT_TRUE(warnings(log).empty());
}

TEST_F(SocketConnectionDispatcherTest, MalformedRangeWarnsAndAdmitsNoClient) {
  SocketConnectionDispatcher::configureAllowCIDRs("10.1.2.3/33");
  EXPECT_TRUE(log.contains("WARN Unable to parse AllowClient entry in config file: Invalid bit count: 33"));
  ASSERT_EQ(SocketConnectionDispatcher::getAllowCIDRs().size(), 1u);
  EXPECT_EQ(SocketConnectionDispatcher::getAllowCIDRs()[0].mask(), 0xffffffffu);
  EXPECT_FALSE(SocketConnectionDispatcher::isAllowedClient(ip("10.1.2.3")));
  EXPECT_FALSE(SocketConnectionDispatcher::isAllowedClient(ip("127.0.0.1")));
}

TEST_F(SocketConnectionDispatcherTest, BindAddressesTakeAnOptionalPort) {
  const std::pair<const char*, const char*> cases[] = {
      {"127.0.0.1", "127.0.0.1:0"},       {"10.0.0.5:8080", "10.0.0.5:8080"}, {"10.0.0.5:65535", "10.0.0.5:65535"},
      {"0.0.0.0:1", "0.0.0.0:1"},         {"10.0.0.5:08080", "10.0.0.5:8080"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    SocketConnectionDispatcher::resetConfiguration();
    SocketConnectionDispatcher::configureBindAddr(text);
    EXPECT_EQ(bindAddresses(), Strings{expected});
  }
  // A name is looked up.
  SocketConnectionDispatcher::resetConfiguration();
  SocketConnectionDispatcher::configureBindAddr("localhost:9000");
  ASSERT_EQ(SocketConnectionDispatcher::getBindAddresses().size(), 1u);
  const sockaddr_in& local = SocketConnectionDispatcher::getBindAddresses()[0];
  EXPECT_TRUE(transport::CIDR("127.0.0.0/8").match(local.sin_addr.s_addr));
  EXPECT_EQ(ntohs(local.sin_port), 9000);
  EXPECT_TRUE(warnings(log).empty());
}

TEST_F(SocketConnectionDispatcherTest, UnusableBindAddressesWarnAndAddNothing) {
  const std::string kNoPort = "its port must be a whole number from 1 to 65535";
  const std::string kIPv6 = "it is an IPv6 address, and this port listens on IPv4 addresses only";
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"", std::nullopt},
      {"no-such-host.invalid:80",
       "WARN Unable to resolve address no-such-host.invalid: Could not resolve host no-such-host.invalid"},
      {":80", "WARN Unable to use bind address :80: it names no host"},
      // A port is read whole, and named as written when it is none.
      {"127.0.0.1:65536", "WARN Unable to use bind address 127.0.0.1:65536: " + kNoPort},
      {"127.0.0.1:99999999999999999999", "WARN Unable to use bind address 127.0.0.1:99999999999999999999: " + kNoPort},
      {"127.0.0.1:abc", "WARN Unable to use bind address 127.0.0.1:abc: " + kNoPort},
      {"127.0.0.1:0", "WARN Unable to use bind address 127.0.0.1:0: " + kNoPort},
      {"127.0.0.1:", "WARN Unable to use bind address 127.0.0.1:: " + kNoPort},
      {"127.0.0.1:-5", "WARN Unable to use bind address 127.0.0.1:-5: " + kNoPort},
      {"127.0.0.1:+80", "WARN Unable to use bind address 127.0.0.1:+80: " + kNoPort},
      {"127.0.0.1:28119x", "WARN Unable to use bind address 127.0.0.1:28119x: " + kNoPort},
      {"127.0.0.1: 28119", "WARN Unable to use bind address 127.0.0.1: 28119: " + kNoPort},
      {"127.0.0.1:0x50", "WARN Unable to use bind address 127.0.0.1:0x50: " + kNoPort},
      // The port listens on IPv4 addresses: an IPv6 one is named as such.
      {"::1", "WARN Unable to use bind address ::1: " + kIPv6},
      {"[::1]:28119", "WARN Unable to use bind address [::1]:28119: " + kIPv6},
      {"[::1]", "WARN Unable to use bind address [::1]: " + kIPv6},
      {"[::1", "WARN Unable to use bind address [::1: its IPv6 address has no closing ]"},
      {"[::1]x", "WARN Unable to use bind address [::1]x: only :<port> may follow its ]"},
      {"[host]:80", "WARN Unable to use bind address [host]:80: what stands between [ and ] is no IPv6 address"},
      {"a:b:c",
       "WARN Unable to use bind address a:b:c: it has more than one colon and is no IPv6 address (give "
       "[address]:port for one with a port)"},
  };
  for (const auto& [text, warning] : cases) {
    SCOPED_TRACE(text);
    log.clear();
    SocketConnectionDispatcher::configureBindAddr(text);
    EXPECT_TRUE(SocketConnectionDispatcher::getBindAddresses().empty());
    if (!warning) {
      EXPECT_TRUE(warnings(log).empty());
    } else {
      EXPECT_EQ(warnings(log), Strings{*warning});
    }
  }
}

TEST_F(SocketConnectionDispatcherTest, ServerSectionAddsStringsAndListsAndDropsItsKeys) {
  map_t configuration = yamlMap(
      "server:\n"
      "  bindAddress: 127.0.0.1:7001\n"
      "  allowClient: [10.0.0.0/8, 192.168.1.1]\n"
      "  other: kept\n"
      "messaging: {}\n");
  SocketConnectionDispatcher::configure(nullptr, configuration);
  EXPECT_EQ(bindAddresses(), Strings{"127.0.0.1:7001"});
  EXPECT_EQ(SocketConnectionDispatcher::getAllowCIDRs().size(), 2u);
  EXPECT_TRUE(SocketConnectionDispatcher::isAllowedClient(ip("192.168.1.1")));
  EXPECT_FALSE(SocketConnectionDispatcher::isAllowedClient(ip("192.168.1.2")));

  map_t& server = subMap(configuration, "server");
  EXPECT_FALSE(hasKey(server, "bindAddress"));
  EXPECT_FALSE(hasKey(server, "allowClient"));
  EXPECT_TRUE(hasKey(server, "other"));
  EXPECT_TRUE(hasKey(configuration, "messaging"));

  // A second configuration adds to the first.
  map_t more = yamlMap("server:\n  bindAddress: [10.0.0.1:7002, 10.0.0.2]\n");
  SocketConnectionDispatcher::configure(nullptr, more);
  EXPECT_EQ(bindAddresses(), (Strings{"127.0.0.1:7001", "10.0.0.1:7002", "10.0.0.2:0"}));
}

TEST_F(SocketConnectionDispatcherTest, WrongKindsAreConfigurationErrors) {
  struct Case {
    const char* yaml;
    const char* key;  // given the integer 5 when not null
    const char* error;
  };
  const Case cases[] = {
      {"server: {}\n", "bindAddress",
       "server configuration bindAddress must be a string or a list of string not integer"},
      {"server: {}\n", "allowClient",
       "server configuration allowClient must be a string or a list of string not integer"},
      {"server:\n  bindAddress:\n    - {a: b}\n", nullptr,
       "server configuration bindAddress must be a string or a list of string not a list of map"},
      {"server:\n  allowClient: [10.0.0.0/8, [1.2.3.4]]\n", nullptr,
       "server configuration allowClient must be a string or a list of string not a list of list"},
      {"server:\n  bindAddress: {a: b}\n", nullptr,
       "server configuration bindAddress must be a string or a list of string not map"},
      {"server: text\n", nullptr, "Configuration error: server must be a map not string"},
      {"server: [a]\n", nullptr, "Configuration error: server must be a map not list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    map_t configuration = yamlMap(c.yaml);
    if (c.key != nullptr) subMap(configuration, "server")[data_t(c.key)] = data_t(5);
    EXPECT_EQ(configureError(configuration), c.error);
  }
}

TEST_F(SocketConnectionDispatcherTest, RejectedListAddsNoneOfItsEntries) {
  map_t configuration = yamlMap("server:\n  bindAddress: [127.0.0.1:7001, {a: b}]\n");
  EXPECT_NE(configureError(configuration), "<no error>");
  EXPECT_TRUE(SocketConnectionDispatcher::getBindAddresses().empty());
  EXPECT_TRUE(hasKey(subMap(configuration, "server"), "bindAddress"));
}

// Every pairing of the two keys' values: a key is applied or rejected on its
// own. A rejected bindAddress adds nothing at all; a rejected allowClient
// leaves the bindAddress applied before it. A rejected key stays in place.
TEST_F(SocketConnectionDispatcherTest, EachKeyIsAppliedOrRejectedOnItsOwn) {
  struct Setting {
    const char* label;
    std::function<data_t()> make;
    size_t added;        // entries added when accepted
    const char* reject;  // the type part of the error, null when accepted
  };
  const Setting binds[] = {
      {"one address", [] { return data_t("10.0.0.1:7001"); }, 1, nullptr},
      {"two addresses", [] { return listOf("10.0.0.2", "10.0.0.3:65535"); }, 2, nullptr},
      {"port too large", [] { return data_t("10.0.0.1:65536"); }, 0, nullptr},
      {"empty list", [] { return listOf(); }, 0, nullptr},
      {"INT64_MIN", [] { return data_t(INT64_MIN); }, 0, "integer"},
      {"1e300", [] { return data_t(1e300); }, 0, "double"},
      {"empty", [] { return data_t(); }, 0, "empty"},
      {"address and number", [] { return listOf("10.0.0.1", 5); }, 0, "a list of integer"},
  };
  const Setting allows[] = {
      {"one range", [] { return data_t("10.0.0.0/8"); }, 1, nullptr},
      {"good and bad range", [] { return listOf("1.2.3.4", "1.2.3.4/33"); }, 2, nullptr},
      {"true", [] { return data_t(true); }, 0, "boolean"},
      {"nested list", [] { return listOf(list_t{}); }, 0, "a list of list"},
      {"map", [] { return data_t(map_t{}); }, 0, "map"},
  };
  for (const Setting& bind : binds) {
    for (const Setting& allow : allows) {
      SCOPED_TRACE(std::string("bindAddress ") + bind.label + ", allowClient " + allow.label);
      SocketConnectionDispatcher::resetConfiguration();
      map_t configuration = yamlMap("server: {}\n");
      map_t& server = subMap(configuration, "server");
      server[data_t("bindAddress")] = bind.make();
      server[data_t("allowClient")] = allow.make();
      bool allowApplied = bind.reject == nullptr && allow.reject == nullptr;
      const char* key = bind.reject != nullptr ? "bindAddress" : "allowClient";
      const char* kind = bind.reject != nullptr ? bind.reject : allow.reject;
      std::string expected = kind == nullptr ? "<no error>"
                                             : std::string("server configuration ") + key +
                                                   " must be a string or a list of string not " + kind;
      EXPECT_EQ(configureError(configuration), expected);
      EXPECT_EQ(SocketConnectionDispatcher::getBindAddresses().size(), bind.reject == nullptr ? bind.added : 0u);
      EXPECT_EQ(hasKey(server, "bindAddress"), bind.reject != nullptr);
      EXPECT_EQ(SocketConnectionDispatcher::getAllowCIDRs().size(), allowApplied ? allow.added : 0u);
      EXPECT_EQ(hasKey(server, "allowClient"), !allowApplied);
    }
  }
}

TEST_F(SocketConnectionDispatcherTest, CategorisedFileServerEntriesComeBeforeTheYamlOnes) {
  LoadedConfigFile file(files.write("veloq.conf",
                                    "BindAddress=10.9.9.9\n"
                                    "[Server]\n"
                                    "BindAddress=127.0.0.1:7000\n"
                                    "AllowClient=10.0.0.0/8\n"
                                    "bindaddress=10.1.1.1\n"
                                    "Port=9\n"
                                    "AllowClient=bad/8\n"
                                    "[Messaging]\n"
                                    "AllowClient=127.0.0.1\n"));
  map_t configuration = yamlMap("server:\n  bindAddress: 10.0.0.1:7002\n");
  SocketConnectionDispatcher::configure(file.get(), configuration);
  EXPECT_EQ(bindAddresses(), (Strings{"127.0.0.1:7000", "10.0.0.1:7002"}));
  ASSERT_EQ(SocketConnectionDispatcher::getAllowCIDRs().size(), 2u);
  EXPECT_EQ(SocketConnectionDispatcher::getAllowCIDRs()[0].address(), ip("10.0.0.0"));
  EXPECT_EQ(SocketConnectionDispatcher::getAllowCIDRs()[1].mask(), 0xffffffffu);
  EXPECT_EQ(warnings(log), Strings{"WARN Unable to parse AllowClient entry in config file: Invalid IP address: bad"});
}

TEST_F(SocketConnectionDispatcherTest, LocalOnlyReplacesTheConfiguration) {
  SocketConnectionDispatcher::configureBindAddr("10.0.0.1:7000");
  SocketConnectionDispatcher::configureAllowCIDRs("10.0.0.0/8");
  SocketConnectionDispatcher::allowLocalOnly();
  EXPECT_TRUE(SocketConnectionDispatcher::getBindAddresses().empty());
  ASSERT_EQ(SocketConnectionDispatcher::getAllowCIDRs().size(), 1u);
  EXPECT_TRUE(SocketConnectionDispatcher::isAllowedClient(ip("127.0.0.1")));
  EXPECT_FALSE(SocketConnectionDispatcher::isAllowedClient(ip("127.0.0.2")));
  EXPECT_FALSE(SocketConnectionDispatcher::isAllowedClient(ip("10.0.0.1")));
}

// ---------------------------------------------------------------------------
// Serving the port

// Answers the first line of its connection with "got <line>" (the token
// included: peeking consumed nothing), then reads until the peer goes.
class EchoHandler : public SocketConnectionHandler {
 public:
  bool handle(SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer, AbstractSocket*) override {
    std::string line = readBuffer->getCRLFLine(256, 10000);
    ++served;  // before answering: a client holding the answer sees the count
    writeBuffer->putCRLFLine(("got " + line).c_str());
    writeBuffer->flush();
    try {
      for (;;) readBuffer->getCRLFLine(256, 0);
    } catch (const std::exception&) {
      // the peer or stop() closed the socket
    }
    return false;
  }
  std::atomic<int> served{0};
};

// Never chosen: registered after EchoHandler for the same token.
class LateHandler : public SocketConnectionHandler {
 public:
  bool handle(SocketReadBuffer*, SocketWriteBuffer*, AbstractSocket*) override {
    ADD_FAILURE() << "late handler";
    return false;
  }
};

// Gives up before it takes its connection over, as a handler does whose own
// object for the connection could not be made; tidies up nothing, as one
// that hands its sockets on.
class RefusingHandler : public SocketConnectionHandler {
 public:
  bool handle(SocketReadBuffer*, SocketWriteBuffer*, AbstractSocket*) override {
    throw std::runtime_error("refused by its handler");
  }
  void tidyUp(SocketReadBuffer*, SocketWriteBuffer*, AbstractSocket*) override {}
};

using zavuvivivu::testsupport::freePort;

EchoHandler echo;
LateHandler late;
RefusingHandler refusing;

// Waits (at most 10 s) until a logged line contains text.
bool logged(const testing::CapturingLogger& log, const std::string& text) {
  for (int i = 0; i < 1000; ++i) {
    for (const std::string& line : log.lines())
      if (line.find(text) != std::string::npos) return true;
    Thread::sleep(10);
  }
  return false;
}

// True when the server closed the client's connection.
bool closedByServer(TCPSocket& client) {
  char byte = 0;
  unsigned length = 1;
  try {
    client.readBytes(&byte, length, 10000);
  } catch (const SocketException&) {
    return true;
  }
  return false;
}

// What the server sends before it closes client's connection; empty when
// it does not close it within 10 s.
std::string answerBeforeClose(TCPSocket& client) {
  std::string answer;
  char block[512];
  for (;;) {
    unsigned length = sizeof block;
    try {
      client.readBytes(block, length, 10000);
    } catch (const SocketTimeoutException&) {
      return "";
    } catch (const SocketException&) {
      return answer;
    }
    answer.append(block, length);
  }
}

// The port's refusal of a client, with its cause for the client's user.
std::string unavailable(const std::string& cause) {
  return "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nRetry-After: 1\r\nContent-Type: text/plain; "
         "charset=utf-8\r\nContent-Length: " +
         std::to_string(cause.size() + 1) + "\r\n\r\n" + cause + "\n";
}
const std::string kOneShareHeld =
    unavailable("its address holds its share of 1 connections that have spoken (maxConnectionsPerAddress), none of "
                "them idle");

// Sends text as a line on client's connection and returns the line that
// the echo handler answers with.
std::string echoed(TCPSocket& client, const std::string& text) {
  const std::string request = text + "\r\n";
  client.writeBytes(request.data(), static_cast<unsigned>(request.size()), 5000);
  SocketReadBuffer reader(&client, 1024);
  return reader.getCRLFLine(256, 10000);
}

bool connects(const std::string& host, unsigned short port) {
  try {
    TCPSocket client(host.c_str(), port, 2000);
    return true;
  } catch (const SocketException&) {
    return false;
  }
}

class SocketConnectionDispatcherServingTest : public SocketConnectionDispatcherTest {
 protected:
  void SetUp() override {
    SocketConnectionDispatcherTest::SetUp();
    SocketConnectionDispatcher::getSingleton()->registerHandler("ECHO", &echo);
    SocketConnectionDispatcher::getSingleton()->registerHandler("ECHO", &late);
  }
  void TearDown() override {
    SocketConnectionDispatcher::stop();
    // A request-line handler that a test registered would take the HTTP
    // lines of the tests after it, which expect none.
    SocketConnectionDispatcher::forgetRequestLineHandler();
    SocketConnectionDispatcherTest::TearDown();
  }
  unsigned short start() {
    const unsigned short port = freePort();
    SocketConnectionDispatcher::getSingleton()->start(port);
    return port;
  }
};

TEST_F(SocketConnectionDispatcherServingTest, PortZeroNeedsABindAddressWithAPort) {
  try {
    SocketConnectionDispatcher::getSingleton()->start(0);
    ADD_FAILURE() << "started";
  } catch (const SocketException& e) {
    EXPECT_STREQ(e.what(), "Port number must be between 1 and 65535");
  }
}

// A per-address bound above the port's is taken and said at the start,
// naming both; one within it, or the defaults, are taken without a word.
TEST_F(SocketConnectionDispatcherServingTest, APerAddressBoundAboveThePortsIsWarnedOfAtStart) {
  const struct {
    const char* settings;
    const char* warning;  // null: none naming "maxConnections"
  } cases[] = {
      {"maxConnections: 20\n  maxConnectionsPerAddress: 50\n",
       "WARN server maxConnectionsPerAddress 50 is above maxConnections 20: one address may hold every connection of "
       "the port"},
      {"maxConnections: 20\n  maxPendingPerAddress: 21\n",
       "WARN server maxPendingPerAddress 21 is above maxConnections 20: the port holds at most 20 connections"},
      {"maxConnections: 20\n  maxConnectionsPerAddress: 20\n  maxPendingPerAddress: 20\n", nullptr},
      {"maxConnections: 20\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    map_t configuration = yamlMap(std::string("server:\n  ") + c.settings);
    SocketConnectionDispatcher::configure(nullptr, configuration);
    log.clear();
    start();
    if (c.warning != nullptr) {
      EXPECT_TRUE(logged(log, c.warning));
    } else {
      for (const std::string& line : log.lines()) EXPECT_EQ(line.find("maxConnections"), std::string::npos) << line;
    }
    SocketConnectionDispatcher::stop();
    SocketConnectionDispatcher::resetConfiguration();
  }
}

TEST_F(SocketConnectionDispatcherServingTest, MessagingShutdownStopsTheDispatcher) {
  const unsigned short port = start();
  TCPSocket client("127.0.0.1", port, 5000);
  EXPECT_EQ(echoed(client, "ECHO before"), "got ECHO before");
  engine::ShutdownHook::run();
  EXPECT_EQ(SocketConnectionDispatcher::getListeningPort(), 0);
  EXPECT_EQ(SocketConnectionDispatcher::liveSocketCount(), 0u);
  EXPECT_TRUE(closedByServer(client));
  EXPECT_FALSE(connects("127.0.0.1", port));
}

TEST_F(SocketConnectionDispatcherServingTest, APortInUseLogsTheHintAndThrows) {
  TCPListeningSocket taken(std::vector<sockaddr_in>{[] {
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return loopback;
  }()});
  EXPECT_THROW(SocketConnectionDispatcher::getSingleton()->start(taken.getPort()), SocketException);
  EXPECT_TRUE(log.contains(
      "ERROR SocketConnectionDispatcher: Hint: Check that the listener port specified is not already in use"));
  EXPECT_EQ(SocketConnectionDispatcher::getListeningPort(), 0);
}

TEST_F(SocketConnectionDispatcherServingTest, PortZeroListensOnTheBindAddressPort) {
  const unsigned short port = freePort();
  SocketConnectionDispatcher::configureBindAddr(("127.0.0.1:" + std::to_string(port)).c_str());
  SocketConnectionDispatcher::getSingleton()->start(0);
  EXPECT_EQ(SocketConnectionDispatcher::getListeningPort(), port);
  TCPSocket client("127.0.0.1", port, 5000);
  EXPECT_EQ(echoed(client, "ECHO bound"), "got ECHO bound");
}

TEST_F(SocketConnectionDispatcherServingTest, FirstTokenChoosesTheFirstRegisteredHandler) {
  EXPECT_EQ(SocketConnectionDispatcher::getSingleton()->findHandler("ECHO"), &echo);
  EXPECT_EQ(SocketConnectionDispatcher::getSingleton()->findHandler("GET"), nullptr);
  const unsigned short port = start();
  EXPECT_EQ(SocketConnectionDispatcher::getListeningPort(), port);
  try {
    SocketConnectionDispatcher::getSingleton()->start(freePort());
    ADD_FAILURE() << "second listener";
  } catch (const SocketException& e) {
    EXPECT_STREQ(e.what(), "SocketConnectionDispatcher is already listening");
  }
  TCPSocket client("127.0.0.1", port, 5000);
  EXPECT_EQ(echoed(client, "ECHO hello"), "got ECHO hello");
}

TEST_F(SocketConnectionDispatcherServingTest, ConnectionsWithoutAHandlerAreDropped) {
  const unsigned short port = start();
  {
    TCPSocket client("127.0.0.1", port, 5000);
    const char request[] = "OPTIONS / HTTP/1.1\r\n";
    client.writeBytes(request, sizeof request - 1, 5000);
    EXPECT_TRUE(closedByServer(client));
    EXPECT_TRUE(logged(log, "Unable to find handler for connection type OPTIONS [ client connection from 127.0.0.1:"));
  }
  {
    TCPSocket client("127.0.0.1", port, 5000);
    const std::string noBlank(64, 'x');
    client.writeBytes(noBlank.c_str(), 64, 5000);
    EXPECT_TRUE(closedByServer(client));
    EXPECT_TRUE(logged(log, "Unable to find connection type for client from 127.0.0.1:"));
  }
}

// A first line that reads as an HTTP request line goes to the request-line
// handler whatever its first word; anything else keeps its warning.
TEST_F(SocketConnectionDispatcherServingTest, RequestLinesOfUnregisteredWordsGoToTheRequestLineHandler) {
  static EchoHandler lines;
  SocketConnectionDispatcher::getSingleton()->registerRequestLineHandler(&lines);
  SocketConnectionDispatcher::getSingleton()->registerRequestLineHandler(&late);
  const unsigned short port = start();
  const std::string longMethod(100, 'M');
  const std::string taken[] = {"FOO / HTTP/1.1", "post / HTTP/1.1", "PO(ST / HTTP/1.1", "GET\t/ HTTP/1.1",
                               "PRI * HTTP/2.0", longMethod + " / HTTP/1.1", "", "OPTIONS * HTTP/1.1"};
  for (const std::string& line : taken) {
    TCPSocket client("127.0.0.1", port, 5000);
    EXPECT_EQ(echoed(client, line), "got " + line) << line;
  }
  TCPSocket registered("127.0.0.1", port, 5000);
  EXPECT_EQ(echoed(registered, "ECHO x"), "got ECHO x");
  const std::pair<std::string, std::string> dropped[] = {
      {"VeloqControlConnection0 \x01\x02\r\n", "VeloqControlConnection0"},
      {"SSH-2.0-x\r\n", "SSH-2.0-x"},
      {"FOO bar\r\n", "FOO"},
      {"GET/ping\r\n", "GET/ping"},
      {std::string("FOO /\0 HTTP/1.1\r\n", 18), "FOO"},
  };
  for (const auto& [bytes, word] : dropped) {
    // Each in a summary period of its own, so that each is written.
    logging::CoalescedLine::summariseAll();
    TCPSocket client("127.0.0.1", port, 5000);
    client.writeBytes(bytes.data(), static_cast<unsigned>(bytes.size()), 5000);
    EXPECT_TRUE(closedByServer(client)) << word;
    EXPECT_TRUE(logged(log, "Unable to find handler for connection type " + word + " [ client connection from"))
        << word;
  }
}

// A handler's exception leaves the connection with the dispatcher, which
// names the client and then closes, forgets and frees the connection.
TEST_F(SocketConnectionDispatcherServingTest, AConnectionItsHandlerRefusesIsClosedAndForgotten) {
  SocketConnectionDispatcher::getSingleton()->registerHandler("REFUSE", &refusing);
  const unsigned short port = start();
  TCPSocket client("127.0.0.1", port, 5000);
  const char request[] = "REFUSE me\r\n";
  client.writeBytes(request, sizeof request - 1, 5000);
  EXPECT_TRUE(logged(log, "WARN Connection from 127.0.0.1:" + std::to_string(client.getLocalPort()) +
                              " ended with an error: refused by its handler"));
  for (int wait = 0; wait < 1000 && SocketConnectionDispatcher::liveSocketCount() != 0; ++wait) Thread::sleep(10);
  EXPECT_EQ(SocketConnectionDispatcher::liveSocketCount(), 0u);
  EXPECT_TRUE(closedByServer(client));
}

// This program installs no HTTP pages, as a component that serves only the
// client protocol: an HTTP request finds no handler.
TEST_F(SocketConnectionDispatcherServingTest, WithoutHTTPPagesAnHTTPRequestIsRefused) {
  const unsigned short port = start();
  TCPSocket client("127.0.0.1", port, 5000);
  const char request[] = "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n";
  client.writeBytes(request, sizeof request - 1, 5000);
  EXPECT_TRUE(closedByServer(client));
  EXPECT_TRUE(logged(log, "Unable to find handler for connection type GET [ client connection from 127.0.0.1:"));
}

TEST_F(SocketConnectionDispatcherServingTest, DisallowedClientIsRefused) {
  SocketConnectionDispatcher::configureAllowCIDRs("10.0.0.0/8");
  const unsigned short port = start();
  TCPSocket client("127.0.0.1", port, 5000);
  EXPECT_TRUE(closedByServer(client));
  EXPECT_TRUE(logged(log, "Connection attempt from disallowed client address 127.0.0.1. Disconnecting"));
}

std::string joined(const testing::CapturingLogger& log) {
  std::string text;
  for (const std::string& line : log.lines()) text += line + "\n";
  return text;
}

size_t linesWith(const testing::CapturingLogger& log, const std::string& text) {
  const Strings lines = log.lines();
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

// A client of another protocol may come again and again (a browser sent to
// https://): its connections are dropped, the first of a summary period
// named with the client and what its first bytes look like, the others
// counted in the summary.
TEST_F(SocketConnectionDispatcherServingTest, ConnectionsOfNoProtocolAreNamedOnceASummaryPeriod) {
  const unsigned short port = start();
  struct Case {
    std::string bytes;
    const char* line;
  };
  const Case cases[] = {
      {"\x16\x03\x01 not http at all\r\n\r\n", "type \\x16\\x03\\x01 [ client connection from 127.0.0.1:"},
      {std::string("\x01\x02\0\0 frame\r\n", 11), "type \\x01\\x02\\x00\\x00 [ client connection from 127.0.0.1:"},
      // NULs shown as the other bytes, also where they lead.
      {std::string("\0\0\x01 frame\r\n", 11), "type \\x00\\x00\\x01 [ client connection from 127.0.0.1:"},
      {"HELLO there\r\n", "type HELLO [ client connection from 127.0.0.1:"},
  };
  const char* const kinds[] = {"]: its first bytes are a TLS handshake (a client of https:// or another TLS protocol)",
                               "]: its first bytes are binary", "]: its first bytes are binary",
                               "]: its first bytes are text"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    logging::CoalescedLine::summariseAll();
    log.clear();
    for (int round = 0; round < 5; ++round) {
      TCPSocket client("127.0.0.1", port, 5000);
      client.writeBytes(cases[i].bytes.data(), static_cast<unsigned>(cases[i].bytes.size()), 5000);
      EXPECT_TRUE(closedByServer(client)) << cases[i].line;
    }
    EXPECT_TRUE(logged(log, cases[i].line)) << joined(log);
    EXPECT_EQ(linesWith(log, "Unable to find handler for connection type"), 1u) << joined(log);
    EXPECT_EQ(linesWith(log, kinds[i]), 1u) << joined(log);
    logging::CoalescedLine::summariseAll();
    EXPECT_TRUE(logged(log, "<net.dispatcher> Unable to find handler for connection type of a client: 4 more since the last summary"))
        << joined(log);
  }
  // First bytes that hold no word end within the token's limit are named
  // by what they look like too.
  logging::CoalescedLine::summariseAll();
  log.clear();
  for (int round = 0; round < 3; ++round) {
    TCPSocket client("127.0.0.1", port, 5000);
    const std::string frame(64, '\x01');
    client.writeBytes(frame.data(), static_cast<unsigned>(frame.size()), 5000);
    EXPECT_TRUE(closedByServer(client));
  }
  EXPECT_TRUE(logged(log, "; its first bytes are binary")) << joined(log);
  EXPECT_EQ(linesWith(log, "Unable to find connection type for client from 127.0.0.1:"), 1u) << joined(log);
}

// First bytes of another protocol that end no word and no line (a binary
// frame, the first bytes of a TLS record) are named by what they look like
// at once, as they are with a line end, not held until the time-out: with
// a request-line handler registered, as the engine's HTTP server does, and
// without.
TEST_F(SocketConnectionDispatcherServingTest, FirstBytesOfNoProtocolWithoutALineEndAreNamedAtOnce) {
  struct Case {
    std::string bytes;
    const char* kind;
  };
  const Case cases[] = {
      {std::string("\0\x01" "binary-no-lf", 14), "]: its first bytes are binary"},
      {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11),
       "]: its first bytes are a TLS handshake (a client of https:// or another TLS protocol)"},
  };
  static EchoHandler lines;
  for (const bool requestLines : {false, true}) {
    SCOPED_TRACE(requestLines ? "with a request-line handler" : "without a request-line handler");
    if (requestLines) SocketConnectionDispatcher::getSingleton()->registerRequestLineHandler(&lines);
    const unsigned short port = start();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.kind);
      logging::CoalescedLine::summariseAll();
      log.clear();
      TCPSocket client("127.0.0.1", port, 5000);
      const auto begun = std::chrono::steady_clock::now();
      client.writeBytes(c.bytes.data(), static_cast<unsigned>(c.bytes.size()), 5000);
      EXPECT_TRUE(closedByServer(client));
      EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
      EXPECT_TRUE(logged(log, c.kind)) << joined(log);
      EXPECT_TRUE(logged(log, "Unable to find handler for connection type \\x")) << joined(log);
    }
    SocketConnectionDispatcher::stop();
  }
}

// A client that retries in a loop costs one line per summary, not one per
// attempt: the first is written, the rest counted in the summary.
TEST_F(SocketConnectionDispatcherServingTest, RepeatedAttemptsOfADisallowedClientAreCountedNotEachWritten) {
  logging::CoalescedLine::summariseAll();
  SocketConnectionDispatcher::configureAllowCIDRs("10.0.0.0/8");
  const unsigned short port = start();
  log.clear();
  for (int attempt = 0; attempt < 5; ++attempt) {
    TCPSocket client("127.0.0.1", port, 5000);
    EXPECT_TRUE(closedByServer(client)) << attempt;
  }
  EXPECT_EQ(linesWith(log, "Connection attempt from disallowed client address 127.0.0.1. Disconnecting"), 1u);
  logging::CoalescedLine::summariseAll();
  EXPECT_EQ(linesWith(log, "<net.dispatcher> Connection attempt from disallowed client address 127.0.0.1: 4 more since "
                           "the last summary"),
            1u)
      << joined(log);
  // After a summary the next attempt is written in full again.
  TCPSocket again("127.0.0.1", port, 5000);
  EXPECT_TRUE(closedByServer(again));
  EXPECT_EQ(linesWith(log, "Connection attempt from disallowed client address 127.0.0.1. Disconnecting"), 2u);
}

// Settings that could not be used are named again at the start, with what
// they come to: here a port that refuses every client, and one that
// listens on loopback rather than on the address asked for.
TEST_F(SocketConnectionDispatcherServingTest, TheStartNamesTheSettingsItCouldNotUse) {
  struct Case {
    std::vector<const char*> ranges;
    std::vector<const char*> binds;
    const char* yaml;  // a server section, from the file the process's sources name
    std::string warning;
  };
  const std::vector<Case> cases = {
      {{"notacidr"}, {}, nullptr,
       "WARN server allowClient \"notacidr\" could not be read: every client is refused, 127.0.0.1 included"},
      {{"10.1.0.0/33", "127.0.0.1"}, {}, nullptr,
       "WARN server allowClient \"10.1.0.0/33\" could not be read: the entry admits no client; the other entries apply"},
      {{}, {"127.0.0.1:99999"}, nullptr,
       "WARN server bindAddress \"127.0.0.1:99999\" could not be used: listening on 127.0.0.1 (the default) instead"},
      {{}, {}, "server: {allowClient: [notacidr, 10.1.0.0/33]}\n",
       "WARN server allowClient \"notacidr\" in /etc/zv/server.yaml, \"10.1.0.0/33\" in /etc/zv/server.yaml could not "
       "be read: every client is refused, 127.0.0.1 included"},
      {{}, {}, "server: {bindAddress: 127.0.0.1:99999}\n",
       "WARN server bindAddress \"127.0.0.1:99999\" in /etc/zv/more.yaml could not be used: listening on 127.0.0.1 "
       "(the default) instead"},
  };
  ConfigurationSources& sources = ConfigurationSources::process();
  sources.record("server/allowClient", "/etc/zv/server.yaml");
  sources.record("server/bindAddress", "/etc/zv/more.yaml");
  for (const Case& c : cases) {
    SocketConnectionDispatcher::resetConfiguration();
    for (const char* range : c.ranges) SocketConnectionDispatcher::configureAllowCIDRs(range);
    for (const char* bind : c.binds) SocketConnectionDispatcher::configureBindAddr(bind);
    if (c.yaml != nullptr) {
      map_t configuration = yamlMap(c.yaml);
      SocketConnectionDispatcher::configure(nullptr, configuration);
    }
    log.clear();
    start();
    EXPECT_EQ(linesWith(log, c.warning), 1u) << c.warning << "\n" << joined(log);
    SocketConnectionDispatcher::stop();
  }
  sources.clear();
  SocketConnectionDispatcher::resetConfiguration();
  log.clear();
  start();
  EXPECT_EQ(linesWith(log, "could not be"), 0u) << joined(log);
}

TEST_F(SocketConnectionDispatcherServingTest, ConnectionsBeyondTheLimitAreRefused) {
  SocketConnectionDispatcher::setMaxConnections(1);
  const unsigned short port = start();
  const int servedBefore = echo.served.load();
  TCPSocket first("127.0.0.1", port, 5000);
  EXPECT_EQ(echoed(first, "ECHO one"), "got ECHO one");
  EXPECT_EQ(echo.served.load(), servedBefore + 1);

  TCPSocket second("127.0.0.1", port, 5000);
  EXPECT_EQ(answerBeforeClose(second), kOneShareHeld);
  EXPECT_TRUE(logged(log, "Too many connections, refusing client 127.0.0.1"));
  EXPECT_EQ(SocketConnectionDispatcher::liveSocketCount(), 1u);

  // stop() closes the connection still being served.
  SocketConnectionDispatcher::stop();
  EXPECT_TRUE(closedByServer(first));
  EXPECT_EQ(SocketConnectionDispatcher::liveSocketCount(), 0u);
}

// The connection limits and the keep-alive time: their configuration key,
// environment variable, accessors and default.
struct LimitCase {
  const char* key;
  const char* variable;
  uint32_t (*get)();
  void (*set)(uint32_t);
  uint32_t (*fallback)();
};

const LimitCase kLimits[] = {
    {"maxConnections", "VQ_MAX_CONNECTIONS", SocketConnectionDispatcher::getMaxConnections,
     SocketConnectionDispatcher::setMaxConnections, SocketConnectionDispatcher::defaultMaxConnections},
    {"maxPendingPerAddress", "VQ_MAX_PENDING_PER_ADDRESS", SocketConnectionDispatcher::getMaxPendingPerAddress,
     SocketConnectionDispatcher::setMaxPendingPerAddress, [] { return 256u; }},
    {"maxConnectionsPerAddress", "VQ_MAX_CONNECTIONS_PER_ADDRESS",
     SocketConnectionDispatcher::getMaxConnectionsPerAddress, SocketConnectionDispatcher::setMaxConnectionsPerAddress,
     [] { return SocketConnectionDispatcher::defaultMaxConnections() - 1; }},
    {"keepAliveTimeSecs", "VQ_KEEP_ALIVE_TIME_SECS", SocketConnectionDispatcher::getKeepAliveTimeSecs,
     SocketConnectionDispatcher::setKeepAliveTimeSecs, [] { return 10u; }},
    {"maxWaitingRequestBytes", "VQ_MAX_WAITING_REQUEST_BYTES", SocketConnectionDispatcher::getMaxWaitingRequestBytes,
     SocketConnectionDispatcher::setMaxWaitingRequestBytes, [] { return 64u * 1024 * 1024; }},
};

// The port's default connection limit is its part of the descriptors the
// process may open, so that its clients never take those the store, the
// log and the other ports need.
TEST_F(SocketConnectionDispatcherTest, TheDefaultConnectionLimitIsAPartOfTheDescriptors) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const std::pair<rlim_t, uint32_t> cases[] = {{1024, 112}, {256, 16}, {200, 16}, {20000, 1024}};
  for (const auto& [soft, expected] : cases) {
    if (soft > saved.rlim_max) continue;
    SCOPED_TRACE(soft);
    rlimit lowered = saved;
    lowered.rlim_cur = soft;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    EXPECT_EQ(SocketConnectionDispatcher::getMaxConnections(), expected);
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
}

TEST_F(SocketConnectionDispatcherTest, ConnectionLimitsAreConfigured) {
  for (const LimitCase& limit : kLimits) {
    SCOPED_TRACE(limit.key);
    const std::string key = limit.key;
    map_t configuration = yamlMap("server:\n  " + key + ": 5\n");
    SocketConnectionDispatcher::configure(nullptr, configuration);
    EXPECT_EQ(limit.get(), 5u);
    EXPECT_FALSE(hasKey(subMap(configuration, "server"), limit.key));
    // Named with the value as written.
    for (const char* value : {"none", "0", "-1", "5x", "0x10", "-9223372036854775808"}) {
      map_t wrong = yamlMap("server:\n  " + key + ": " + value + "\n");
      EXPECT_EQ(configureError(wrong),
                "server configuration " + key + " must be a positive integer, not \"" + value + "\"")
          << value;
    }
    // A positive integer past the bound is told the bound.
    for (const char* value : {"4294967296", "8589934592", "9300000000", "9223372036854775807", "18446744073709551616"}) {
      map_t wrong = yamlMap("server:\n  " + key + ": " + value + "\n");
      EXPECT_EQ(configureError(wrong),
                "server configuration " + key + " must be at most 4294967295, not \"" + value + "\"")
          << value;
    }
    map_t listed = yamlMap("server:\n  " + key + ": [1]\n");
    EXPECT_EQ(configureError(listed), "server configuration " + key + " must be a positive integer, not a list");
    SocketConnectionDispatcher::resetConfiguration();
    EXPECT_EQ(limit.get(), limit.fallback());
  }
}

// An IPv4 address of this host outside 127.0.0.0/8; empty when it has none.
std::string nonLoopbackAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "";
  std::string found;
  for (ifaddrs* entry = list; entry != nullptr && found.empty(); entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if ((ntohl(address->sin_addr.s_addr) >> 24) == 127) continue;
    char dotted[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address->sin_addr, dotted, sizeof dotted);
    found = dotted;
  }
  freeifaddrs(list);
  return found;
}

TEST_F(SocketConnectionDispatcherServingTest, WithoutABindAddressOnlyLoopbackListens) {
  const unsigned short port = start();
  EXPECT_TRUE(connects("127.0.0.1", port));
  for (const std::string& line : log.lines())
    EXPECT_EQ(line.find("beyond the loopback interface"), std::string::npos) << "nothing is exposed";
  const std::string outside = nonLoopbackAddress();
  if (outside.empty()) GTEST_SKIP() << "this host has no address outside the loopback network";
  EXPECT_FALSE(connects(outside, port)) << outside;
}

TEST_F(SocketConnectionDispatcherServingTest, AnyAddressWidensTheListenerAndWarnsWhenEveryClientIsAdmitted) {
  SocketConnectionDispatcher::configureBindAddr("0.0.0.0");
  const unsigned short port = start();
  EXPECT_TRUE(connects("127.0.0.1", port));
  EXPECT_TRUE(logged(log, "WARN Listening on 0.0.0.0:" + std::to_string(port) +
                              " beyond the loopback interface and admitting every client"));
  const std::string outside = nonLoopbackAddress();
  if (!outside.empty()) {
    EXPECT_TRUE(connects(outside, port)) << outside;
  }
}

TEST_F(SocketConnectionDispatcherServingTest, AWidenedListenerWithAllowedClientsDoesNotWarn) {
  SocketConnectionDispatcher::configureBindAddr("0.0.0.0");
  SocketConnectionDispatcher::configureAllowCIDRs("127.0.0.1");
  const unsigned short port = start();
  EXPECT_TRUE(connects("127.0.0.1", port));
  Thread::sleep(50);
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("beyond the loopback interface"), std::string::npos);
}

// A limit that another reads (the per-address one is maxConnections - 1 by
// default) is said once when its variable cannot be taken.
TEST_F(SocketConnectionDispatcherServingTest, AnUnusableLimitOfTheEnvironmentIsSaidOnce) {
  setenv("VQ_MAX_CONNECTIONS", "abc", 1);
  log.clear();
  start();
  unsetenv("VQ_MAX_CONNECTIONS");
  EXPECT_EQ(linesWith(log, "Ignoring VQ_MAX_CONNECTIONS=abc: not a positive integer; using "), 1u) << joined(log);
}

// The environment sets each limit unless configuration does.
TEST_F(SocketConnectionDispatcherTest, ConnectionLimitsFromTheEnvironment) {
  for (const LimitCase& limit : kLimits) {
    SCOPED_TRACE(limit.variable);
    const uint32_t fallback = limit.fallback();
    const std::pair<const char*, uint32_t> cases[] = {
        {"7", 7},  {"1", 1}, {" 8 ", 8}, {"0", fallback}, {"-3", fallback}, {" -3", fallback}, {"abc", fallback},
        {"12x", fallback}, {"1.5", fallback}, {"", fallback}, {"99999999999", fallback}, {"4294967296", fallback},
    };
    for (const auto& [text, expected] : cases) {
      SCOPED_TRACE(text);
      log.clear();
      setenv(limit.variable, text, 1);
      EXPECT_EQ(limit.get(), expected);
      // A positive integer past the bound is told the bound.
      const bool past = std::string(text).size() >= 10;
      EXPECT_EQ(testing::anyLineStartsWith(log, std::string("WARN Ignoring ") + limit.variable + "=" + text + ": " +
                                                    (past ? "past its bound of 4294967295" : "not a positive integer") +
                                                    "; using " + std::to_string(fallback)),
                expected == fallback);
    }
    setenv(limit.variable, "7", 1);
    limit.set(3);
    EXPECT_EQ(limit.get(), 3u);
    unsetenv(limit.variable);
    SocketConnectionDispatcher::resetConfiguration();
    EXPECT_EQ(limit.get(), fallback);
  }
}

// Connections that never send their first token give way, oldest first, to
// newer ones: at the per-address limit the address's oldest, on a full port
// the oldest of all. A client that then speaks is served at once, and the
// closed connections end with the first-token warning naming the reason.
struct SilentCase {
  const char* name;
  uint32_t maxConnections;
  uint32_t maxPendingPerAddress;
  int silent;
  int closed;  // the oldest ones, once the speaking client is in
  const char* reason;
};

void PrintTo(const SilentCase& c, std::ostream* out) { *out << c.name; }

class SilentConnectionsTest : public SocketConnectionDispatcherServingTest,
                              public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentConnectionsTest, GiveWayToAClientThatSpeaks) {
  const SilentCase& c = GetParam();
  SocketConnectionDispatcher::setMaxConnections(c.maxConnections);
  SocketConnectionDispatcher::setMaxPendingPerAddress(c.maxPendingPerAddress);
  const unsigned short port = start();
  std::vector<std::unique_ptr<TCPSocket>> silent;
  for (int i = 0; i < c.silent; ++i) {
    silent.push_back(std::make_unique<TCPSocket>("127.0.0.1", port, 5000));
    // One at a time, so that the accept order is the connect order.
    const size_t live = std::min<size_t>(static_cast<size_t>(i + 1), c.maxPendingPerAddress);
    for (int wait = 0; wait < 1000 && SocketConnectionDispatcher::liveSocketCount() < live; ++wait) Thread::sleep(10);
  }
  const int servedBefore = echo.served.load();
  TCPSocket speaker("127.0.0.1", port, 5000);
  EXPECT_EQ(echoed(speaker, "ECHO speaks"), "got ECHO speaks");
  EXPECT_EQ(echo.served.load(), servedBefore + 1);
  for (int i = 0; i < c.closed; ++i) EXPECT_EQ(answerBeforeClose(*silent[i]), unavailable(c.reason)) << "silent " << i;
  EXPECT_EQ(SocketConnectionDispatcher::liveSocketCount(), static_cast<size_t>(c.silent - c.closed + 1));
  EXPECT_TRUE(logged(log, std::string("Unable to find connection type for client from 127.0.0.1:")));
  EXPECT_TRUE(logged(log, std::string("Closed locally: ") + c.reason + "; answered 503"));
  EXPECT_FALSE(testing::anyLineStartsWith(log, "WARN Too many connections, refusing client"));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, SilentConnectionsTest,
    ::testing::Values(SilentCase{"PerAddress", 1024, 4, 6, 3,
                                 "Too many connections from this address waiting for their first token"},
                      SilentCase{"FullPort", 3, 256, 3, 1,
                                 "Too many connections, closing the oldest waiting for its first token"}),
    [](const ::testing::TestParamInfo<SilentCase>& info) { return std::string(info.param.name); });

TEST_F(SocketConnectionDispatcherServingTest, TheEnvironmentLimitRefusesConnectionsBeyondIt) {
  setenv("VQ_MAX_CONNECTIONS", "1", 1);
  const unsigned short port = start();
  unsetenv("VQ_MAX_CONNECTIONS");
  TCPSocket first("127.0.0.1", port, 5000);
  EXPECT_EQ(echoed(first, "ECHO one"), "got ECHO one");
  TCPSocket second("127.0.0.1", port, 5000);
  EXPECT_EQ(answerBeforeClose(second), kOneShareHeld);
  EXPECT_TRUE(logged(log, "Too many connections, refusing client 127.0.0.1"));
}

// Lowers the process's descriptor limit to the lowest number free, so
// that the server can open none, and restores it when destroyed; the
// descriptors at or above the limit stay usable.
class DescriptorsTaken {
 public:
  DescriptorsTaken() {
    EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &saved_), 0);
    const int lowestFree = dup(0);
    EXPECT_GE(lowestFree, 0);
    close(lowestFree);
    lowest_ = lowestFree;
  }
  ~DescriptorsTaken() { restore(); }
  // The lowest descriptor free when this was made.
  int lowest() const { return lowest_; }
  // Takes every descriptor below limit.
  bool lower(int limit) {
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(limit);
    return setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  bool restore() { return setrlimit(RLIMIT_NOFILE, &saved_) == 0; }

 private:
  rlimit saved_{};
  int lowest_ = -1;
};

// One connection served while descriptors are free, and kept open: what
// the process does once for the first (a checking build's runtime opens
// descriptors of its own then) is done before the limit is lowered. So is
// the first socket error: the undefined-behaviour checker verifies an
// exception's type the first time with a descriptor of its own.
std::unique_ptr<TCPSocket> servedBeforeTheLimit(unsigned short port) {
  auto first = std::make_unique<TCPSocket>("127.0.0.1", port, 5000);
  EXPECT_EQ(echoed(*first, "ECHO first"), "got ECHO first");
  try {
    TCPSocket refused("127.0.0.1", freePort(), 5000);
  } catch (const SocketException&) {
    // Nothing listens there.
  }
  return first;
}

// An accept that finds every descriptor taken says so once, naming the
// limit, and is tried again until one is free: the connection that waited
// in the listening queue is then served.
TEST_F(SocketConnectionDispatcherServingTest, AnAcceptWithoutADescriptorIsNamedOnceAndTriedAgain) {
  logging::CoalescedLine::summariseAll();
  const unsigned short port = start();
  const std::unique_ptr<TCPSocket> first = servedBeforeTheLimit(port);
  log.clear();
  DescriptorsTaken descriptors;
  // The client's own descriptor takes the last one free.
  ASSERT_TRUE(descriptors.lower(descriptors.lowest() + 1));
  std::unique_ptr<TCPSocket> client;
  try {
    client = std::make_unique<TCPSocket>("127.0.0.1", port, 5000);
  } catch (const SocketException& e) {
    descriptors.restore();
    FAIL() << e.what();
  }
  const bool named = logged(log, "WARN Unable to accept a connection for want of descriptors: Error accepting socket "
                                 "connection: Too many open files (the process may open " +
                                     std::to_string(descriptors.lowest() + 1) + ", RLIMIT_NOFILE;");
  ASSERT_TRUE(descriptors.restore());
  EXPECT_TRUE(named) << joined(log);
  EXPECT_EQ(echoed(*client, "ECHO again"), "got ECHO again");
  EXPECT_EQ(linesWith(log, "Error accepting socket"), 1u) << joined(log);
}

// Connections their clients reset while they waited in the listening
// queue (held there by an accept without a descriptor) are the clients'
// own end: each is taken and dropped, counted, with no pause of the port
// and no CRIT line, and a client that speaks is served after them.
TEST_F(SocketConnectionDispatcherServingTest, ConnectionsResetBeforeTheirAcceptAreDroppedWithoutAPause) {
  constexpr int kResets = 5;
  logging::CoalescedLine::summariseAll();
  const unsigned short port = start();
  const std::unique_ptr<TCPSocket> first = servedBeforeTheLimit(port);
  DescriptorsTaken descriptors;
  // Made before the limit, so that closing them frees none below it.
  std::vector<int> resetting;
  for (int i = 0; i < kResets; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    const linger abort{1, 0};
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
    resetting.push_back(fd);
  }
  log.clear();
  ASSERT_TRUE(descriptors.lower(descriptors.lowest()));
  for (size_t i = 0; i < resetting.size(); ++i) {
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string from = "127.0.0." + std::to_string(i + 2);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    const bool connected = bind(resetting[i], reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
                           connect(resetting[i], reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0;
    const int error = errno;
    close(resetting[i]);
    if (!connected) {
      descriptors.restore();
      FAIL() << "connecting from " << from << ": " << std::strerror(error);
    }
  }
  const bool held = logged(log, "Unable to accept a connection for want of descriptors");
  ASSERT_TRUE(descriptors.restore());
  ASSERT_TRUE(held) << joined(log);
  TCPSocket client("127.0.0.1", port, 5000);
  EXPECT_EQ(echoed(client, "ECHO after"), "got ECHO after");
  EXPECT_EQ(linesWith(log, "CRIT"), 0u) << joined(log);
  EXPECT_EQ(linesWith(log, "Pausing listening"), 0u) << joined(log);
  // Every reset is counted, in a line of its own or in a summary, once the
  // pool's jobs have each dropped theirs (each summary begins a period in
  // which the next one has a line of its own again).
  const std::string summary = "Unable to find connection type for client: its first bytes named none: ";
  const auto counted = [&] {
    logging::CoalescedLine::summariseAll();
    long more = 0;
    for (const std::string& line : log.lines()) {
      const size_t at = line.find(summary);
      if (at != std::string::npos) more += std::strtol(line.c_str() + at + summary.size(), nullptr, 10);
    }
    return linesWith(log, "Unable to find connection type for client from 127.0.0.") + more;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (counted() < static_cast<size_t>(kResets) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(counted(), static_cast<size_t>(kResets)) << joined(log);
}

}  // namespace
}  // namespace com::veloq
