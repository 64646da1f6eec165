// The engine client's batched sendEvents (batches of 100 events of 40 bytes
// through the connection's batcher and message connection to a fake engine
// that reads every frame and acknowledges it) against a hand-written batched
// send of the same bytes on one socket to a sink thread that reads
// length-prefixed frames and acknowledges each. Both end with every batch
// acknowledged; events per second are the items processed. The FlushEach
// pair waits for each batch's acknowledgement before sending the next, as a
// client flushing after every batch does.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeEngineProcess.h"
#include "vqengineclient/EngineClient.h"

namespace {

using namespace com::veloq;

constexpr int kBatch = 100;
const std::string kText(40, 'x');
const char* const kChannel = "bench";

// The library, the fake engine and one connection for the whole run.
struct OurSide {
  OurSide() {
    engine::engineInit("engineClientBench");
    testsupport::FakeEngineScript script;
    script.quiet = true;
    fake = std::make_unique<testsupport::FakeEngineProcess>(script);
    connection = engine::connectToEngine("127.0.0.1", fake->port(), false, nullptr);
  }
  std::unique_ptr<testsupport::FakeEngineProcess> fake;
  engine::EngineManagement* connection;
};

OurSide& ours() {
  static OurSide* const side = new OurSide;
  return *side;
}

void BM_Ours_SendEvents(benchmark::State& state) {
  engine::EngineManagement* connection = ours().connection;
  std::vector<event::Event*> batch;
  for (int i = 0; i < kBatch; ++i) batch.push_back(event::createEvent(kText.c_str(), kChannel));
  batch.push_back(nullptr);
  for (auto _ : state) connection->sendEvents(batch.data());
  connection->flushEvents();
  for (event::Event* e : batch) event::deleteEvent(e);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Ours_SendEvents)->Threads(1)->Threads(4)->UseRealTime();

void BM_Ours_FlushEach(benchmark::State& state) {
  engine::EngineManagement* connection = ours().connection;
  std::vector<event::Event*> batch;
  for (int i = 0; i < kBatch; ++i) batch.push_back(event::createEvent(kText.c_str(), kChannel));
  batch.push_back(nullptr);
  for (auto _ : state) {
    connection->sendEvents(batch.data());
    connection->flushEvents();
  }
  for (event::Event* e : batch) event::deleteEvent(e);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Ours_FlushEach)->UseRealTime();

// The hand-written side: one socket, frames of [4-byte length][events], each
// event [4-byte length][text][4-byte length][channel]; the sink answers each
// frame with its 8-byte number.
class HandWrittenLink {
 public:
  HandWrittenLink() {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int sinkFd = accept(listener, nullptr, nullptr);
    close(listener);
    int on = 1;
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(sinkFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    m_sink = std::thread([sinkFd] { sink(sinkFd); });
    m_acks = std::thread([this] { readAcks(); });
  }

  // Serialises one batch and writes it as one frame.
  void send(const std::vector<std::pair<std::string, std::string>>& events) {
    thread_local std::vector<char> frame;
    frame.assign(4, 0);
    for (const auto& [text, channel] : events) {
      append(frame, text);
      append(frame, channel);
    }
    const uint32_t length = static_cast<uint32_t>(frame.size() - 4);
    std::memcpy(frame.data(), &length, 4);
    std::lock_guard<std::mutex> lock(m_writeMutex);
    writeAll(m_fd, frame.data(), frame.size());
    ++m_sent;
  }

  // Waits until every frame sent so far is acknowledged.
  void flush() {
    const uint64_t target = m_sent.load();
    while (m_acked.load() < target) std::this_thread::yield();
  }

 private:
  static void append(std::vector<char>& frame, const std::string& text) {
    const uint32_t n = static_cast<uint32_t>(text.size());
    const size_t at = frame.size();
    frame.resize(at + 4 + n);
    std::memcpy(frame.data() + at, &n, 4);
    std::memcpy(frame.data() + at + 4, text.data(), n);
  }
  static void writeAll(int fd, const char* data, size_t n) {
    while (n > 0) {
      const ssize_t w = write(fd, data, n);
      if (w <= 0) return;
      data += w;
      n -= static_cast<size_t>(w);
    }
  }
  static bool readAll(int fd, char* data, size_t n) {
    while (n > 0) {
      const ssize_t r = read(fd, data, n);
      if (r <= 0) return false;
      data += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }
  static void sink(int fd) {
    std::vector<char> body;
    uint64_t number = 0;
    uint32_t length = 0;
    while (readAll(fd, reinterpret_cast<char*>(&length), 4)) {
      body.resize(length);
      if (!readAll(fd, body.data(), length)) break;
      ++number;
      writeAll(fd, reinterpret_cast<const char*>(&number), 8);
    }
    close(fd);
  }
  void readAcks() {
    uint64_t number = 0;
    while (readAll(m_fd, reinterpret_cast<char*>(&number), 8)) m_acked.store(number);
  }

  int m_fd = -1;
  std::mutex m_writeMutex;
  std::atomic<uint64_t> m_sent{0};
  std::atomic<uint64_t> m_acked{0};
  std::thread m_sink;
  std::thread m_acks;
};

HandWrittenLink& link() {
  static HandWrittenLink* const l = new HandWrittenLink;
  return *l;
}

void BM_Baseline_SendEvents(benchmark::State& state) {
  HandWrittenLink& l = link();
  const std::vector<std::pair<std::string, std::string>> batch(kBatch, {kText, kChannel});
  for (auto _ : state) l.send(batch);
  l.flush();
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Baseline_SendEvents)->Threads(1)->Threads(4)->UseRealTime();

void BM_Baseline_FlushEach(benchmark::State& state) {
  HandWrittenLink& l = link();
  const std::vector<std::pair<std::string, std::string>> batch(kBatch, {kText, kChannel});
  for (auto _ : state) {
    l.send(batch);
    l.flush();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Baseline_FlushEach)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  engine::disconnectFromEngine(ours().connection);
  engine::engineShutdown();
  return 0;
}
