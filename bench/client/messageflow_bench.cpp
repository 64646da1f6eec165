// Message flow: 1000-event messages (64-byte event texts) written through a
// remote receiver proxy (MessageReceiver_Proxy::showMessage) into a message
// connection over loopback, read and batched by the accepted connection,
// whose delivery counts the events (standing in for the sender proxy),
// against a hand-written batched writer and reader of the same frame bytes
// over the same socket class: the writer serialises each message into one
// buffer and writes it; the reader walks the length prefixes and reads the
// frames into batches of 1000 events.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "message/EventSeq.h"
#include "message/Message.h"
#include "net/SocketReadBuffer.h"
#include "net/SocketWriteBuffer.h"
#include "net/TCPListeningSocket.h"
#include "net/TCPSocket.h"
#include "platform/IntrusivePtr.h"
#include "transport/ControlConnection.h"
#include "transport/MessageConnection.h"
#include "transport/MessageReceiver_Proxy.h"

namespace {

using namespace com::veloq;
using namespace com::veloq::transport;
using message::Message;

constexpr unsigned kEvents = 1000;
constexpr unsigned kTimeoutMs = 10000;

// Message first .. first+999, each event text 64 bytes.
std::unique_ptr<Message> thousandEvents(uint64_t first) {
  auto* events = new message::EventSeq(kEvents, kEvents, true);
  const std::string text = "Tick(\"" + std::string(55, 'x') + "\",12)";
  for (unsigned i = 0; i < kEvents; ++i) events->events[i].text.set(text.c_str());
  return std::unique_ptr<Message>(new Message(first, events));
}

// The accepted side: counts delivered events.
class CountingConnection : public MessageConnection {
 public:
  explicit CountingConnection(AbstractSocket* socket)
      : MessageConnection(socket, new SocketReadBuffer(socket, kBufferSize), new SocketWriteBuffer(socket, kBufferSize)) {}
  void deliver(Message* message, bool) override {
    events.fetch_add(message->last - message->first + 1, std::memory_order_release);
  }
  std::atomic<uint64_t> events{0};
};

// The control connection of the proxy; no request reaches it while the
// receiver is not slow.
class QuietControl : public ControlConnection {
 public:
  QuietControl() : ControlConnection("127.0.0.1", 1, "bench", message::ComponentIDTuple(1, 2)) {}
};

void BM_MessageFlow_ThousandEventMessages(benchmark::State& state) {
  TCPListeningSocket listener(0);
  IntrusivePtr<MessageConnection> opened;
  std::thread connector([&] {
    opened.reset(new MessageConnection("127.0.0.1", listener.getPort(), message::ComponentIDTuple(1, 2)), "bench");
  });
  IntrusivePtr<CountingConnection> accepted(new CountingConnection(listener.accept()), "bench");
  connector.join();
  std::thread reader([&] {
    accepted->negotiate(false);
    accepted->readAll();
  });
  opened->negotiate(true);
  opened->start();
  opened->switchToMessaging();
  IntrusivePtr<QuietControl> control(new QuietControl(), "bench");
  IntrusivePtr<MessageReceiver_Proxy> proxy(
      new MessageReceiver_Proxy(IntrusivePtr<ControlConnection>(control.get()), opened, nullptr,
                                message::ComponentIDTuple(3, 4), 30.0f, 0),
      "bench");
  proxy->setMaximumOutstanding(false, 1e9, true, uint64_t(1) << 40);

  uint64_t next = 1;
  std::unique_ptr<Message> message = thousandEvents(next);
  for (auto _ : state) {
    message->first = next;
    message->last = next + kEvents - 1;
    proxy->showMessage(*message, false);
    next += kEvents;
  }
  while (accepted->events.load(std::memory_order_acquire) < next - 1) std::this_thread::yield();
  state.SetItemsProcessed(static_cast<int64_t>(next - 1));
  proxy->quiesce();  // closes the message connection with its close frame
  reader.join();
}
BENCHMARK(BM_MessageFlow_ThousandEventMessages)->UseRealTime();

void BM_Baseline_ThousandEventMessages(benchmark::State& state) {
  TCPListeningSocket listener(0);
  std::unique_ptr<TCPSocket> client;
  std::thread connector([&] { client.reset(new TCPSocket("127.0.0.1", listener.getPort(), kTimeoutMs)); });
  std::unique_ptr<TCPSocket> server(listener.accept());
  connector.join();

  // The reader walks the length prefixes of what arrives and reads each
  // frame into a batch of up to 1000 events, as the connection does.
  std::atomic<uint64_t> counted{0};
  std::thread reader([&] {
    std::vector<char> buffer(131072);
    Message batch(message::MESSAGETYPE_NONE);
    auto* events = new message::EventSeq(0, kEvents, true);
    batch.body = events;
    size_t have = 0;
    for (;;) {
      unsigned n = static_cast<unsigned>(buffer.size() - have);
      try {
        server->readBytes(buffer.data() + have, n, 0);
      } catch (const std::exception&) {
        break;
      }
      if (n == 0) break;
      have += n;
      size_t at = 0;
      while (have - at >= 4) {
        auto* p = reinterpret_cast<unsigned char*>(buffer.data() + at);
        uint32_t l = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        if (have - at - 4 < l) break;
        if (!batch.read(p + 5, l - 1)) {
          counted.fetch_add(events->count, std::memory_order_release);
          events->reset();
          batch.type = message::MESSAGETYPE_NONE;
          batch.read(p + 5, l - 1);
        }
        at += 4 + l;
      }
      if (events->count == kEvents) {
        counted.fetch_add(events->count, std::memory_order_release);
        events->reset();
        batch.type = message::MESSAGETYPE_NONE;
      }
      std::memmove(buffer.data(), buffer.data() + at, have - at);
      have -= at;
    }
  });

  // The writer serialises each message into one buffer and writes it.
  std::unique_ptr<Message> message = thousandEvents(1);
  std::vector<unsigned char> frames;
  uint64_t sent = 0;
  for (auto _ : state) {
    message->first = sent + 1;
    message->last = sent + kEvents;
    unsigned size = 4;
    unsigned firstEnd = 0;
    message->write(nullptr, size, false, firstEnd);
    frames.resize(size);
    unsigned position = 4;
    message->write(frames.data(), position, false, firstEnd);
    const uint32_t length = firstEnd - 4;
    frames[0] = static_cast<unsigned char>(length >> 24);
    frames[1] = static_cast<unsigned char>(length >> 16);
    frames[2] = static_cast<unsigned char>(length >> 8);
    frames[3] = static_cast<unsigned char>(length);
    client->writeBytes(reinterpret_cast<const char*>(frames.data()), size, kTimeoutMs);
    sent += kEvents;
  }
  while (counted.load(std::memory_order_acquire) < sent) std::this_thread::yield();
  state.SetItemsProcessed(static_cast<int64_t>(sent));
  client->close("bench done");
  reader.join();
}
BENCHMARK(BM_Baseline_ThousandEventMessages)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
