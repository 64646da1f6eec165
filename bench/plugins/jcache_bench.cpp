// The distributed table chunks against their baselines, in the same run,
// over a three-master Redis cluster that the benchmark starts on free
// loopback ports (scripts/redis-cluster.sh, stopped by its recorded PIDs):
//   - getInteger of a distributed row (a JNI call on the row's Java value,
//     no network) against RowChunk::getInteger of a local row;
//   - getInteger, setInteger and commit of an existing distributed row
//     through the chunks against the Java client alone doing the same
//     HGET and compare-and-set EVALSHA;
//   - getKeys(1000) of a distributed walk over 100,000 rows against the Java
//     client alone scanning the same buckets with HSCAN.
// The host is the quiet stand-in. Without a JDK nothing runs.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "JCache.h"
#include "JCacheIteratorChunk.h"
#include "JCacheRowChunk.h"
#include "JCacheTable.h"
#include "JCacheTableChunk.h"
#include "QuietTable.h"
#include "RecordVaultPlugin.h"
#include "RowChunk.h"
#include "Singletons.h"
#include "StandInPluginHost.h"
#include "Store.h"
#include "StoreJavaSide.h"
#include "connectivity/get.h"
#include "core/DistMemStoreConfigManager.h"
#include "plugins/EngineServices.h"
#include "javalink/JavaMethod.h"
#include "javalink/tests/EmbeddedJava.h"
#include "mscustom_t.h"

namespace sp = com::veloq::storage_plugin;
using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::get;
using java::details::JAPI;
using java::details::Local;
namespace APIs = java::details::APIs;

namespace {

// The cluster, the virtual machine, the store manager and the plug-in's
// JCache, made by the first benchmark that needs them and kept for the run.
struct Cluster {
  Cluster() {
    if (!java::testing::embeddedJava()) return;
    char pattern[] = "/tmp/vq_jcache_bench_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    dir = pattern;
    if (std::system(("'" VQ_REDIS_CLUSTER_SCRIPT "' start '" + dir + "' >/dev/null").c_str()) != 0) return;
    api = std::make_unique<JAPI>(JAPI::getEnv("jcache_bench", false));
    JAPIClassLoader::init(*api, VQ_BUILD_HOME);
    manager = std::make_unique<sp::DistMemStoreConfigManager>(dir, sp::DistMemStoreConfigManager::map_t());
    sp::singletons::jcachePtr = std::make_unique<sp::JCache>(
        sp::JavaStoreManager(*api, com::veloq::zavuvivivu::EngineServices::distMemStore(*manager)));
    host.quiet = true;
    sp::RecordVaultPlugin::zavuvivivu.setHost(&host);
    ready = true;
  }
  ~Cluster() {
    if (dir.empty()) return;
    if (std::system(("'" VQ_REDIS_CLUSTER_SCRIPT "' stop '" + dir + "' >/dev/null").c_str()) == 0) {
      std::filesystem::remove_all(dir);
    }
  }

  // Table name of store "s", with fields (n integer, s string).
  com::veloq::IntrusivePtr<sp::JCacheTable> table(const std::string& name) {
    auto java = std::make_unique<sp::Store::JavaSide>();
    java->javaStore = sp::singletons::jcachePtr->getManager().createStore("s");
    const auto type =
        sp::invoke<Local<APIs::Object>>(*api, java->javaStore.get(), sp::singletons::jcachePtr->object_getClass);
    java->javaClassLoader = sp::JavaObject(
        sp::invoke<Local<APIs::Object>>(*api, type.get(), sp::singletons::jcachePtr->class_getClassLoader));
    auto store = std::make_shared<sp::Store>("s", std::move(java));
    stores.push_back(store);
    com::tarnwell::connectivity10_11_1::list_t names, types;
    names.emplace_back("n");
    names.emplace_back("s");
    types.emplace_back("integer");
    types.emplace_back("string");
    sp::Schema::Spec spec(names, types, false, false, "", "", "", "", false);
    auto* schema = new sp::Schema(spec, plugin, 0);
    com::veloq::IntrusivePtr<sp::JCacheTable> made(
        new sp::JCacheTable(store, *schema, name, store->javaSide().javaClassLoader), "bench");
    made->openTable(store, "");
    return made;
  }

  bool ready = false;
  std::string dir;
  std::unique_ptr<JAPI> api;
  std::unique_ptr<sp::DistMemStoreConfigManager> manager;
  std::vector<std::shared_ptr<sp::Store>> stores;
  sp::RecordVaultPlugin plugin{sp::RecordVaultPlugin::kPartsOnly};
  com::veloq::zavuvivivu::testsupport::StandInPluginHost host;
};

Cluster& cluster() {
  static Cluster made;
  return made;
}

// The local benchmark's table takes the plug-in's host for its life: each
// distributed benchmark puts the cluster's back.
bool skipWithoutCluster(benchmark::State& state) {
  if (!cluster().ready) {
    state.SkipWithError("no JDK or no Redis cluster here");
    return true;
  }
  sp::RecordVaultPlugin::zavuvivivu.setHost(&cluster().host);
  return false;
}

// Runs body; a failure skips the benchmark, so that the run goes on and the
// cluster is stopped at its end.
template <typename Body>
void measured(benchmark::State& state, Body&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// Commits row key with n through table.
void put(sp::JCacheTableChunk& table, const std::string& key, long n) {
  data_t row = table.getRow(key.c_str());
  sp::BaseRowChunk& chunk = sp::mscustom_t<sp::BaseRowChunk>(get<sp::RecordVaultPlugin::Chunk>(row)).cast();
  chunk.setInteger("n", data_t(n));
  chunk.commit(0.0);
}

// The Java client alone over the same configuration, store and table
// (MemStoreBaseline of the memstore's test archive).
class Baseline {
 public:
  explicit Baseline(const std::string& table) {
    JAPI& japi = *cluster().api;
    JNIEnv* env = japi.env();
    cls_ = sp::JavaClass(japi.findClass("com.veloq.zavuvivivu.memstore.tests.MemStoreBaseline"));
    const auto type = static_cast<jclass>(cls_.get());
    jmethodID make = env->GetMethodID(type, "<init>",
                                      "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;[Ljava/lang/String;"
                                      "[Ljava/lang/String;Ljava/lang/String;)V");
    hgetAndCommit_ = env->GetMethodID(type, "hgetAndCommit", "(Ljava/lang/String;)Z");
    hscan_ = env->GetMethodID(type, "hscan", "(I)I");
    close_ = env->GetMethodID(type, "close", "()V");
    sp::checkJava(japi);
    const auto text = [&](const char* t) { return sp::javaString(japi, t); };
    const auto strings = [&](std::initializer_list<const char*> items) {
      Local<APIs::Object> array(env->NewObjectArray(static_cast<jsize>(items.size()),
                                                    static_cast<jclass>(sp::singletons::jcachePtr->stringClass.get()),
                                                    nullptr),
                                &japi, true);
      jsize i = 0;
      for (const char* item : items) {
        const auto element = text(item);
        env->SetObjectArrayElement(static_cast<jobjectArray>(array.get()), i++, element.get());
      }
      return array;
    };
    const auto directory = text(cluster().dir.c_str());
    const auto store = text("s");
    const auto name = text(table.c_str());
    const auto types = strings({"integer", "string"});
    const auto names = strings({"n", "s"});
    const auto extra = text("");
    object_ = sp::JavaObject(sp::construct(japi, cls_, make, directory.get(), store.get(), name.get(), types.get(),
                                           names.get(), extra.get()));
  }
  ~Baseline() { sp::invoke<void>(*cluster().api, object_.get(), close_); }

  bool hgetAndCommit(const std::string& key) {
    const auto text = sp::javaString(*cluster().api, key.c_str());
    return sp::invoke<unsigned char>(*cluster().api, object_.get(), hgetAndCommit_, text.get()) != 0;
  }
  int hscan(int count) { return sp::invoke<int>(*cluster().api, object_.get(), hscan_, static_cast<jint>(count)); }

 private:
  sp::JavaClass cls_;
  sp::JavaObject object_;
  jmethodID hgetAndCommit_ = nullptr;
  jmethodID hscan_ = nullptr;
  jmethodID close_ = nullptr;
};

constexpr long kEdited = 1000;
constexpr long kWalked = 100000;

std::string keyOf(long i) { return "k" + std::to_string(i); }

// Table name of store "s" holding rows k0 ... k<rows - 1>.
com::veloq::IntrusivePtr<sp::JCacheTable> filled(const std::string& name, long rows) {
  auto table = cluster().table(name);
  sp::JCacheTableChunk chunk(sp::RecordVaultPlugin::zavuvivivu, table);
  chunk.clear();
  for (long i = 0; i < rows; ++i) put(chunk, keyOf(i), i);
  return table;
}

void BM_JCacheRowChunk_GetSetCommit(benchmark::State& state) {
  if (skipWithoutCluster(state)) return;
  measured(state, [&] {
    sp::JCacheTableChunk table(sp::RecordVaultPlugin::zavuvivivu, filled("bench_edit", kEdited));
    long i = 0;
    for (auto _ : state) {
      data_t row = table.getRow(keyOf(i++ % kEdited).c_str());
      sp::BaseRowChunk& chunk = sp::mscustom_t<sp::BaseRowChunk>(get<sp::RecordVaultPlugin::Chunk>(row)).cast();
      const long n = get<long>(chunk.getInteger("n"));
      chunk.setInteger("n", data_t(n + 1));
      chunk.commit(0.0);
    }
    state.SetItemsProcessed(state.iterations());
  });
}
BENCHMARK(BM_JCacheRowChunk_GetSetCommit)->Iterations(20000);

void BM_JavaClient_HgetEvalsha(benchmark::State& state) {
  if (skipWithoutCluster(state)) return;
  measured(state, [&] {
    filled("bench_edit_java", kEdited);
    Baseline client("bench_edit_java");
    long i = 0;
    for (auto _ : state) {
      if (!client.hgetAndCommit(keyOf(i++ % kEdited))) state.SkipWithError("commit refused");
    }
    state.SetItemsProcessed(state.iterations());
  });
}
BENCHMARK(BM_JavaClient_HgetEvalsha)->Iterations(20000);

void BM_JCacheIteratorChunk_GetKeys1000(benchmark::State& state) {
  if (skipWithoutCluster(state)) return;
  measured(state, [&] {
    sp::JCacheTableChunk table(sp::RecordVaultPlugin::zavuvivivu, filled("bench_walk", kWalked));
    data_t walk = table.begin();
    for (auto _ : state) {
      auto* cursor = &sp::mscustom_t<sp::BaseIteratorChunk>(get<sp::RecordVaultPlugin::Chunk>(walk)).cast();
      if (cursor->done()) {
        walk = table.begin();
        cursor = &sp::mscustom_t<sp::BaseIteratorChunk>(get<sp::RecordVaultPlugin::Chunk>(walk)).cast();
      }
      benchmark::DoNotOptimize(cursor->getKeys(1000));
    }
    state.SetItemsProcessed(state.iterations() * 1000);
  });
}
BENCHMARK(BM_JCacheIteratorChunk_GetKeys1000)->Iterations(300);

void BM_JavaClient_Hscan1000(benchmark::State& state) {
  if (skipWithoutCluster(state)) return;
  measured(state, [&] {
    Baseline client("bench_walk");
    for (auto _ : state) benchmark::DoNotOptimize(client.hscan(1000));
    state.SetItemsProcessed(state.iterations() * 1000);
  });
}
BENCHMARK(BM_JavaClient_Hscan1000)->Iterations(300);

void BM_JCacheRowChunk_GetInteger(benchmark::State& state) {
  if (skipWithoutCluster(state)) return;
  measured(state, [&] {
    auto table = cluster().table("bench_get");
    sp::JCacheTableChunk chunk(sp::RecordVaultPlugin::zavuvivivu, table);
    put(chunk, "k", 42);
    data_t row = chunk.getRow("k");
    sp::BaseRowChunk& read = sp::mscustom_t<sp::BaseRowChunk>(get<sp::RecordVaultPlugin::Chunk>(row)).cast();
    for (auto _ : state) benchmark::DoNotOptimize(get<long>(read.getInteger("n")));
    state.SetItemsProcessed(state.iterations());
  });
}
BENCHMARK(BM_JCacheRowChunk_GetInteger)->Iterations(200000);

void BM_RowChunk_GetInteger(benchmark::State& state) {
  sp::benchsupport::QuietTable local(1, [](long) { return std::string("k"); });
  sp::RowChunk chunk(sp::RecordVaultPlugin::zavuvivivu, local.table->find("k"));
  for (auto _ : state) benchmark::DoNotOptimize(get<long>(chunk.getInteger("n")));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RowChunk_GetInteger)->Iterations(200000);

}  // namespace

BENCHMARK_MAIN();
