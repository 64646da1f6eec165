// Test doubles and helpers of the semantic mapper's tests: mapping rules
// loaded from a configuration text, a mapper over them with a fake engine
// (a recording remote receiver that the sender registry routes to), a
// recording encoder, and normalised events as maps.
#ifndef VQIAF_TESTS_SUPPORT_MAPPERTESTSUPPORT_H
#define VQIAF_TESTS_SUPPORT_MAPPERTESTSUPPORT_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "NormalisedEventFields.h"
#include "VUDMessageSenderConnection.h"
#include "support/AdapterTestSupport.h"
#include "vqcommon/vq_memory.h"
#include "vqiaf/VQ_EventCodec.h"
#include "vqiaf/VQ_NormalisedEvent.h"
#include "vqiaf/VQ_SemanticMapperInternal.h"
#include "vqiaf/vq_ConfigFile.h"
#include "vqiaf/vq_EngineConnections.h"
#include "vqiaf/vq_hlec.h"

namespace vqiaf_test {

// The fields of a normalised event; a null value reads "<null>".
using Fields = std::map<std::string, std::string>;

inline Fields fieldsOf(VQ_NormalisedEvent* event) {
  Fields fields;
  vud::forEachField(event, [&](const char* key, const char* value) { fields[key] = value != nullptr ? value : "<null>"; });
  return fields;
}

// A new normalised event of fields ("<null>" puts a null value).
inline VQ_NormalisedEvent* eventOf(const Fields& fields) {
  VQ_NormalisedEvent* event = VQ_NormalisedEvent_ctor();
  for (const auto& [name, value] : fields) {
    event->functions->addQuick(event, name.c_str(), value == "<null>" ? nullptr : value.c_str());
  }
  return event;
}

// The text that fill appends to an empty string buffer.
template <typename Fill>
std::string bufferText(Fill fill) {
  CStringBuffer out;
  vq_strbufInit(&out, 0);
  fill(&out);
  std::string text = vq_strbufGetString(&out);
  vq_strbufDestroy(&out, true);
  return text;
}

// An event from an engine, as the engine client layer hands it over.
class EngineEvent {
 public:
  explicit EngineEvent(std::string text, const char* channel = nullptr)
      : text_(std::move(text)), channel_(channel != nullptr ? channel : ""), hasChannel_(channel != nullptr) {}
  VQ_Event_Stubs* stubs() { return &stubs_; }

 private:
  static EngineEvent* self(VQ_Event_Stubs* stubs) { return static_cast<EngineEvent*>(stubs->object); }
  static const char* text(VQ_Event_Stubs* stubs) { return self(stubs)->text_.c_str(); }
  static const char* channel(VQ_Event_Stubs* stubs) {
    return self(stubs)->hasChannel_ ? self(stubs)->channel_.c_str() : nullptr;
  }
  static double time(VQ_Event_Stubs*) { return 0; }

  std::string text_;
  std::string channel_;
  bool hasChannel_;
  const event_Functions functions_{&EngineEvent::text, &EngineEvent::channel, &EngineEvent::time};
  VQ_Event_Stubs stubs_{this, &functions_};
};

// An encoder that records the fields of every event it is given and the
// text of its timestamp set; it refuses them all when told to.
class RecordingEncoder {
 public:
  VQ_EventEncoder* encoder() { return &encoder_; }
  std::vector<Fields> events() {
    std::lock_guard<std::mutex> held(mutex_);
    return events_;
  }
  std::vector<std::string> stamps() {
    std::lock_guard<std::mutex> held(mutex_);
    return stamps_;
  }
  bool refuse = false;

 private:
  static VQ_EventCodecError send(VQ_EventEncoder* encoder, VQ_NormalisedEvent* event, VQ_TimestampSet* stamps) {
    auto* self = static_cast<RecordingEncoder*>(encoder->encoder);
    char* text = stamps->fn->toString(stamps);
    {
      std::lock_guard<std::mutex> held(self->mutex_);
      self->events_.push_back(fieldsOf(event));
      self->stamps_.push_back(text);
    }
    vq_free(text);
    VQ_NormalisedEvent_dtor(event);
    VQ_TimestampSet_dtor(stamps);
    return self->refuse ? 1 : 0;
  }
  static const char* lastError(VQ_EventEncoder*) { return "refused by the test"; }

  VQ_EventEncoderFunctions functions_{&RecordingEncoder::send, nullptr, &RecordingEncoder::lastError, nullptr,
                                      nullptr};
  VQ_EventEncoder encoder_{this, &functions_};
  std::mutex mutex_;
  std::vector<Fields> events_;
  std::vector<std::string> stamps_;
};

// Per test: a directory, the adapter log at DEBUG, the configuration
// loader, and a mapper made from a mapping section. The configuration
// keeps the last two loaded rule sets alive (current and backup).
class MapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::testing::TempDir() + "vq_mapper_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mkdir(dir_.c_str(), 0700);
    VQ_NormalisedEvent_globalInit();
    config_ = vq_ConfigFile_getConfig();
    hlec_.adapterPort = 4321;
  }
  void TearDown() override {
    VQ_SemanticMapperInternal_dtor(mapper_);
    VQ_IMSC_Clear();
    vq_ConfigFile_closeConfig();
    for (const std::string& file : files_) unlink(file.c_str());
    rmdir(dir_.c_str());
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // The rules of a configuration with this mapping section.
  SemanticMapperProperties* load(const std::string& mapping) {
    const std::string file = path("config" + std::to_string(files_.size()) + ".xml");
    std::ofstream(file) << "<?xml version=\"1.0\"?>\n<adapter-config>\n"
                        << "<transports><transport name=\"T\" library=\"libt.so\"/></transports>\n"
                        << "<codecs><codec name=\"C\" library=\"libc.so\"/></codecs>\n"
                        << mapping << "\n<veloq><sinks><sink host=\"h\" port=\"1\"/></sinks></veloq>\n"
                        << "</adapter-config>\n";
    files_.push_back(file);
    const int loaded = vq_ConfigFile_load(config_, file.c_str());
    EXPECT_EQ(loaded, 0) << vq_ConfigFile_getLastError(config_);
    return loaded == 0 ? (*config_)->current.semanticMapper : nullptr;
  }

  // A mapper over the rules of mapping, with the engine client set (the
  // fake engine, when connected, receives what it sends).
  SemanticMapperInternal* make(const std::string& mapping, bool withClient = true) {
    SemanticMapperProperties* properties = load(mapping);
    if (properties == nullptr) return nullptr;
    VQ_SemanticMapperError code = -1;
    char* error = nullptr;
    mapper_ = VQ_SemanticMapperInternal_ctor(this, properties, &code, &error);
    EXPECT_NE(mapper_, nullptr) << (error != nullptr ? error : "");
    free(error);
    if (mapper_ != nullptr && withClient) mapper_->functions->setVeloqTransport(mapper_, &hlec_);
    return mapper_;
  }

  // An engine that every event and request of the adapter reaches.
  IntrusivePtr<RecordingReceiver> connectEngine() {
    IntrusivePtr<RecordingReceiver> receiver(new RecordingReceiver());
    receiver->senderCallback = IntrusivePtr<com::veloq::RefCountedObject>(
        dynamic_cast<VUDMessageSenderConnection*>(VUDMessageSenderConnection::receiverConnected(receiver.get(), {""}, false)));
    return receiver;
  }

  VQ_SemanticMapper* codecSide() { return mapper_->mapper; }

  // Upstream without encoders: the normalised events of an engine text.
  std::vector<Fields> upstream(const std::string& text, const char* channel = nullptr,
                               VQ_SemanticMapperError* result = nullptr) {
    VQ_SemanticMapper* m = codecSide();
    VQ_NormalisedEvent** events = nullptr;
    const VQ_SemanticMapperError r = m->functions->parseVeloqEvent(m, text.c_str(), channel, &events);
    if (result != nullptr) *result = r;
    std::vector<Fields> all;
    for (int i = 0; events[i] != nullptr; ++i) all.push_back(fieldsOf(events[i]));
    m->functions->freeNormalizedArray(m, events, 1);
    return all;
  }

  // Downstream without sending: "channel|text" of each event.
  std::vector<std::string> downstream(const Fields& fields, VQ_SemanticMapperError* result = nullptr) {
    char** events = nullptr;
    char** channels = nullptr;
    VQ_SemanticMapper* m = codecSide();
    const VQ_SemanticMapperError r = m->functions->createVeloqEventStrings(m, eventOf(fields), &events, &channels);
    if (result != nullptr) *result = r;
    std::vector<std::string> texts;
    for (int i = 0; events[i] != nullptr; ++i) texts.push_back(std::string(channels[i]) + "|" + events[i]);
    m->functions->freeStringArray(m, events, 1);
    m->functions->freeStringArray(m, channels, 1);
    return texts;
  }

  CapturedLog log_;
  ConfigFile** config_ = nullptr;
  HighLevelEngineClient hlec_{};
  SemanticMapperInternal* mapper_ = nullptr;

 private:
  std::string dir_;
  std::vector<std::string> files_;
};

// A mapping section of one event element.
inline std::string eventElement(const std::string& attributes, const std::string& idRules, const std::string& maps) {
  return "<event " + attributes + "><id-rules>" + idRules + "</id-rules><mapping-rules>" + maps +
         "</mapping-rules></event>";
}

}  // namespace vqiaf_test

#endif
