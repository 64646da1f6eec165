// Java transports and codecs behind their C interfaces, in a virtual machine
// started by the library itself (VELOQ_HOME a scratch folder holding the
// framework's jar, the test plug-ins passed as jarName): construction
// failures with their codes and texts, Java exceptions through the error
// tables, status, decoder proxies to a C decoder, and one event through a
// Java codec into a C semantic mapper and back.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "JCodec.h"
#include "JTransport.h"
#include "support/JavaHomeSupport.h"
#include "support/PluginTestSupport.h"
#include "vqiaf/VUD_Log.h"
#include "vqiaf/vq_ConfigFile.h"

namespace {

// A C decoder that keeps what it is sent.
struct CountingDecoder {
  VQ_EventDecoder decoder;
  int events = 0;
  int32_t result = 0;
};

VQ_EventCodecError countEvent(VQ_EventDecoder* decoder, void* /*event*/, VQ_TimestampSet* timestamps) {
  auto* self = reinterpret_cast<CountingDecoder*>(decoder);
  ++self->events;
  VQ_TimestampSet_dtor(timestamps);
  return self->result;
}

const VQ_EventDecoderFunctions kCountingFunctions = {
    &countEvent, nullptr, nullptr, [](VQ_EventDecoder*) { return "decoder says no"; }};

// A C semantic mapper that keeps the text of what it is sent.
struct RecordingMapper {
  VQ_SemanticMapper mapper;
  std::vector<std::string> events{};
  int32_t result = 0;
};
RecordingMapper* recording = nullptr;

VQ_SemanticMapperError recordEvent(VQ_SemanticMapper*, VQ_NormalisedEvent* event, VQ_TimestampSet* timestamps) {
  char* text = event->functions->toString(event);
  recording->events.push_back(text);
  event->functions->char8free(text);
  VQ_NormalisedEvent_dtor(event);
  VQ_TimestampSet_dtor(timestamps);
  return recording->result;
}

const VQ_SemanticMapperFunctions kRecordingFunctions = {
    &recordEvent, nullptr, nullptr, nullptr, nullptr, [](VQ_SemanticMapper*) { return "mapper says no"; }};

class JTransportTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = vqiaf_test::whyNoJvm(VQ_TEST_LIBJVM); !why.empty()) GTEST_SKIP() << why;
    char pattern[] = "/tmp/jtransport-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    const std::string home = vqiaf_test::makeJavaHome(dir, VQ_VUD_EXTENSION_JAR, VQ_TEST_LIBJVM);
    ::setenv("VELOQ_HOME", home.c_str(), 1);
    ::unsetenv("VELOQ_VUD_CLASSPATH");
    ::unsetenv("CLASSPATH");
    VUD_LogSetup(8, (dir + "/adapter.log").c_str(), 1, 0);
  }

  void TearDown() override {
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }

  std::string log() const {
    std::ifstream in(dir + "/adapter.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  VQ_EventTransport* transport(const char* className, vqiaf_test::PropertyList::Pairs pairs = {}) {
    vqiaf_test::PropertyList properties(std::move(pairs));
    int32_t code = -1;
    char* text = nullptr;
    VQ_EventTransport* made =
        JTransport_ctor("T", properties.get(), &code, &text, VQ_VUD_TEST_PLUGINS_JAR, className, &config);
    lastCode = code;
    lastText = text == nullptr ? "" : text;
    std::free(text);
    return made;
  }

  VQ_EventCodec* codec(const char* className) {
    int32_t code = -1;
    char* text = nullptr;
    vqiaf_test::PropertyList none(vqiaf_test::PropertyList::Pairs{});
    VQ_EventCodec* made = JCodec_ctor("C", none.get(), &code, &text, VQ_VUD_TEST_PLUGINS_JAR, className, &config);
    lastCode = code;
    lastText = text == nullptr ? "" : text;  // the codec library's own text
    return made;
  }

  std::string dir;
  VUD_TimestampConfig config{1, 0, 1, 0, 0, 8};
  int32_t lastCode = 0;
  std::string lastText;
};

TEST_F(JTransportTest, ConstructionFailuresAnswerTheirCodeAndText) {
  struct Case {
    const char* className;
    bool isCodec;
    std::vector<std::pair<std::string, std::string>> properties;
    int32_t code;
    const char* text;
  } cases[] = {
      {"test.Plain", false, {}, 1, "class test.Plain does not extend com.veloq.vud.plugin.AbstractEventTransport"},
      {nullptr, false, {}, 4, "className property not set"},
      {"test.ScriptedTransport", false, {{"version", "0x30000"}}, 1,
       "Transport version does not match that of Java framework"},
      {"test.Nowhere", false, {}, 1, "JPlugin: java.lang.ClassNotFoundException: test.Nowhere"},
      {"test.Plain", true, {}, 1, "class test.Plain does not extend com.veloq.vud.plugin.AbstractEventCodec"},
      {nullptr, true, {}, 6, "className property not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className == nullptr ? "(null)" : c.className);
    if (c.isCodec) {
      EXPECT_EQ(codec(c.className), nullptr);
    } else {
      EXPECT_EQ(transport(c.className, c.properties), nullptr);
    }
    EXPECT_EQ(lastCode, c.code);
    EXPECT_EQ(lastText, c.text);  // each failure hands back its own text
  }
  EXPECT_NE(log().find("Transport version (00030000) does not match that of Java framework (00040000)"),
            std::string::npos);
}

TEST_F(JTransportTest, JavaExceptionsFromStartBecomeTransportCodes) {
  struct Case {
    const char* how;
    int32_t code;
    const char* lastError;
  } cases[] = {
      {"down", 2, "down"},
      {"illegal", 1, "java.lang.IllegalStateException: not now"},
      {"zero", 0, "fine really"},  // code 0 succeeds, yet the message is kept
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    VQ_EventTransport* t = transport("test.ScriptedTransport", {{"start", c.how}});
    ASSERT_NE(t, nullptr) << lastText;
    EXPECT_EQ(t->functions->start(t), c.code);
    EXPECT_STREQ(t->functions->getLastError(t), c.lastError);
    JTransport_dtor(t);
  }
}

TEST_F(JTransportTest, StatusReportsCountsAndStringPairsOnly) {
  VQ_EventTransport* t = transport("test.ScriptedTransport");
  ASSERT_NE(t, nullptr) << lastText;
  VQ_EventTransportStatus status{nullptr, 9, 9, VQ_NormalisedEvent_ctor()};
  t->functions->getStatus(t, &status);
  EXPECT_STREQ(status.status, "scripted");
  EXPECT_EQ(status.totalReceived, 0u);
  EXPECT_EQ(status.totalSent, 0u);
  char* pairs = status.statusDictionary->functions->toString(status.statusDictionary);
  EXPECT_STREQ(pairs, "{\"decoders\"=\"0\"}");
  status.statusDictionary->functions->char8free(pairs);
  VQ_NormalisedEvent_dtor(status.statusDictionary);
  EXPECT_NE(log().find("Non string passed to extended status properties object."), std::string::npos);
  JTransport_dtor(t);

  t = transport("test.ScriptedTransport", {{"status", "null"}});
  ASSERT_NE(t, nullptr) << lastText;
  status = VQ_EventTransportStatus{nullptr, 9, 9, nullptr};
  t->functions->getStatus(t, &status);
  EXPECT_STREQ(status.status, "JTransport: getStatus() returned null");
  EXPECT_EQ(status.totalReceived + status.totalSent, 0u);
  EXPECT_STREQ(t->functions->getLastError(t), "JTransport: getStatus() returned null");
  JTransport_dtor(t);
}

TEST_F(JTransportTest, ProxiesForwardToTheCDecoderUntilItIsRemoved) {
  VQ_EventTransport* t = transport("test.ScriptedTransport");
  ASSERT_NE(t, nullptr) << lastText;
  CountingDecoder decoder{{nullptr, &kCountingFunctions}};
  t->functions->removeEventDecoder(t, "never");  // unknown: a warning, no Java call
  EXPECT_NE(log().find("JTransport: removeEventDecoder() Trying to remove unknown decoder never"), std::string::npos);
  t->functions->addEventDecoder(t, "D", &decoder.decoder);

  // A global reference: removing a decoder detaches this thread.
  JNIEnv* env = JAPIOld::attachCurrentThread();
  jstring local = env->NewStringUTF("payload");
  jobject event = env->NewGlobalRef(local);
  env->DeleteLocalRef(local);
  VQ_TimestampSet* stamps = VQ_TimestampSet_ctor();
  stamps->fn->addTime(stamps, 1, 10.5);
  EXPECT_EQ(t->functions->sendTransportEvent(t, event, stamps), 0) << t->functions->getLastError(t);
  EXPECT_EQ(decoder.events, 1);

  // A decoder failure with codec code 2 reaches Java as a CodecException
  // (error 4), which the transport reports as its own failure.
  decoder.result = 2;
  EXPECT_EQ(t->functions->sendTransportEvent(t, event, VQ_TimestampSet_ctor()), 1);
  EXPECT_STREQ(t->functions->getLastError(t), "decoder says no");

  t->functions->removeEventDecoder(t, "D");
  decoder.result = 0;
  EXPECT_EQ(t->functions->sendTransportEvent(t, event, VQ_TimestampSet_ctor()), 0);
  EXPECT_EQ(decoder.events, 2);  // removed: nothing more reached it
  JAPIOld::attachCurrentThread()->DeleteGlobalRef(event);
  JTransport_dtor(t);
}

TEST_F(JTransportTest, NormalisedEventsCrossAJavaCodecIntoTheSemanticMapper) {
  RecordingMapper mapper{{nullptr, &kRecordingFunctions}};
  recording = &mapper;
  VQ_EventCodec* c = codec("test.EchoCodec");
  ASSERT_NE(c, nullptr) << lastText;
  uint32_t version = 0, capabilities = 0;
  JCodec_info(&version, &capabilities);
  EXPECT_EQ(version, 0x00040000u);
  EXPECT_EQ(capabilities, 3u);
  c->decoder->functions->setSemanticMapper(c->decoder, &mapper.mapper);

  auto send = [&](std::vector<std::pair<const char*, const char*>> pairs) {
    VQ_NormalisedEvent* event = VQ_NormalisedEvent_ctor();
    for (auto& [key, value] : pairs) event->functions->addQuick(event, key, value);
    VQ_TimestampSet* stamps = VQ_TimestampSet_ctor();
    stamps->fn->addTime(stamps, 3, 11.25);
    return c->encoder->functions->sendNormalisedEvent(c->encoder, event, stamps);
  };
  EXPECT_EQ(send({{"s", "A"}, {"q", "11"}, {"none", nullptr}}), 0) << c->encoder->functions->getLastError(c->encoder);
  ASSERT_EQ(mapper.events.size(), 1u);
  for (const char* pair : {"\"s\"=\"A\"", "\"q\"=\"11\"", "\"none\"=null"}) {
    EXPECT_NE(mapper.events[0].find(pair), std::string::npos) << mapper.events[0];
  }

  // A CodecException's own code (3 is codec code 3) and text come back.
  EXPECT_EQ(send({{"throw", "bad field"}}), 3);
  EXPECT_STREQ(c->encoder->functions->getLastError(c->encoder), "bad field");
  // A mapper failure reaches Java as a SemanticMapperException.
  mapper.result = 2;
  EXPECT_EQ(send({{"s", "B"}}), 1);
  EXPECT_STREQ(c->encoder->functions->getLastError(c->encoder), "mapper says no (2)");

  VQ_EventCodecStatus status{nullptr, 0, 0, nullptr};
  c->functions->getStatus(c, &status);
  EXPECT_STREQ(status.status, "");  // a null status text reports as empty
  EXPECT_EQ(status.totalEncoded, 3u);
  JCodec_dtor(c);
  recording = nullptr;
}

}  // namespace
