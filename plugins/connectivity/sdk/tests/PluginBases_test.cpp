#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PluginLogScope.h"
#include "connectivity/sdk/AbstractCodec.h"
#include "connectivity/sdk/AbstractTransport.h"
#include "connectivity/sdk/MapExtractor.h"

namespace com::tarnwell::connectivity10_11_1 {
namespace {

using com::veloq::zavuvivivu::testsupport::PluginLogScope;
using Texts = std::vector<std::string>;

std::string text(const Message& m) { return to_string(m.getPayload()); }

// A next element in both directions that keeps the payload texts of each
// batch, one entry per batch; counts its destruction.
struct Recorder : HostSide, TransportSide {
  explicit Recorder(std::vector<Texts>& batches, int* destroyed = nullptr) : batches(batches), destroyed(destroyed) {}
  ~Recorder() override {
    if (destroyed != nullptr) ++*destroyed;
  }
  void sendBatchTowardsHost(Message* s, Message* e) override { keep(s, e); }
  void sendBatchTowardsTransport(Message* s, Message* e) override { keep(s, e); }
  void keep(Message* s, Message* e) {
    Texts texts;
    for (Message* m = s; m != e; ++m) texts.push_back(text(*m));
    batches.push_back(texts);
  }
  std::vector<Texts>& batches;
  int* destroyed;
};

PluginConstructorParameters params(const map_t& config = map_t()) {
  return PluginConstructorParameters("p", "c1", config, nullptr, reinterpret_cast<void*>(0x1234));
}

// Drops "drop", throws for "boom" (std::exception) and "int" (anything
// else), upper-cases the first letter of the rest.
class TestCodec : public AbstractSimpleCodec {
 public:
  TestCodec() : AbstractSimpleCodec(params()) {}
  bool transformMessageTowardsHost(Message& m) override { return transform(m, "h"); }
  bool transformMessageTowardsTransport(Message& m) override { return transform(m, "t"); }
  using Plugin::config;

 private:
  bool transform(Message& m, const char* mark) {
    std::string t = text(m);
    if (t == "drop") return false;
    if (t == "boom") throw std::runtime_error("boom failed");
    if (t == "int") throw 7;
    m.setPayload(data_t(t + mark));
    return true;
  }
};

class TestTransport : public AbstractSimpleTransport {
 public:
  TestTransport() : AbstractSimpleTransport(params()) {}
  void deliverMessageTowardsTransport(Message& m) override {
    if (text(m) == "boom") throw std::runtime_error("socket closed");
    if (text(m) == "int") throw 7;
    delivered.push_back(text(m));
  }
  Texts delivered;
};

std::vector<Message> batch(std::initializer_list<const char*> texts) {
  std::vector<Message> messages;
  for (const char* t : texts) messages.emplace_back(t == nullptr ? data_t() : data_t(t));
  return messages;
}

struct CodecScope {
  CodecScope() {
    codec.setNextTowardsHost(std::make_unique<Recorder>(towardsHost));
    codec.setNextTowardsTransport(std::make_unique<Recorder>(towardsTransport));
  }
  PluginLogScope log;
  TestCodec codec;
  std::vector<Texts> towardsHost, towardsTransport;
};

TEST(SdkSimpleCodec, KeepsTheSurvivorsInOrderAtTheFrontOfTheArray) {
  struct Case {
    std::initializer_list<const char*> in;
    Texts towardsHost;
  } cases[] = {
      {{}, {}},
      {{"a", "drop", "c"}, {"ah", "ch"}},
      {{"drop", "drop"}, {}},
      {{"drop", "b", "drop", "d"}, {"bh", "dh"}},
      {{nullptr, "b"}, {"(null)", "bh"}},  // no payload: passes unchanged
  };
  for (const Case& c : cases) {
    CodecScope s;
    std::vector<Message> messages = batch(c.in);
    s.codec.sendBatchTowardsHost(messages.data(), messages.data() + messages.size());
    ASSERT_EQ(s.towardsHost.size(), 1u);  // one call, also for an empty range
    EXPECT_EQ(s.towardsHost[0], c.towardsHost);
    for (size_t i = 0; i < c.towardsHost.size(); ++i) EXPECT_EQ(text(messages[i]), c.towardsHost[i]);
    EXPECT_TRUE(s.towardsTransport.empty());
  }
}

TEST(SdkSimpleCodec, AFailedTransformDropsThatMessageWithALogLine) {
  CodecScope s;
  std::vector<Message> messages = batch({"a", "boom", "int", "d"});
  s.codec.sendBatchTowardsTransport(messages.data(), messages.data() + messages.size());
  EXPECT_EQ(s.towardsTransport, std::vector<Texts>{Texts({"at", "dt"})});
  EXPECT_EQ(s.log.at(TRW_LOG_WARN),
            (Texts{"<connectivity.p.c1> Error while transforming message: boom failed; "
                   "Message<metadata={}, payload=boom> will be dropped.",
                   "<connectivity.p.c1> Unknown error transforming message: Message<metadata={}, payload=int>"}));
}

TEST(SdkSimpleCodec, WithoutANextElementTheBatchEndsThere) {
  PluginLogScope log;
  TestCodec codec;
  std::vector<Message> messages = batch({"a"});
  codec.sendBatchTowardsHost(messages.data(), messages.data() + 1);
  EXPECT_EQ(text(messages[0]), "ah");
}

TEST(SdkSimpleTransport, DeliversEveryMessageDespiteFailures) {
  PluginLogScope log;
  TestTransport transport;
  std::vector<Message> messages = batch({"boom", "a", nullptr, "int", "b"});
  transport.sendBatchTowardsTransport(messages.data(), messages.data() + messages.size());
  EXPECT_EQ(transport.delivered, (Texts{"a", "b"}));  // no payload: dropped silently
  EXPECT_EQ(log.at(TRW_LOG_WARN),
            (Texts{"<connectivity.p.c1> Error while delivering message: socket closed; "
                   "Message<metadata={}, payload=boom> will be dropped.",
                   "<connectivity.p.c1> Unknown error delivering message: Message<metadata={}, payload=int>"}));
}

TEST(SdkPluginBase, NamesConfigurationChainAndLogger) {
  PluginLogScope log;
  map_t config{{data_t("k"), data_t("v")}};
  class Plain : public AbstractSimpleTransport {
   public:
    explicit Plain(const PluginConstructorParameters& p) : AbstractSimpleTransport(p) {}
    void deliverMessageTowardsTransport(Message&) override {}
    const map_t& configuration() const { return config; }
  } plain(params(config));
  config[data_t("k")] = data_t("changed");
  EXPECT_EQ(to_string(plain.configuration()), "{k:v}");  // a copy of its own
  EXPECT_EQ(plain.getPluginName(), "p");
  EXPECT_EQ(plain.getChainId(), "c1");
  EXPECT_EQ(plain.getLogger().getCategory(), "connectivity.p.c1");
  EXPECT_EQ(plain.getChainHandle(), reinterpret_cast<void*>(0x1234));
}

TEST(SdkPluginBase, SettingTheNextElementAgainDestroysTheFirst) {
  PluginLogScope log;
  std::vector<Texts> batches;
  int destroyed = 0;
  {
    TestTransport transport;
    transport.setNextTowardsHost(std::make_unique<Recorder>(batches, &destroyed));
    transport.setNextTowardsHost(std::make_unique<Recorder>(batches, &destroyed));
    EXPECT_EQ(destroyed, 1);
    TestCodec codec;
    codec.setNextTowardsTransport(std::make_unique<Recorder>(batches, &destroyed));
    codec.setNextTowardsTransport(std::make_unique<Recorder>(batches, &destroyed));
    EXPECT_EQ(destroyed, 2);
  }
  EXPECT_EQ(destroyed, 4);
}

TEST(SdkHandleException, LogsWhatWasThrownAtTheLevelGiven) {
  PluginLogScope log;
  Logger logger("connectivity.p.c");
  try {
    throw std::runtime_error("x");
  } catch (...) {
    handleException(logger, TRW_LOG_ERROR, "start");
  }
  try {
    throw 1;
  } catch (...) {
    handleException(logger, TRW_LOG_WARN, "hostReady");
  }
  EXPECT_EQ(log.at(TRW_LOG_ERROR), Texts{"<connectivity.p.c> Exception from start: x"});
  EXPECT_EQ(log.at(TRW_LOG_WARN), Texts{"<connectivity.p.c> Unknown exception from hostReady"});
}

struct CallbackRecord {
  static inline trw_plugin_t next = nullptr;
  static inline size_t count = 0;
  static trw_error_t failing(trw_plugin_t n, trw_underlying_message_t* s, trw_underlying_message_t* e) {
    next = n;
    count = static_cast<size_t>(e - s);
    return 1;
  }
};

TEST(SdkRemoteSides, HandTheBatchToTheHostsFunctionAndIgnoreItsAnswer) {
  int element = 0;
  std::vector<Message> messages = batch({"a", "b"});
  RemoteHostSide host(&element, &CallbackRecord::failing);
  EXPECT_NO_THROW(host.sendBatchTowardsHost(messages.data(), messages.data() + 2));
  EXPECT_EQ(CallbackRecord::next, &element);
  EXPECT_EQ(CallbackRecord::count, 2u);
  RemoteTransportSide transport(&element, &CallbackRecord::failing);
  transport.sendBatchTowardsTransport(messages.data(), messages.data() + 1);
  EXPECT_EQ(CallbackRecord::count, 1u);
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1
