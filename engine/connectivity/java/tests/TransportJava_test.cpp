#include "connectivity/java/TransportJava.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "javalink/JavaException.h"
#include "javalink/tests/EmbeddedJava.h"

namespace com::tarnwell::connectivity10_11_1 {
namespace {

// A chain that answers the host shut-down test as told.
class StubChain : public Chain {
 public:
  StubChain() : Chain("stub") {}
  bool shuttingDown = false;
  bool isHostShuttingDown() override { return shuttingDown; }
};

TEST(JavaChainHandlesTest, HandlesNameLiveChainsOnly) {
  auto chain = std::make_shared<StubChain>();
  const int64_t handle = JavaChainHandles::add(chain);
  EXPECT_NE(handle, 0);
  EXPECT_EQ(JavaChainHandles::find(handle), chain);
  const int64_t second = JavaChainHandles::add(chain);
  EXPECT_NE(second, handle) << "a handle is never reused";
  JavaChainHandles::release(second);
  EXPECT_THROW(JavaChainHandles::find(second), std::runtime_error);
  chain.reset();
  try {
    JavaChainHandles::find(handle);
    FAIL() << "a destroyed chain was found";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Chain has been destroyed");
  }
  JavaChainHandles::release(handle);
}

class TransportJavaNativesTest : public ::testing::Test {
 protected:
  // Before the fixture takes its JAPI.
  static void SetUpTestSuite() {
    if (!java::testing::embeddedJava()) return;
    const JAPI japi = JAPI::getEnv("TransportJavaNativesTest", false);
    pluginHost = Global<JavaAPIs::Class>(japi.findClass("com.tarnwell.connectivity.impl.veloq.PluginHostImpl"));
    TransportJava::NativeImpl::init(japi, pluginHost);
  }
  void SetUp() override {
    if (!java::testing::embeddedJava()) GTEST_SKIP() << "skipped: " << java::testing::whyNoJava();
  }

  // Calls a PluginHostImpl method for handle from Java; the Java exception
  // it raises comes back as the wrapper's mirror.
  jboolean call(int64_t handle, const char* method, const char* signature, jint direction = 0) {
    JNIEnv* env = japi.env();
    jmethodID ctor = env->GetMethodID(pluginHost.get(), "<init>", "(J)V");
    Local<JavaAPIs::Object> host(env->NewObject(pluginHost.get(), ctor, static_cast<jlong>(handle)), &japi, true);
    jmethodID id = env->GetMethodID(pluginHost.get(), method, signature);
    jboolean result = JNI_FALSE;
    if (std::string(signature) == "()Z") {
      result = env->CallBooleanMethod(host.get(), id);
    } else if (std::string(signature) == "(I)V") {
      env->CallVoidMethod(host.get(), id, direction);
    } else {
      env->CallVoidMethod(host.get(), id);
    }
    if (env->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
    return result;
  }

  std::string failure(int64_t handle, const char* method, const char* signature) {
    try {
      call(handle, method, signature, 2);
    } catch (const java::JavaException& e) {
      return e.message;
    }
    return "";
  }

  static Global<JavaAPIs::Class> pluginHost;
  JAPI japi = JAPI::getEnv("TransportJavaNativesTest", false);
};

Global<JavaAPIs::Class> TransportJavaNativesTest::pluginHost;

TEST_F(TransportJavaNativesTest, RefusesTheLegacyHandle) {
  const struct {
    const char* method;
    const char* signature;
    const char* message;
  } cases[] = {
      {"enableReliability", "(I)V", "Cannot call enableReliability when using the legacy constructor"},
      {"isHostShuttingDown", "()Z", "Cannot call isShuttingDown when using the legacy constructor"},
      {"waitForChainStarted", "()V", "Cannot call waitForChainStarted when using the legacy constructor"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(0, c.method, c.signature), c.message) << c.method;
}

TEST_F(TransportJavaNativesTest, ReachesLiveChainsAndRefusesDestroyedOnes) {
  auto chain = std::make_shared<StubChain>();
  const int64_t handle = JavaChainHandles::add(chain);
  EXPECT_EQ(call(handle, "isHostShuttingDown", "()Z"), JNI_FALSE);
  chain->shuttingDown = true;
  EXPECT_EQ(call(handle, "isHostShuttingDown", "()Z"), JNI_TRUE);
  chain.reset();
  for (const auto& [method, signature] : {std::pair{"enableReliability", "(I)V"}, std::pair{"isHostShuttingDown", "()Z"},
                                          std::pair{"waitForChainStarted", "()V"}}) {
    EXPECT_EQ(failure(handle, method, signature), "Chain has been destroyed") << method;
  }
  JavaChainHandles::release(handle);
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1
