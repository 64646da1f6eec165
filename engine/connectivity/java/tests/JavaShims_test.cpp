#include "connectivity/java/JavaShims.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connectivity/Data_tToString.h"
#include "connectivity/java/JavaPayload.h"
#include "connectivity/java/JavaPluginBase.h"
#include "connectivity/Message.h"
#include "javalink/JavaException.h"
#include "javalink/tests/EmbeddedJava.h"
#include "platform/Decimal64.h"
#include "testsupport/EngineLogScope.h"

namespace com::tarnwell::connectivity10_11_1 {
namespace {

using com::veloq::logging::LoggingService;
using com::veloq::zavuvivivu::testsupport::EngineLogScope;
using Texts = std::vector<std::string>;

std::string text(const data_t& value) { return value.apply_visitor(Data_tToString()); }

TEST(JavaShimHexDumpTest, DumpsEveryLineUpToTheLength) {
  const std::string sixteen = hexDump(reinterpret_cast<const unsigned char*>("0123456789abcdef"), 16);
  const std::string blank(16 * 3 + 3 + 16, ' ');
  EXPECT_EQ(sixteen, "Received 16 bytes\n"
                     "0000:   30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66    0123456789abcdef\n"
                     "0010:   " + blank + "\n");
  const std::vector<unsigned char> big(70000, 0x01);
  const std::string dump = hexDump(big.data(), big.size());
  EXPECT_NE(dump.find("\n11160:   01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01    ................\n"), std::string::npos)
      << "offsets wider than four digits are written whole";
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 1 + 70000 / 16 + 1);
}

// The element next to the Java plug-in: keeps copies of what it is sent.
class Recorder : public internal::HostSide, public internal::TransportSide {
 public:
  std::vector<Message> received;
  size_t batches = 0;
  void sendBatchTowardsHost(Message* first, Message* last) override { take(first, last); }
  void sendBatchTowardsTransport(Message* first, Message* last) override { take(first, last); }

 private:
  void take(Message* first, Message* last) {
    ++batches;
    for (Message* m = first; m != last; ++m) received.push_back(m->copy());
  }
};

class JavaShimsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!java::testing::embeddedJava()) return;
    const JAPI japi = JAPI::getEnv("JavaShimsTest", false);
    JavaPluginBase::init(
        japi, Global<JavaAPIs::Class>(japi.findClass("com.tarnwell.connectivity.impl.veloq.ConnectivityLoader")));
  }

  void SetUp() override {
    if (!java::testing::embeddedJava()) GTEST_SKIP() << "skipped: " << java::testing::whyNoJava();
  }

  // Calls a void method of the Java proxy with one argument.
  void callProxy(const BaseJavaShim& shim, const char* method, const char* signature, jobject argument) {
    JNIEnv* env = japi.env();
    const Global<JavaAPIs::Object> proxy = shim.getJavaObject();
    Local<JavaAPIs::Class> cls(env->GetObjectClass(proxy.get()), &japi, true);
    jmethodID id = env->GetMethodID(cls.get(), method, signature);
    ASSERT_NE(id, nullptr) << method;
    env->CallVoidMethod(proxy.get(), id, argument);
    if (env->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
  }

  // A Java byte array of bytes.
  Local<JavaAPIs::Object> javaBytes(const std::vector<unsigned char>& bytes) {
    Local<JavaAPIs::Object> array(japi.env()->NewByteArray(static_cast<jsize>(bytes.size())), &japi, true);
    japi.env()->SetByteArrayRegion(static_cast<jbyteArray>(array.get()), 0, static_cast<jsize>(bytes.size()),
                                   reinterpret_cast<const jbyte*>(bytes.data()));
    return array;
  }

  JAPI japi = JAPI::getEnv("JavaShimsTest", false);
};

// What the engine writes, the Java side reads, and what it writes back the
// engine reads as the same value.
TEST_F(JavaShimsTest, ValuesRoundTripThroughJava) {
  const std::function<data_t()> values[] = {
      [] { return data_t("abc"); },
      [] { return data_t(""); },
      [] { return data_t(-1); },
      [] { return data_t(true); },
      [] { return data_t(1.5); },
      [] { return data_t(); },
      [] { return data_t(trw_underlying_decimal_t{decimal64::parse("12.5").bits()}); },
      [] { return data_t(buffer_t("\0a\0", 3)); },
      [] { return data_t(map_t()); },
      [] {
        list_t inner;
        inner.push_back(data_t("x"));
        inner.push_back(data_t(map_t{{data_t(1), data_t(2.5)}}));
        map_t m{{data_t("k"), data_t(std::move(inner))}, {data_t("e"), data_t()}};
        m.set_name("Tick");
        return data_t(std::move(m));
      },
  };
  for (const auto& make : values) {
    const data_t value = make();
    const Local<JavaAPIs::Object> object = ConnectivityManager::serializeToJava(japi, value);
    const data_t back = BaseJavaShim::convertJavaObjectToData(japi, object);
    EXPECT_TRUE(back == value) << text(value) << " came back as " << text(back);
  }
  EXPECT_TRUE(BaseJavaShim::convertJavaObjectToData(japi, Local<JavaAPIs::Object>()).empty()) << "null is empty";
}

// A batch written for Java (leaving out a message it cannot hold) comes back
// through the proxy's sendNative as the same messages.
TEST_F(JavaShimsTest, BatchesComeBackThroughTheProxy) {
  EngineLogScope engineLog(LoggingService::INFO);
  std::vector<Message> batch;
  batch.emplace_back(data_t("one"), map_t{{data_t("trw.channel"), data_t("c")}});
  batch.emplace_back(data_t(custom_t<int>(new int(1))));
  batch.emplace_back(data_t(3));
  com::veloq::logging::CustomLogger logger("test", &engineLog.log.tree, "");
  const Local<JavaAPIs::Object> list =
      JavaPluginBase::convertDataToJava(japi, batch.data(), batch.data() + batch.size(), logger);
  EXPECT_EQ(engineLog.log.linesAt(LoggingService::WARN),
            Texts{"Failed to convert a message to java: Cannot pass custom objects into Java"});

  auto recorder = std::make_shared<Recorder>();
  auto* shim = new HostSideJavaShim(recorder, "chain1");
  com::veloq::IntrusivePtr<BaseJavaShim> held(shim);
  callProxy(*shim, "sendBatchTowardsHost", "(Ljava/util/List;)V", list.get());
  ASSERT_EQ(recorder->received.size(), 2u);
  EXPECT_TRUE(recorder->received[0].getPayload() == batch[0].getPayload());
  EXPECT_TRUE(recorder->received[0].getMetadataMap() == batch[0].getMetadataMap());
  EXPECT_TRUE(recorder->received[1].getPayload() == batch[2].getPayload());
  EXPECT_TRUE(engineLog.log.linesAt(LoggingService::ERROR).empty());

  // A batch whose second message tag is 12 forwards nothing.
  const std::vector<unsigned char> bad = {0x0A, 0, 0, 0, 2, 0x0D, 0, 0, 0, 14, 0x0B, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x0C,
                                          0x0C, 0, 0, 0, 4};
  callProxy(*shim, "sendNative", "([B)V", javaBytes(bad).get());
  EXPECT_EQ(recorder->received.size(), 2u);
  EXPECT_EQ(engineLog.log.linesAt(LoggingService::ERROR),
            Texts{"<connectivity.shim.chain1> Internal error converting batch of messages; discarding batch: Internal error: "
                  "incorrect serialised type"});

  shim->shutdown();
  try {
    callProxy(*shim, "sendBatchTowardsHost", "(Ljava/util/List;)V", list.get());
    FAIL() << "sent after shutdown";
  } catch (const java::JavaException& e) {
    EXPECT_EQ(e.className, "java.lang.NullPointerException");
    EXPECT_EQ(e.message, "Host side has been disconnected - events should not be sent after shutdown has been called");
  }
  EXPECT_EQ(recorder->received.size(), 2u);
}

TEST_F(JavaShimsTest, TransportSideProxiesSendTowardsTheTransport) {
  auto recorder = std::make_shared<Recorder>();
  auto* shim = new TransportSideJavaShim(recorder, "chain2");
  com::veloq::IntrusivePtr<BaseJavaShim> held(shim);
  const std::vector<Message> none;
  EngineLogScope engineLog(LoggingService::INFO);
  com::veloq::logging::CustomLogger logger("test", &engineLog.log.tree, "");
  const Local<JavaAPIs::Object> empty = JavaPluginBase::convertDataToJava(japi, none.data(), none.data(), logger);
  EXPECT_EQ(japi.env()->CallIntMethod(empty.get(), BaseJavaShim::getListSize), 0) << "an empty batch is an empty list";
  callProxy(*shim, "sendBatchTowardsTransport", "(Ljava/util/List;)V", empty.get());
  EXPECT_EQ(recorder->batches, 1u) << "an empty batch is still passed on";
  try {
    callProxy(*shim, "sendNative", "([B)V", nullptr);
    FAIL() << "a null array was sent";
  } catch (const java::JavaException& e) {
    EXPECT_EQ(e.className, "java.lang.NullPointerException");
  }
  shim->shutdown();
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1
