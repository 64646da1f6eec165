#include "transport/MessageReceiver_Proxy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "../../config/tests/ConfigTestData.h"
#include "../../config/tests/ConfigTestFiles.h"

namespace com::veloq::transport {
namespace {

using tarnwell::connectivity::data_t;
using tarnwell::connectivity::map_t;
using testing::hasKey;
using testing::listOf;
using testing::LoadedConfigFile;
using testing::subMap;
using testing::yamlMap;

constexpr float kInitialTime = 10.0f;
constexpr uint64_t kInitialMemory = 10485760;

// The defaults are process-wide: every test starts from, and leaves behind,
// the initial values.
class MessageReceiverProxyConfigureTest : public ::testing::Test {
 protected:
  MessageReceiverProxyConfigureTest() { restore(); }
  ~MessageReceiverProxyConfigureTest() override { restore(); }
  static void restore() {
    MessageReceiver_Proxy::default_maxOutstandingTime = kInitialTime;
    MessageReceiver_Proxy::default_maxOutstandingMemory = kInitialMemory;
  }

  std::string configureError(map_t& configuration) {
    return testing::errorOf([&] { MessageReceiver_Proxy::configure(nullptr, configuration); });
  }

  ConfigTestFiles files;
};

TEST_F(MessageReceiverProxyConfigureTest, MessagingSectionIsPreferredToServer) {
  map_t configuration = yamlMap(
      "messaging:\n  maxOutstandingSecs: '2.5'\n  maxOutstandingKb: '64'\n  other: kept\n"
      "server:\n  maxOutstandingSecs: '7'\n");
  MessageReceiver_Proxy::configure(nullptr, configuration);
  EXPECT_FLOAT_EQ(MessageReceiver_Proxy::default_maxOutstandingTime, 2.5f);
  EXPECT_EQ(MessageReceiver_Proxy::default_maxOutstandingMemory, 65536u);
  map_t& messaging = subMap(configuration, "messaging");
  EXPECT_FALSE(hasKey(messaging, "maxOutstandingSecs"));
  EXPECT_FALSE(hasKey(messaging, "maxOutstandingKb"));
  EXPECT_TRUE(hasKey(messaging, "other"));
  EXPECT_TRUE(hasKey(subMap(configuration, "server"), "maxOutstandingSecs"));
}

TEST_F(MessageReceiverProxyConfigureTest, ServerSectionIsUsedWithoutMessaging) {
  map_t configuration = yamlMap("server:\n  maxOutstandingSecs: 30\n  bindAddress: 127.0.0.1\n");
  MessageReceiver_Proxy::configure(nullptr, configuration);
  EXPECT_FLOAT_EQ(MessageReceiver_Proxy::default_maxOutstandingTime, 30.0f);
  EXPECT_EQ(MessageReceiver_Proxy::default_maxOutstandingMemory, kInitialMemory);
  EXPECT_FALSE(hasKey(subMap(configuration, "server"), "maxOutstandingSecs"));
  EXPECT_TRUE(hasKey(subMap(configuration, "server"), "bindAddress"));
}

TEST_F(MessageReceiverProxyConfigureTest, NoSectionChangesNothing) {
  map_t configuration = yamlMap("other:\n  maxOutstandingSecs: 1\n");
  MessageReceiver_Proxy::configure(nullptr, configuration);
  EXPECT_EQ(MessageReceiver_Proxy::default_maxOutstandingTime, kInitialTime);
  EXPECT_TRUE(hasKey(subMap(configuration, "other"), "maxOutstandingSecs"));
}

TEST_F(MessageReceiverProxyConfigureTest, NumbersMayBeNativeValues) {
  map_t configuration = yamlMap("messaging: {}\n");
  map_t& messaging = subMap(configuration, "messaging");
  messaging[data_t("maxOutstandingSecs")] = data_t(4);
  messaging[data_t("maxOutstandingKb")] = data_t(2);
  MessageReceiver_Proxy::configure(nullptr, configuration);
  EXPECT_FLOAT_EQ(MessageReceiver_Proxy::default_maxOutstandingTime, 4.0f);
  EXPECT_EQ(MessageReceiver_Proxy::default_maxOutstandingMemory, 2048u);

  map_t again = yamlMap("messaging: {}\n");
  subMap(again, "messaging")[data_t("maxOutstandingSecs")] = data_t(0.25);
  MessageReceiver_Proxy::configure(nullptr, again);
  EXPECT_FLOAT_EQ(MessageReceiver_Proxy::default_maxOutstandingTime, 0.25f);
}

TEST_F(MessageReceiverProxyConfigureTest, BadValuesAreErrorsThatChangeNothing) {
  struct Case {
    const char* yaml;
    const char* key;  // the key left in place
    const char* error;
  };
  const Case cases[] = {
      {"messaging:\n  maxOutstandingSecs: soon\n", "maxOutstandingSecs",
       "server configuration maxOutstandingSecs must be a float"},
      {"messaging:\n  maxOutstandingSecs: '5s'\n", "maxOutstandingSecs",
       "server configuration maxOutstandingSecs must be a float"},
      {"messaging:\n  maxOutstandingSecs: [1]\n", "maxOutstandingSecs",
       "server configuration maxOutstandingSecs must be a float"},
      {"messaging:\n  maxOutstandingSecs: nan\n", "maxOutstandingSecs",
       "server configuration maxOutstandingSecs must be a float"},
      {"messaging:\n  maxOutstandingSecs: '1e39'\n", "maxOutstandingSecs",
       "server configuration maxOutstandingSecs must be a float"},
      {"messaging:\n  maxOutstandingKb: '1.5'\n", "maxOutstandingKb",
       "server configuration maxOutstandingKb must be an integer"},
      {"messaging:\n  maxOutstandingKb: {a: b}\n", "maxOutstandingKb",
       "server configuration maxOutstandingKb must be an integer"},
      {"messaging:\n  maxOutstandingKb: '-1'\n", "maxOutstandingKb",
       "server configuration maxOutstandingKb must be an integer between 0 and 18014398509481983"},
      {"messaging:\n  maxOutstandingKb: '18014398509481984'\n", "maxOutstandingKb",
       "server configuration maxOutstandingKb must be an integer between 0 and 18014398509481983"},
      {"messaging: text\n", nullptr, "Configuration error: server must be a map not string"},
      {"messaging: [a]\nserver: {}\n", nullptr, "Configuration error: server must be a map not list"},
      {"server: text\n", nullptr, "Configuration error: server must be a map not string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    map_t configuration = yamlMap(c.yaml);
    EXPECT_EQ(configureError(configuration), c.error);
    EXPECT_EQ(MessageReceiver_Proxy::default_maxOutstandingTime, kInitialTime);
    EXPECT_EQ(MessageReceiver_Proxy::default_maxOutstandingMemory, kInitialMemory);
    if (c.key != nullptr) {
      EXPECT_TRUE(hasKey(subMap(configuration, "messaging"), c.key));
    }
  }
}

// Every pairing of the two keys, with native values at the edges of what
// converts: each key is applied or rejected on its own, a rejection leaves
// its key and the default alone, and a key applied before it stays applied.
TEST_F(MessageReceiverProxyConfigureTest, EachKeyIsAppliedOrRejectedOnItsOwn) {
  const char* secsError = "server configuration maxOutstandingSecs must be a float";
  const char* kbError = "server configuration maxOutstandingKb must be an integer";
  const char* kbRangeError = "server configuration maxOutstandingKb must be an integer between 0 and 18014398509481983";
  struct Secs {
    const char* label;
    std::function<data_t()> make;
    bool accepted;
    float expected;
  };
  struct Kb {
    const char* label;
    std::function<data_t()> make;
    const char* error;  // null when accepted
    uint64_t expected;
  };
  const Secs secs[] = {
      {"'2.5'", [] { return data_t("2.5"); }, true, 2.5f},
      {"7", [] { return data_t(7); }, true, 7.0f},
      {"INT64_MAX", [] { return data_t(INT64_MAX); }, true, static_cast<float>(INT64_MAX)},
      {"-0.5", [] { return data_t(-0.5); }, true, -0.5f},
      {"NaN", [] { return data_t(std::nan("")); }, false, 0},
      {"1e300", [] { return data_t(1e300); }, false, 0},
      {"'-inf'", [] { return data_t("-inf"); }, false, 0},
      {"true", [] { return data_t(true); }, false, 0},
      {"empty", [] { return data_t(); }, false, 0},
  };
  const Kb kbs[] = {
      {"'64'", [] { return data_t("64"); }, nullptr, 65536},
      {"0", [] { return data_t(0); }, nullptr, 0},
      {"largest", [] { return data_t(18014398509481983L); }, nullptr, 18014398509481983u * 1024},
      {"INT64_MAX", [] { return data_t(INT64_MAX); }, kbRangeError, 0},
      {"INT64_MIN", [] { return data_t(INT64_MIN); }, kbRangeError, 0},
      {"'-9223372036854775809'", [] { return data_t("-9223372036854775809"); }, kbError, 0},
      {"2.0", [] { return data_t(2.0); }, kbError, 0},
      {"[1]", [] { return listOf(1); }, kbError, 0},
      {"empty", [] { return data_t(); }, kbError, 0},
  };
  for (const Secs& s : secs) {
    for (const Kb& k : kbs) {
      SCOPED_TRACE(std::string("maxOutstandingSecs ") + s.label + ", maxOutstandingKb " + k.label);
      restore();
      map_t configuration = yamlMap("messaging: {}\n");
      map_t& messaging = subMap(configuration, "messaging");
      messaging[data_t("maxOutstandingSecs")] = s.make();
      messaging[data_t("maxOutstandingKb")] = k.make();
      bool kbApplied = s.accepted && k.error == nullptr;
      EXPECT_EQ(configureError(configuration), !s.accepted ? secsError : kbApplied ? "<no error>" : k.error);
      EXPECT_EQ(MessageReceiver_Proxy::default_maxOutstandingTime, s.accepted ? s.expected : kInitialTime);
      EXPECT_EQ(hasKey(messaging, "maxOutstandingSecs"), !s.accepted);
      EXPECT_EQ(MessageReceiver_Proxy::default_maxOutstandingMemory, kbApplied ? k.expected : kInitialMemory);
      EXPECT_EQ(hasKey(messaging, "maxOutstandingKb"), !kbApplied);
    }
  }
}

TEST_F(MessageReceiverProxyConfigureTest, LargestKilobyteCountIsAccepted) {
  map_t configuration = yamlMap("messaging:\n  maxOutstandingKb: '18014398509481983'\n");
  MessageReceiver_Proxy::configure(nullptr, configuration);
  EXPECT_EQ(MessageReceiver_Proxy::default_maxOutstandingMemory, 18014398509481983u * 1024);
}

TEST_F(MessageReceiverProxyConfigureTest, CategorisedFileMessagingEntriesComeFirst) {
  LoadedConfigFile file(files.write("veloq.conf",
                                    "MaxOutstandingTime=99\n"
                                    "[Messaging]\n"
                                    "MaxOutstandingTime=2.5\n"
                                    "MaxOutstandingBytes=4096\n"
                                    "MaxOutstandingTime=\n"
                                    "MaxOutstandingBytes=-1\n"
                                    "MaxOutstandingBytes=lots\n"
                                    "MaxOutstandingTime=nan\n"
                                    "maxoutstandingtime=7\n"
                                    "[Server]\n"
                                    "MaxOutstandingBytes=1\n"));
  map_t none;
  MessageReceiver_Proxy::configure(file.get(), none);
  EXPECT_FLOAT_EQ(MessageReceiver_Proxy::default_maxOutstandingTime, 2.5f);
  EXPECT_EQ(MessageReceiver_Proxy::default_maxOutstandingMemory, 4096u);

  // The YAML section is applied after the file.
  map_t configuration = yamlMap("messaging:\n  maxOutstandingKb: 8\n");
  MessageReceiver_Proxy::configure(file.get(), configuration);
  EXPECT_FLOAT_EQ(MessageReceiver_Proxy::default_maxOutstandingTime, 2.5f);
  EXPECT_EQ(MessageReceiver_Proxy::default_maxOutstandingMemory, 8192u);
}

TEST_F(MessageReceiverProxyConfigureTest, CategorisedFileNumbersReadLikeScanf) {
  const std::pair<const char*, uint64_t> bytes[] = {
      {"MaxOutstandingBytes=  2048", 2048}, {"MaxOutstandingBytes=+7", 7}, {"MaxOutstandingBytes=512kb", 512}};
  for (const auto& [entry, expected] : bytes) {
    SCOPED_TRACE(entry);
    restore();
    LoadedConfigFile file(files.write("veloq.conf", std::string("[Messaging]\n") + entry + "\n"));
    map_t none;
    MessageReceiver_Proxy::configure(file.get(), none);
    EXPECT_EQ(MessageReceiver_Proxy::default_maxOutstandingMemory, expected);
  }
  LoadedConfigFile file(files.write("veloq.conf", "[Messaging]\nMaxOutstandingTime=1.5s\n"));
  map_t none;
  MessageReceiver_Proxy::configure(file.get(), none);
  EXPECT_FLOAT_EQ(MessageReceiver_Proxy::default_maxOutstandingTime, 1.5f);
}

}  // namespace
}  // namespace com::veloq::transport
