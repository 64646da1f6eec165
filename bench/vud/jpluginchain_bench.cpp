// Events per second through a Java transport and a Java codec into the
// semantic mapper, against the same chain of C plug-ins in the same run:
// lines of "s=ACME;q=<n>" written to a loopback transport's socket are
// split into normalised events by a kv codec and handed to a mapper that
// only counts them. Each iteration writes a batch of lines and waits until
// the mapper has counted all of them.
// - Java: the test plug-ins' test.LoopbackTransport hands each line straight
//   to the Java test.KvCodec (both sides Java), whose events reach the
//   mapper through the SemanticMapperProxy's native;
// - C: libloopbacktransport and libkvcodec of the same test plug-ins.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "JavaPluginBench.h"
#include "vqiaf/VQ_EventCodec.h"
#include "vqiaf/VQ_EventTransport.h"
#include "vqcommon/vq_timestampset.h"

namespace {

constexpr unsigned kBatch = 1000;

// A semantic mapper that only counts what it is sent (and frees it), and
// wakes a waiter once the count reaches what it waits for, so that nobody
// spins beside the threads being measured.
class CountingMapper {
 public:
  VQ_SemanticMapper* get() { return &m_mapper.mapper; }
  uint64_t events() const { return m_events.load(std::memory_order_acquire); }

  // Waits until the count reaches target; false when the deadline passes first.
  bool waitFor(uint64_t target, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_target.store(target, std::memory_order_release);
    return m_reached.wait_until(lock, deadline, [&] { return events() >= target; });
  }

 private:
  struct Mapper {
    VQ_SemanticMapper mapper;
    CountingMapper* self;
  };

  static VQ_SemanticMapperError count(VQ_SemanticMapper* mapper, VQ_NormalisedEvent* event, VQ_TimestampSet* stamps) {
    VQ_NormalisedEvent_dtor(event);
    VQ_TimestampSet_dtor(stamps);
    CountingMapper* self = reinterpret_cast<Mapper*>(mapper)->self;
    if (self->m_events.fetch_add(1, std::memory_order_acq_rel) + 1 == self->m_target.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> lock(self->m_mutex);
      self->m_reached.notify_all();
    }
    return 0;
  }
  static constexpr VQ_SemanticMapperFunctions kFunctions = {&count, nullptr, nullptr, nullptr, nullptr,
                                                            [](VQ_SemanticMapper*) { return ""; }};

  Mapper m_mapper{{nullptr, &kFunctions}, this};
  std::atomic<uint64_t> m_events{0};
  std::atomic<uint64_t> m_target{0};
  std::mutex m_mutex;
  std::condition_variable m_reached;
};

const std::string& batch() {
  static const std::string lines = [] {
    std::string all;
    for (unsigned i = 0; i < kBatch; ++i) all += "s=ACME;q=" + std::to_string(i) + "\n";
    return all;
  }();
  return lines;
}

// A started transport, its codec's decoder connected to a counting mapper,
// and a client connected to the transport's socket.
class Chain {
 public:
  using TransportDtor = void (*)(VQ_EventTransport*);
  using CodecDtor = void (*)(VQ_EventCodec*);

  // Takes the two plug-ins over; connect has joined them already.
  Chain(VQ_EventTransport* transport, TransportDtor transportDtor, VQ_EventCodec* codec, CodecDtor codecDtor)
      : m_transport(transport), m_transportDtor(transportDtor), m_codec(codec), m_codecDtor(codecDtor) {
    m_codec->decoder->functions->setSemanticMapper(m_codec->decoder, m_mapper.get());
    if (m_transport->functions->start(m_transport) != 0) {
      m_failure = std::string("start: ") + m_transport->functions->getLastError(m_transport);
      return;
    }
    VQ_EventTransportStatus status{nullptr, 0, 0, VQ_NormalisedEvent_ctor()};
    m_transport->functions->getStatus(m_transport, &status);
    const char* port = status.statusDictionary->functions->findValue(status.statusDictionary, "port");
    m_socket = port == nullptr ? -1 : connectTo(static_cast<uint16_t>(std::stoi(port)));
    VQ_NormalisedEvent_dtor(status.statusDictionary);
    if (m_socket < 0) m_failure = "cannot connect to the transport";
  }
  ~Chain() {
    if (m_socket >= 0) ::close(m_socket);
    m_transport->functions->stop(m_transport);
    m_transportDtor(m_transport);
    m_codecDtor(m_codec);
  }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

  void run(benchmark::State& state) {
    if (!m_failure.empty()) {
      state.SkipWithError(m_failure.c_str());
      return;
    }
    const std::string& lines = batch();
    for (auto _ : state) {
      const uint64_t target = m_mapper.events() + kBatch;
      if (!writeAll(lines)) {
        state.SkipWithError("the transport's socket closed");
        return;
      }
      if (!m_mapper.waitFor(target, std::chrono::steady_clock::now() + std::chrono::seconds(30))) {
        state.SkipWithError("the mapper did not get the whole batch within 30 s");
        return;
      }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
  }

 private:
  static int connectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    return -1;
  }
  bool writeAll(const std::string& text) {
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = ::send(m_socket, text.data() + done, text.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  VQ_EventTransport* m_transport;
  TransportDtor m_transportDtor;
  VQ_EventCodec* m_codec;
  CodecDtor m_codecDtor;
  CountingMapper m_mapper;
  int m_socket = -1;
  std::string m_failure;
};

vqiaf_bench::JavaPlugins& plugins() {
  static vqiaf_bench::JavaPlugins made;
  return made;
}

void BM_JavaPluginChain_Events(benchmark::State& state) {
  static const std::unique_ptr<Chain> chain = []() -> std::unique_ptr<Chain> {
    if (!plugins().failure().empty()) return nullptr;
    VQ_EventTransport* transport = plugins().transport("test.LoopbackTransport", {{"port", "0"}});
    if (transport == nullptr) return nullptr;
    VQ_EventCodec* codec = plugins().codec("test.KvCodec");
    if (codec == nullptr) {
      JTransport_dtor(transport);
      return nullptr;
    }
    JTransport_addJavaEventDecoder(transport, "kv", codec->decoder);
    return std::make_unique<Chain>(transport, &JTransport_dtor, codec, &JCodec_dtor);
  }();
  if (chain == nullptr) {
    state.SkipWithError(plugins().failure().c_str());
    return;
  }
  chain->run(state);
}
BENCHMARK(BM_JavaPluginChain_Events)->UseRealTime()->Unit(benchmark::kMillisecond);

// The C plug-in libraries' entry points, or null with why set.
template <typename Function>
Function entry(const char* library, const char* name, std::string* why) {
  void* handle = ::dlopen((std::string(VQ_TEST_PLUGIN_DIR) + library).c_str(), RTLD_NOW | RTLD_LOCAL);
  void* found = handle == nullptr ? nullptr : ::dlsym(handle, name);
  if (found == nullptr) *why = ::dlerror();
  return reinterpret_cast<Function>(found);
}

void BM_CPluginChain_Events(benchmark::State& state) {
  static std::string why;
  static const std::unique_ptr<Chain> chain = []() -> std::unique_ptr<Chain> {
    using TransportCtor = VQ_EventTransport* (*)(const char*, VQ_EventTransportProperties*, int32_t*, char**,
                                                 VUD_TimestampConfig*);
    using CodecCtor =
        VQ_EventCodec* (*)(const char*, VQ_EventCodecProperties*, int32_t*, char**, VUD_TimestampConfig*);
    plugins();  // the library's set-up
    auto transportCtor = entry<TransportCtor>("libloopbacktransport.so", "VQ_EventTransport_ctor", &why);
    auto transportDtor = entry<Chain::TransportDtor>("libloopbacktransport.so", "VQ_EventTransport_dtor", &why);
    auto codecCtor = entry<CodecCtor>("libkvcodec.so", "VQ_EventCodec_ctor", &why);
    auto codecDtor = entry<Chain::CodecDtor>("libkvcodec.so", "VQ_EventCodec_dtor", &why);
    if (transportCtor == nullptr || transportDtor == nullptr || codecCtor == nullptr || codecDtor == nullptr) {
      return nullptr;
    }
    VUD_TimestampConfig config{0, 0, 0, 0, 0, 5};
    vqiaf_test::PropertyList properties(vqiaf_test::PropertyList::Pairs{{"port", "0"}});
    int32_t code = 0;
    char* text = nullptr;
    VQ_EventTransport* transport = transportCtor("loop", properties.get(), &code, &text, &config);
    VQ_EventCodec* codec = codecCtor("kv", properties.get(), &code, &text, &config);
    if (transport == nullptr || codec == nullptr) {
      why = text != nullptr ? text : "the C plug-ins cannot be made";
      std::free(text);
      return nullptr;
    }
    transport->functions->addEventDecoder(transport, "kv", codec->decoder);
    return std::make_unique<Chain>(transport, transportDtor, codec, codecDtor);
  }();
  if (chain == nullptr) {
    state.SkipWithError(why.c_str());
    return;
  }
  chain->run(state);
}
BENCHMARK(BM_CPluginChain_Events)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
