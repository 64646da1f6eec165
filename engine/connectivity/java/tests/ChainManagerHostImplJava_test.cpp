#include "connectivity/java/ChainManagerHostImplJava.h"

#include <gtest/gtest.h>

#include <string>

#include "connectivity/ChannelLifecycleNotification.h"
#include "javalink/JavaException.h"
#include "javalink/tests/EmbeddedJava.h"
#include "testsupport/EngineLogScope.h"

namespace com::tarnwell::connectivity10_11_1 {
namespace {

using com::veloq::logging::LoggingService;

class ChainManagerHostImplJavaTest : public ::testing::Test {
 protected:
  // Bound before the fixture takes its JAPI.
  static void SetUpTestSuite() {
    if (!java::testing::embeddedJava()) return;
    const JAPI japi = JAPI::getEnv("ChainManagerHostImplJavaTest", false);
    BaseJavaShim::init(japi, Global<JavaAPIs::Object>());
    ChainManagerHostImplJava::init(japi, Global<JavaAPIs::Object>());
    hostClass = Global<JavaAPIs::Class>(japi.findClass("com.tarnwell.connectivity.impl.veloq.ChainManagerHostImpl"));
    listenerClass = Global<JavaAPIs::Class>(japi.findClass("com.veloq.connectivity.tests.RecordingChannelListener"));
  }
  void SetUp() override {
    if (!java::testing::embeddedJava()) GTEST_SKIP() << "skipped: " << java::testing::whyNoJava();
    ChannelLifecycleNotifier::init();
    host = make(hostClass);
  }

  Global<JavaAPIs::Object> make(const Global<JavaAPIs::Class>& cls) {
    JNIEnv* env = japi.env();
    return Global<JavaAPIs::Object>(
        Local<JavaAPIs::Object>(env->NewObject(cls.get(), env->GetMethodID(cls.get(), "<init>", "()V")), &japi, true));
  }
  void check() {
    if (japi.env()->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
  }
  void addListener(const Global<JavaAPIs::Object>& listener, const char* prefix) {
    Local<JavaAPIs::String> p(japi.env()->NewStringUTF(prefix), &japi, true);
    japi.env()->CallVoidMethod(
        host.get(),
        japi.env()->GetMethodID(hostClass.get(), "addChannelLifecycleListener",
                                "(Lcom/tarnwell/connectivity/chainmanagers/ChannelLifecycleListener;Ljava/lang/String;)V"),
        listener.get(), p.get());
    check();
  }
  // startChain or destroyChain of a transport object.
  void onChain(const char* method, jobject transport) {
    japi.env()->CallVoidMethod(
        host.get(), japi.env()->GetMethodID(hostClass.get(), method, "(Lcom/tarnwell/connectivity/ChainLinkPlugin;)V"),
        transport);
    check();
  }
  std::string heard(const Global<JavaAPIs::Object>& listener) {
    Local<JavaAPIs::String> text(static_cast<jstring>(japi.env()->CallObjectMethod(
                                     listener.get(), japi.env()->GetMethodID(listenerClass.get(), "heard",
                                                                             "()Ljava/lang/String;"))),
                                 &japi, true);
    check();
    return text.getString();
  }
  template <typename F>
  std::string failure(F call) {
    try {
      call();
    } catch (const java::JavaException& e) {
      return e.message;
    }
    return "";
  }

  static Global<JavaAPIs::Class> hostClass;
  static Global<JavaAPIs::Class> listenerClass;
  JAPI japi = JAPI::getEnv("ChainManagerHostImplJavaTest", false);
  Global<JavaAPIs::Object> host;
};

Global<JavaAPIs::Class> ChainManagerHostImplJavaTest::hostClass;
Global<JavaAPIs::Class> ChainManagerHostImplJavaTest::listenerClass;

TEST_F(ChainManagerHostImplJavaTest, OneListenerObjectIsOneAdapter) {
  const Global<JavaAPIs::Object> listener = make(listenerClass);
  addListener(listener, "a");
  addListener(listener, "ab");
  ChannelLifecycleNotifier::singleton->channelCreated("abc", ChannelLifecycleNotifier::TRANSPORTWARDS);
  ChannelLifecycleNotifier::singleton->channelDestroyed("abc", ChannelLifecycleNotifier::TRANSPORTWARDS);
  EXPECT_EQ(heard(listener), "created abc TOWARDS_TRANSPORT|destroyed abc TOWARDS_TRANSPORT");

  // Channels already in use are replayed to a new registration.
  ChannelLifecycleNotifier::singleton->channelCreated("late", ChannelLifecycleNotifier::HOSTWARDS);
  const Global<JavaAPIs::Object> second = make(listenerClass);
  addListener(second, "la");
  EXPECT_EQ(heard(second), "created late TOWARDS_HOST");
}

TEST_F(ChainManagerHostImplJavaTest, AFailingListenerIsLoggedAndOthersAreStillTold) {
  com::veloq::zavuvivivu::testsupport::EngineLogScope log(LoggingService::INFO);
  ConnectivityManager::logger = std::make_unique<com::veloq::logging::CustomLogger>("veloq.connectivity", &log.log.tree, "");
  const Global<JavaAPIs::Object> failing = make(listenerClass);
  const Global<JavaAPIs::Object> other = make(listenerClass);
  addListener(failing, "bad");
  addListener(other, "bad");
  ChannelLifecycleNotifier::singleton->channelCreated("bad.channel", ChannelLifecycleNotifier::HOSTWARDS);
  const auto errors = log.log.linesAt(LoggingService::ERROR);
  EXPECT_EQ(errors.size(), 2u) << "each listener throws on its own";
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0].rfind("Connectivity plug-ins: Exception while calling onChannelCreated method on "
                            "ChannelLifecycleListener: java.lang.IllegalStateException: refused bad.channel",
                            0),
            0u)
      << errors[0];
  ConnectivityManager::logger.reset();
}

TEST_F(ChainManagerHostImplJavaTest, TransportsNotInTheTableAreUnknown) {
  EXPECT_EQ(failure([&] { onChain("startChain", nullptr); }), "Unknown transport");
  EXPECT_EQ(failure([&] { onChain("destroyChain", nullptr); }), "Unknown transport");
}

// Last: the shut-down mark is process-wide.
TEST_F(ChainManagerHostImplJavaTest, PreShutdownRefusesTheChainNatives) {
  ChainManagerHostImplJava::clearChains();
  const Global<JavaAPIs::Object> listener = make(listenerClass);
  EXPECT_EQ(failure([&] { addListener(listener, "x"); }), "Shutdown has already been called");
  EXPECT_EQ(failure([&] { onChain("startChain", nullptr); }), "Shutdown has already been called");
  EXPECT_EQ(failure([&] { onChain("destroyChain", nullptr); }), "Shutdown has already been called");
  Local<JavaAPIs::String> id(japi.env()->NewStringUTF("c"), &japi, true);
  EXPECT_EQ(failure([&] {
              japi.env()->CallObjectMethod(
                  host.get(),
                  japi.env()->GetMethodID(hostClass.get(), "createChain",
                                          "(Ljava/lang/String;Ljava/lang/String;Ljava/util/List;Ljava/util/Map;"
                                          "Ljava/lang/String;Ljava/util/List;)Lcom/tarnwell/connectivity/ChainLinkPlugin;"),
                  id.get(), id.get(), nullptr, nullptr, nullptr, nullptr);
              check();
            }),
            "Shutdown has already been called");
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1
