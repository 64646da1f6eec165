// The adapter program against a running engine, with the loopback transport
// and the kv codec: the README's session as it stands (on free ports),
// values refused before they reach the engine, unknown engine events, the
// status request, a reload that the mapper refuses, and the stop; and the
// same session with the Java loopback transport and kv codec, in a virtual
// machine the adapter starts itself.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/AdapterTestSupport.h"
#include "support/JavaHomeSupport.h"
#include "support/TestEngine.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/RefusingPort.h"

namespace {

using com::veloq::zavuvivivu::testsupport::ChildProcess;
using com::veloq::zavuvivivu::testsupport::freePort;
using com::veloq::zavuvivivu::testsupport::RefusingPort;
using vqiaf_test::kEngineTimeoutMs;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The text of the first block fenced as ```kind after the README's
// "## An adapter" heading.
std::string readmeBlock(const std::string& kind) {
  const std::string readme = readFile(VQ_ADAPTER_README);
  const size_t section = readme.find("\n## An adapter\n");
  const size_t open = readme.find("```" + kind + "\n", section);
  if (section == std::string::npos || open == std::string::npos) return "";
  const size_t from = open + kind.size() + 4;
  return readme.substr(from, readme.find("```", from) - from);
}

// A client of the loopback transport: writes lines, reads lines.
class LineClient {
 public:
  explicit LineClient(unsigned short port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~LineClient() { close(fd_); }
  bool connected() const { return connected_; }
  void write(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(send(fd_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
  }
  // The next line, or "(nothing)" when none comes in time.
  std::string read() {
    for (;;) {
      const size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      pollfd in{fd_, POLLIN, 0};
      if (poll(&in, 1, kEngineTimeoutMs) != 1) return "(nothing)";
      char buffer[1024];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return "(nothing)";
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string pending_;
};

// The management tool against a port; its output lines.
std::vector<std::string> opsdesk(unsigned short port, std::vector<std::string> args, int* status) {
  args.insert(args.begin(), {"-p", std::to_string(port)});
  ChildProcess tool(VQ_OPSDESK_PATH, args);
  *status = tool.waitForExit(kEngineTimeoutMs);
  return tool.lines();
}

class AdapterTest : public ::testing::Test {
 protected:
  // The test's own connections to the engine (injections), set up once per
  // process however many suites of this fixture run.
  static void SetUpTestSuite() {
    static const bool initialised = (com::veloq::engine::engineInit("vqadapter test"), true);
    (void)initialised;
  }
  void SetUp() override {
    ASSERT_TRUE(engine_.running());
    char pattern[] = "/tmp/vqadapter_testXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    writeConfig(baseConfig());
    const std::string command = "cd '" + dir_ + "' && exec '" VQ_ADAPTER_PATH "' -p " + std::to_string(adapterPort_) +
                                " cfg.xml";
    adapter_ = std::make_unique<ChildProcess>("/bin/sh", std::vector<std::string>{"-c", command},
                                              environment());
    ASSERT_TRUE(adapter_->waitForLine("Adapter started on port " + std::to_string(adapterPort_), kEngineTimeoutMs))
        << output();
    ASSERT_GE(adapter_->find("Injected event type \"Tick\""), 0) << output();
    // Engine events reach the adapter once it has connected to its source.
    ASSERT_TRUE(adapter_->waitForLine("VUD connected to sender", kEngineTimeoutMs)) << output();
    // The adapter's injection travels on its own connection, queued behind
    // what it sends: the engine has the type only once it says so, and the
    // monitor below, injected on the test's connection, needs it.
    ASSERT_TRUE(engine_.waitFor("Added type Tick"));
    engine_.inject(readmeBlock("roz"));
    ASSERT_TRUE(engine_.waitFor("watching tick"));
    client_ = std::make_unique<LineClient>(transportPort_);
    ASSERT_TRUE(client_->connected());
  }
  void TearDown() override {
    client_.reset();
    if (adapter_) {
      // A test may have stopped it already.
      if (adapter_->waitForExit(0) == -1) adapter_->signal(SIGTERM);
      EXPECT_EQ(adapter_->waitForExit(kEngineTimeoutMs), 0) << output();
      EXPECT_GE(adapter_->find("Adapter stopped"), 0);
    }
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // The configuration the adapter starts with, before the test's ports.
  virtual std::string baseConfig() { return readmeBlock("xml"); }
  // The adapter's environment.
  virtual std::vector<std::string> environment() { return {"LD_LIBRARY_PATH=" VQ_TEST_PLUGIN_DIR}; }
  // A configuration with the test's ports.
  void writeConfig(std::string config) {
    replaceAll(config, "15903", std::to_string(engine_.port()));
    replaceAll(config, "15910", std::to_string(transportPort_));
    std::ofstream(dir_ + "/cfg.xml") << config;
  }
  // Runs a monitor whose onload runs statement.
  void engineRuns(const std::string& statement) {
    engine_.inject("monitor Step" + std::to_string(++steps_) + " { action onload() { " + statement + " } }");
  }
  // The adapter's output so far.
  std::string output() {
    std::string all;
    for (const std::string& line : adapter_->lines()) all += line + "\n";
    return all;
  }

  vqiaf_test::TestEngine engine_;
  unsigned short transportPort_ = freePort();
  unsigned short adapterPort_ = freePort();
  std::string dir_;
  std::unique_ptr<ChildProcess> adapter_;
  std::unique_ptr<LineClient> client_;
  int steps_ = 0;
};

TEST_F(AdapterTest, RunsTheReadmeSession) {
  std::istringstream session(readmeBlock("session"));
  std::string step;
  int count = 0;
  while (std::getline(session, step)) {
    ++count;
    if (step.rfind("engine> ", 0) == 0) {
      engineRuns(step.substr(8));
    } else if (step.rfind("engine< ", 0) == 0) {
      EXPECT_TRUE(engine_.waitFor(step.substr(8))) << step;
    } else if (step.rfind("> ", 0) == 0) {
      client_->write(step.substr(2));
    } else if (step.rfind("< ", 0) == 0) {
      EXPECT_EQ(client_->read(), step.substr(2));
    } else {
      ADD_FAILURE() << "not a session step: " << step;
    }
  }
  EXPECT_EQ(count, 4);
}

TEST_F(AdapterTest, AValueOfTheWrongTypeSendsNothingOrTakesAValidDefault) {
  // The README's rule for qty has the invalid default "": the event is not
  // sent. The value after it shows the first one was not merely late.
  ASSERT_GE(adapter_->find("Invalid default value \"\" for field qty of event Tick (1)"), 0) << output();
  client_->write("s=A;q=5),X(");
  client_->write("s=B;q=3");
  ASSERT_TRUE(engine_.waitFor("got Tick(\"B\",3)"));
  const int warning = adapter_->find("Invalid value \"5),X(\" for field qty of event Tick");
  ASSERT_GE(warning, 0) << output();
  EXPECT_NE(adapter_->lines()[warning].find("WARN"), std::string::npos);
  EXPECT_FALSE(engine_.has("got Tick(\"A\""));
  // With a valid default the event takes it.
  std::string config = readmeBlock("xml");
  replaceAll(config, "type=\"integer\" default=\"\"", "type=\"integer\" default=\"0\"");
  writeConfig(config);
  adapter_->signal(SIGHUP);
  ASSERT_TRUE(adapter_->waitForLine("Configuration file cfg.xml reloaded", kEngineTimeoutMs)) << output();
  client_->write("s=C;q=5),X(");
  EXPECT_TRUE(engine_.waitFor("got Tick(\"C\",0)"));
}

TEST_F(AdapterTest, AnEngineEventOfAnUnknownTypeIsLoggedAsUnmapped) {
  engine_.inject("event X { integer i; }");
  engineRuns("send X(1) to \"toAdapter\";");
  ASSERT_TRUE(adapter_->waitForLine("Received an event of unknown type X from the engine", kEngineTimeoutMs))
      << output();
  ASSERT_TRUE(vqiaf_test::eventually(
      [&] { return readFile(dir_ + "/upstream-unmapped.log").find("X(1)") != std::string::npos; }))
      << readFile(dir_ + "/upstream-unmapped.log");
}

TEST_F(AdapterTest, AStatusRequestIsAnsweredWithTheAdaptersPortAndConfiguration) {
  engine_.inject(
      "package com.veloq.adapters;\n"
      "event VUDStatusRequest_1 { integer id; string codec; string transport; }\n"
      "event VUDStatusResponse_1 { integer id; integer version; integer port; string config; string codec; "
      "string transport; boolean started; boolean first; dictionary<string,string> codecStatus; "
      "dictionary<string,string> transportStatus; }\n"
      "monitor Status { action onload() { on all VUDStatusResponse_1() as r { print \"status \" + r.toString(); } "
      "send VUDStatusRequest_1(7,\"\",\"\") to \"toAdapter\"; } }");
  const std::string head =
      "status com.veloq.adapters.VUDStatusResponse_1(7,1," + std::to_string(adapterPort_) + ",\"cfg.xml\",";
  ASSERT_TRUE(engine_.waitFor(head)) << output();
  // Answered the first time since the adapter started: both flags set.
  const std::string line = engine_.lineWith(head);
  EXPECT_NE(line.find(",true,true,{"), std::string::npos) << line;
  // The transport's extended status holds its port.
  EXPECT_NE(line.find("\"port\":\"" + std::to_string(transportPort_) + "\""), std::string::npos) << line;
}

TEST_F(AdapterTest, AReloadThatChangesAnInjectedEventKeepsTheOldRules) {
  std::string changed = readmeBlock("xml");
  replaceAll(changed, "<map veloq=\"qty\" transport=\"q\" type=\"integer\" default=\"\"/>",
             "<map veloq=\"qty\" transport=\"q\" type=\"integer\" default=\"\"/>\n        <map veloq=\"px\" transport=\"p\" "
             "type=\"float\" default=\"0.0\"/>");
  writeConfig(changed);
  adapter_->signal(SIGHUP);
  ASSERT_TRUE(adapter_->waitForLine("Aborted reloading of properties", kEngineTimeoutMs)) << output();
  EXPECT_GE(adapter_->find(
                "The event type Tick exists in both the current and new properties, but has been changed in an illegal "
                "way: "),
            0);
  ASSERT_TRUE(adapter_->waitForLine("refused, keeping the previous configuration", kEngineTimeoutMs)) << output();
  client_->write("s=D;q=4");
  EXPECT_TRUE(engine_.waitFor("got Tick(\"D\",4)"));
  engineRuns("send Tick(\"E\",5) to \"toAdapter\";");
  EXPECT_EQ(client_->read(), "q=5;s=E");
  // The file as it was is taken again, and events still flow both ways.
  writeConfig(readmeBlock("xml"));
  adapter_->signal(SIGHUP);
  ASSERT_TRUE(adapter_->waitForLine("Configuration file cfg.xml reloaded", kEngineTimeoutMs)) << output();
  client_->write("s=F;q=6");
  EXPECT_TRUE(engine_.waitFor("got Tick(\"F\",6)"));
  engineRuns("send Tick(\"G\",7) to \"toAdapter\";");
  EXPECT_EQ(client_->read(), "q=7;s=G");
}

// Reloads of broken and good files, the transports' ports tried after each:
// a refused reload keeps the previous configuration serving, its transport
// included, and one that says it reloaded has every transport it names
// serving.
TEST_F(AdapterTest, ARefusedReloadKeepsTheTransportServingAndAReloadedOneServesEveryTransport) {
  const std::string readme = readmeBlock("xml");
  const unsigned short secondPort = freePort();
  std::string missingLibrary = readme;
  replaceAll(missingLibrary, "library=\"loopbacktransport\"", "library=\"vq_no_such_transport\"");
  std::string missingSecond = readme;
  replaceAll(missingSecond, "</transport>", "</transport>\n    <transport name=\"gone\" library=\"vq_no_such_transport\"/>");
  std::string second = readme;
  replaceAll(second, "</transport>",
             "</transport>\n    <transport name=\"loop2\" library=\"loopbacktransport\">\n      <property name=\"port\" "
             "value=\"" + std::to_string(secondPort) + "\"/>\n    </transport>");
  struct Step {
    const char* name;
    std::string config;
    bool reloaded;
    std::vector<unsigned short> serving;
  };
  const Step steps[] = {
      {"the transport's library missing", missingLibrary, false, {transportPort_}},
      {"a second transport's library missing", missingSecond, false, {transportPort_}},
      {"the file as it was", readme, true, {transportPort_}},
      {"a second transport", second, true, {transportPort_, secondPort}},
      {"the transport's library missing beside the second", missingLibrary, false, {transportPort_, secondPort}},
  };
  int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    writeConfig(step.config);
    const size_t from = adapter_->lines().size();
    adapter_->signal(SIGHUP);
    ASSERT_TRUE(adapter_->waitForLine(step.reloaded ? "Configuration file cfg.xml reloaded"
                                                    : "Configuration file cfg.xml refused, keeping the previous "
                                                      "configuration",
                                      kEngineTimeoutMs, from))
        << output();
    for (unsigned short port : step.serving) {
      LineClient client(port);
      ASSERT_TRUE(client.connected()) << "port " << port << "\n" << output();
      const std::string qty = std::to_string(++n);
      client.write("s=R;q=" + qty);
      EXPECT_TRUE(engine_.waitFor("got Tick(\"R\"," + qty + ")")) << "port " << port;
    }
  }
}

TEST_F(AdapterTest, AReloadSetsTheLevelItsLoggingElementNames) {
  int status = -1;
  ASSERT_EQ(opsdesk(adapterPort_, {"-O"}, &status), std::vector<std::string>{"Log level:         INFO"});
  std::string config = readmeBlock("xml");
  replaceAll(config, "<logging level=\"INFO\"/>", "<logging level=\"DEBUG\"/>");
  writeConfig(config);
  adapter_->signal(SIGHUP);
  ASSERT_TRUE(adapter_->waitForLine("Configuration file cfg.xml reloaded", kEngineTimeoutMs)) << output();
  EXPECT_EQ(opsdesk(adapterPort_, {"-O"}, &status), std::vector<std::string>{"Log level:         DEBUG"});
  EXPECT_EQ(status, 0);
}

TEST_F(AdapterTest, ItsPortServesTheManagementToolWhichStopsIt) {
  int status = -1;
  std::vector<std::string> lines = opsdesk(adapterPort_, {"-N", "-T", "-d", "-O"}, &status);
  EXPECT_EQ(status, 0) << output();
  const std::vector<std::string> expected = {"Deep ping:         SUCCEEDED", "Component name:    vqadapter",
                                             "Component type:    vqadapter", "Log level:         INFO"};
  EXPECT_EQ(lines, expected);
  // The engine it receives from and the one it sends to.
  lines = opsdesk(adapterPort_, {"-c"}, &status);
  EXPECT_EQ(status, 0);
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  EXPECT_NE(all.find("zavuvivivu"), std::string::npos) << all;
  // The level set by the tool is the adapter log's.
  opsdesk(adapterPort_, {"-l", "DEBUG"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(opsdesk(adapterPort_, {"-O"}, &status), std::vector<std::string>{"Log level:         DEBUG"});
  client_->write("s=H;q=8");
  EXPECT_TRUE(adapter_->waitForLine("Sending event to zavuvivivu: Tick(\"H\",8)", kEngineTimeoutMs)) << output();
  opsdesk(adapterPort_, {"-s", "stopped by the test"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(adapter_->waitForExit(kEngineTimeoutMs), 0) << output();
  EXPECT_GE(adapter_->find("Shutting down vqadapter in response to client"), 0) << output();
  EXPECT_GE(adapter_->find("request: stopped by the test"), 0) << output();
  EXPECT_GE(adapter_->find("Adapter stopped"), 0) << output();
}

TEST_F(AdapterTest, EventsDroppedWhileTheEngineIsAwayAreCountedWhenItComesBack) {
  const unsigned short port = engine_.port();
  engine_.stop();
  ASSERT_TRUE(adapter_->waitForLine("disconnected", kEngineTimeoutMs)) << output();
  for (const char* line : {"s=J;q=1", "s=J;q=2", "s=J;q=3"}) client_->write(line);
  ASSERT_TRUE(adapter_->waitForLine("Dropping events for engine 127.0.0.1:" + std::to_string(port) +
                                        " while not connected",
                                    kEngineTimeoutMs))
      << output();
  // The three reach the adapter's sending side before the engine can be
  // back: its start takes longer than their way through the transport.
  vqiaf_test::TestEngine again(port);
  ASSERT_TRUE(again.running());
  const std::string counted =
      "Dropped 3 events for engine 127.0.0.1:" + std::to_string(port) + " while it was not connected";
  ASSERT_TRUE(adapter_->waitForLine(counted, kEngineTimeoutMs)) << output();
  EXPECT_NE(adapter_->lines()[adapter_->find(counted)].find("WARN"), std::string::npos);
  adapter_->signal(SIGTERM);
  EXPECT_EQ(adapter_->waitForExit(kEngineTimeoutMs), 0) << output();
  // Counted once: the stop after the outage has nothing left to tell.
  int told = 0;
  for (const std::string& line : adapter_->lines()) told += line.find("Dropped ") != std::string::npos ? 1 : 0;
  EXPECT_EQ(told, 1) << output();
}

// The README's adapter with its plug-ins replaced by their Java twins, in a
// VELOQ_HOME holding the framework's jar, with the JDK's virtual machine
// where the adapter looks for it first.
class JavaAdapterTest : public AdapterTest {
 protected:
  void SetUp() override {
    if (std::string why = vqiaf_test::whyNoJvm(VQ_TEST_LIBJVM); !why.empty()) GTEST_SKIP() << why;
    char pattern[] = "/tmp/vqadapter_javaXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    java_ = pattern;
    vqiaf_test::makeJavaHome(java_, VQ_VUD_EXTENSION_JAR, VQ_TEST_LIBJVM);
    AdapterTest::SetUp();
  }
  void TearDown() override {
    AdapterTest::TearDown();
    if (!java_.empty()) std::filesystem::remove_all(java_);
  }
  std::string baseConfig() override {
    std::string config = readmeBlock("xml");
    replaceAll(config, "library=\"loopbacktransport\"",
               "className=\"test.LoopbackTransport\" jarName=\"" VQ_VUD_TEST_PLUGINS_JAR "\"");
    replaceAll(config, "library=\"kvcodec\"", "className=\"test.KvCodec\" jarName=\"" VQ_VUD_TEST_PLUGINS_JAR "\"");
    return config;
  }
  std::vector<std::string> environment() override {
    return {"VELOQ_HOME=" + java_ + "/home", "LD_LIBRARY_PATH=" VQ_TEST_PLUGIN_DIR};
  }

  std::string java_;
};

TEST_F(JavaAdapterTest, StartsItsVirtualMachineAndRunsTheReadmeSession) {
  const int starting = adapter_->find("Starting JVM with options:");
  const int created = adapter_->find("Java virtual machine created - ");
  const int ready = adapter_->find("JPlugin framework ready");
  ASSERT_GE(starting, 0) << output();
  ASSERT_GT(created, starting) << output();
  ASSERT_GT(ready, created) << output();
  // The machine's name, a blank, its runtime version and a full stop.
  const std::string line = adapter_->lines()[created];
  const std::string lead = "Java virtual machine created - ";
  const std::string named = line.substr(line.find(lead) + lead.size());
  EXPECT_NE(named.find(" VM "), std::string::npos) << line;
  EXPECT_EQ(named.back(), '.') << line;

  client_->write("s=A;q=11");
  EXPECT_TRUE(engine_.waitFor("got Tick(\"A\",11)")) << output();
  engineRuns("send Tick(\"B\",2) to \"toAdapter\";");
  EXPECT_EQ(client_->read(), "q=2;s=B") << output();
}

// A command line the adapter cannot read: one line naming what, then the
// usage, and status 2.
TEST(AdapterStartTest, AnArgumentItCannotReadIsNamedBeforeTheUsage) {
  struct Case {
    std::vector<std::string> args;
    const char* named;
  };
  const Case cases[] = {
      {{"-x", "cfg.xml"}, "vqadapter: unknown option \"-x\""},
      {{"-p", "http", "cfg.xml"}, "vqadapter: invalid port \"http\" (a number from 1 to 65535): it is not a number"},
      {{"-p", "70000", "cfg.xml"},
       "vqadapter: invalid port \"70000\" (a number from 1 to 65535): it is past its bound of 65535"},
      {{"-p", "5x", "cfg.xml"},
       "vqadapter: invalid port \"5x\" (a number from 1 to 65535): it has text after its number"},
      {{"-p", "0x10", "cfg.xml"},
       "vqadapter: invalid port \"0x10\" (a number from 1 to 65535): it is hexadecimal, which is not taken here"},
      {{"-p"}, "vqadapter: option -p needs a port"},
      {{}, "vqadapter: no configuration file given"},
      {{"cfg.xml", "more.xml"}, "vqadapter: unexpected argument \"more.xml\""},
  };
  for (const Case& c : cases) {
    ChildProcess adapter(VQ_ADAPTER_PATH, c.args);
    EXPECT_EQ(adapter.waitForExit(kEngineTimeoutMs), 2) << c.named;
    const std::vector<std::string> expected = {c.named, "Usage: vqadapter [-p port] <config.xml>"};
    EXPECT_EQ(adapter.lines(), expected);
  }
  // A sign and blanks, as every number takes them: the port is taken and
  // the missing file is what is said.
  for (const char* port : {" 5 ", "+5"}) {
    ChildProcess adapter(VQ_ADAPTER_PATH, {"-p", port, "no-such-cfg.xml"});
    adapter.waitForExit(kEngineTimeoutMs);
    EXPECT_EQ(adapter.find("invalid port"), -1) << adapter.all();
  }
}

// Help asked for is the usage on the output stream, and status 0.
TEST(AdapterStartTest, HelpPrintsTheUsageWithStatusZero) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"-p", "17000", "--help"}, {"cfg.xml", "-h"}}) {
    ChildProcess adapter(VQ_ADAPTER_PATH, args);
    EXPECT_EQ(adapter.waitForExit(kEngineTimeoutMs), 0) << args.back();
    const std::vector<std::string> lines = adapter.lines();
    ASSERT_FALSE(lines.empty()) << args.back();
    EXPECT_EQ(lines[0], "Usage: vqadapter [-p port] <config.xml>");
  }
}

// A file the parser refuses: the standard error stream, where a user looks
// first, names the cause in one line (file, line and what is wrong) before
// the failed load; the log holds the rest.
TEST(AdapterStartTest, AConfigurationThatDoesNotParseNamesItsCauseInOneLine) {
  char pattern[] = "/tmp/vqadapter_testXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string path = dir + "/malformed.xml";
  std::ofstream(path) << "<adapter-config>\n<logging level=\"INFO\">\n</adapter-config>\n";
  // Only the standard error stream.
  ChildProcess adapter("/bin/sh", {"-c", "exec '" VQ_ADAPTER_PATH "' '" + path + "' 2>&1 >/dev/null"});
  EXPECT_NE(adapter.waitForExit(kEngineTimeoutMs), 0);
  const std::vector<std::string> expected = {
      path + ":3: Opening and ending tag mismatch: logging line 2 and adapter-config",
      "Unable to load configuration file " + path + ": Parsing of configuration file \"" + path + "\" failed"};
  EXPECT_EQ(adapter.lines(), expected);
  std::filesystem::remove_all(dir);
}

// The README's adapter with its engine and its own port as a test chooses.
class AdapterAloneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vqadapter_testXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::string config = readmeBlock("xml");
    replaceAll(config, "15903", std::to_string(enginePort_));
    replaceAll(config, "15910", std::to_string(transportPort_));
    std::ofstream(dir_ + "/cfg.xml") << config;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::unique_ptr<ChildProcess> startAdapter() {
    return std::make_unique<ChildProcess>(
        VQ_ADAPTER_PATH, std::vector<std::string>{"-p", std::to_string(adapterPort_), dir_ + "/cfg.xml"},
        std::vector<std::string>{"LD_LIBRARY_PATH=" VQ_TEST_PLUGIN_DIR});
  }
  static std::string all(ChildProcess& adapter) {
    std::string text;
    for (const std::string& line : adapter.lines()) text += line + "\n";
    return text;
  }

  unsigned short enginePort_ = freePort();
  unsigned short transportPort_ = freePort();
  unsigned short adapterPort_ = freePort();
  std::string dir_;
};

// A port another socket holds as the adapter's: the adapter does not run
// without it, and says why.
TEST_F(AdapterAloneTest, APortThatCannotBeOpenedStopsTheStart) {
  RefusingPort taken;
  adapterPort_ = taken.port();
  std::unique_ptr<ChildProcess> adapter = startAdapter();
  EXPECT_EQ(adapter->waitForExit(kEngineTimeoutMs), 1) << all(*adapter);
  EXPECT_GE(adapter->find("Unable to start server: Error binding socket: Address already in use"), 0) << all(*adapter);
  EXPECT_GE(adapter->find("Unable to start the adapter: cannot open the adapter's port " + std::to_string(adapterPort_)),
            0)
      << all(*adapter);
  EXPECT_LT(adapter->find("Adapter started"), 0) << all(*adapter);
  EXPECT_LT(adapter->find("Not every engine could be connected"), 0) << all(*adapter);
}

// An engine that is not up yet: the adapter starts, names it, and
// connects it once it is up; events sent meanwhile are dropped and
// counted at the stop.
TEST_F(AdapterAloneTest, AnEngineNotUpYetIsNamedAndConnectedOnceUp) {
  std::unique_ptr<ChildProcess> adapter = startAdapter();
  ASSERT_TRUE(adapter->waitForLine("Adapter started on port " + std::to_string(adapterPort_), kEngineTimeoutMs))
      << all(*adapter);
  const int warning = adapter->find("Not every engine could be connected: cannot reach engine 127.0.0.1:" +
                                    std::to_string(enginePort_) + "; retrying every second");
  ASSERT_GE(warning, 0) << all(*adapter);
  EXPECT_NE(adapter->lines()[warning].find("WARN"), std::string::npos);
  vqiaf_test::TestEngine engine(enginePort_);
  ASSERT_TRUE(engine.running());
  EXPECT_TRUE(adapter->waitForLine("VUD connected to sender", kEngineTimeoutMs)) << all(*adapter);
  adapter->signal(SIGTERM);
  EXPECT_EQ(adapter->waitForExit(kEngineTimeoutMs), 0) << all(*adapter);
}

// An event whose encoder names no codec would drop each of its events:
// said at the start, before the adapter says it started.
TEST_F(AdapterAloneTest, AnEventWhoseEncoderNamesNoCodecIsWarnedOfAtTheStart) {
  std::string config = readmeBlock("xml");
  replaceAll(config, "15903", std::to_string(enginePort_));
  replaceAll(config, "15910", std::to_string(transportPort_));
  replaceAll(config, "encoder=\"kv\"", "encoder=\"kvv\"");
  std::ofstream(dir_ + "/cfg.xml") << config;
  std::unique_ptr<ChildProcess> adapter = startAdapter();
  const std::string started = "Adapter started on port " + std::to_string(adapterPort_);
  ASSERT_TRUE(adapter->waitForLine(started, kEngineTimeoutMs)) << all(*adapter);
  const int warning = adapter->find("Event \"Tick\" of configuration file " + dir_ +
                                    "/cfg.xml names encoder \"kvv\", which is no codec of the file that encodes: its "
                                    "events from the transports will be dropped");
  ASSERT_GE(warning, 0) << all(*adapter);
  EXPECT_NE(adapter->lines()[warning].find("WARN"), std::string::npos);
  EXPECT_LT(warning, adapter->find(started));
  adapter->signal(SIGTERM);
  EXPECT_EQ(adapter->waitForExit(kEngineTimeoutMs), 0) << all(*adapter);
}

TEST_F(AdapterAloneTest, TheREADMEsEncoderIsTakenWithoutAWarning) {
  std::unique_ptr<ChildProcess> adapter = startAdapter();
  ASSERT_TRUE(adapter->waitForLine("Adapter started on port " + std::to_string(adapterPort_), kEngineTimeoutMs))
      << all(*adapter);
  EXPECT_LT(adapter->find("names encoder"), 0) << all(*adapter);
  adapter->signal(SIGTERM);
  EXPECT_EQ(adapter->waitForExit(kEngineTimeoutMs), 0) << all(*adapter);
}

// An engine that stays away is tried every second: its refusal is written
// once for the whole outage, and the retries are counted in the summaries
// the adapter writes every ten seconds; of the attempts only the first of
// each side is written at INFO.
TEST_F(AdapterAloneTest, AnEngineThatStaysAwayIsWrittenOnceAndItsRetriesCounted) {
  std::unique_ptr<ChildProcess> adapter = startAdapter();
  const std::string failed = "Failed to connect to engine 127.0.0.1:" + std::to_string(enginePort_) + " due to error: ";
  const std::string more = " more since the last summary";
  ASSERT_TRUE(adapter->waitForLine(failed, kEngineTimeoutMs)) << all(*adapter);
  // Two summaries: the second period writes no refusal in full again.
  ASSERT_TRUE(adapter->waitForLine(more, kEngineTimeoutMs)) << all(*adapter);
  const int first = adapter->find(more);
  ASSERT_TRUE(adapter->waitForLine(more, kEngineTimeoutMs, static_cast<size_t>(first) + 1)) << all(*adapter);
  adapter->signal(SIGTERM);
  EXPECT_EQ(adapter->waitForExit(kEngineTimeoutMs), 0) << all(*adapter);
  std::vector<std::string> written;
  int connectingAtInfo = 0;
  for (const std::string& line : adapter->lines()) {
    if (line.find("VUD connecting to") != std::string::npos && line.find("INFO") != std::string::npos) {
      ++connectingAtInfo;
    }
    const size_t at = line.find(failed);
    if (at == std::string::npos) continue;
    if (line.find(more) != std::string::npos) {
      EXPECT_NE(line.find("<vud.engines> " + failed), std::string::npos) << line;
      continue;
    }
    const std::string text = line.substr(at);
    EXPECT_EQ(std::count(written.begin(), written.end(), text), 0) << "written twice in one outage: " << text;
    written.push_back(text);
  }
  EXPECT_FALSE(written.empty());
  // The sending side and the receiving side.
  EXPECT_LE(connectingAtInfo, 2) << all(*adapter);
}

TEST_F(AdapterAloneTest, EventsDroppedWhileNoEngineWasUpAreCountedAtTheStop) {
  std::unique_ptr<ChildProcess> adapter = startAdapter();
  ASSERT_TRUE(adapter->waitForLine("Adapter started on port " + std::to_string(adapterPort_), kEngineTimeoutMs))
      << all(*adapter);
  {
    LineClient client(transportPort_);
    ASSERT_TRUE(client.connected());
    for (const char* line : {"s=K;q=1", "s=K;q=2"}) client.write(line);
    ASSERT_TRUE(adapter->waitForLine("Dropping events for engine 127.0.0.1:" + std::to_string(enginePort_),
                                     kEngineTimeoutMs))
        << all(*adapter);
  }
  adapter->signal(SIGTERM);
  EXPECT_EQ(adapter->waitForExit(kEngineTimeoutMs), 0) << all(*adapter);
  EXPECT_GE(adapter->find("Dropped 2 events for engine 127.0.0.1:" + std::to_string(enginePort_) +
                          " while it was not connected"),
            0)
      << all(*adapter);
}

// A transport that cannot be made ends the start with status 1 and a line
// naming why: a library that cannot load, a property value it cannot use.
TEST(AdapterStartTest, AnAdapterWhoseTransportCannotBeMadeEndsWithStatusOne) {
  const struct {
    const char* from;
    const char* to;
    const char* line;
  } cases[] = {
      {"library=\"loopbacktransport\"", "library=\"vq_no_such_transport\"",
       "Unable to start the adapter: Couldn't load transport library or a library it depends on "
       "\"libvq_no_such_transport.so\""},
      {"<property name=\"port\" value=\"15910\"/>", "<property name=\"port\" value=\"abc\"/>",
       "the port property \"abc\" is not a port number (0 to 65535)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    char pattern[] = "/tmp/vqadapter_testXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::string config = readmeBlock("xml");
    ASSERT_NE(config.find(c.from), std::string::npos) << config;
    replaceAll(config, c.from, c.to);
    std::ofstream(dir + "/cfg.xml") << config;
    ChildProcess adapter(VQ_ADAPTER_PATH, {dir + "/cfg.xml"}, {"LD_LIBRARY_PATH=" VQ_TEST_PLUGIN_DIR});
    EXPECT_EQ(adapter.waitForExit(kEngineTimeoutMs), 1) << adapter.all();
    EXPECT_GE(adapter.find(c.line), 0) << adapter.all();
    std::system(("rm -rf '" + dir + "'").c_str());
  }
}

}  // namespace
