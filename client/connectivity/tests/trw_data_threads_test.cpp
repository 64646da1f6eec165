// Stress tests of the thread-safety promises of the connectivity data model:
// string blocks shared between threads (counts, the cached hash, the interned
// blocks), shared read-only values read, copied and written as text on many
// threads at once, and values built on one thread and freed on another with
// per-thread pool caches in place. Each test checks exact counts and
// contents; the sanitizer builds check the memory accesses behind them.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../../threads/tests/RandomPause.h"
#include "connectivity/Data_tToString.h"
#include "connectivity/Message.h"
#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "connectivity/hashes.h"
#include "platform/Decimal64.h"
#include "platform/ObjectPool.h"

namespace {

using namespace com::tarnwell::connectivity10_11_1;
using com::veloq::testing::RandomPause;

int64_t count_of(const char* text) {
  return __atomic_load_n(&reinterpret_cast<const trw_underlying_string_t*>(text - 16)->count, __ATOMIC_RELAXED);
}

uint64_t cached_hash_of(const char* text) {
  return __atomic_load_n(&reinterpret_cast<const trw_underlying_string_t*>(text - 16)->hash, __ATOMIC_RELAXED);
}

// A value holding one more reference to the block of text.
data_t another_reference(const char* text) {
  trw_underlying_data_t raw{};
  raw.tag = trw_string;
  raw.payload.string = trw_internal_copy_string(text);
  return data_t(std::move(raw));
}

std::string text_of(const data_t& value) { return value.apply_visitor(Data_tToString()); }

// Gives each thread the cache it installs through trw_set_thread_cache, as
// an embedding program would.
class ThreadCacheGetter : public com::veloq::PTCacheGetter {
 public:
  com::veloq::PTCacheList* getPTCache() override { return current; }
  void setPTCache(com::veloq::PTCacheList* cache) override { current = cache; }

 private:
  static thread_local com::veloq::PTCacheList* current;
};

thread_local com::veloq::PTCacheList* ThreadCacheGetter::current = nullptr;

// Installs the getter for one test, so that pooled blocks go through the
// per-thread free lists of the threads that run().
class TrwDataThreads : public testing::Test {
 protected:
  void SetUp() override { com::veloq::PTCacheGetter::getter = &getter_; }
  void TearDown() override { com::veloq::PTCacheGetter::getter = nullptr; }

  // Runs body(t) on threads t = 0 .. n-1, each with a thread cache of its
  // own, all released together so that they meet in the middle. A cache
  // limit other than 0 caps every free list of the caches, so that they
  // refill from and trim to the process allocator often.
  static void run(int n, const std::function<void(int)>& body, unsigned cacheLimit = 0) {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t) {
      threads.emplace_back([&, t] {
        void* cache = trw_create_thread_cache();
        if (cacheLimit != 0) {
          auto* lists = static_cast<com::veloq::PTCacheList*>(cache);
          for (int c = 0; c < com::veloq::PTCacheList::kClasses; ++c) {
            lists->overridePerCacheLimit(com::veloq::PTCacheList::poolSize[c], cacheLimit);
          }
        }
        trw_set_thread_cache(cache);
        ready.fetch_add(1);
        while (ready.load() < n) std::this_thread::yield();
        body(t);
        trw_set_thread_cache(nullptr);
        trw_destroy_thread_cache(cache);
      });
    }
    for (std::thread& thread : threads) thread.join();
  }

  // One round of a stress test: runs body(t, pause, wrong) on n threads as
  // run() does, each with a RandomPause seeded by the round, the thread and
  // salt, and returns the number of wrong results the bodies counted.
  static int runRound(int n, int round, unsigned salt,
                      const std::function<void(int, RandomPause&, std::atomic<int>&)>& body) {
    std::atomic<int> wrong{0};
    run(n, [&](int t) {
      RandomPause pause(static_cast<unsigned>(round * n + t) + salt);
      body(t, pause, wrong);
    });
    return wrong.load();
  }

 private:
  ThreadCacheGetter getter_;
};

// A custom object whose copies and deletions are counted across threads.
struct Counted {
  static std::atomic<int> alive;
  int64_t id;
  explicit Counted(int64_t id) : id(id) { ++alive; }
  Counted(const Counted& other) : id(other.id) { ++alive; }
  ~Counted() { --alive; }
};
std::atomic<int> Counted::alive{0};

// A value with every kind and both pooled and process-allocated tables and
// buffers, but no custom object (so that it can be hashed).
data_t plain_value() {
  map_t m;
  m.set_name("Event");
  m[data_t("symbol")] = data_t("a text long enough to be its own block");
  m[data_t("true")] = data_t(false);  // interned key and value
  m[data_t("price")] = data_t(12.5);
  m[data_t("volume")] = data_t(int64_t{-42});
  m[data_t("decimal")] = data_t(trw_underlying_decimal_t{decimal64::parse("3.25").bits()});
  m[data_t("lent")] = data_t::borrowed("borrowed text");
  m[data_t("small")] = data_t(buffer_t("\x00\x01\x7f\xff", 4));
  std::string big(600, 'b');
  m[data_t("big")] = data_t(buffer_t(big.data(), big.size()));
  list_t long_list;
  for (int i = 0; i < 300; ++i) long_list.emplace_back("element " + std::to_string(i));
  m[data_t("long")] = data_t(std::move(long_list));
  map_t wide;
  for (int i = 0; i < 200; ++i) wide[data_t(int64_t{i})] = data_t(std::to_string(i * i));
  m[data_t("wide")] = data_t(std::move(wide));
  list_t nested;
  nested.emplace_back(list_t());
  map_t key;
  key[data_t("inner")] = data_t(int64_t{1});
  map_t keyed;
  keyed[data_t(std::move(key))] = data_t("a map as a key");
  nested.emplace_back(std::move(keyed));
  m[data_t("nested")] = data_t(std::move(nested));
  return data_t(std::move(m));
}

// One whole string block, and the interned blocks, copied and freed on many
// threads at once: the counts end exactly where they started, and the text
// stays readable while any reference is held.
TEST_F(TrwDataThreads, StringCountsStayExactWhileManyThreadsCopyAndFree) {
  struct Case {
    const char* label;
    const char* text;
  };
  const Case cases[] = {
      {"own block", "a text long enough to be its own block"},
      {"interned empty", ""},
      {"interned zero", "0"},
      {"interned true", "true"},
      {"interned false", "false"},
  };
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  constexpr int kSteps = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (int round = 0; round < kRounds; ++round) {
      data_t shared(c.text);
      const char* text = get<const char*>(shared);
      const int64_t before = count_of(text);
      int wrongCount = runRound(kThreads, round, 1, [&](int t, RandomPause& pause, std::atomic<int>& wrong) {
        std::vector<data_t> held;
        for (int step = 0; step < kSteps; ++step) {
          switch (pause.below(4)) {
            case 0: held.push_back(shared.copy()); break;
            case 1: held.emplace_back(c.text); break;  // interned texts come back as the shared block
            case 2: held.push_back(another_reference(text)); break;
            default:
              if (!held.empty()) held.erase(held.begin() + pause.below(static_cast<unsigned>(held.size())));
          }
          if (!held.empty() && std::strcmp(get<const char*>(held.back()), c.text) != 0) ++wrong;
          if (step % 50 == 0) pause(20);
        }
      });
      ASSERT_EQ(wrongCount, 0) << "round " << round;
      ASSERT_EQ(count_of(text), before) << "round " << round;
    }
  }
}

// The last reference to a block goes on whichever thread finishes last: the
// block is freed there exactly once (the sanitizers see a second free or a
// late read).
TEST_F(TrwDataThreads, LastReferenceDroppedOnAnyThreadFreesTheBlockOnce) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<data_t> shares;
    {
      data_t original("the text of round " + std::to_string(round));
      for (int t = 0; t < kThreads; ++t) shares.push_back(original.copy());
    }  // the threads now hold the only references
    const std::string expected = "the text of round " + std::to_string(round);
    int wrongCount = runRound(kThreads, round, 7, [&](int t, RandomPause& pause, std::atomic<int>& wrong) {
      data_t mine = std::move(shares[t]);
      for (int i = 0; i < 20; ++i) {
        data_t extra = mine.copy();
        if (expected != get<const char*>(extra)) ++wrong;
        if (i % 5 == 0) pause(30);
      }
    });
    ASSERT_EQ(wrongCount, 0) << "round " << round;
  }
}

// Threads hash one fresh block (no hash cached yet) at once, directly, as a
// value and as the key of a lookup: every one gets the hash of the text, and
// the block keeps that hash.
TEST_F(TrwDataThreads, EveryThreadGetsTheHashOfTheTextFromAFreshBlock) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    const std::string text = "key number " + std::to_string(round) + " with some length to hash";
    const uint64_t expected = hashes::murmur_hash64a(text.data(), text.size(), hashes::kSeed);
    map_t map;
    map[data_t(text)] = data_t(int64_t{round});
    data_t fresh(text);  // a block of its own, hash not yet computed
    const char* block_text = get<const char*>(fresh);
    ASSERT_EQ(cached_hash_of(block_text), 0u);
    int wrongCount = runRound(kThreads, round, 3, [&](int t, RandomPause& pause, std::atomic<int>& wrong) {
      pause(20);
      uint64_t got;
      switch ((t + round) % 3) {
        case 0: got = trw_hash_string(block_text); break;
        case 1: got = hashes::hash(fresh); break;
        default: {
          const map_t& read_only = map;
          auto it = read_only.find(fresh);
          got = it != read_only.end() && get<int64_t>(it->second) == round ? expected : 0;
        }
      }
      if (got != expected) ++wrong;
    });
    ASSERT_EQ(wrongCount, 0) << "round " << round;
    ASSERT_EQ(cached_hash_of(block_text), expected);
  }
}

// Many threads read one shared value at once (deep copy, equality, text form,
// hash, lookups): each gets what a single thread gets, the copies are
// independent of the original, and once they are gone every count is back
// where it was.
TEST_F(TrwDataThreads, OneSharedValueReadCopiedAndWrittenAsTextOnManyThreadsAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 10;
  constexpr int kSteps = 12;
  const data_t shared = plain_value();
  const std::string expected_text = text_of(shared);
  // A copy's table is sized for its entries, so its slot order (and thus its
  // text) may differ from the original's, but every copy is laid out alike.
  const std::string copy_text = text_of(shared.copy());
  const uint64_t expected_hash = hashes::hash(shared);
  const map_t& shared_map = get<map_t>(shared);
  const char* symbol = get<const char*>(shared_map.find(data_t("symbol"))->second);
  const int64_t symbol_count = count_of(symbol);
  for (int round = 0; round < kRounds; ++round) {
    int wrongCount = runRound(kThreads, round, 11, [&](int t, RandomPause& pause, std::atomic<int>& wrong) {
      for (int step = 0; step < kSteps; ++step) {
        data_t copy = shared.copy();
        if (!(copy == shared) || !(shared == copy)) ++wrong;
        if (text_of(shared) != expected_text || text_of(copy) != copy_text) ++wrong;
        data_t as_text(trw_data_to_string(shared.raw()));
        if (expected_text != get<const char*>(as_text)) ++wrong;
        if (hashes::hash(step % 2 == 0 ? shared : copy) != expected_hash) ++wrong;
        auto found = shared_map.find(data_t("wide"));
        if (found == shared_map.end() || get<map_t>(found->second).size() != 200) ++wrong;
        // Changing the copy leaves the original alone.
        map_t& mine = get<map_t>(copy);
        mine[data_t("thread")] = data_t(int64_t{t});
        get<list_t>(mine.find(data_t("long"))->second).emplace_back("more");
        if (shared_map.size() != mine.size() - 1) ++wrong;
        pause(50);
      }
    });
    ASSERT_EQ(wrongCount, 0) << "round " << round;
    ASSERT_EQ(count_of(symbol), symbol_count);
  }
  EXPECT_EQ(text_of(shared), expected_text);
}

// Deep copies of one shared list holding copyable custom objects, made on
// many threads at once: every copy has objects of its own, and each object is
// deleted exactly once.
TEST_F(TrwDataThreads, DeepCopiesOfSharedCustomObjectsAreTheirOwn) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20;
  constexpr int kSteps = 25;
  const int alive_before = Counted::alive.load();
  {
    list_t list;
    for (int64_t i = 0; i < 10; ++i) list.emplace_back(custom_t<Counted>(new Counted(i)));
    const data_t shared(std::move(list));
    for (int round = 0; round < kRounds; ++round) {
      int wrongCount = runRound(kThreads, round, 5, [&](int t, RandomPause& pause, std::atomic<int>& wrong) {
        for (int step = 0; step < kSteps; ++step) {
          data_t copy = shared.copy();
          const list_t& mine = get<list_t>(copy);
          const list_t& theirs = get<list_t>(shared);
          for (size_t i = 0; i < mine.size(); ++i) {
            const trw_underlying_custom_holder_t* holder = mine[i].raw().payload.custom.holder;
            if (holder == theirs[i].raw().payload.custom.holder || holder->count != 1 ||
                static_cast<const Counted*>(holder->object)->id != static_cast<int64_t>(i)) {
              ++wrong;
            }
          }
          if (text_of(copy) != text_of(shared)) ++wrong;
          if (step % 5 == 0) pause(30);
        }
      });
      ASSERT_EQ(wrongCount, 0) << "round " << round;
      ASSERT_EQ(Counted::alive.load(), alive_before + 10);
    }
  }
  EXPECT_EQ(Counted::alive.load(), alive_before);
}

// Threads with pool caches of their own build messages of pooled and
// process-allocated blocks and hand them to other threads, which check and
// free them: blocks move between the threads' free lists and come back as
// other values. In a ring every thread sends and receives; in a pipeline
// senders only allocate and receivers only free, with small caches, so that
// the lists refill and trim all the time. Every message arrives once, in
// order and intact.
TEST_F(TrwDataThreads, MessagesBuiltOnOneThreadAreFreedOnAnother) {
  constexpr int kThreads = 4;
  constexpr int kMessages = 1500;

  // One thread's inbox.
  struct Inbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Message> queue;

    void put(Message&& m) {
      std::lock_guard<std::mutex> lock(mutex);
      queue.push_back(std::move(m));
      arrived.notify_one();
    }
    std::optional<Message> take() {
      std::lock_guard<std::mutex> lock(mutex);
      if (queue.empty()) return std::nullopt;
      Message m = std::move(queue.front());
      queue.pop_front();
      return m;
    }
    void wait() {
      std::unique_lock<std::mutex> lock(mutex);
      arrived.wait(lock, [&] { return !queue.empty(); });
    }
  };

  auto make = [](int from, int n) {
    map_t payload;
    payload[data_t("from")] = data_t(int64_t{from});
    payload[data_t("n")] = data_t(int64_t{n});
    payload[data_t("text")] = data_t("message " + std::to_string(n) + " of thread " + std::to_string(from));
    list_t parts;
    for (int i = 0; i < n % 40; ++i) parts.emplace_back(buffer_t(&i, sizeof i));
    payload[data_t("parts")] = data_t(std::move(parts));
    if (n % 7 == 0) {
      std::string big(400 + n % 100, static_cast<char>('a' + n % 26));
      payload[data_t("big")] = data_t(buffer_t(big.data(), big.size()));
    }
    map_t metadata;
    for (int i = 0; i < n % 300; i += 10) metadata[data_t(int64_t{i})] = data_t(i % 20 == 0);
    return Message(data_t(std::move(payload)), std::move(metadata));
  };
  auto intact = [](const Message& m, int from, int n) {
    const map_t& p = get<map_t>(m.getPayload());
    const std::string text = "message " + std::to_string(n) + " of thread " + std::to_string(from);
    const list_t& parts = get<list_t>(p.find(data_t("parts"))->second);
    bool ok = get<int64_t>(p.find(data_t("from"))->second) == from &&
              get<int64_t>(p.find(data_t("n"))->second) == n && text == get<const char*>(p.find(data_t("text"))->second) &&
              parts.size() == static_cast<size_t>(n % 40) &&
              m.getMetadataMap().size() == static_cast<size_t>((n % 300 + 9) / 10);
    for (size_t i = 0; ok && i < parts.size(); ++i) {
      const buffer_t& b = get<buffer_t>(parts[i]);
      int value;
      std::memcpy(&value, b.data(), sizeof value);
      ok = b.size() == sizeof value && value == static_cast<int>(i);
    }
    return ok;
  };

  struct Topology {
    const char* label;
    int (*sendsTo)(int t);       // -1: sends nothing
    int (*receivesFrom)(int t);  // -1: receives nothing
    unsigned cacheLimit;
  };
  const Topology topologies[] = {
      {"ring", [](int t) { return (t + 1) % kThreads; }, [](int t) { return (t + kThreads - 1) % kThreads; }, 0},
      {"pipeline", [](int t) { return t % 2 == 0 ? t + 1 : -1; }, [](int t) { return t % 2 == 1 ? t - 1 : -1; }, 8},
  };
  for (const Topology& topology : topologies) {
    SCOPED_TRACE(topology.label);
    std::vector<Inbox> inboxes(kThreads);
    std::vector<int> received(kThreads, 0);
    std::atomic<int> wrong{0};
    run(
        kThreads,
        [&](int t) {
          RandomPause pause(static_cast<unsigned>(t + 17));
          const int to = topology.sendsTo(t);
          const int from = topology.receivesFrom(t);
          int expected = 0;
          auto drain = [&] {
            while (std::optional<Message> m = inboxes[t].take()) {
              if (!intact(*m, from, expected)) ++wrong;
              ++expected;
            }
          };
          for (int n = 0; to >= 0 && n < kMessages; ++n) {
            inboxes[to].put(make(t, n));
            drain();
            if (n % 100 == 0) pause(100);
          }
          // The sender's last messages may still be on their way.
          while (from >= 0 && expected < kMessages) {
            inboxes[t].wait();
            drain();
          }
          received[t] = expected;
        },
        topology.cacheLimit);
    EXPECT_EQ(wrong.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(received[t], topology.receivesFrom(t) >= 0 ? kMessages : 0) << "thread " << t;
    }
  }
}

}  // namespace
