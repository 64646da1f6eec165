/*
 * Puts a codec between two recorders and drives it from both ends in a single thread. A message
 * passed to send goes through the codec to Transport, which keeps a copy and, if an answer is
 * scripted, feeds it straight back into the codec; whatever the codec then passes on ends up in
 * Host's list. All of this happens inside the send call, so a test can look at requests and events
 * as soon as it returns. Answers are taken in the order they were scripted, so they have to be
 * queued before the send that needs them.
 */
#include "BrindlemarHarness.h"

#include "YamlConfig.h"
#include "HTTPClientTransport.h"
#include "connectivity/get.h"
#include "connectivity/sdk/MapExtractor.h"

namespace com::veloq::zavuvivivu::testsupport {

// The empty text is handled here because fromJson throws on it: an empty document is a parse
// error.
cx::data_t json(const std::string& text) { return text.empty() ? cx::data_t() : HTTPClientTransport::fromJson(text); }

cx::Message event(const std::string& shortType, const std::string& payload, const std::string& metadata) {
  cx::data_t meta = json(metadata);
  // The metadata text has to be a JSON object, since it is accessed as a map. A "trw.type" given
  // in it is overwritten by the next line.
  cx::map_t& map = cx::get<cx::map_t>(meta);
  map[cx::data_t("trw.type")] = cx::data_t(std::string(cx::plugins::BrindlemarCodec::eventTypePrefix) + shortType);
  return cx::Message(json(payload), std::move(map));
}

cx::Message answer(long status, const std::string& contentType, const std::string& body, long requestId) {
  cx::map_t http;
  http[cx::data_t("statusCode")] = cx::data_t(status);
  cx::map_t metadata;
  metadata[cx::data_t("http")] = cx::data_t(std::move(http));
  if (!contentType.empty()) metadata[cx::data_t("contentType")] = cx::data_t(contentType);
  if (requestId >= 0) metadata[cx::data_t("requestId")] = cx::data_t(requestId);
  return cx::Message(json(body), std::move(metadata));
}

std::string text(const cx::data_t& value) { return cx::to_string(value); }
std::string text(const cx::map_t& value) { return cx::to_string(value); }

const cx::data_t& at(const cx::map_t& map, std::initializer_list<const char*> path) {
  static const cx::data_t absent;
  const cx::map_t* current = &map;
  const cx::data_t* found = &absent;
  // A key looked up in something that is not a map gives the empty value too: with {"http": 5},
  // the path "http", "path" finds 5, sets current to null and returns absent. The result refers
  // into the map or to the static value, so it must not outlive the map.
  for (const char* key : path) {
    if (current == nullptr) return absent;
    auto it = current->find(cx::data_t(key));
    if (it == current->end()) return absent;
    found = &it->second;
    current = found->type() == trw_map ? &cx::get<cx::map_t>(*found) : nullptr;
  }
  return *found;
}

class BrindlemarHarness::Host : public cx::HostSide {
 public:
  explicit Host(BrindlemarHarness& owner) : owner_(owner) {}
  void sendBatchTowardsHost(cx::Message* first, cx::Message* last) override {
    for (cx::Message* m = first; m != last; ++m) owner_.events_.push_back(std::move(*m));
  }

 private:
  BrindlemarHarness& owner_;
};

class BrindlemarHarness::Transport : public cx::TransportSide {
 public:
  explicit Transport(BrindlemarHarness& owner) : owner_(owner) {}
  void sendBatchTowardsTransport(cx::Message* first, cx::Message* last) override {
    for (cx::Message* m = first; m != last; ++m) {
      owner_.requests_.push_back(m->copy());
      if (owner_.answers_.empty()) continue;
      // Taken off the queue before the codec sees it: if the codec sends another request while
      // handling this answer, this method is entered again and must find the following answer at
      // the front.
      Scripted next = std::move(owner_.answers_.front());
      owner_.answers_.pop_front();
      // The clock moves before delivery, so the codec handles the answer at the later time: 1000
      // with an after of 5 is read as 1005.
      owner_.clock += next.after;
      owner_.codec_->sendBatchTowardsHost(&next.answer, &next.answer + 1);
    }
  }

 private:
  BrindlemarHarness& owner_;
};

namespace {
// Status keys are process-wide: each harness's codec has a chain of its own.
std::string nextChainId() {
  static int made = 0;
  return "c" + std::to_string(++made);
}
}  // namespace

BrindlemarHarness::BrindlemarHarness(const std::string& config, trw_log_level_t level)
    : log(level), chainId_(nextChainId()) {
  // The codec keeps a reference to clock, not a copy, so later changes by a test or by Transport
  // are seen at its next reading.
  codec_ = std::make_unique<ClockedCodec>(
      cx::PluginConstructorParameters::CodecConstructorParameters("BrindlemarCodec", chainId_, yamlMap(config),
                                                                   &host_, nullptr),
      clock);
  codec_->setNextTowardsHost(std::make_unique<Host>(*this));
  codec_->setNextTowardsTransport(std::make_unique<Transport>(*this));
}

BrindlemarHarness::~BrindlemarHarness() = default;

void BrindlemarHarness::answerNext(cx::Message answer, double after) {
  answers_.push_back(Scripted{std::move(answer), after});
}

void BrindlemarHarness::send(cx::Message message) {
  std::vector<cx::Message> batch;
  batch.push_back(std::move(message));
  send(std::move(batch));
}

void BrindlemarHarness::send(std::vector<cx::Message> batch) {
  codec_->sendBatchTowardsTransport(batch.data(), batch.data() + batch.size());
}

void BrindlemarHarness::receive(cx::Message answer) { codec_->sendBatchTowardsHost(&answer, &answer + 1); }

std::vector<std::string> BrindlemarHarness::eventTypes() {
  const std::string prefix = cx::plugins::BrindlemarCodec::eventTypePrefix;
  std::vector<std::string> types;
  for (const cx::Message& m : events_) {
    std::string type = cx::to_string(at(m.getMetadataMap(), {"trw.type"}));
    // Types without the prefix are kept whole, so an unexpected type still shows up in a
    // comparison.
    types.push_back(type.rfind(prefix, 0) == 0 ? type.substr(prefix.size()) : type);
  }
  return types;
}

std::string BrindlemarHarness::status(const std::string& suffix) {
  auto statuses = environment_.statuses();
  // For chain c1 and a given suffix the key is "user-c1.BrindlemarCodec" followed by that suffix.
  auto it = statuses.find("user-" + chainId_ + ".BrindlemarCodec" + suffix);
  return it == statuses.end() ? "" : it->second;
}

}  // namespace com::veloq::zavuvivivu::testsupport
