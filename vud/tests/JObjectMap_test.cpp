// The map from Java objects to their C side without a virtual machine: each
// thread gets a stand-in JNI environment whose object references are
// pointers to plain records, whose System.identityHashCode is a record's
// number (few values, so that keys share buckets) and whose object
// hashCode must never be called. Every stand-in call checks that it is made
// with its own thread's environment, as JNI requires. Runs under every
// sanitizer: the thread test is the one that shows the lock at work.
#include "JObjectMap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <string>
#include <thread>
#include <vector>

namespace {

struct FakeObject {
  int hash;  // what identityHashCode answers
};

jobject ref(FakeObject& object) { return reinterpret_cast<jobject>(&object); }

// What the stand-in saw that a real environment would not accept.
std::atomic<int> foreignEnvCalls{0};
std::atomic<int> hashCodeCalls{0};
thread_local JNIEnv* threadEnv = nullptr;

void checkEnv(JNIEnv* env) {
  if (env != threadEnv) foreignEnvCalls.fetch_add(1, std::memory_order_relaxed);
}

jboolean JNICALL isSameObject(JNIEnv* env, jobject a, jobject b) {
  checkEnv(env);
  return a == b ? JNI_TRUE : JNI_FALSE;
}

jint JNICALL callStaticIntMethodV(JNIEnv* env, jclass, jmethodID, va_list args) {
  checkEnv(env);
  return reinterpret_cast<FakeObject*>(va_arg(args, jobject))->hash;
}

jint JNICALL callIntMethodV(JNIEnv* env, jobject, jmethodID, va_list) {
  checkEnv(env);
  hashCodeCalls.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

const JNINativeInterface_ kFunctions = [] {
  JNINativeInterface_ table{};
  table.IsSameObject = &isSameObject;
  table.CallStaticIntMethodV = &callStaticIntMethodV;
  table.CallIntMethodV = &callIntMethodV;
  return table;
}();

// The calling thread's stand-in environment for its scope.
class ThreadEnv {
 public:
  ThreadEnv() {
    m_env.functions = &kFunctions;
    threadEnv = &m_env;
  }
  ~ThreadEnv() { threadEnv = nullptr; }
  JNIEnv* get() { return &m_env; }

 private:
  JNIEnv m_env{};
};

struct Record {
  int id = 0;
};

class JObjectMapTest : public testing::Test {
 protected:
  void SetUp() override {
    foreignEnvCalls = 0;
    hashCodeCalls = 0;
  }
  void TearDown() override {
    EXPECT_EQ(foreignEnvCalls.load(), 0) << "a call used another thread's environment";
    EXPECT_EQ(hashCodeCalls.load(), 0) << "a plug-in object's own hashCode was run";
  }
};

TEST_F(JObjectMapTest, KeysSharingAnIdentityHashStayApart) {
  ThreadEnv env;
  JObjectMap<Record> map;
  FakeObject a{1}, b{1}, c{2}, stranger{1};
  EXPECT_EQ(map.find(env.get(), ref(a)).id, 0);  // empty
  map.add(env.get(), ref(a), Record{10});
  EXPECT_EQ(map.find(env.get(), ref(a)).id, 10);
  EXPECT_EQ(map.find(env.get(), ref(stranger)).id, 0);  // one entry, another object
  map.add(env.get(), ref(b), Record{20});
  map.add(env.get(), ref(c), Record{30});
  map.add(env.get(), ref(b), Record{21});  // an object added again replaces its record
  EXPECT_EQ(map.find(env.get(), ref(a)).id, 10);
  EXPECT_EQ(map.find(env.get(), ref(b)).id, 21);
  EXPECT_EQ(map.find(env.get(), ref(c)).id, 30);
  EXPECT_EQ(map.find(env.get(), ref(stranger)).id, 0);

  map.remove(env.get(), ref(a));
  map.remove(env.get(), ref(stranger));  // never added: nothing changes
  EXPECT_EQ(map.find(env.get(), ref(a)).id, 0);
  EXPECT_EQ(map.find(env.get(), ref(b)).id, 21);
  map.remove(env.get(), ref(c));
  EXPECT_EQ(map.find(env.get(), ref(b)).id, 21);  // the last entry, found without hashing
  EXPECT_EQ(map.find(env.get(), ref(c)).id, 0);
}

// Proxy natives look objects up on the plug-ins' threads while the managers
// connect and disconnect others: a lookup sees an object's own record or
// none, never a torn map, and no thread uses another's environment.
TEST_F(JObjectMapTest, LookupsOnManyThreadsWhileOthersConnectAndDisconnect) {
  constexpr int kStable = 8;
  constexpr int kChurning = 32;
  constexpr int kRounds = 100;
  JObjectMap<Record> map;
  std::vector<FakeObject> stable(kStable), churning(kChurning);
  {
    ThreadEnv env;
    for (int i = 0; i < kStable; ++i) {
      stable[i].hash = i % 3;
      map.add(env.get(), ref(stable[i]), Record{i + 1});
    }
  }
  for (int i = 0; i < kChurning; ++i) churning[i].hash = i % 5;

  std::atomic<int> writersLeft{2};
  std::atomic<int> wrongRecords{0};
  std::atomic<long> lookups{0};
  auto writer = [&](int first) {
    ThreadEnv env;
    for (int round = 0; round < kRounds; ++round) {
      for (int i = first; i < kChurning; i += 2) map.add(env.get(), ref(churning[i]), Record{1000 + i});
      for (int i = first; i < kChurning; i += 2) map.remove(env.get(), ref(churning[i]));
    }
    writersLeft.fetch_sub(1);
  };
  auto reader = [&](int offset) {
    ThreadEnv env;
    // Looks up until both writers are done, and at least a few rounds.
    for (long pass = 0; pass < 50 || writersLeft.load() > 0; ++pass) {
      for (int i = 0; i < kStable; ++i) {
        if (map.find(env.get(), ref(stable[(i + offset) % kStable])).id != (i + offset) % kStable + 1) ++wrongRecords;
      }
      for (int i = offset; i < kChurning; i += 3) {
        const int id = map.find(env.get(), ref(churning[i])).id;
        if (id != 0 && id != 1000 + i) ++wrongRecords;
      }
      lookups.fetch_add(1, std::memory_order_relaxed);
    }
  };
  std::vector<std::thread> threads;
  for (int r = 0; r < 3; ++r) threads.emplace_back(reader, r);
  threads.emplace_back(writer, 0);
  threads.emplace_back(writer, 1);
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(wrongRecords.load(), 0);
  EXPECT_GE(lookups.load(), 150);
  ThreadEnv env;
  for (int i = 0; i < kChurning; ++i) EXPECT_EQ(map.find(env.get(), ref(churning[i])).id, 0) << i;
  for (int i = 0; i < kStable; ++i) EXPECT_EQ(map.find(env.get(), ref(stable[i])).id, i + 1) << i;
}

}  // namespace
