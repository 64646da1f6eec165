// The soak run: a persistent server (the real zavuvivivu program, its store
// in a scratch folder) under a steady mixed load for a given number of
// minutes, printing per 30-s window the server's resident size, the median,
// 99th percentile and largest latency of the window's events, each road's
// 99th percentile, the events back and sent per second, and the count of
// events seen out of order so far; per 5 minutes the median and 99th
// percentile of that block, the resident size at its end and the server's
// last status line (its instance, listener and queue counts).
//
// A steady load holds the server's resident memory flat once its first
// minutes have filled its caches: a run of kSettleMinutes and as long again
// or more ends with status 1 when its resident size at the end is more than
// kMaxGrowthPercent above what it was at the end of minute kSettleMinutes
// (what the server keeps and never gives back grows with the run).
//
//   bench_soak [--transient] [minutes [client/s [MQTT/s [HTTP/s]]]]
//   (defaults: 1 minute, 6000 Ticks a second over the client port, 500 MQTT
//   publications and 300 HTTP POSTs a second)
//
// --transient runs the same server and application without persistence, so
// that a pause can be told from the persistence cycle's.
//
// The load comes by three roads, each at its own rate: Tick events over
// the client port, MQTT publications through a mosquitto broker of the run's
// own into an MQTT chain, and HTTP POSTs into the HTTP server chain. The
// application turns each into a Tick (road, seq, key, stamp), and on every
// Tick a forwarding listener sends Seen(road, seq, stamp) to the channel
// "soak.out", where this program's receiving connection takes it: the
// latency is the time from the stamp (taken when the event was handed to its
// road) until then. Beside the forwarding listener, each Tick feeds
// persistent `retain 100 select sum` and `group by` (over 1,000 keys)
// queries, commits a row of an in-memory table, and per-key persistent
// instances that are spawned on a key's first Tick and die after 100 more.
// Every road's Seen events must come back once each and in order; the run
// ends with status 1 when one does not, after printing each missing
// sequence number with the server's status lines logged nearest before and
// after it went missing.
//
// A plain program rather than a Google Benchmark: what it measures is how
// one long run changes window by window (memory that keeps growing, pauses
// in the latency tail), which the iteration model of repeated, summarised
// runs hides. Google Benchmark's flags (as `make bench` passes them) are
// ignored, so that the suite runs it for its default minute.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../PahoBenchClient.h"
#include "engineclient/EngineException.h"
#include "MosquittoBroker.h"
#include "testsupport/CPluginLibrary.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ScratchDirectory.h"
#include "vqengineclient/EngineClient.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace ts = com::veloq::zavuvivivu::testsupport;

constexpr int kWindowSeconds = 30;
constexpr int kBlockWindows = 10;  // 5 minutes
constexpr int kKeys = 1000;
// Resident memory after the first minutes: the settled size, and how far
// above it a run may end.
constexpr int kSettleMinutes = 3;
constexpr double kMaxGrowthPercent = 5.0;
// Each road sends at its rate in slices of this period.
constexpr auto kSlice = std::chrono::milliseconds(10);
const char* const kRoads = "cmh";  // client port, MQTT, HTTP

const Clock::time_point kEpoch = Clock::now();
// Set by SIGINT and SIGTERM: the run ends after the current second, and the
// server and broker are stopped as at its end.
std::atomic<bool> interrupted{false};
long long nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - kEpoch).count(); }

constexpr const char* kApplication = R"(using com.veloq.aggregates.sum;
event Tick { string road; integer seq; integer key; integer stamp; }
event Note { string body; }
event HttpRequest { string body; }
event Seen { string road; integer seq; integer stamp; }
event StartKey { integer key; }
event KeyDone { integer key; }

monitor SoakRoads {
  import "ChainLinkPlugin" as chains;
  import "RecordVaultPlugin" as vault;
  chunk keys;
  boolean tableReady;
  action onload() {
    monitor.subscribe("mqtt:soak/in");
    monitor.subscribe("httpRequests");
    integer store := vault.prepareInMemory("soak");
    integer job := vault.StoreChunk_prepare(vault.open("soak"), "keys", ["key", "seq"], ["string", "integer"],
                                            false, false, 0.0);
    on com.veloq.zizuzurizir.Finished(id=job) {
      keys := vault.StoreChunk_open(vault.open("soak"), "keys");
      tableReady := true;
    }
    on all Note() as n { route tickOf("m", n.body); }
    on all HttpRequest() as r { route tickOf("h", r.body); }
    on all Tick() as t {
      send Seen(t.road, t.seq, t.stamp) to "soak.out";
      if tableReady {
        chunk row := vault.TableChunk_get(keys, t.key.toString());
        vault.RowChunk_setInteger(row, "seq", t.seq);
        vault.RowChunk_commit(row, 0.0);
      }
    }
    chains.onApplicationInitialized();
  }
  action tickOf(string road, string body) returns Tick {
    sequence<string> parts := ",".split(body);
    return Tick(road, integer.parse(parts[0]), integer.parse(parts[1]), integer.parse(parts[2]));
  }
}

persistent monitor SoakQueries {
  integer recent;
  integer grouped;
  action onload() {
    from t in all Tick() retain 100 select sum(t.seq) : s { recent := s; }
    from t in all Tick() retain 2000 group by t.key select sum(t.seq) : g { grouped := g; }
  }
}

// Which keys have a live instance is the registry's to keep: a spawned
// instance is a copy of its parent, and a parent holding the key table would
// copy it (and its rows in the store) into every instance.
persistent monitor SoakKeyRegistry {
  dictionary<integer, boolean> live;
  action onload() {
    on all Tick() as t {
      if not live.hasKey(t.key) {
        live[t.key] := true;
        route StartKey(t.key);
      }
    }
    on all KeyDone() as d { live.remove(d.key); }
  }
}

persistent monitor SoakKeys {
  integer key;
  integer count;
  action onload() {
    on all StartKey() as s { spawn perKey(s.key); }
  }
  action perKey(integer k) {
    key := k;
    on all Tick(key=k) {
      count := count + 1;
      if count = 100 {
        route KeyDone(k);
        die;
      }
    }
  }
}
)";

std::string configuration(const std::string& mqttURL, unsigned short httpPort) {
  const std::string sdk = ts::pluginLibraryEntry(VQ_SDK_TEST_PLUGINS);
  const std::string mqtt = ts::pluginLibraryEntry(VQ_BROKERLINK_LIBRARY);
  const std::string http = ts::pluginLibraryEntry(VQ_WEBGATE_LIBRARY);
  return "zavuvivivu:\n  initialization:\n    list:\n      - " VQ_SAMPLES_DIRECTORY "/tables/Finished.mon\n"
         "      - ${PARENT_DIR}/soak.mon\n"
         "chainLinkPlugins:\n"
         "  body: {" + sdk + ", class: BufferEventCodec}\n"
         "  mqtt: {" + mqtt + ", class: MQTTManager}\n"
         "  http: {" + http + ", class: HTTPServerManager}\n"
         "dynamicChains:\n"
         "  perTopic: [{veloq.eventMap: {defaultEventType: Note}}, body, mqtt]\n"
         "  httpChain:\n"
         "    - veloq.eventMap: {defaultChannel: httpRequests, defaultEventType: HttpRequest}\n"
         "    - body\n"
         "    - http: {allowedMethods: [POST], automaticResponses: true}\n"
         "dynamicChainManagers:\n"
         "  m: {transport: mqtt, managerConfig: {brokerURL: '" + mqttURL + "'}}\n"
         "  web: {transport: http, managerConfig: {port: \"" + std::to_string(httpPort) + "\"}}\n";
}

// ------------------------------------------------------------ the window

// Latencies of a stretch of the run in buckets 1% wide, so that a block of
// minutes at tens of thousands of events a second keeps a few kB.
class LatencyHistogram {
 public:
  void add(double us) {
    const double clamped = std::max(us, 1.0);
    const size_t bucket = std::min(counts_.size() - 1, static_cast<size_t>(std::log(clamped) / kStep));
    ++counts_[bucket];
    ++total_;
  }
  // The upper edge of the bucket holding the p-th percentile, in ms.
  double percentileMs(double p) const {
    if (total_ == 0) return 0;
    const uint64_t rank = static_cast<uint64_t>(static_cast<double>(total_ - 1) * p / 100);
    uint64_t seen = 0;
    for (size_t b = 0; b < counts_.size(); ++b) {
      seen += counts_[b];
      if (seen > rank) return std::exp(static_cast<double>(b + 1) * kStep) / 1000;
    }
    return 0;
  }
  uint64_t total() const { return total_; }

 private:
  static constexpr double kStep = 0.00995;  // log(1.01)
  std::vector<uint64_t> counts_ = std::vector<uint64_t>(2000, 0);  // up to about 7 minutes
  uint64_t total_ = 0;
};

// A sequence number that did not come back in its turn: when the gap was
// seen, and how many server lines had been logged by then.
struct Missing {
  long long detectedNs;
  size_t serverLines;
};

// Latencies and counts of the current window, and each road's order: the
// numbers skipped over (missing until they come late), late ones and
// duplicates.
class Tally {
 public:
  // serverLines counts the server's output lines so far.
  explicit Tally(std::function<size_t()> serverLines) : serverLines_(std::move(serverLines)) {}

  // A Seen event of road with seq, stamped at stampNs, arrived now.
  void seen(char road, long long seq, long long stampNs) {
    const long long now = nowNs();
    std::lock_guard<std::mutex> hold(mutex_);
    const int r = static_cast<int>(std::strchr(kRoads, road) - kRoads);
    if (seq < 0) {
      warm_[r] = true;
      return;
    }
    if (seq > next_[r]) {
      ++outOfOrder_;
      const size_t lines = serverLines_();
      for (long long s = next_[r]; s < seq; ++s) missing_[r].emplace(s, Missing{now, lines});
    } else if (seq < next_[r]) {
      ++outOfOrder_;
      if (missing_[r].erase(seq) == 0) ++duplicates_;
    }
    next_[r] = std::max(next_[r], seq + 1);
    ++received_[r];
    const double us = static_cast<double>(now - stampNs) / 1000.0;
    latenciesUs_[r].push_back(us);
    block_.add(us);
  }
  // The window's latencies of road (cleared).
  std::vector<double> take(int road) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<double> window;
    window.swap(latenciesUs_[road]);
    return window;
  }
  // The block's latencies of every road (cleared).
  LatencyHistogram takeBlock() {
    std::lock_guard<std::mutex> hold(mutex_);
    LatencyHistogram block;
    std::swap(block, block_);
    return block;
  }
  long long received(int road) {
    std::lock_guard<std::mutex> hold(mutex_);
    return received_[road];
  }
  long long outOfOrder() {
    std::lock_guard<std::mutex> hold(mutex_);
    return outOfOrder_;
  }
  long long duplicates() {
    std::lock_guard<std::mutex> hold(mutex_);
    return duplicates_;
  }
  // Every number of road skipped over and not come since.
  std::map<long long, Missing> missing(int road) {
    std::lock_guard<std::mutex> hold(mutex_);
    return missing_[road];
  }
  // Whether a warm-up event (a negative seq) came back by every road.
  bool warm() {
    std::lock_guard<std::mutex> hold(mutex_);
    return warm_[0] && warm_[1] && warm_[2];
  }

 private:
  std::function<size_t()> serverLines_;
  std::mutex mutex_;
  long long next_[3] = {0, 0, 0};
  long long received_[3] = {0, 0, 0};
  long long outOfOrder_ = 0;
  long long duplicates_ = 0;
  bool warm_[3] = {false, false, false};
  std::vector<double> latenciesUs_[3];
  LatencyHistogram block_;
  std::map<long long, Missing> missing_[3];
};

class SeenConsumer : public com::veloq::event::EventConsumer {
 public:
  explicit SeenConsumer(Tally& tally) : tally_(tally) {}
  void sendEvents(const com::veloq::event::Event* const* events) override {
    for (; *events != nullptr; ++events) {
      char road = 0;
      long long seq = 0, stamp = 0;
      if (std::sscanf((*events)->getText(), "Seen(\"%c\",%lld,%lld)", &road, &seq, &stamp) == 3) {
        tally_.seen(road, seq, stamp);
      }
    }
  }

 private:
  Tally& tally_;
};

long residentKB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

double percentile(std::vector<double>& sorted, size_t p) {
  return sorted.empty() ? 0 : sorted[std::min(sorted.size() * p / 100, sorted.size() - 1)];
}

// ------------------------------------------------------------- the roads

// Calls send(seq, key) for perSecond events a second until stop, in slices.
template <typename Send>
std::thread road(double perSecond, std::atomic<bool>& stop, std::atomic<long long>& sent, Send send) {
  return std::thread([perSecond, &stop, &sent, send]() mutable {
    const double perSlice = perSecond * std::chrono::duration<double>(kSlice).count();
    double owed = 0;
    long long seq = 0;
    auto next = Clock::now();
    while (!stop.load()) {
      owed += perSlice;
      for (; owed >= 1; owed -= 1, ++seq) send(seq, static_cast<int>((seq * 7919) % kKeys));
      sent.store(seq);
      next += kSlice;
      std::this_thread::sleep_until(next);
    }
  });
}

std::string body(long long seq, int key) {
  return std::to_string(seq) + "," + std::to_string(key) + "," + std::to_string(nowNs());
}

// One kept HTTP connection that posts bodies and reads each answer.
class HttpPoster {
 public:
  explicit HttpPoster(unsigned short port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("no HTTP connection");
    }
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~HttpPoster() { ::close(fd_); }
  // False when the server did not answer 202.
  bool post(const std::string& text) {
    const std::string request = "POST /soak HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: " +
                                std::to_string(text.size()) + "\r\n\r\n" + text;
    for (size_t at = 0; at < request.size();) {
      ssize_t n = ::send(fd_, request.data() + at, request.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    // The answer: its head, then Content-Length bytes.
    std::string answer;
    size_t end;
    char chunk[4096];
    while ((end = answer.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      answer.append(chunk, static_cast<size_t>(n));
    }
    size_t length = 0;
    const size_t field = answer.find("Content-Length: ");
    if (field != std::string::npos && field < end) length = std::strtoul(answer.c_str() + field + 16, nullptr, 10);
    while (answer.size() < end + 4 + length) {
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      answer.append(chunk, static_cast<size_t>(n));
    }
    return answer.compare(0, 12, "HTTP/1.1 202") == 0;
  }

 private:
  int fd_;
};

// Events a second by each road, in the order of kRoads.
struct Rates {
  double perRoad[3];
};

int drive(ts::ChildProcess& server, unsigned short clientPort, unsigned short httpPort, const std::string& mqttURL,
          double minutes, const Rates& rates);

int run(double minutes, const Rates& rates, bool persistent) {
  // Quiet: logging each of its thousands of messages a second would load
  // the cores the server runs on, and keep every line in this process.
  ts::MosquittoBroker broker(ts::MosquittoBroker::kQuiet);
  ts::ScratchDirectory folder("soak");
  const unsigned short clientPort = ts::freePort();
  const unsigned short httpPort = ts::freePort();
  std::ofstream(folder.path() + "/soak.mon") << kApplication;
  std::ofstream(folder.path() + "/config.yaml") << configuration(broker.plainURL(), httpPort);
  std::vector<std::string> arguments{"--config", folder.path() + "/config.yaml", "-p", std::to_string(clientPort)};
  if (persistent) {
    arguments.push_back("-P");
    arguments.push_back("-PstoreLocation=" + folder.path());
  }
  ts::ChildProcess server(VQ_ZAVUVIVIVU_PATH, arguments, {std::string("LD_LIBRARY_PATH=") + VQ_PLUGIN_DIRECTORY});
  if (!server.waitForLine(", running", 120000)) {
    for (const std::string& line : server.lines()) std::fprintf(stderr, "%s\n", line.c_str());
    throw std::runtime_error("the server did not start");
  }
  try {
    return drive(server, clientPort, httpPort, broker.plainURL(), minutes, rates);
  } catch (const std::exception&) {
    for (const std::string& line : server.lines()) std::fprintf(stderr, "%s\n", line.c_str());
    throw;
  }
}

// The server's status line nearest before line index at, and the nearest
// at or after it ("none yet" when there is none).
std::pair<std::string, std::string> statusAround(const std::vector<std::string>& lines, size_t at) {
  std::pair<std::string, std::string> around{"none yet", "none yet"};
  const auto isStatus = [](const std::string& line) { return line.find("Zavuvivivu Status:") != std::string::npos; };
  for (size_t i = std::min(at, lines.size()); i-- > 0;) {
    if (isStatus(lines[i])) {
      around.first = lines[i];
      break;
    }
  }
  for (size_t i = at; i < lines.size(); ++i) {
    if (isStatus(lines[i])) {
      around.second = lines[i];
      break;
    }
  }
  return around;
}

// Prints each missing number of every road with the status lines around the
// moment its gap was seen; returns how many there are.
size_t reportMissing(Tally& tally, ts::ChildProcess& server) {
  const std::vector<std::string> lines = server.lines();
  size_t count = 0;
  for (int r = 0; r < 3; ++r) {
    for (const auto& [seq, missing] : tally.missing(r)) {
      ++count;
      const auto [before, after] = statusAround(lines, missing.serverLines);
      std::printf("missing: road %c seq %lld, gap seen at %.3f s of the run\n  status before: %s\n  status after:  %s\n",
                  kRoads[r], seq, static_cast<double>(missing.detectedNs) / 1e9, before.c_str(), after.c_str());
    }
  }
  return count;
}

// Whether the resident sizes of a run's windows stay within
// kMaxGrowthPercent of the size at the end of minute kSettleMinutes; says
// so for a run long enough to tell (twice the settling time), true for a
// shorter one.
bool residentHeldFlat(const std::vector<double>& residentMB) {
  const size_t settled = kSettleMinutes * 60 / kWindowSeconds;
  if (residentMB.size() < 2 * settled) return true;
  const double from = residentMB[settled - 1];
  const double to = residentMB.back();
  const double minutes = static_cast<double>(residentMB.size() - settled) * kWindowSeconds / 60;
  const double growth = (to - from) / from * 100;
  const bool flat = growth <= kMaxGrowthPercent;
  std::printf("rss after minute %d: %.1f -> %.1f MB (%+.1f%%, %+.2f MB a minute)%s\n", kSettleMinutes, from, to,
              growth, (to - from) / minutes, flat ? "" : ": grows under a steady load");
  return flat;
}

int drive(ts::ChildProcess& server, unsigned short clientPort, unsigned short httpPort, const std::string& mqttURL,
          double minutes, const Rates& rates) {

  com::veloq::engine::engineInit("soak");
  Tally tally([&server] { return server.lines().size(); });
  SeenConsumer consumer(tally);
  com::veloq::engine::EngineManagement* receiving =
      com::veloq::engine::connectToEngineReceiveOnly("127.0.0.1", clientPort, "soak receiver");
  const char* channels[] = {"soak.out", nullptr};
  com::veloq::event::EventSupplier* supplier = receiving->connectEventConsumer(&consumer, channels);
  com::veloq::engine::EngineManagement* sending =
      com::veloq::engine::connectToEngine("127.0.0.1", clientPort, false, "soak sender");
  com::veloq::zavuvivivu::bench::PahoBenchClient publisher(mqttURL, "soak-pub");
  const auto sendTick = [&](long long seq, int key) {
    const std::string text = "Tick(\"c\"," + std::to_string(seq) + "," + std::to_string(key) + "," +
                             std::to_string(nowNs()) + ")";
    com::veloq::event::Event* e = com::veloq::event::createEvent(text.c_str(), "");
    const com::veloq::event::Event* batch[] = {e, nullptr};
    sending->sendEvents(batch);
    com::veloq::event::deleteEvent(e);
  };
  // The chains subscribe and listen once started; until a warm-up event came
  // back by every road, publications may go nowhere.
  std::unique_ptr<HttpPoster> poster;
  const auto warmUntil = Clock::now() + std::chrono::seconds(120);
  while (!tally.warm()) {
    if (Clock::now() > warmUntil) throw std::runtime_error("the roads did not open");
    sendTick(-1, 0);
    publisher.publish("soak/in", body(-1, 0));
    try {
      if (poster == nullptr) poster = std::make_unique<HttpPoster>(httpPort);
      if (!poster->post(body(-1, 0))) poster.reset();
    } catch (const std::runtime_error&) {
      poster.reset();  // not listening yet
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  std::atomic<bool> stop{false};
  std::atomic<long long> sent[3] = {0, 0, 0};
  std::atomic<long long> refused{0};
  std::vector<std::thread> roads;
  roads.push_back(road(rates.perRoad[0], stop, sent[0], sendTick));
  roads.push_back(road(rates.perRoad[1], stop, sent[1],
                       [&](long long seq, int key) { publisher.publish("soak/in", body(seq, key)); }));
  roads.push_back(road(rates.perRoad[2], stop, sent[2], [&](long long seq, int key) {
    if (!poster->post(body(seq, key))) refused.fetch_add(1);
  }));

  std::printf("%6s %8s %8s %8s %8s %8s %8s %8s %7s %7s %6s\n", "window", "rss_MB", "p50_ms", "p99_ms", "max_ms",
              "c_p99", "m_p99", "h_p99", "ev/s", "sent/s", "order");
  const long windows = std::max(1L, static_cast<long>(minutes * 60 / kWindowSeconds));
  long long before = 0, sentBefore = 0;
  std::vector<double> residentMB;  // at the end of each window
  const auto started = Clock::now();
  auto next = started;
  for (long w = 1; w <= windows; ++w) {
    next += std::chrono::seconds(kWindowSeconds);
    while (Clock::now() < next && !interrupted.load()) std::this_thread::sleep_for(std::chrono::seconds(1));
    if (interrupted.load()) break;
    std::vector<double> latencies, roadP99;
    for (int r = 0; r < 3; ++r) {
      std::vector<double> some = tally.take(r);
      std::sort(some.begin(), some.end());
      roadP99.push_back(percentile(some, 99) / 1000);
      latencies.insert(latencies.end(), some.begin(), some.end());
    }
    std::sort(latencies.begin(), latencies.end());
    long long received = tally.received(0) + tally.received(1) + tally.received(2);
    long long sentNow = sent[0].load() + sent[1].load() + sent[2].load();
    residentMB.push_back(residentKB(server.pid()) / 1024.0);
    std::printf("%6ld %8.1f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %7lld %7lld %6lld\n", w,
                residentMB.back(), percentile(latencies, 50) / 1000, percentile(latencies, 99) / 1000,
                latencies.empty() ? 0 : latencies.back() / 1000, roadP99[0], roadP99[1], roadP99[2],
                (received - before) / kWindowSeconds,
                (sentNow - sentBefore) / kWindowSeconds, tally.outOfOrder());
    if (w % kBlockWindows == 0) {
      const LatencyHistogram block = tally.takeBlock();
      const std::vector<std::string> lines = server.lines();
      std::printf("minutes %ld-%ld: p50 %.2f ms, p99 %.2f ms over %llu events, rss %.1f MB\n  last status: %s\n",
                  (w - kBlockWindows) * kWindowSeconds / 60, w * kWindowSeconds / 60, block.percentileMs(50),
                  block.percentileMs(99), static_cast<unsigned long long>(block.total()),
                  residentKB(server.pid()) / 1024.0, statusAround(lines, lines.size()).first.c_str());
    }
    std::fflush(stdout);
    before = received;
    sentBefore = sentNow;
  }
  stop.store(true);
  for (std::thread& t : roads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

  // Every event sent comes back once. A server that fell behind still has
  // a backlog, the MQTT road's above all (its publications are not held
  // back by the server as the client port's and HTTP's are): the wait goes
  // on while events still come back, and gives up only once none has for
  // kStallSeconds.
  constexpr auto kStallSeconds = std::chrono::seconds(60);
  auto progressed = Clock::now();
  long long backBefore = -1;
  bool complete = false;
  while (!complete && Clock::now() < progressed + kStallSeconds) {
    complete = true;
    long long back = 0;
    for (int r = 0; r < 3; ++r) {
      complete = complete && tally.received(r) >= sent[r].load();
      back += tally.received(r);
    }
    if (back != backBefore) progressed = Clock::now();
    backBefore = back;
    if (!complete) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  int status = 0;
  for (int r = 0; r < 3; ++r) {
    std::printf("road %c: sent %lld (%.0f/s over %.0f s), back %lld\n", kRoads[r], sent[r].load(),
                static_cast<double>(sent[r].load()) / seconds, seconds, tally.received(r));
    if (tally.received(r) != sent[r].load()) status = 1;
  }
  if (reportMissing(tally, server) != 0) status = 1;
  if (tally.outOfOrder() != 0 || refused.load() != 0) status = 1;
  std::printf("out of order %lld (duplicates %lld), HTTP refused %lld\n", tally.outOfOrder(), tally.duplicates(),
              refused.load());
  if (!residentHeldFlat(residentMB)) status = 1;

  com::veloq::event::deleteEventSupplier(supplier);
  com::veloq::engine::disconnectFromEngine(sending);
  com::veloq::engine::disconnectFromEngine(receiving);
  com::veloq::engine::engineShutdown();
  server.signal(SIGINT);
  server.waitForExit(60000);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> numbers;
  bool persistent = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--transient") == 0) {
      persistent = false;
    } else if (std::strncmp(argv[i], "--benchmark", 11) != 0) {
      numbers.push_back(std::atof(argv[i]));
    }
  }
  const double minutes = numbers.size() > 0 ? numbers[0] : 1;
  const Rates rates{{numbers.size() > 1 ? numbers[1] : 6000, numbers.size() > 2 ? numbers[2] : 500,
                     numbers.size() > 3 ? numbers[3] : 300}};
  std::signal(SIGINT, [](int) { interrupted.store(true); });
  std::signal(SIGTERM, [](int) { interrupted.store(true); });
  try {
    return run(minutes, rates, persistent);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "soak: %s\n", e.what());
    return 1;
  }
}
