// The codec manager over the test plug-ins: refusals of broken libraries
// with their texts, the last error handed over once, connections both ways
// by capability, flushes, reloading and the semantic mapper it hands out.
#include "vqiaf/vq_CodecManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "support/AdapterTestSupport.h"
#include "support/PluginTestSupport.h"
#include "vqiaf/vq_JavaManager.h"

namespace {

using vqiaf_test::PluginSpecs;

// The encoders attached to the test's semantic mapper.
std::set<std::string> attachedEncoders;

void addEventEncoder(SemanticMapperInternal*, const char* name, VQ_EventEncoder*) { attachedEncoders.insert(name); }
void removeEventEncoder(SemanticMapperInternal*, const char* name) { attachedEncoders.erase(name); }

class CodecManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vqiaf_test::preloadPlugins(VQ_TEST_PLUGIN_DIR, {"stubtransport", "stubcodec", "stubencoder",
                                                              "stubdecoder", "stubcodec_noinfo", "stubcodec_v32",
                                                              "stubcodec_v50"}),
              "");
    VQ_NormalisedEvent_globalInit();
    attachedEncoders.clear();
    functions_.addEventEncoder = addEventEncoder;
    functions_.removeEventEncoder = removeEventEncoder;
    mapper_ = SemanticMapperInternal{nullptr, &functions_, &codecFacing_};
    codecFacing_ = VQ_SemanticMapper{&mapper_, nullptr};
  }
  void TearDown() override {
    vq_CodecManager_closeManager();
    vq_TransportManager_closeManager();
  }
  int update() {
    CodecManagerProperties properties{specs_.list()};
    specs_.clear();
    return vq_CodecManager_updateProperties(codecs_, &properties);
  }
  // Hands the last error over: "(none)" when there is none.
  std::string takeError() {
    char* text = vq_CodecManager_getLastError(codecs_);
    const std::string copy = text != nullptr ? text : "(none)";
    std::free(text);
    return copy;
  }
  std::string statusOf(const std::string& name) {
    for (PluginStatusEntry* e = vq_CodecManager_getStatus(codecs_); e->name != nullptr; ++e) {
      if (e->name == name) return e->status;
    }
    return "(absent)";
  }
  std::string transportStatus() {
    uint64_t sent = 0;
    uint64_t received = 0;
    return vq_TransportManager_getStatus(transports_, &sent, &received)[0].status;
  }

  vqiaf_test::CapturedLog log_;
  PluginSpecs specs_;
  CodecManager** codecs_ = vq_CodecManager_getManager();
  TransportManager** transports_ = vq_TransportManager_getManager();
  SemanticMapperInternalFunctions functions_{};
  SemanticMapperInternal mapper_{};
  VQ_SemanticMapper codecFacing_{};
};

TEST_F(CodecManagerTest, RefusesBrokenLibrariesWithTheirTexts) {
  struct Case {
    const char* library;
    std::string error;  // the start of the last error
    bool hint;
  };
  const std::vector<Case> cases = {
      {"stubcodec_v32",
       "Unable to load v3.2 codec library \"stubcodec_v32\" (this VUD release only supports v4.x codecs)", true},
      {"stubcodec_v50",
       "Unable to load v5.0 codec library \"stubcodec_v50\" (this VUD release only supports v4.x codecs)", false},
      {"stubcodec_noinfo", "Couldn't find info function for codec library \"stubcodec_noinfo\": ", false},
      {"stubtransport", "Couldn't find info function for codec library \"stubtransport\": ", false},
      {"vq_no_such_codec", "Couldn't load codec library or a library it depends on \"libvq_no_such_codec.so\": ",
       false},
  };
  for (const Case& c : cases) {
    specs_.library("c", c.library);
    EXPECT_EQ(update(), 3) << c.library;
    const std::string error = takeError();
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_EQ(statusOf("c"), "(absent)");
  }
  EXPECT_EQ(log_.count("Please refer to the VUD user guide for instructions on upgrading older codecs to v4.x "
                       "compliance"),
            1)
      << log_.text();
}

TEST_F(CodecManagerTest, TheLastErrorIsHandedOverOnce) {
  specs_.library("c", "stubcodec", {{"failCreate", "true"}});
  EXPECT_EQ(update(), 3);
  EXPECT_NE(log_.lineWith("Couldn't create codec \"c\"").find("ERROR"), std::string::npos);
  EXPECT_EQ(takeError(), "Couldn't create codec \"c\": asked to fail");
  EXPECT_EQ(takeError(), "(none)");
}

TEST_F(CodecManagerTest, ReconfiguresInPlaceReloadsAnotherLibraryAndRemovesTheUnlisted) {
  specs_.library("c", "stubcodec").library("d", "stubcodec");
  ASSERT_EQ(update(), 0) << takeError();
  EXPECT_TRUE(log_.has("Adding codec c"));
  EXPECT_EQ(g_statusInfo.numCodecs, 2);
  void* first = vq_TransportManager_getCodecLibraryInfo(codecs_, "c")->instance;
  specs_.library("c", "stubcodec", {{"failUpdate", "true"}});
  EXPECT_EQ(update(), 3);
  EXPECT_EQ(takeError(), "Couldn't update properties for codec \"c\": refused the properties");
  specs_.library("c", "stubcodec");
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(vq_TransportManager_getCodecLibraryInfo(codecs_, "c")->instance, first);
  EXPECT_TRUE(log_.has("Removing codec d"));
  specs_.library("c", "stubencoder");
  ASSERT_EQ(update(), 0);
  EXPECT_TRUE(log_.has("Reloading library for codec c"));
  EXPECT_EQ(vq_TransportManager_getCodecLibraryInfo(codecs_, "c")->capabilities, 1u);
  HashMapIterator* it = vq_TransportManager_getCodecs(codecs_);
  ASSERT_NE(it, nullptr);
  vq_HashMapIterator_dtor(it);
}

TEST_F(CodecManagerTest, ConnectsEncodersAndDecodersByCapability) {
  PluginSpecs transports;
  transports.library("t", "stubtransport");
  TransportManagerProperties transportProperties{transports.list()};
  ASSERT_EQ(vq_TransportManager_updateProperties(transports_, &transportProperties), 0);
  specs_.library("enc", "stubencoder").library("dec", "stubdecoder");
  ASSERT_EQ(update(), 0) << takeError();
  EXPECT_EQ(vq_getSemanticMapper(), nullptr);
  vq_CodecManager_setSemanticMapper(codecs_, &mapper_);
  EXPECT_EQ(vq_getSemanticMapper(), &codecFacing_);

  vq_TransportManager_createConnections(transports_, codecs_);
  vq_CodecManager_createConnections(codecs_, transports_);
  EXPECT_EQ(transportStatus(), "stopped dec");
  EXPECT_EQ(statusOf("enc"), "transports: t");
  EXPECT_EQ(statusOf("dec"), "transports:; mapper");
  EXPECT_EQ(attachedEncoders, std::set<std::string>{"enc"});

  vq_CodecManager_destroyConnections(codecs_, transports_);
  vq_TransportManager_destroyConnections(transports_, codecs_);
  EXPECT_EQ(transportStatus(), "stopped");
  EXPECT_EQ(statusOf("enc"), "transports:");
  EXPECT_TRUE(attachedEncoders.empty());
}

TEST_F(CodecManagerTest, AJavaTransportIsNotConnectedToALibraryEncoder) {
  specs_.library("enc", "stubencoder");
  ASSERT_EQ(update(), 0);
  PluginLibraryInfo javaTransport{};
  VQ_EventTransport transport{};
  vq_CodecManager_addEventTransport(codecs_, "jt", &transport, &javaTransport);
  EXPECT_NE(log_.lineWith("Mixture of C and Java plugins, ignoring transport jt for codec enc").find("WARN"),
            std::string::npos);
  EXPECT_EQ(statusOf("enc"), "transports:");
}

TEST_F(CodecManagerTest, FlushFailuresNameTheEncoderOrDecoder) {
  specs_.library("c", "stubcodec", {{"failFlush", "true"}});
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(vq_CodecManager_flushUpstream(codecs_), 3);
  EXPECT_EQ(takeError(), "Upstream event flushing failed for encoder \"c\": could not flush");
  EXPECT_EQ(vq_CodecManager_flushDownstream(codecs_), 3);
  EXPECT_EQ(takeError(), "Downstream event flushing failed for decoder \"c\": could not flush");
  specs_.library("c", "stubcodec");
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(vq_CodecManager_flushUpstream(codecs_), 0);
}

}  // namespace
