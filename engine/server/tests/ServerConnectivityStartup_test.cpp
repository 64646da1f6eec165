// The zavuvivivu program whose connectivity configuration cannot start: an
// HTTP server's port that another listener holds (with or without
// SO_REUSEPORT, with which a silent share would be possible), a misspelt key
// of a plug-in entry, and misspelt settings of a dynamic chain that only a
// channel would otherwise make (an MQTT chain: no broker is needed, the
// start stops first). Each stops the start with a non-zero exit status and
// a line that names the cause. Beside them, the configurations that start:
// every section the server reads, and files included twice.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ConfigurationNames.h"
#include "testsupport/CPluginLibrary.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ScratchDirectory.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::ChildProcess;
using testsupport::freePort;

constexpr int kTimeoutMs = 60000;

// A loopback port held by a listener of this process until destruction.
class HeldPort {
 public:
  // Close-on-exec: a server the test starts must not hold it too.
  explicit HeldPort(bool reusePort) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int on = 1;
    if (reusePort) setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      close(fd_);
      throw std::runtime_error("cannot hold a loopback port");
    }
    port_ = ntohs(address.sin_port);
  }
  ~HeldPort() { close(fd_); }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  uint16_t port() const { return port_; }

 private:
  int fd_;
  uint16_t port_ = 0;
};

std::string library(const char* path) { return testsupport::pluginLibraryEntry(path); }

// The MQTT sample's bridge, with a host plug-in and a codec entry given.
std::string mqttConfig(const std::string& hostEntry, const std::string& codecEntry, const std::string& mqttEntry) {
  return "chainLinkPlugins:\n"
         "  text: {" + library(VQ_STRING_CODEC_LIBRARY) + ", class: OVStringCodec}\n"
         "  mqtt: {" + mqttEntry + ", class: MQTTManager}\n"
         "dynamicChains:\n"
         "  mqttText:\n"
         "    - " + hostEntry + "\n"
         "    - " + codecEntry + "\n"
         "    - mqtt\n"
         "dynamicChainManagers:\n"
         "  broker:\n"
         "    transport: mqtt\n"
         "    managerConfig: {brokerURL: \"tcp://127.0.0.1:" + std::to_string(freePort()) + "\"}\n";
}

std::string httpConfig(uint16_t port) {
  return "chainLinkPlugins:\n"
         "  http: {" + library(VQ_WEBGATE_LIBRARY) + ", class: HTTPServerManager}\n"
         "dynamicChains:\n"
         "  httpChain:\n"
         "    - veloq.eventMap: {defaultChannel: httpRequests}\n"
         "    - http: {allowedMethods: [POST], automaticResponses: true}\n"
         "dynamicChainManagers:\n"
         "  web: {transport: http, managerConfig: {port: \"" + std::to_string(port) + "\"}}\n";
}

// Stand in, in an expected line, for the configuration file the test wrote
// and for the folder it wrote it in.
constexpr const char* kConfigFile = "<config file>";
constexpr const char* kConfigFolder = "<config folder>";

std::string withFile(std::string line, const std::string& file) {
  const std::string folder = file.substr(0, file.rfind('/'));
  for (const auto& [mark, text] : {std::pair<const char*, const std::string&>{kConfigFile, file},
                                   std::pair<const char*, const std::string&>{kConfigFolder, folder}}) {
    for (size_t at; (at = line.find(mark)) != std::string::npos;) line.replace(at, strlen(mark), text);
  }
  return line;
}

struct StartupCase {
  const char* name;
  std::string config;
  std::vector<std::string> lines;  // each found in the output, kConfigFile and kConfigFolder replaced
  // Other files written beside the configuration file: name, then text.
  std::vector<std::pair<std::string, std::string>> others = {};
};

// Runs the server on config and checks that it stops with a non-zero
// status, having printed every expected line and not having run.
// The server's own port is port, or a free one when 0. Returns the output.
std::string expectRefusedStart(const StartupCase& c, uint16_t port = 0) {
  SCOPED_TRACE(c.name);
  testsupport::ScratchDirectory dir("connstartup");
  const std::string file = dir.path() + "/config.yaml";
  std::ofstream(file) << c.config;
  for (const auto& [name, text] : c.others) std::ofstream(dir.path() + "/" + name) << text;
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, {"--config", file, "-p", std::to_string(port != 0 ? port : freePort())});
  const int status = server.waitForExit(kTimeoutMs);
  EXPECT_NE(status, 0) << server.all();
  EXPECT_NE(status, -1) << "still running\n" << server.all();
  for (const std::string& line : c.lines) {
    const std::string expected = withFile(line, file);
    EXPECT_NE(server.find(expected), -1) << expected << "\n" << server.all();
  }
  EXPECT_EQ(server.find(", running"), -1) << server.all();
  return server.all();
}

// The server's own port taken: the line before the failure names the port,
// and says when the holder is this server's own HTTP chain (configured on
// the same port, it listens first) rather than another program.
TEST(ServerConnectivityStartupTest, AServerPortThatCannotBeOpenedIsNamedWithItsHolder) {
  const std::string inUse = "Error binding socket: Address already in use";
  const std::string own = " (this process already listens there: a connectivity chain of its own took the port)";
  {
    HeldPort held(false);
    const std::string port = std::to_string(held.port());
    const std::string output =
        expectRefusedStart({"another listener", "",
                            {"SocketConnectionDispatcher: Cannot listen on port " + port + ": " + inUse,
                             "Failed to initialize zavuvivivu: " + inUse}},
                           held.port());
    EXPECT_EQ(output.find(own), std::string::npos) << output;
  }
  const uint16_t port = freePort();
  expectRefusedStart({"its own HTTP chain", httpConfig(port),
                      {"SocketConnectionDispatcher: Cannot listen on port " + std::to_string(port) + ": " + inUse + own,
                       "Failed to initialize zavuvivivu: " + inUse}},
                     port);
}

// A bind address that is no address of this host (192.0.2.1 is one kept for
// examples) is named as such, without a hint that the port is taken.
TEST(ServerConnectivityStartupTest, ABindAddressThatIsNotThisHostsIsNamed) {
  const uint16_t port = freePort();
  const std::string output = expectRefusedStart(
      {"192.0.2.1", "server: {bindAddress: 192.0.2.1}\n",
       {"SocketConnectionDispatcher: Cannot listen on port " + std::to_string(port) +
            ": Error binding socket: Cannot assign requested address (server bindAddress 192.0.2.1 in <config file> "
            "is no address of this host)",
        "Failed to initialize zavuvivivu: Error binding socket: Cannot assign requested address"}},
      port);
  EXPECT_EQ(output.find("Hint"), std::string::npos) << output;
}

TEST(ServerConnectivityStartupTest, AnHTTPPortThatAnotherListenerHoldsIsNamedWithTheSystemsReason) {
  for (const bool reusePort : {false, true}) {
    HeldPort held(reusePort);
    const std::string port = std::to_string(held.port());
    expectRefusedStart({reusePort ? "held with SO_REUSEPORT" : "held", httpConfig(held.port()),
                        {"Exception from starting chain manager: cannot listen on 127.0.0.1:" + port +
                         ": Address already in use"}});
  }
}

TEST(ServerConnectivityStartupTest, AMisspeltKeyOfAPluginEntryIsNamedNotTakenForAJavaPlugin) {
  std::string misspelt = library(VQ_MQTT_LIBRARY);
  misspelt.replace(misspelt.find("libraryName"), 11, "libraryNme");
  expectRefusedStart({"libraryNme", mqttConfig("veloq.eventString", "text", misspelt),
                      {"Unknown configuration element libraryNme in chainLinkPlugins/mqtt"}});
}

// A misspelt key at any level of the file, or a file that is no map, is
// refused naming the key and the file that set it.
TEST(ServerConnectivityStartupTest, AMisspeltKeyAtAnyLevelIsNamedWithItsFile) {
  const StartupCase cases[] = {
      {"a chain manager's transport", "dynamicChainManagers:\n  web:\n    transprt: http\n",
       {"Failed to initialize zavuvivivu: Unknown configuration element transprt in dynamicChainManagers/web; did you "
        "mean transport? (set in <config file>)"}},
      {"a chain manager's own configuration", "dynamicChainManagers:\n  web:\n    transport: http\n    managerConf: {}\n",
       {"Failed to initialize zavuvivivu: Unknown configuration element managerConf in dynamicChainManagers/web; did "
        "you mean managerConfig? (set in <config file>)"}},
      // Every slip of an entry, not only the first.
      {"two keys of a chain manager", "dynamicChainManagers:\n  web:\n    transprt: http\n    managerConfg: {}\n",
       {"Failed to initialize zavuvivivu: Unknown configuration element transprt in dynamicChainManagers/web; did you "
        "mean transport? (set in <config file>); unknown",
        "; unknown configuration element managerConfg in dynamicChainManagers/web; did you mean managerConfig? (set in "
        "<config file>)"}},
      {"a chain manager's transport inside its configuration",
       "dynamicChainManagers:\n  web:\n    managerConfig: {transport: http}\n",
       {"Failed to initialize zavuvivivu: Connectivity plug-ins: transport not specified for manager web (its "
        "managerConfig holds a transport, which belongs beside managerConfig) (set in <config file>)"}},

      // The manager's required key misspelt: named as unknown, not as missing.
      {"a manager's option", [] {
         std::string config = mqttConfig("veloq.eventString", "text", library(VQ_MQTT_LIBRARY));
         config.replace(config.find("brokerURL"), 9, "brokerUrl");
         return config;
       }(),
       {"Unknown configuration element brokerUrl in MQTTManager; did you mean brokerURL? "
        "(dynamicChainManagers/broker in <config file>)"}},
      // Its slip is named before the chain it has not got.
      {"a manager's option without a chain", [] {
         std::string config = mqttConfig("veloq.eventString", "text", library(VQ_MQTT_LIBRARY));
         config.replace(config.find("brokerURL"), 9, "brokerUrl");
         const size_t chains = config.find("dynamicChains:");
         config.erase(chains, config.find("dynamicChainManagers:") - chains);
         return config;
       }(),
       {"Unknown configuration element brokerUrl in MQTTManager; did you mean brokerURL? "
        "(dynamicChainManagers/broker in <config file>)"}},
      {"a plug-in entry's class", "chainLinkPlugins:\n  x: {" + library(VQ_MQTT_LIBRARY) + ", clas: MQTTManager}\n",
       {"Unknown configuration element clas in chainLinkPlugins/x; did you mean class? (set in <config file>)"}},
      {"a section", "dynamicChain:\n  x: 1\n",
       {"Unknown configuration element dynamicChain/x in config: {dynamicChain:{x:1}}; did you mean dynamicChains? "
        "(set in <config file>)"}},
      {"a section that is a list", "jvmOption: [-Xmx64m]\n",
       {"Unknown configuration element jvmOption in config: {jvmOption:[-Xmx64m]}; did you mean jvmOptions? (set in "
        "<config file>)"}},
      // Near no section the server reads: no name is suggested.
      {"a section near none", "chains:\n  x: 1\n",
       {"Unknown configuration element chains/x in config: {chains:{x:1}} (set in <config file>)"}},
      {"a server setting", "server:\n  bindAdress: 127.0.0.1\n",
       {"Unknown configuration element server/bindAdress in config: {server:{bindAdress:127.0.0.1}}; did you mean "
        "bindAddress? (set in <config file>)"}},
      // Read by the transports, not by the server's own record.
      {"a server setting of the transports", "server:\n  maxOutstandingKB: 10\n",
       {"Unknown configuration element server/maxOutstandingKB in config: {server:{maxOutstandingKB:10}}; did you "
        "mean maxOutstandingKb? (set in <config file>)"}},
      {"a messaging setting", "messaging:\n  allowedPeer: 127.0.0.1\n",
       {"Unknown configuration element messaging/allowedPeer in config: {messaging:{allowedPeer:127.0.0.1}}; did "
        "you mean allowedPeers? (set in <config file>)"}},
      {"the initialization's list", "zavuvivivu:\n  initialization:\n    lst: []\n",
       {"Unknown configuration element initialization/lst in config: {initialization:{lst:[]}}; did you mean list? "
        "(set in <config file>)"}},
      // A key the engine's section takes before its other options are read.
      {"an engine setting", "zavuvivivu:\n  timerFrequncy: 10\n",
       {"Unknown configuration element timerFrequncy in zavuvivivu; did you mean timerFrequency? (set in "
        "<config file>)"}},
      {"a file that is a list", "- dynamicChains\n- server\n",
       {"Configuration is expected to be in a dictionary, not a list, in file <config file>"}},
  };
  for (const StartupCase& c : cases) expectRefusedStart(c);
}

// A cause found in the configuration, wherever it is found, is named with
// the file (and, where the parser has one, the line) that holds it.
TEST(ServerConnectivityStartupTest, ACauseInTheConfigurationIsNamedWithItsFile) {
  const std::string http = "chainLinkPlugins:\n  http: {" + library(VQ_WEBGATE_LIBRARY) + ", class: HTTPServerManager}\n";
  const std::string port = std::to_string(freePort());
  const StartupCase cases[] = {
      {"a key twice", "server: {}\na: {}\na: {}\n",
       {"Duplicate key in YAML dictionary: a (in file <config file> at line 3, column 1)"}},
      {"a key twice in a section", "zavuvivivu:\n  persistence:\n    enabled: \"true\"\n    enabled: \"true\"\n",
       {"Duplicate key in YAML dictionary: enabled (in file <config file> at line 4, column 5)"}},
      {"a persistence key", "zavuvivivu:\n  persistence:\n    storeLocaton: /tmp/x\n",
       {"Unknown configuration element zavuvivivu/persistence/storeLocaton (set in <config file>)"}},
      {"a persistence value", "zavuvivivu:\n  persistence:\n    adjustSnapshot: maybe\n",
       {"The persistence parameter (\"adjustSnapshot\") must be \"true\" or \"false\", not \"maybe\" (set in "
        "<config file>)"}},
      {"a dynamic chain's host setting",
       http + "dynamicChains:\n  httpChain:\n    - veloq.eventMap: {defaultChanel: requests}\n    - http: {}\n"
              "dynamicChainManagers:\n  web: {transport: http, managerConfig: {port: \"" + port + "\"}}\n",
       {"unrecognized configuration property 'defaultChanel' in chain httpChain; did you mean defaultChannel? "
        "(dynamicChains/httpChain in <config file>)"}},
      {"a static chain's host setting",
       http + "startChains:\n  s1:\n    - veloq.eventMap: {defaultChanel: requests}\n    - http: {port: " + port + "}\n",
       {"unrecognized configuration property 'defaultChanel' in chain s1; did you mean defaultChannel? (startChains/s1 "
        "in <config file>)"}},
      {"the HTTP transport's setting",
       http + "dynamicChains:\n  httpChain:\n    - veloq.eventMap: {defaultChannel: requests}\n"
              "    - http: {allowedMethods: [POST], automaticResponses: true, maxRequestByte: 10}\n"
              "dynamicChainManagers:\n  web: {transport: http, managerConfig: {port: \"" + port + "\"}}\n",
       {"Unknown configuration element maxRequestByte in HTTPServer; did you mean maxRequestBytes? "
        "(dynamicChains/httpChain in <config file>)"}},
      {"the HTTP manager's setting",
       http + "dynamicChains:\n  httpChain:\n    - veloq.eventMap: {defaultChannel: requests}\n    - http: {}\n"
              "dynamicChainManagers:\n  web: {transport: http, managerConfig: {port: \"" + port +
           "\", maxRequestByte: 10}}\n",
       {"Unknown configuration element maxRequestByte in HTTPServer manager (dynamicChainManagers/web in "
        "<config file>)"}},
      {"a library named by its path",
       "chainLinkPlugins:\n  x: {libraryName: plugins/lib/libnotalib.so, class: X}\n"
       "startChains:\n  s1:\n    - veloq.eventString\n    - x\n",
       {"libraryName plugins/lib/libnotalib.so of chainLinkPlugins/x is a path: give the library's name as "
        "libraryName and its folder as directory (libraryName: notalib, directory: plugins/lib) (set in "
        "<config file>)"}},
      {"a file that includes itself", "includes:\n  - ${PARENT_DIR}/config.yaml\n",
       {"Configuration includes form a loop: <config file> includes <config file>"}},
      {"two files that include each other", "includes:\n  - ${PARENT_DIR}/b.yaml\n",
       {"Configuration includes form a loop: <config file> includes <config folder>/b.yaml includes <config file>"},
       {{"b.yaml", "includes:\n  - ${PARENT_DIR}/config.yaml\n"}}},
  };
  for (const StartupCase& c : cases) expectRefusedStart(c);
}

// Every section the server reads, each holding what its reader takes (a
// value left unread would be refused as unknown), and every key of server
// and messaging: the server runs, and the names it suggests for a misspelt
// one are exactly these. A section or key read and not in the list would
// never be suggested; one in the list and read by no one would be refused.
TEST(ServerConnectivityStartupTest, EverySectionAndServerKeyTheServerReadsIsKnown) {
  testsupport::ScratchDirectory dir("connstartup");
  const std::string port = std::to_string(freePort());
  const std::string http = library(VQ_WEBGATE_LIBRARY) + ", class: HTTPServerManager";
  const std::string text = library(VQ_STRING_CODEC_LIBRARY) + ", class: OVStringCodec";
  using Entries = std::vector<std::pair<std::string, std::string>>;
  const Entries serverKeys = {
      {"disconnectSlowConsumers", "\"false\""},
      {"permittedRootURIs", "[localhost]"},
      {"name", "sections"},
      {"pidfile", dir.path() + "/a.pid"},
      {"pidFile", dir.path() + "/a.pid"},
      {"port", port},
      {"bindAddress", "127.0.0.1"},
      {"allowClient", "[127.0.0.0/8]"},
      {"maxConnections", "100"},
      {"maxPendingPerAddress", "10"},
      {"maxConnectionsPerAddress", "10"},
      {"keepAliveTimeSecs", "10"},
      {"maxWaitingRequestBytes", "100000"},
      {"maxOutstandingSecs", "10"},
      {"maxOutstandingKb", "1024"},
      {"allowedPeers", "127.0.0.1"},
  };
  // Beside a messaging section, server's messaging keys are not server's.
  const Entries messagingKeys(serverKeys.end() - 3, serverKeys.end());
  const auto map = [](const Entries& entries) {
    std::string text;
    for (const auto& [key, value] : entries) text += "  " + key + ": " + value + "\n";
    return text;
  };
  const Entries sections = {
      {"chainLinkPlugins", "  http: {" + http + "}\n  echo: {" + library(VQ_TEST_PLUGIN_LIBRARY) + ", class: Echo}\n"},
      {"plugins", "  text: {" + text + "}\n"},
      {"startChains", "  s1: [veloq.eventString, text, echo]\n"},
      {"dynamicChains",
       "  d1: [{veloq.eventMap: {defaultChannel: requests}}, {http: {allowedMethods: [POST], automaticResponses: true}}]\n"},
      {"dynamicChainManagers",
       "  web: {transport: http, managerConfig: {port: \"" + std::to_string(freePort()) + "\"}}\n"},
      // Its reader needs a Python plug-in; an entry without pythonFile stays.
      {"eplPlugins", ""},
      {"eplLogging", "  com.example: INFO\n"},
      {"zavuvivivuLogging", "  veloq.connectivity: INFO\n"},
      {"server", map(serverKeys)},
      {"messaging", map(messagingKeys)},
      {"zavuvivivu", "  randomSeed: \"7\"\n  initialization: {encoding: UTF-8, list: []}\n"},
      {"jvmOptions", ""},
      {"engineConnect", ""},
      {"includes", "  - ${PARENT_DIR}/other.yaml\n"},
      {"environment", "  VQ_SECTIONS_TEST: \"1\"\n"},
  };
  const auto names = [](const Entries& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.first);
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto sorted = [](std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(names(sections), sorted(ConfigurationNames::sections()));
  EXPECT_EQ(names(serverKeys), sorted(*ConfigurationNames::keysOf("server")));
  EXPECT_EQ(names(messagingKeys), sorted(*ConfigurationNames::keysOf("messaging")));

  std::ofstream(dir.path() + "/other.yaml") << "environment:\n  VQ_SECTIONS_OTHER: \"1\"\n";
  // One start with server's own keys, one with a messaging section.
  for (const char* left : {"messaging", "server"}) {
    SCOPED_TRACE(std::string("without ") + left);
    std::string config;
    for (const auto& [section, body] : sections) {
      if (section == left) continue;
      const bool list = section == "jvmOptions" || section == "engineConnect";
      config += section + ":" + (body.empty() ? (list ? " []" : " {}") : "") + "\n" + body;
    }
    const std::string file = dir.path() + "/config.yaml";
    std::ofstream(file) << config;
    ChildProcess server(VQ_ZAVUVIVIVU_PATH, {"--config", file, "-p", port});
    ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << config << "\n" << server.all();
    EXPECT_EQ(server.find("Unknown configuration element"), -1) << server.all();
    server.signal(SIGINT);
    EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << server.all();
  }
}

// Two files may include a third: it is read once, and the start goes on.
TEST(ServerConnectivityStartupTest, AFileTwoFilesIncludeIsReadOnceAndNoLoop) {
  testsupport::ScratchDirectory dir("connstartup");
  const std::string file = dir.path() + "/config.yaml";
  std::ofstream(file) << "includes:\n  - ${PARENT_DIR}/b.yaml\n  - ${PARENT_DIR}/c.yaml\n";
  std::ofstream(dir.path() + "/b.yaml") << "includes:\n  - ${PARENT_DIR}/c.yaml\n";
  std::ofstream(dir.path() + "/c.yaml") << "server: {}\n";
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, {"--config", file, "-p", std::to_string(freePort())});
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << server.all();
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << server.all();
}

TEST(ServerConnectivityStartupTest, AMisspeltSettingOfAChannelsDynamicChainStopsTheStart) {
  const std::string mqtt = library(VQ_MQTT_LIBRARY);
  const StartupCase cases[] = {
      {"codec", mqttConfig("veloq.eventString", "text: {encodng: ISO-8859-1}", mqtt),
       {"Found unexpected items in the map 'OVStringCodec': 'encodng'",
        "Failed to initialize zavuvivivu: Configuration error: dynamic chain mqttText, plug-in text: "}},
      {"host plug-in", mqttConfig("veloq.eventString: {defaultChanel: readings}", "text", mqtt),
       {"Failed to initialize zavuvivivu: Configuration error: dynamic chain mqttText, plug-in veloq.eventString: "
        "Invalid configuration for host plug-in: unrecognized configuration property 'defaultChanel' in chain "
        "mqttText"}},
  };
  for (const StartupCase& c : cases) expectRefusedStart(c);
}

// Settings that cannot work and that would otherwise show only later (a
// Python plug-in at its first import, a broker URL that is no URL retried
// for ever) or be refused by a plug-in that sees only its own settings:
// each stops the start with a line naming the key, the value and the file.
TEST(ServerConnectivityStartupTest, ASettingThatCannotWorkStopsTheStartNamingItsKeyAndValue) {
  const StartupCase cases[] = {
      {"pythonFile that does not exist",
       "eplPlugins:\n  Missing:\n    pythonFile: /nonexistent/missing.py\n    class: Missing\n",
       {"Failed to load Python plugin Missing: eplPlugins/Missing pythonFile \"/nonexistent/missing.py\" in "
        "<config file> cannot be read: No such file or directory"}},
      {"brokerURL that is no URL",
       "chainLinkPlugins:\n"
       "  text: {" + library(VQ_STRING_CODEC_LIBRARY) + ", class: OVStringCodec}\n"
       "  mqtt: {" + library(VQ_MQTT_LIBRARY) + ", class: MQTTManager}\n"
       "dynamicChains:\n"
       "  mqttText: [veloq.eventString, text, mqtt]\n"
       "dynamicChainManagers:\n"
       "  broker: {transport: mqtt, managerConfig: {brokerURL: \"not a url\"}}\n",
       {"MQTTManager configuration brokerURL \"not a url\" is not a broker URL: it is not of the form "
        "<scheme>://<host>[:<port>] (dynamicChainManagers/broker in <config file>)"}},
      {"maxConnections below the pool's minimum",
       "chainLinkPlugins:\n"
       "  http: {" + library(VQ_WEBGATE_LIBRARY) + ", class: HTTPServerManager}\n"
       "dynamicChains:\n"
       "  httpChain: [{veloq.eventMap: {defaultChannel: httpRequests}}, http]\n"
       "dynamicChainManagers:\n"
       "  web: {transport: http, managerConfig: {port: \"" + std::to_string(freePort()) + "\", maxConnections: 1}}\n",
       {"HTTPServer manager configuration maxConnections must be between 2 and 2147483647, not \"1\" "
        "(dynamicChainManagers/web in <config file>)"}},
      {"a number of the HTTP server that is not one whole",
       [] {
         std::string config = httpConfig(freePort());
         config.replace(config.find("automaticResponses: true"), 24,
                        "automaticResponses: true, maxRequestBytes: 2000x");
         return config;
       }(),
       {"HTTPServer configuration maxRequestBytes must be an integer, not \"2000x\" (dynamicChains/httpChain in "
        "<config file>)"}},
      {"a number of the HTTP server in hexadecimal",
       [] {
         std::string config = httpConfig(freePort());
         config.replace(config.find("automaticResponses: true"), 24,
                        "automaticResponses: false, responseTimeoutMs: \"0x10\"");
         return config;
       }(),
       {"HTTPServer configuration responseTimeoutMs must be an integer, not \"0x10\" (dynamicChains/httpChain in "
        "<config file>)"}},
      {"a misspelt key of the HTTP server",
       [] {
         std::string config = httpConfig(freePort());
         config.replace(config.find("allowedMethods"), 14, "allowedMethod");
         return config;
       }(),
       {"Unknown configuration element allowedMethod in HTTPServer; did you mean allowedMethods? "
        "(dynamicChains/httpChain in <config file>)"}},
      {"more workers than the pool counts",
       "chainLinkPlugins:\n"
       "  http: {" + library(VQ_WEBGATE_LIBRARY) + ", class: HTTPServerManager}\n"
       "dynamicChains:\n"
       "  httpChain: [{veloq.eventMap: {defaultChannel: httpRequests}}, http]\n"
       "dynamicChainManagers:\n"
       "  web: {transport: http, managerConfig: {port: \"" + std::to_string(freePort()) +
           "\", maxConnections: 2147483648}}\n",
       {"HTTPServer manager configuration maxConnections must be between 2 and 2147483647, not \"2147483648\" "
        "(dynamicChainManagers/web in <config file>)"}},
  };
  for (const StartupCase& c : cases) expectRefusedStart(c);
}

// Settings with which the server still runs, as it is meant to, but not as
// asked (the port listens elsewhere or refuses everyone; a plug-in no chain
// uses cannot be loaded; an HTTP method that is no standard one): the start
// names each of them, its file, and what it comes to.
TEST(ServerConnectivityStartupTest, ASettingItRunsWithoutIsNamedWithWhatItComesTo) {
  std::string unknownMethod = httpConfig(freePort());
  unknownMethod.replace(unknownMethod.find("[POST]"), 6, "[PSOT]");
  const struct {
    std::string config;
    const char* warning;
  } cases[] = {
      {"server: {allowClient: [notacidr]}\n",
       "server allowClient \"notacidr\" in <config file> could not be read: every client is refused, 127.0.0.1 "
       "included"},
      {"server: {allowClient: 10.1.0.0/33}\n",
       "server allowClient \"10.1.0.0/33\" in <config file> could not be read: every client is refused, 127.0.0.1 "
       "included"},
      {"server: {bindAddress: 999.1.1.1}\n",
       "server bindAddress \"999.1.1.1\" in <config file> could not be used: listening on 127.0.0.1 (the default) "
       "instead"},
      // A port is read whole, and an IPv6 address named: neither is taken
      // for the port the server was given.
      {"server: {bindAddress: '127.0.0.1:28119x'}\n",
       "server bindAddress \"127.0.0.1:28119x\" in <config file> could not be used: listening on 127.0.0.1 (the "
       "default) instead"},
      {"server: {bindAddress: '127.0.0.1:'}\n",
       "server bindAddress \"127.0.0.1:\" in <config file> could not be used: listening on 127.0.0.1 (the default) "
       "instead"},
      {"server: {bindAddress: '[::1]:28119'}\n",
       "server bindAddress \"[::1]:28119\" in <config file> could not be used: listening on 127.0.0.1 (the "
       "default) instead"},
      {"chainLinkPlugins:\n  unused: {libraryName: vq_no_such_plugin, class: Nothing}\n",
       "Connectivity plug-ins: chainLinkPlugins/unused in <config file>, which no chain uses: Error while opening: "
       "libvq_no_such_plugin.so or a library it depends on for the plug-in: unused: "},
      {unknownMethod,
       "HTTPServer configuration allowedMethods names PSOT, which is not a standard HTTP method (CONNECT, DELETE, GET, "
       "HEAD, OPTIONS, PATCH, POST, PUT, TRACE): kept, and a request of a method the list does not name is answered "
       "405 (dynamicChains/httpChain in <config file>)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    testsupport::ScratchDirectory dir("connstartup");
    const std::string file = dir.path() + "/config.yaml";
    std::ofstream(file) << c.config;
    ChildProcess server(VQ_ZAVUVIVIVU_PATH, {"--config", file, "-p", std::to_string(freePort())});
    ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << server.all();
    const int warning = server.find(withFile(c.warning, file));
    EXPECT_NE(warning, -1) << withFile(c.warning, file) << "\n" << server.all();
    if (warning != -1) {
      EXPECT_NE(server.lines()[warning].find("WARN"), std::string::npos) << server.lines()[warning];
    }
    server.signal(SIGINT);
    EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << server.all();
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
