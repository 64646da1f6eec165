// Single-event messages over loopback: through a MessageBatcher whose
// downstream writes each delivery's frames to a 127.0.0.1 socket, against
// one socket write per message. A reader thread takes the frames back with
// SocketReadBuffer and Message::read; a run ends when every event arrived.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "message/EventSeq.h"
#include "message/Message.h"
#include "message/MessageBatcher.h"
#include "net/SocketException.h"
#include "net/SocketReadBuffer.h"
#include "net/TCPListeningSocket.h"
#include "net/TCPSocket.h"
#include "platform/IntrusivePtr.h"

namespace {

using namespace com::veloq;
using namespace com::veloq::message;

constexpr unsigned kMessagesPerRun = 100000;
constexpr unsigned kTimeoutMs = 10000;

// Writes every message it is given to the socket as frames, one socket
// write per delivery.
class SocketWriter : public MessageReceiverInterface {
 public:
  explicit SocketWriter(TCPSocket* socket) : socket(socket) {}
  void showMessage(const Message& m, bool flag) override {
    ++deliveries;
    unsigned int pos = 4, end = 0;
    m.write(nullptr, pos, flag, end);
    buffer.resize(pos);
    pos = 4;
    m.write(buffer.data(), pos, flag, end);
    unsigned int l = end - 4;
    buffer[0] = l >> 24, buffer[1] = l >> 16, buffer[2] = l >> 8, buffer[3] = l;
    socket->writeBytes(reinterpret_cast<const char*>(buffer.data()), pos, kTimeoutMs);
  }
  void transferMessage(Message* m, bool flag) override {
    showMessage(*m, flag);
    delete m;
  }
  ComponentIDTuple getComponentIDs() const override { return {}; }

 uint64_t deliveries = 0;

 private:
  TCPSocket* socket;
  std::vector<unsigned char> buffer;
};

// A connected pair with a reader that counts the events it reads back.
struct Loopback {
  Loopback() {
    TCPListeningSocket listener(0);
    std::thread connector([&] { client.reset(new TCPSocket("127.0.0.1", listener.getPort(), kTimeoutMs)); });
    server.reset(listener.accept());
    connector.join();
    reader = std::thread([this] { read(); });
  }
  ~Loopback() {
    client.reset();
    reader.join();
  }
  void waitFor(uint64_t events) {
    while (received.load(std::memory_order_acquire) < events) std::this_thread::yield();
  }

  void read() {
    SocketReadBuffer in(server.get(), 1 << 20);
    std::vector<char> frame(1 << 16);
    Message current(MESSAGETYPE_NONE);
    current.body = new EventSeq(0, 1000, false);
    try {
      for (;;) {
        const auto* head = reinterpret_cast<const unsigned char*>(in.getBytes(4, frame.data(), true, 0));
        uint32_t l = (uint32_t{head[0]} << 24) | (uint32_t{head[1]} << 16) | (uint32_t{head[2]} << 8) | head[3];
        if (l == 0 || l > frame.size()) return;
        auto* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(in.getBytes(l, frame.data(), true, 0)));
        if (!current.read(bytes + 1, l - 1)) {
          received.fetch_add(current.getEventSeq()->count, std::memory_order_release);
          current.reset();
          current.type = MESSAGETYPE_NONE;
          current.read(bytes + 1, l - 1);
        }
        // Events read so far count at once: the sender waits for them.
        if (current.getEventSeq()->count == current.getEventSeq()->capacity || in.getAvailable() == 0) {
          received.fetch_add(current.getEventSeq()->count, std::memory_order_release);
          current.reset();
          current.type = MESSAGETYPE_NONE;
        }
      }
    } catch (const SocketException&) {
      // The writer closed: the run is over.
    }
  }

  std::unique_ptr<TCPSocket> client;
  std::unique_ptr<TCPSocket> server;
  std::thread reader;
  std::atomic<uint64_t> received{0};
};

Message* single(uint64_t seq) {
  auto* seq1 = new EventSeq(1, 1, true);
  seq1->events[0] = EventMessage("Tick(\"SYMBOL\",100001,12.5)", "");
  return new Message(seq, seq1);
}

void BM_Batcher_Loopback(benchmark::State& state) {
  Loopback pair;
  SocketWriter writer(pair.client.get());
  IntrusivePtr<MessageBatcher> batcher(new MessageBatcher(&writer, nullptr, 1000, 0, true));
  batcher->start();
  uint64_t seq = 0;
  for (auto _ : state) {
    for (unsigned i = 0; i < kMessagesPerRun; ++i) batcher->transferMessage(single(++seq), false);
    pair.waitFor(seq);
  }
  batcher->stop();
  state.counters["deliveries"] = static_cast<double>(writer.deliveries);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMessagesPerRun);
}

void BM_Baseline_Loopback(benchmark::State& state) {
  Loopback pair;
  SocketWriter writer(pair.client.get());
  uint64_t seq = 0;
  for (auto _ : state) {
    for (unsigned i = 0; i < kMessagesPerRun; ++i) writer.transferMessage(single(++seq), false);
    pair.waitFor(seq);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMessagesPerRun);
}

BENCHMARK(BM_Batcher_Loopback)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Baseline_Loopback)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
