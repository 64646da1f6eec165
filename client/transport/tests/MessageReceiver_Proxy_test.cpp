/*
 * Checks how the process-wide receiver limits are read from configuration, and how a proxy treats
 * a receiver that does not keep up. The first half passes a YAML map, a category file or both to
 * the static configure call, then reads back the two defaults and looks at which keys remain in
 * the map. The second half puts a real proxy between fake connections and a recording local
 * sender: messages go out through the proxy to the fake message connection, while
 * acknowledgements, errors and channel requests come back through it to the sender. The defaults
 * are static, so both fixtures assign them for each test.
 */
#include "transport/MessageReceiver_Proxy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../config/tests/ConfigTestData.h"
#include "../../config/tests/ConfigTestFiles.h"
#include "MessagingTestDoubles.h"
#include "message/DisconnectionInProgressException.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "message/MessagingException.h"
#include "transport/AllowedPeers.h"
#include "transport/AsynchronousDisconnectorThread.h"

namespace com::veloq::transport {
namespace {

using tarnwell::connectivity::data_t;
using tarnwell::connectivity::map_t;
using com::veloq::testing::hasKey;
using com::veloq::testing::listOf;
using com::veloq::testing::LoadedConfigFile;
using com::veloq::testing::subMap;
using com::veloq::testing::yamlMap;

// Seconds and bytes; 10485760 is 10 * 1024 * 1024. Both fixtures write these values into the
// static defaults, and the tests compare against them to show that a setting was left alone.
constexpr float kInitialTime = 10.0f;
constexpr uint64_t kInitialMemory = 10485760;

// The defaults are process-wide: every test starts from, and leaves behind,
// the initial values.
class MessageReceiverProxyConfigureTest : public ::testing::Test {
 protected:
  // Restoring here as well as in the destructor keeps a test independent of whatever ran earlier
  // in the process, including tests that do not use this fixture.
  MessageReceiverProxyConfigureTest() { restore(); }
  ~MessageReceiverProxyConfigureTest() override { restore(); }
  static void restore() {
    MessageReceiver_Proxy::default_maxOutstandingTime = kInitialTime;
    MessageReceiver_Proxy::default_maxOutstandingMemory = kInitialMemory;
    AllowedPeers::reset();
  }

  // Runs configure without a category file and gives back the text of its error, or "<no error>"
  // when it succeeds. The map is passed by reference because configure takes applied keys out of
  // it, and the callers inspect what is left.
  std::string configureError(map_t& configuration) {
    return com::veloq::testing::errorOf([&] { MessageReceiver_Proxy::configure(nullptr, configuration); });
  }

  ConfigTestFiles files;
};

// Quoted numbers arrive as strings and are parsed: '64' kilobytes become 64 * 1024 = 65536 bytes.
// Applied keys are removed and unknown ones stay, while the server section is not touched at all
// once a messaging section exists, so its 7 has no effect.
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

// The fallback section follows the same rule of removing what was applied. A limit that is not
// mentioned keeps its earlier value, here the memory default.
TEST_F(MessageReceiverProxyConfigureTest, ServerSectionIsUsedWithoutMessaging) {
  map_t configuration = yamlMap("server:\n  maxOutstandingSecs: 30\n  bindAddress: 127.0.0.1\n");
  MessageReceiver_Proxy::configure(nullptr, configuration);
  EXPECT_FLOAT_EQ(MessageReceiver_Proxy::default_maxOutstandingTime, 30.0f);
  EXPECT_EQ(MessageReceiver_Proxy::default_maxOutstandingMemory, kInitialMemory);
  EXPECT_FALSE(hasKey(subMap(configuration, "server"), "maxOutstandingSecs"));
  EXPECT_TRUE(hasKey(subMap(configuration, "server"), "bindAddress"));
}

// The key name alone is not enough: under a section other than messaging or server it is neither
// applied nor removed.
TEST_F(MessageReceiverProxyConfigureTest, NoSectionChangesNothing) {
  map_t configuration = yamlMap("other:\n  maxOutstandingSecs: 1\n");
  MessageReceiver_Proxy::configure(nullptr, configuration);
  EXPECT_EQ(MessageReceiver_Proxy::default_maxOutstandingTime, kInitialTime);
  EXPECT_TRUE(hasKey(subMap(configuration, "other"), "maxOutstandingSecs"));
}

// Values set by code rather than parsed from text are accepted too, both integers and doubles for
// the seconds. The kilobyte factor applies in the same way, so 2 gives 2048.
TEST_F(MessageReceiverProxyConfigureTest, NumbersMayBeNativeValues) {
  map_t configuration = yamlMap("messaging: {}\n");
  map_t& messaging = subMap(configuration, "messaging");
  messaging[data_t("maxOutstandingSecs")] = data_t(4);
  messaging[data_t("maxOutstandingKb")] = data_t(2);
  MessageReceiver_Proxy::configure(nullptr, configuration);
  EXPECT_FLOAT_EQ(MessageReceiver_Proxy::default_maxOutstandingTime, 4.0f);
  EXPECT_EQ(MessageReceiver_Proxy::default_maxOutstandingMemory, 2048u);

  // A new map is needed because the first call has already removed the keys from the other one.
  map_t again = yamlMap("messaging: {}\n");
  subMap(again, "messaging")[data_t("maxOutstandingSecs")] = data_t(0.25);
  MessageReceiver_Proxy::configure(nullptr, again);
  EXPECT_FLOAT_EQ(MessageReceiver_Proxy::default_maxOutstandingTime, 0.25f);
}

TEST_F(MessageReceiverProxyConfigureTest, AllowedPeersAreReadWithTheLimitsAndHonoured) {
  map_t configuration =
      yamlMap("messaging:\n  maxOutstandingSecs: 3\n  allowedPeers: [10.0.0.0/8, Peer.Example]\n");
  MessageReceiver_Proxy::configure(nullptr, configuration);
  EXPECT_FLOAT_EQ(MessageReceiver_Proxy::default_maxOutstandingTime, 3.0f);
  EXPECT_FALSE(hasKey(subMap(configuration, "messaging"), "allowedPeers"));
  EXPECT_TRUE(AllowedPeers::isAllowed("10.20.30.40"));
  EXPECT_TRUE(AllowedPeers::isAllowed("peer.example"));
  // The list replaces the loopback default: a dial there is now refused.
  try {
    AllowedPeers::check("127.0.0.1", 15903);
    ADD_FAILURE() << "dial allowed";
  } catch (const message::MessagingException& e) {
    EXPECT_STREQ(e.what(), "Connection to 127.0.0.1:15903 not allowed (messaging allowedPeers)");
  }
}

// An IPv4 address has 32 bits, so a prefix of 33 is rejected. The failure leaves the loopback
// default in force, and the valid maxOutstandingSecs in the same section is not applied either.
TEST_F(MessageReceiverProxyConfigureTest, BadAllowedPeersAreAnError) {
  map_t configuration = yamlMap("server:\n  allowedPeers: 10.1.2.3/33\n  maxOutstandingSecs: 3\n");
  EXPECT_EQ(configureError(configuration), "Invalid allowedPeers entry 10.1.2.3/33: Invalid bit count: 33");
  EXPECT_TRUE(AllowedPeers::isAllowed("127.0.0.1"));
  EXPECT_EQ(MessageReceiver_Proxy::default_maxOutstandingTime, kInitialTime);
}

// Covers text values that do not convert and sections that are not maps. A failed call must leave
// both defaults as they were and keep the offending key in the map.
TEST_F(MessageReceiverProxyConfigureTest, BadValuesAreErrorsThatChangeNothing) {
  struct Case {
    const char* yaml;
    const char* key;  // the key left in place
    const char* error;
  };
  // '1e39' is a valid number but exceeds the largest float, about 3.4e38. The kilobyte bound is
  // 2^54 - 1, because one more times 1024 would be 2^64 and no longer fit in 64 bits. A messaging
  // section of the wrong type is an error even beside a usable server section: there is no falling
  // back.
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
    // The rows without a key have a section that is not a map, so there is nothing to look a key
    // up in.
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
    // A factory rather than a value, so that each pairing stores a newly made one in its own map.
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
  // Negative seconds are accepted here, while booleans and empty values are not. INT64_MAX has no
  // exact float and rounds to 2^63, so the expected value goes through the same cast. 1e300 is a
  // finite double that is too large for a float.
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
  // Two different errors are told apart. INT64_MAX and INT64_MIN are integers outside the
  // permitted range, whereas '-9223372036854775809' is one below INT64_MIN and so does not convert
  // to an integer in the first place. A double is refused even when it is whole, as 2.0 is.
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
      // Nine by nine values give 81 rounds in one test, so the fixture's own restore is not
      // enough: an accepted pair would otherwise leave its limits behind for the next round.
      restore();
      map_t configuration = yamlMap("messaging: {}\n");
      // This refers to the map inside configuration, so the checks below see the removals that
      // configure makes.
      map_t& messaging = subMap(configuration, "messaging");
      messaging[data_t("maxOutstandingSecs")] = s.make();
      messaging[data_t("maxOutstandingKb")] = k.make();
      // The seconds are handled first and their rejection ends the call, so the kilobytes take
      // effect only if both are acceptable. For '2.5' with 2.0 the time becomes 2.5 and its key
      // disappears, then the kilobyte error is raised with that key and the memory default
      // unchanged.
      bool kbApplied = s.accepted && k.error == nullptr;
      EXPECT_EQ(configureError(configuration), !s.accepted ? secsError : kbApplied ? "<no error>" : k.error);
      EXPECT_EQ(MessageReceiver_Proxy::default_maxOutstandingTime, s.accepted ? s.expected : kInitialTime);
      EXPECT_EQ(hasKey(messaging, "maxOutstandingSecs"), !s.accepted);
      EXPECT_EQ(MessageReceiver_Proxy::default_maxOutstandingMemory, kbApplied ? k.expected : kInitialMemory);
      EXPECT_EQ(hasKey(messaging, "maxOutstandingKb"), !kbApplied);
    }
  }
}

// The same bound as text: (2^54 - 1) * 1024 is 2^64 - 1024, which still fits, so the product must
// come out without wrapping.
TEST_F(MessageReceiverProxyConfigureTest, LargestKilobyteCountIsAccepted) {
  map_t configuration = yamlMap("messaging:\n  maxOutstandingKb: '18014398509481983'\n");
  MessageReceiver_Proxy::configure(nullptr, configuration);
  EXPECT_EQ(MessageReceiver_Proxy::default_maxOutstandingMemory, 18014398509481983u * 1024);
}

// In the category file the size is given in bytes, not kilobytes, so 4096 is used as it is. The 99
// outside a category, the unusable entries, the lower-case 7 and the entry under Server all leave
// the first Messaging values of 2.5 and 4096 in place.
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
  // An empty map, so that what the checks see can only come from the file.
  map_t none;
  MessageReceiver_Proxy::configure(file.get(), none);
  EXPECT_FLOAT_EQ(MessageReceiver_Proxy::default_maxOutstandingTime, 2.5f);
  EXPECT_EQ(MessageReceiver_Proxy::default_maxOutstandingMemory, 4096u);

  // The YAML section is applied after the file.
  map_t configuration = yamlMap("messaging:\n  maxOutstandingKb: 8\n");
  // 8 kilobytes replace the file's 4096 bytes with 8192. The YAML section names no time, so the
  // file's 2.5 survives.
  MessageReceiver_Proxy::configure(file.get(), configuration);
  EXPECT_FLOAT_EQ(MessageReceiver_Proxy::default_maxOutstandingTime, 2.5f);
  EXPECT_EQ(MessageReceiver_Proxy::default_maxOutstandingMemory, 8192u);
}

// Leading blanks and a plus sign are accepted and trailing text is ignored, so 512kb means 512
// bytes and not 512 * 1024. The YAML route is stricter: there '5s' is an error.
TEST_F(MessageReceiverProxyConfigureTest, CategorisedFileNumbersReadLikeScanf) {
  const std::pair<const char*, uint64_t> bytes[] = {
      {"MaxOutstandingBytes=  2048", 2048}, {"MaxOutstandingBytes=+7", 7}, {"MaxOutstandingBytes=512kb", 512}};
  for (const auto& [entry, expected] : bytes) {
    SCOPED_TRACE(entry);
    // Without this, an entry that was not read could go unnoticed behind the value left by the
    // previous round.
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


// ---------------------------------------------------------------------------
// Slow-receiver policy

using message::Message;

// The local sender: records relayed calls; a NAK can be held in the call
// until released, so that a second one arrives while it runs.
class RecordingSender : public message::MessageSenderInterface {
 public:
  // The call is recorded before the wait, so waitForCalls can tell that a NAK has arrived while it
  // is still held. Waiting gives up the mutex, which lets other threads record calls or release
  // the hold. Plain acknowledgements return at once.
  void sendAck(unsigned long sequence, bool nak, unsigned long) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_calls.push_back(std::string(nak ? "nak " : "ack ") + std::to_string(sequence));
    m_changed.notify_all();
    if (nak) m_changed.wait(lock, [&] { return !m_holdNaks; });
  }
  void sendError(unsigned long sequence, ErrorLevel level, const char* text) override {
    record("error " + std::to_string(sequence) + " " + std::to_string(level) + " " + text);
  }
  void addChannels(const std::vector<std::string>& channels) override { record("add " + std::to_string(channels.size())); }
  void removeChannels(const std::vector<std::string>& channels) override {
    record("remove " + std::to_string(channels.size()));
  }
  // Throws something other than a MessagingException, to show what the proxy makes of a failure it
  // does not expect from the local sender.
  void removeAllChannels() override { throw std::runtime_error("refused"); }
  message::ComponentIDTuple getComponentIDs() const override { return message::ComponentIDTuple(1, 2); }

  // Returns a copy made under the lock, so a test can compare it while other threads are still
  // recording.
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }
  // Passing false wakes a NAK that is being held; passing true affects those that arrive
  // afterwards.
  void holdNaks(bool hold) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holdNaks = hold;
    m_changed.notify_all();
  }
  // Blocks until at least n calls have been recorded, and returns immediately if they already
  // have. There is no time limit, so a call that never comes hangs the test.
  void waitForCalls(size_t n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_calls.size() >= n; });
  }

 private:
  void record(const std::string& call) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(call);
    m_changed.notify_all();
  }
  // Guards the call list and the hold flag. One condition variable serves both kinds of waiter,
  // which is why changes are announced with notify_all and each wait has its own predicate.
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_calls;
  bool m_holdNaks = false;
};

// Sets up one proxy with its collaborators for each test. The sender is passed as a plain pointer
// and is declared before the proxy, so it is still there when the proxy member is released:
// members are destroyed in reverse order.
class MessageReceiverProxyPolicyTest : public ::testing::Test {
 protected:
  MessageReceiverProxyPolicyTest() {
    MessageReceiver_Proxy::default_maxOutstandingTime = kInitialTime;
    MessageReceiver_Proxy::default_maxOutstandingMemory = kInitialMemory;
  }
  ~MessageReceiverProxyPolicyTest() override {
    // Waits for the disconnector threads the tests started.
    corba::AsynchronousDisconnectorThread::shutdown();
    // The disconnector is shared by the whole process, so it is started again for the tests that
    // follow.
    corba::AsynchronousDisconnectorThread::restart();
  }

  // An event message first..last; each event estimated at 64 + 3 bytes and
  // the message at 48 more.
  static std::unique_ptr<Message> events(uint64_t first, uint64_t last) {
    // The helper returns a raw pointer; the unique_ptr takes ownership, and a temporary made in a
    // call lives until that call has returned.
    return std::unique_ptr<Message>(testing::eventsMessage(first, last));
  }
  // sendAckLocked expects the caller to hold the proxy's mutex. AutoMutex also releases it when
  // the call throws, as it does for a second NAK. The proxy must let go of the mutex while it
  // relays, since a test enters here from another thread while a NAK is held in the sender.
  void ack(uint64_t seq, bool nak = false) {
    AutoMutex lock(&proxy->mutex());
    proxy->sendAckLocked(seq, nak, 0);
  }
  // A byte limit of 8 slots of slotBytes, a time limit far away.
  void sizeLimit(uint64_t slotBytes, bool disconnectIfSlow = false) {
    // For slotBytes of 100 the limit is 800 bytes. The long time limit leaves the byte count as
    // the only thing that can make the receiver slow.
    proxy->setMaximumOutstanding(disconnectIfSlow, 100000.0, true, 8 * slotBytes);
  }

  RecordingSender sender;
  IntrusivePtr<testing::FakeControlConnection> control{new testing::FakeControlConnection(), "test"};
  IntrusivePtr<testing::FakeMessageConnection> messages{new testing::FakeMessageConnection(), "test"};
  IntrusivePtr<MessageReceiver_Proxy> proxy{
      new MessageReceiver_Proxy(IntrusivePtr<ControlConnection>(control.get()),
                                IntrusivePtr<MessageConnection>(messages.get()), &sender,
                                message::ComponentIDTuple(21, 22), 30.0f, 0),
      "test"};
};

TEST_F(MessageReceiverProxyPolicyTest, FreshProxyWithTheDefaultsIsNotSlow) {
  // The message connection may buffer twice the default byte limit.
  EXPECT_EQ(messages->getBufferedWriteLimit(), 2u * 10485760u);
  EXPECT_FALSE(proxy->isSlow());
  // Compares the complete text, so a new or renamed line in toString has to be added here. Other
  // tests search this text for single counters.
  EXPECT_EQ(proxy->toString(""),
            "MessageReceiver_Proxy:\n        m_highestAckError=0\n        m_highestAck=0\n"
            "        m_highestMsgBlock=0\n        m_highestMsgSent=0\n        m_blockedWaitingForAck=0\n"
            "        is not slow \n");
}

// A byte limit of 0 means not set, so the default applies, and if that is 0 as well the built-in
// 10485760 does. The connection's buffer limit shows which was chosen, being twice as large: 4096
// gives 8192 and an explicit 1000 gives 2000. The odd times, -1 and NaN, must not disturb this.
TEST_F(MessageReceiverProxyPolicyTest, LimitsFallBackToTheDefaultsAndThenToTheBuiltInValues) {
  MessageReceiver_Proxy::default_maxOutstandingMemory = 0;
  proxy->setMaximumOutstanding(false, -1.0, true, 0);
  EXPECT_EQ(messages->getBufferedWriteLimit(), 2u * 10485760u);
  MessageReceiver_Proxy::default_maxOutstandingMemory = 4096;
  proxy->setMaximumOutstanding(false, std::nan(""), true, 0);
  EXPECT_EQ(messages->getBufferedWriteLimit(), 8192u);
  proxy->setMaximumOutstanding(false, 1.0, true, 1000);
  EXPECT_EQ(messages->getBufferedWriteLimit(), 2000u);
}

// sendNonBlocking returns 1 for a message that was passed on and -1 for one that would have to
// wait. With nothing acknowledged the ninth message still goes out, and only then does the
// receiver count as slow.
TEST_F(MessageReceiverProxyPolicyTest, UnacknowledgedBytesMakeTheReceiverSlowUntilItAcknowledges) {
  sizeLimit(100);  // each one-event message (about 115 bytes) fills a slot
  for (uint64_t seq = 1; seq <= 9; ++seq) EXPECT_EQ(proxy->sendNonBlocking(*events(seq, seq), false), 1) << seq;
  EXPECT_TRUE(proxy->isSlow());
  EXPECT_EQ(proxy->sendNonBlocking(*events(10, 10), false), -1);
  // Resent messages and injections are never held up.
  EXPECT_EQ(proxy->sendNonBlocking(*events(3, 3), false), 1);
  // The injection has the same number as the event just refused, which shows that its type, not
  // its number, lets it through.
  std::unique_ptr<Message> injection(testing::fragmentMessage(10, message::MESSAGETYPE_INJECT_ZIVO, 1, true));
  EXPECT_EQ(proxy->showMessageFlushing(*injection, false, true, true), 1);
  // Acknowledging the highest event sent ends the slow state at once, and new events are accepted
  // again.
  ack(9);
  EXPECT_FALSE(proxy->isSlow());
  EXPECT_EQ(proxy->sendNonBlocking(*events(11, 11), false), 1);
  EXPECT_EQ(sender.calls(), (std::vector<std::string>{"ack 9"}));
}

TEST_F(MessageReceiverProxyPolicyTest, AcknowledgementIsAskedForInTheStreamOnceTheReceiverLagsByHalf) {
  sizeLimit(100);
  // Sets the acknowledged level to 1 before anything is sent, which is why the events below start
  // at 2.
  ack(1);
  // Each message fills a slot; once the slot half a window back holds a
  // number above the acknowledged 1, the next message carries the request,
  // and only that one for this acknowledgement level.
  for (uint64_t seq = 2; seq <= 9; ++seq) proxy->showMessageFlushing(*events(seq, seq), false, true, true);
  EXPECT_EQ(messages->sent(),
            (std::vector<std::string>{"2-2", "3-3", "4-4", "5-5", "6-6", "7-7", "8-8 ack", "9-9"}));
}

// Without disconnection for slowness, showMessageFlushing waits instead of failing, and sends its
// message once the receiver has caught up.
TEST_F(MessageReceiverProxyPolicyTest, BlockedSenderGoesOnOnceTheReceiverAcknowledges) {
  sizeLimit(100);
  for (uint64_t seq = 1; seq <= 9; ++seq) proxy->showMessageFlushing(*events(seq, seq), false, true, true);
  // A value the calls in these tests do not return, so a result that was never assigned stands
  // out. It is read only after the join, which makes it visible to this thread.
  int result = -2;
  // The loop below waits until the proxy reports a blocked sender. Were the report for 9 to arrive
  // earlier, event 10 might go straight out and the wake-up would not be tested.
  std::thread blocked([&] { result = proxy->showMessageFlushing(*events(10, 10), false, true, true); });
  while (proxy->toString("").find("m_blockedWaitingForAck=1") == std::string::npos) std::this_thread::yield();
  // An error report counts as an acknowledgement for the slow test.
  proxy->sendErrorImpl(9, 3, "bad event");
  blocked.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(sender.calls(), (std::vector<std::string>{"error 9 3 bad event"}));
  EXPECT_EQ(messages->sent().back(), "10-10");
}

// A sender released by unblock gets 0 and its message is not sent. The effect lasts: a later
// non-blocking send also returns 0 rather than -1, and the connection has still seen just the
// first nine messages.
TEST_F(MessageReceiverProxyPolicyTest, UnblockReleasesBlockedSendersWithoutSending) {
  sizeLimit(100);
  for (uint64_t seq = 1; seq <= 9; ++seq) proxy->showMessageFlushing(*events(seq, seq), false, true, true);
  int result = -2;
  std::thread blocked([&] { result = proxy->showMessageFlushing(*events(10, 10), false, true, true); });
  while (proxy->toString("").find("m_blockedWaitingForAck=1") == std::string::npos) std::this_thread::yield();
  proxy->unblock();
  blocked.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(proxy->sendNonBlocking(*events(11, 11), false), 0);
  EXPECT_EQ(messages->sent().size(), 9u);
}

// With disconnectIfSlow set, the tenth event returns 0 at once instead of waiting for an
// acknowledgement. Injections, which pass a slow receiver in the other mode, are refused here too.
TEST_F(MessageReceiverProxyPolicyTest, SlowReceiverThatIsToBeDisconnectedGetsNothingMore) {
  sizeLimit(100, true);
  for (uint64_t seq = 1; seq <= 9; ++seq) proxy->showMessageFlushing(*events(seq, seq), false, true, true);
  EXPECT_EQ(proxy->showMessageFlushing(*events(10, 10), false, true, true), 0);
  EXPECT_EQ(proxy->showMessageFlushing(*events(11, 11), false, true, true), 0);
  std::unique_ptr<Message> injection(testing::fragmentMessage(12, message::MESSAGETYPE_INJECT_ZIVO, 1, true));
  EXPECT_EQ(proxy->showMessageFlushing(*injection, false, true, true), 0);
  EXPECT_EQ(messages->sent().size(), 9u);
}

// Repeated and late acknowledgements are dropped by comparing them with the highest so far. A
// relayed NAK does not raise that level: after NAK 7 it is still 5.
TEST_F(MessageReceiverProxyPolicyTest, AcknowledgementsAtOrBelowTheHighestAreNotRelayed) {
  ack(5);
  ack(3);
  ack(5);
  ack(7, true);  // a NAK above the highest acknowledgement is relayed
  ack(4, true);  // one at or below it is not
  EXPECT_EQ(sender.calls(), (std::vector<std::string>{"ack 5", "nak 7"}));
  EXPECT_NE(proxy->toString("").find("m_highestAckError=5\n"), std::string::npos);
}

TEST_F(MessageReceiverProxyPolicyTest, SecondNakWhileOneIsRelayedIsDiscarded) {
  sender.holdNaks(true);
  // The NAK has to come from another thread, because the sender keeps the call until it is
  // released. waitForCalls then makes sure it is really inside before the second one is tried.
  std::thread first([&] { ack(7, true); });
  sender.waitForCalls(1);
  try {
    ack(8, true);
    FAIL() << "second NAK relayed";
  } catch (const message::MessagingException& e) {
    EXPECT_STREQ(e.what(), "Discarding Nack as there is already a Nack being processed");
  }
  // Must come before the join, as the first thread cannot return while its NAK is held.
  sender.holdNaks(false);
  first.join();
  ack(9);  // acknowledgements are relayed whatever runs
  EXPECT_EQ(sender.calls(), (std::vector<std::string>{"nak 7", "ack 9"}));
}

// The sender's std::runtime_error reaches the caller as a MessagingException that names the
// callback; its own text, "refused", is not passed on.
TEST_F(MessageReceiverProxyPolicyTest, ChannelRequestsAreRelayedAndUnexpectedFailuresNamed) {
  proxy->addChannelsImpl({"a", "b"});
  proxy->removeChannelsImpl({"a"});
  try {
    proxy->removeAllChannelsImpl();
    FAIL() << "no failure";
  } catch (const message::MessagingException& e) {
    EXPECT_STREQ(e.what(), "Caught unexpected exception from removeAllChannels() callback");
  }
  EXPECT_EQ(sender.calls(), (std::vector<std::string>{"add 2", "remove 1"}));
}

// After quiesce, sends return 0, a ping throws and an acknowledgement is dropped without an error,
// so nothing reaches the local sender.
TEST_F(MessageReceiverProxyPolicyTest, QuiescingProxyRefusesWorkAndPings) {
  proxy->quiesce();
  EXPECT_EQ(proxy->showMessageFlushing(*events(1, 1), false, true, true), 0);
  EXPECT_EQ(proxy->sendNonBlocking(*events(1, 1), false), 0);
  EXPECT_THROW(proxy->ping(), message::DisconnectionInProgressException);
  ack(4);
  EXPECT_TRUE(sender.calls().empty());
}

struct SizeCase {
  const char* name;
  // Returns a new message that the caller must own; the loop below puts it in a unique_ptr.
  std::function<Message*()> make;
  int expected;
};

TEST(MessageReceiverProxyTextTest, SizeEstimates) {
  // Each message counts 48 bytes plus its content. An event adds 64 and its text, so e1 and e2
  // make 48 + 2 * 66 = 180; a fragment adds its data, and a deleted name its four characters. A
  // close message is just the 48.
  const SizeCase cases[] = {
      {"two events e1 e2", [] { return testing::eventsMessage(1, 2); }, 48 + 2 * (2 + 64)},
      {"inject fragment of 1 byte",
       [] { return testing::fragmentMessage(1, message::MESSAGETYPE_INJECT_VIZ, 1, true); }, 49},
      {"delete name", [] { return testing::deleteNameMessage(1, "abcd"); }, 52},
      {"close", [] { return new Message(message::MESSAGETYPE_CONNECTION_CLOSE); }, 48},
  };
  for (const SizeCase& c : cases) {
    std::unique_ptr<Message> m(c.make());
    EXPECT_EQ(MessageReceiver_Proxy::estimateSize(*m), c.expected) << c.name;
  }
  EXPECT_EQ(MessageReceiver_Proxy::receiverLogPrefix("proc", 3, 4, "h:1"),
            "External receiver \"proc\" <client 3, connection 4, address h:1>");
}

}  // namespace
}  // namespace com::veloq::transport
