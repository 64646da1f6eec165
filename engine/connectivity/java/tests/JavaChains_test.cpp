// Java connectivity plug-ins in a started engine, configured as a server's
// YAML configures them: a static chain carrying ROZ events through a Java
// codec to a Java transport that writes to a loopback socket and back, and
// a Java chain manager making a chain per channel that ROZ sends to, ending
// in a Java transport of its own making. The plug-ins are the Java test
// classes of this folder, loaded through their "classpath" entries; the
// build tree is the installation and the JDK the build found the Java
// home. One engine life per child process: a process starts its Java
// virtual machine once.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connectivity/tests/HostTestConfig.h"
#include "connectivity/Chain.h"
#include "connectivity/java/CodecJava.h"
#include "connectivity/java/TransportJava.h"
#include "core/ZavuvivivuImplementation.h"
#include "javalink/tests/EmbeddedJava.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/Eventually.h"
#include "testsupport/LoopbackSink.h"
#include "testsupport/ScopedEnvironmentVariable.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace cx = com::tarnwell::connectivity10_11_1;
using cx::hosttest::host;
using cx::hosttest::yamlMap;
using testsupport::EngineLifecycle;
using testsupport::eventually;
using testsupport::LoopbackSink;
using testsupport::ScopedEnvironmentVariable;
using logging::LoggingService;
using Lines = std::vector<std::string>;

// A plug-in entry of the test classes' archive.
std::string javaEntry(const char* className) {
  return std::string("{class: com.veloq.connectivity.tests.") + className + ", classpath: \"" + VQ_TEST_CLASSES_JAR +
         "\"}";
}

void inject(const std::string& text) {
  std::vector<std::string> warnings, errors;
  EngineLifecycle::engine().injectMonitor(text.c_str(), warnings, errors, nullptr);
  ASSERT_TRUE(errors.empty()) << errors.front();
}

// The engine with the build tree as its installation; body runs between its
// start and its release.
void withJavaEngine(const std::string& yaml, const std::function<void(EngineLifecycle&)>& body) {
  ScopedEnvironmentVariable home("VELOQ_HOME", std::string(VQ_TEST_BUILD_HOME));
  ScopedEnvironmentVariable javaHome("JAVA_HOME", std::string(VQ_TEST_JAVA_HOME));
  EngineLifecycle life;
  life.config().configuration = yamlMap(yaml);
  life.startConnected();
  if (::testing::Test::HasFatalFailure()) return;
  body(life);
  life.release();
}

class JavaChainsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VQ_SKIP_WITHOUT_JAVA();
  }
};

// ROZ's Ping leaves on "out" through the renaming codec to the transport,
// which writes it and sends it back; the codec makes it a Pong on its way
// to the host, and the monitor answers that with a Done.
TEST_F(JavaChainsTest, AStaticChainCarriesROZEventsThroughAJavaCodecAndTransportAndBack) {
  VQ_ENGINE_LIFE({
    LoopbackSink sink(LoopbackSink::kStream);
    const std::string yaml = "chainLinkPlugins:\n"
                             "  rename: " + javaEntry("RenamingCodec") + "\n"
                             "  loop: " + javaEntry("LoopbackTransport") + "\n"
                             "startChains:\n"
                             "  s:\n"
                             "    - veloq.eventString: {defaultChannel: in, subscribeChannels: [out]}\n"
                             "    - rename: {from: Ping, to: Pong}\n"
                             "    - loop: {port: " + std::to_string(sink.port()) + "}\n";
    withJavaEngine(yaml, [&](EngineLifecycle& life) {
      const std::shared_ptr<cx::Chain> chain = host()->getChainById("s");
      ASSERT_EQ(chain->codecs.size(), 3u) << "an interstitial before the codec and before the transport";
      for (const auto& codec : chain->codecs) EXPECT_NE(dynamic_cast<cx::CodecJava*>(codec.get()), nullptr);
      EXPECT_EQ(chain->codecs[1]->name, "rename");
      EXPECT_EQ(chain->codecs[0]->name, cx::CodecJava::kInterstitialName);
      EXPECT_NE(dynamic_cast<cx::TransportJava*>(chain->getTransport().get()), nullptr);

      inject("event Ping { integer n; } event Pong { integer n; } event Done { integer n; }\n"
             "monitor JavaChainsM { action onload() { monitor.subscribe(\"in\");\n"
             "  on all Pong() as p { send Done(p.n * 10) to \"out\"; }\n"
             "  send Ping(1) to \"out\"; send Ping(2) to \"out\"; } }");
      ASSERT_TRUE(sink.waitForLines(2));
      host()->applicationInitialized();
      ASSERT_TRUE(sink.waitForLines(4));
      // The Dones come back as well, unchanged, and no monitor listens for them.
      EXPECT_EQ(sink.lines(), (Lines{"Ping(1)", "Ping(2)", "Done(10)", "Done(20)"}));

      // The engine's status reads the virtual machine's own figures.
      const ZavuvivivuStatus status = EngineLifecycle::engine().getStatus();
      EXPECT_GT(status.jvmMemoryHeapUsed, 0u);
      EXPECT_GT(status.jvmMemoryAllUsed, status.jvmMemoryHeapUsed);
      EXPECT_GT(status.jvmNumThreads, 1u);
      (void)life;
    });
  });
}

// The manager listens for "per." channels; ROZ's first send to one makes
// the chain, whose transport the manager itself makes.
TEST_F(JavaChainsTest, AJavaChainManagerMakesAChainPerChannelEndingInItsOwnJavaTransport) {
  VQ_ENGINE_LIFE({
    LoopbackSink sink(LoopbackSink::kStream);
    const std::string yaml = "chainLinkPlugins:\n"
                             "  rename: " + javaEntry("RenamingCodec") + "\n"
                             "  perChannel: " + javaEntry("ChannelChainManager") + "\n"
                             "dynamicChains:\n"
                             "  perChannelChain:\n"
                             "    - veloq.eventString\n"
                             "    - rename: {from: X, to: Y}\n"
                             "    - perChannel: {port: " + std::to_string(sink.port()) + ", echo: false}\n"
                             "dynamicChainManagers:\n"
                             "  pm: {transport: perChannel, managerConfig: {channelPrefix: per.}}\n";
    withJavaEngine(yaml, [&](EngineLifecycle& life) {
      inject("event Ping { integer n; }\n"
             "monitor JavaManagedM { action onload() {\n"
             "  send Ping(1) to \"per.a\"; send Ping(2) to \"per.b\"; send Ping(3) to \"per.a\"; } }");
      ASSERT_TRUE(sink.waitForLines(3));
      EXPECT_TRUE(cx::hosttest::hasChain("pm-per.a"));
      EXPECT_TRUE(cx::hosttest::hasChain("pm-per.b"));
      EXPECT_NE(dynamic_cast<cx::TransportJava*>(host()->getChainById("pm-per.b")->getTransport().get()), nullptr);
      Lines lines = sink.lines();
      std::sort(lines.begin(), lines.end());
      EXPECT_EQ(lines, (Lines{"Ping(1)", "Ping(2)", "Ping(3)"}));
      (void)life;
    });
  });
}

// A Java codec or transport whose constructor throws: the failed chain's
// line names the constructor's own exception and its message.
TEST_F(JavaChainsTest, APluginWhoseConstructorThrowsIsReportedByItsOwnException) {
  VQ_ENGINE_LIFE({
    const std::string yaml = "chainLinkPlugins:\n"
                             "  rename: " + javaEntry("RenamingCodec") + "\n"
                             "  loop: " + javaEntry("LoopbackTransport") + "\n"
                             "dynamicChains:\n"
                             "  refusingCodec:\n"
                             "    - veloq.eventString\n"
                             "    - rename: {refuse: no codec today}\n"
                             "    - loop: {port: 1}\n"
                             "  refusingTransport:\n"
                             "    - veloq.eventString\n"
                             "    - loop: {refuse: no transport today}\n";
    withJavaEngine(yaml, [&](EngineLifecycle& life) {
      const struct {
        const char* definition;
        const char* line;
      } cases[] = {
          {"refusingCodec", "Exception while creating plugin rename: java.lang.IllegalArgumentException: no codec today"},
          {"refusingTransport",
           "Exception while creating plugin loop: java.lang.IllegalArgumentException: no transport today"},
      };
      for (const auto& c : cases) {
        life.log().clear();
        EXPECT_ANY_THROW(host()->createChainWithDefinitionName(std::string("c-") + c.definition, cx::list_t(),
                                                               c.definition, cx::map_t(), ""));
        const Lines warnings = life.log().linesAt(LoggingService::WARN);
        EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                                [&](const std::string& line) { return line.find(c.line) != std::string::npos; }),
                  1)
            << c.definition << "\n" << life.log().text();
        EXPECT_FALSE(cx::hosttest::hasChain(std::string("c-") + c.definition));
      }
    });
  });
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
