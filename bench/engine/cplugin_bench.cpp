// A batch of 1,000 messages through the wrappers of a C plug-in library:
// CodecC towards the transport (its send entry point, the library's pass-on,
// the engine's send function, the next element) and TransportC (the echo
// transport sends the batch back towards the host the same way). The
// baseline calls the same entry points of the same library through plain
// function pointers, on an object made and wired through its entry points
// with the same send function and next element: the difference is what the
// wrappers add. Items per second is messages per second.
#include <dlfcn.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "connectivity/CShims.h"
#include "connectivity/CodecC.h"
#include "connectivity/Message.h"
#include "connectivity/TransportC.h"

namespace {

namespace cx = com::tarnwell::connectivity10_11_1;

constexpr size_t kBatch = 1000;
const std::string kLibrary = std::string(VQ_TEST_PLUGIN_DIR) + "/libvqtestplugins.so";

class BenchChain : public cx::Chain {
 public:
  BenchChain() : Chain("bench") {}
  bool isHostShuttingDown() override { return false; }
};

// The next element in both directions: counts what reaches it.
class Sink : public cx::internal::HostSide, public cx::internal::TransportSide {
 public:
  void sendBatchTowardsHost(cx::Message* first, cx::Message* end) override { received += end - first; }
  void sendBatchTowardsTransport(cx::Message* first, cx::Message* end) override { received += end - first; }
  long received = 0;
};

std::vector<cx::Message> batch() {
  std::vector<cx::Message> messages;
  for (size_t i = 0; i < kBatch; ++i) messages.emplace_back(cx::data_t("tick"));
  return messages;
}

// The connectivity host the plug-ins are made for, for one benchmark.
struct Host {
  Host() {
    cx::map_t empty;
    cx::ConnectivityManager::create(nullptr, empty);
  }
  ~Host() { cx::ConnectivityManager::release(); }
};

template <typename F>
F entry(void* library, const std::string& name) {
  void* address = dlsym(library, name.c_str());
  if (address == nullptr) throw std::runtime_error("no entry point " + name);
  return reinterpret_cast<F>(address);
}

// What the baseline calls: an object of className made and given the sink as
// its next element (in the direction of setter) through the entry points.
struct DirectObject {
  DirectObject(const std::string& className, const char* setter, trw_send_batch_t shim, void* next)
      : library(dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL)),
        destroy(entry<trw_plugin_call_t>(library, TRW_ENTRY_DESTROY + className)),
        send(entry<trw_plugin_send_batch_t>(library, TRW_ENTRY_SEND_TOWARDS_TRANSPORT + className)) {
    cx::data_t configuration{cx::map_t()};
    auto create = entry<trw_plugin_create_t>(library, TRW_ENTRY_CREATE + className);
    object = create("p", "c1", configuration.raw(), cx::ConnectivityManager::getSingleton(true).get(), &chain);
    entry<trw_plugin_set_next_t>(library, setter + className)(object, next, shim);
  }
  ~DirectObject() { destroy(object); }

  BenchChain chain;
  void* library;
  trw_plugin_call_t destroy;
  trw_plugin_send_batch_t send;
  trw_plugin_t object = nullptr;
};

void run(benchmark::State& state, cx::internal::TransportSide& wrapper, Sink& sink) {
  auto messages = batch();
  for (auto _ : state) wrapper.sendBatchTowardsTransport(messages.data(), messages.data() + messages.size());
  benchmark::DoNotOptimize(sink.received);
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void runDirect(benchmark::State& state, DirectObject& direct, Sink& sink) {
  auto messages = batch();
  auto* first = reinterpret_cast<trw_underlying_message_t*>(messages.data());
  for (auto _ : state) direct.send(direct.object, first, first + messages.size());
  benchmark::DoNotOptimize(sink.received);
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_CodecC_BatchTowardsTransport(benchmark::State& state) {
  Host host;
  auto sink = std::make_shared<Sink>();
  auto chain = std::make_shared<BenchChain>();
  cx::CodecC codec("p", "c1", "PassThrough", kLibrary, cx::data_t(cx::map_t()), chain);
  codec.setNextTowardsTransport(sink);
  run(state, codec, *sink);
}
BENCHMARK(BM_CodecC_BatchTowardsTransport);

void BM_CodecEntryPoints_BatchTowardsTransport(benchmark::State& state) {
  Host host;
  Sink sink;
  DirectObject direct("PassThrough", TRW_ENTRY_SET_NEXT_TOWARDS_TRANSPORT, internal_transport_side_send_fn,
                      static_cast<cx::internal::TransportSide*>(&sink));
  runDirect(state, direct, sink);
}
BENCHMARK(BM_CodecEntryPoints_BatchTowardsTransport);

void BM_TransportC_BatchEchoedTowardsHost(benchmark::State& state) {
  Host host;
  auto sink = std::make_shared<Sink>();
  auto chain = std::make_shared<BenchChain>();
  cx::TransportC transport("p", "c1", "Echo", kLibrary, cx::data_t(cx::map_t()), chain);
  transport.setNextTowardsHost(sink);
  run(state, transport, *sink);
}
BENCHMARK(BM_TransportC_BatchEchoedTowardsHost);

void BM_TransportEntryPoints_BatchEchoedTowardsHost(benchmark::State& state) {
  Host host;
  Sink sink;
  DirectObject direct("Echo", TRW_ENTRY_SET_NEXT_TOWARDS_HOST, internal_host_side_send_fn,
                      static_cast<cx::internal::HostSide*>(&sink));
  runDirect(state, direct, sink);
}
BENCHMARK(BM_TransportEntryPoints_BatchEchoedTowardsHost);

}  // namespace

BENCHMARK_MAIN();
