// Java codecs outside an engine, in a virtual machine of the test program's
// own with the connectivity archives and the test classes on its class
// path: the loader's factory, links Java to Java and through shims, batches
// crossing as one list, shutdown once, and the chain handle's lease.
#include "connectivity/java/CodecJava.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "connectivity/java/JavaPluginLookups.h"
#include "connectivity/Message.h"
#include "connectivity/get.h"
#include "javalink/JavaException.h"
#include "javalink/tests/EmbeddedJava.h"
#include "testsupport/EngineLogScope.h"

namespace com::tarnwell::connectivity10_11_1 {
namespace {

using com::veloq::logging::LoggingService;
using com::veloq::zavuvivivu::testsupport::EngineLogScope;
using Texts = std::vector<std::string>;

// The native element next to a Java codec: keeps the payloads it is sent.
class Recorder : public internal::HostSide, public internal::TransportSide {
 public:
  std::vector<std::string> payloads;
  void sendBatchTowardsHost(Message* first, Message* last) override { take(first, last); }
  void sendBatchTowardsTransport(Message* first, Message* last) override { take(first, last); }

 private:
  void take(Message* first, Message* last) {
    for (Message* m = first; m != last; ++m) payloads.push_back(get<std::string>(m->getPayload()));
  }
};

class CodecJavaTest : public ::testing::Test {
 protected:
  // The loader learns a configuration naming the recording codec "a", "b"
  // and "failing".
  static void SetUpTestSuite() {
    if (!java::testing::embeddedJava()) return;
    const JAPI japi = JAPI::getEnv("CodecJavaTest", false);
    const Global<JavaAPIs::Class> loader(japi.findClass("com.tarnwell.connectivity.impl.veloq.ConnectivityLoader"));
    JavaPluginBase::init(japi, loader);
    map_t plugins;
    for (const char* name : {"a", "b", "failing"}) {
      map_t entry;
      entry[data_t("class")] = data_t("com.veloq.connectivity.tests.RecordingCodec");
      plugins[data_t(name)] = data_t(std::move(entry));
    }
    map_t configuration;
    configuration[data_t("chainLinkPlugins")] = data_t(std::move(plugins));
    const Local<JavaAPIs::Object> javaConfig = ConnectivityManager::convertConfiguration(japi, configuration);
    const jmethodID init = staticMethodOf(japi, loader, "init", "(Ljava/util/Map;Ljava/lang/ClassLoader;)V");
    japi.env()->CallStaticVoidMethod(static_cast<jclass>(loader.get()), init, javaConfig.get(), nullptr);
    failOnPendingJava(japi);
    recording = Global<JavaAPIs::Class>(japi.findClass("com.veloq.connectivity.tests.RecordingCodec"));
  }

  void SetUp() override {
    if (!java::testing::embeddedJava()) GTEST_SKIP() << "skipped: " << java::testing::whyNoJava();
    takeEvents();
  }

  std::shared_ptr<CodecJava> make(const char* name, map_t config = map_t()) {
    return std::make_shared<CodecJava>(japi, name, "c", ConnectivityManager::convertConfiguration(japi, config),
                                       chain);
  }

  // A static method of the recording codec; a Java exception comes back as
  // the wrapper's mirror.
  template <typename R, typename... Args>
  R callRecording(const char* method, const char* signature, Args... args) {
    const jmethodID id = staticMethodOf(japi, recording, method, signature);
    JNIEnv* env = japi.env();
    const auto cls = static_cast<jclass>(recording.get());
    if constexpr (std::is_same_v<R, bool>) {
      const bool result = env->CallStaticBooleanMethod(cls, id, args...) == JNI_TRUE;
      failOnPendingJava(japi);
      return result;
    } else if constexpr (std::is_same_v<R, std::string>) {
      const Local<JavaAPIs::String> text(static_cast<jstring>(env->CallStaticObjectMethod(cls, id, args...)), &japi,
                                         true);
      failOnPendingJava(japi);
      return text.getString();
    } else {
      env->CallStaticVoidMethod(cls, id, args...);
      failOnPendingJava(japi);
    }
  }

  std::string takeEvents() { return callRecording<std::string>("takeEvents", "()Ljava/lang/String;"); }

  void sendTowardsHost(const char* name, const char* payload) {
    callRecording<void>("sendTowardsHost", "(Ljava/lang/String;Ljava/lang/String;)V", javaString(japi, name).get(),
                        javaString(japi, payload).get());
  }

  bool askHost(const char* name) {
    return callRecording<bool>("askHost", "(Ljava/lang/String;)Z", javaString(japi, name).get());
  }

  static Global<JavaAPIs::Class> recording;
  JAPI japi = JAPI::getEnv("CodecJavaTest", false);
  std::shared_ptr<Chain> chain = std::make_shared<Chain>("c");
};

Global<JavaAPIs::Class> CodecJavaTest::recording;

TEST_F(CodecJavaTest, JavaNeighboursAreLinkedJavaToJavaAndNativeOnesThroughAShim) {
  auto a = make("a");
  auto b = make("b");
  auto recorder = std::make_shared<Recorder>();
  a->setNextTowardsHost(recorder);
  a->setNextTowardsTransport(b);
  b->setNextTowardsHost(a);
  EXPECT_EQ(takeEvents(),
            "made a.c|made b.c|a host HostSideCppShim|a transport codec b|b host codec a");
  sendTowardsHost("b", "up");
  // Java to Java is a plain Java call on the sender's thread (this one,
  // attached without a context loader).
  EXPECT_EQ(takeEvents(), "a towardsHost [up] loader null");
  EXPECT_EQ(recorder->payloads, Texts{"up"}) << "through a's shim to the native element";
  a->shutdown(false);
  b->shutdown(false);
}

// Each batch is one Java call on a list; a message Java cannot hold is left
// out with a WARN line; the Java code runs without a context class loader,
// and the system loader is the thread's afterwards.
TEST_F(CodecJavaTest, BatchesCrossAsOneListWithoutAContextLoader) {
  EngineLogScope engineLog(LoggingService::INFO);
  auto a = make("a");
  takeEvents();
  const struct {
    std::function<std::vector<Message>()> batch;
    const char* recorded;
  } cases[] = {
      {[] { return std::vector<Message>(); }, "a towardsTransport [] loader null"},
      {[] {
         std::vector<Message> batch;
         batch.emplace_back(data_t("x"));
         batch.emplace_back(data_t(custom_t<int>(new int(1))));
         batch.emplace_back(data_t("z"));
         return batch;
       },
       "a towardsTransport [x, z] loader null"},
  };
  for (const auto& c : cases) {
    std::vector<Message> batch = c.batch();
    const size_t size = batch.size();
    a->sendBatchTowardsTransport(batch.data(), batch.data() + batch.size());
    EXPECT_EQ(takeEvents(), c.recorded);
    EXPECT_TRUE(callRecording<bool>("contextLoaderIsSystem", "()Z"));
    EXPECT_EQ(batch.size(), size) << "the messages stay the caller's";
  }
  EXPECT_EQ(engineLog.log.linesAt(LoggingService::WARN),
            Texts{"<connectivity.a.c> Failed to convert a message to java: Cannot pass custom objects into Java"});
  a->shutdown(false);
}

TEST_F(CodecJavaTest, ShutdownCallsJavaOnceAndAFailureIsOnlyLogged) {
  EngineLogScope engineLog(LoggingService::DEBUG);
  auto a = make("a");
  a->shutdown(true);
  a->shutdown(false);
  a.reset();
  EXPECT_EQ(takeEvents(), "made a.c|a shutdown true") << "the destructor makes no second call";
  EXPECT_EQ(engineLog.log.linesStartingWith("<connectivity.a.c> JavaPlugin destructor").size(), 1u);

  map_t failing;
  failing[data_t("failShutdown")] = data_t(true);
  auto f = make("failing", std::move(failing));
  auto recorder = std::make_shared<Recorder>();
  f->setNextTowardsHost(recorder);
  f->shutdown(false);
  const Texts warnings = engineLog.log.linesAt(LoggingService::WARN);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("Ignoring exception from shutting down plug-in: "), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("cannot stop failing"), std::string::npos) << warnings[0];
  try {
    sendTowardsHost("failing", "late");
    FAIL() << "the towards-host shim was not shut down";
  } catch (const java::JavaException& e) {
    EXPECT_EQ(e.message, "Host side has been disconnected - events should not be sent after shutdown has been called");
  }
  EXPECT_TRUE(recorder->payloads.empty());
}

// The handle the factory was given names the chain only while both the
// chain and the codec live.
TEST_F(CodecJavaTest, TheChainHandleNamesALiveChainOfALiveCodecOnly) {
  auto a = make("a");
  EXPECT_FALSE(askHost("a"));
  chain.reset();
  try {
    askHost("a");
    FAIL() << "a destroyed chain was reached";
  } catch (const java::JavaException& e) {
    EXPECT_EQ(e.message, "Chain has been destroyed");
  }
  chain = std::make_shared<Chain>("c");
  auto b = make("b");
  EXPECT_FALSE(askHost("b"));
  b->shutdown(false);
  b.reset();
  try {
    askHost("b");
    FAIL() << "a destroyed codec's handle still named its chain";
  } catch (const java::JavaException& e) {
    EXPECT_EQ(e.message, "Chain has been destroyed");
  }
  a->shutdown(false);
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1
