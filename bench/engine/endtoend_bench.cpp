// End to end over loopback: a client sends Tick events through the messaging
// layer to the engine, where a forwarding program sends each one on to the
// channel "out", to which a second client is connected as receiver. Our side
// is the whole road: message connection, event input and parsing, the main
// context's matching and action, the channel send, the output queue and the
// receiver's message connection. The baseline is a hand-written batched TCP
// echo of the same event bytes (text and channel, length-prefixed) through a
// server thread, read back by the client's reader thread.
//
// Both sides send batches of the argument's size and keep at most kWindow
// batches in flight. Items per second is events per second; the counter
// p99_us is the 99th percentile, over all batches of the run, of the time
// from handing a batch to the sending side until its last event was back at
// the receiving client.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "core/ZavuvivivuMessaging.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "interpreter/Interpreter.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "message/MessageReceiverInterface.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "message/MessageSenderInterface.h"
#include "message/MessageSenderRemoteInterface.h"
#include "net/TCPListeningSocket.h"
#include "platform/Platform.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/FunctionExecutor.h"
#include "transport/MessageTransfer.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kEventsPerIteration = 200000;
constexpr long kWindow = 4;

// The texts of one batch: Tick("A",0) .. Tick("A",n-1).
std::vector<std::string> tickTexts(long n) {
  std::vector<std::string> texts;
  for (long i = 0; i < n; ++i) texts.push_back("Tick(\"A\"," + std::to_string(i) + ")");
  return texts;
}

// The sender's side of the flow: at most kWindow batches in flight, and the
// latency of each batch measured when its last event is back.
class Flow {
 public:
  Flow(long batch, long batches) : batch_(batch), sent_(static_cast<size_t>(batches)) {}

  // Waits for room, then notes the batch's start.
  void beforeSend(long index) {
    std::unique_lock<std::mutex> hold(mutex_);
    room_.wait(hold, [&] { return (index - done_) < kWindow; });
    sent_[static_cast<size_t>(index)] = Clock::now();
  }
  // The receiving side got n more events.
  void received(long n) {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> hold(mutex_);
    events_ += n;
    while (events_ >= (done_ + 1) * batch_) {
      latenciesUs_.push_back(
          std::chrono::duration<double, std::micro>(now - sent_[static_cast<size_t>(done_)]).count());
      ++done_;
    }
    room_.notify_all();
  }
  void waitAll() {
    std::unique_lock<std::mutex> hold(mutex_);
    room_.wait(hold, [&] { return done_ == static_cast<long>(sent_.size()); });
  }
  std::vector<double> latencies() {
    std::lock_guard<std::mutex> hold(mutex_);
    return latenciesUs_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable room_;
  long batch_;
  long events_ = 0;
  long done_ = 0;
  std::vector<Clock::time_point> sent_;
  std::vector<double> latenciesUs_;
};

double percentile99(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t at = (values.size() * 99) / 100;
  return values[std::min(at, values.size() - 1)];
}

void report(benchmark::State& state, const std::vector<double>& latencies) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEventsPerIteration);
  state.counters["p99_us"] = percentile99(latencies);
}

// ------------------------------------------------------------------ ours

// The client's sending end: acknowledgements are not waited for.
class ClientSender : public message::MessageSenderInterface {
 public:
  void sendAck(unsigned long, bool, unsigned long) override {}
  void sendError(unsigned long, ErrorLevel, const char*) override {}
  void addChannels(const std::vector<std::string>&) override {}
  void removeChannels(const std::vector<std::string>&) override {}
  void removeAllChannels() override {}
  message::ComponentIDTuple getComponentIDs() const override { return {91, 1}; }
};

// The client's receiving end: counts events and acknowledges each message.
class ClientReceiver : public message::MessageReceiverInterface {
 public:
  void showMessage(const message::Message& message, bool) override {
    const message::EventSeq* seq = message.getEventSeq();
    if (seq == nullptr) return;
    if (sender) sender->sendAck(message.last, false, 0);
    if (Flow* f = flow.load()) f->received(seq->count);
  }
  void transferMessage(message::Message* message, bool ack) override {
    showMessage(*message, ack);
    delete message;
  }
  message::ComponentIDTuple getComponentIDs() const override { return {92, 1}; }

  std::atomic<Flow*> flow{nullptr};
  IntrusivePtr<message::MessageSenderRemoteInterface> sender;
};

// The engine with its forwarding program and both clients, for the whole run.
struct EngineRoad {
  ClientSender clientSender;
  ClientReceiver clientReceiver;
  IntrusivePtr<message::MessageReceiverRemoteInterface> toEngine;
  unsigned long nextSequence = 1;

  EngineRoad() {
    testsupport::initialiseTypesOnce();
    NameStore::makingBuiltins = false;
    MThread::setActionRunner(&Interpreter::runAction);
    Context::initMainContext();
    ZavuvivivuImplementation::initialized.store(true);
    ZavuvivivuImplementation& engine = *ZavuvivivuImplementation::getImpl();
    message::ZavuvivivuMessaging::init(&engine, 0, 0);
    message::ZavuvivivuMessaging::preInit(::Platform::generateUniqueId(), 1, false);
    const unsigned short port = TCPListeningSocket(0).getPort();
    message::ZavuvivivuMessaging::initPort(port, "endtoend");
    ZavuvivivuInterface::TextList warnings, errors;
    engine.injectMonitor(
        "event Tick { string sym; integer n; }\n"
        "monitor Forward { action onload() { on all Tick() as t { send t to \"out\"; } } }",
        warnings, errors, "forward.mon");
    if (!errors.empty()) throw std::runtime_error(errors.front());
    // onload has run (and the listener is set) once the main context is idle.
    testsupport::runOn(*Context::getMainContext(), [](Context*) {});
    testsupport::waitUntilIdle(*Context::getMainContext());

    message::ComponentIDTuple receiverIds{92, 1};
    clientReceiver.sender =
        message::ConnectReceiverToSender("127.0.0.1", port, &clientReceiver, receiverIds, {"out"}, false, "watcher");
    message::ComponentIDTuple senderIds{91, 1};
    bool out = false;
    toEngine = message::ConnectSenderToReceiver("127.0.0.1", port, &clientSender, senderIds, {}, out, "feeder");
    if (!clientReceiver.sender || !toEngine) throw std::runtime_error("could not connect to the engine");
  }
};

EngineRoad* engineRoad = nullptr;

EngineRoad& road() {
  if (engineRoad == nullptr) engineRoad = new EngineRoad();
  return *engineRoad;
}

// Disconnects both clients and stops the engine's messaging, so that no
// connection is still live while the process exits.
void closeRoad() {
  if (engineRoad == nullptr) return;
  engineRoad->toEngine->disconnect();
  engineRoad->clientReceiver.sender->disconnect();
  message::ZavuvivivuMessaging::shutdown();
}

void BM_Ours_EndToEnd(benchmark::State& state) {
  EngineRoad& r = road();
  const long batch = state.range(0);
  const long batches = kEventsPerIteration / batch;
  const std::vector<std::string> texts = tickTexts(batch);
  std::vector<double> latencies;
  for (auto _ : state) {
    Flow flow(batch, batches);
    r.clientReceiver.flow.store(&flow);
    for (long b = 0; b < batches; ++b) {
      flow.beforeSend(b);
      auto* seq = new message::EventSeq(0, static_cast<unsigned>(batch), true);
      for (const std::string& text : texts) seq->events[seq->count++] = message::EventMessage(text.c_str(), "");
      message::Message message(r.nextSequence, seq);
      r.nextSequence += static_cast<unsigned long>(batch);
      r.toEngine->showMessage(message, false);
    }
    flow.waitAll();
    r.clientReceiver.flow.store(nullptr);
    std::vector<double> some = flow.latencies();
    latencies.insert(latencies.end(), some.begin(), some.end());
  }
  report(state, latencies);
}
BENCHMARK(BM_Ours_EndToEnd)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

// -------------------------------------------------------------- baseline

void sendAll(int fd, const char* data, size_t n) {
  while (n != 0) {
    ssize_t k = ::send(fd, data, n, MSG_NOSIGNAL);
    if (k <= 0) throw std::runtime_error("send failed");
    data += k;
    n -= static_cast<size_t>(k);
  }
}

bool readAll(int fd, char* data, size_t n) {
  while (n != 0) {
    ssize_t k = ::recv(fd, data, n, 0);
    if (k <= 0) return false;
    data += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

void noDelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A frame: the payload's length and its event count (two 32-bit words),
// then per event its text and its channel, each NUL-terminated.
struct FrameHeader {
  uint32_t length;
  uint32_t events;
};

// A TCP echo server on a port of its own, a client socket to it and the
// client's reader thread, for the whole run.
struct EchoRoad {
  int listener = -1;
  int client = -1;
  std::thread server;
  std::thread reader;
  std::atomic<Flow*> flow{nullptr};

  EchoRoad() {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("cannot listen");
    }
    server = std::thread([this] {
      int peer = ::accept(listener, nullptr, nullptr);
      noDelay(peer);
      std::vector<char> buffer;
      FrameHeader header;
      while (readAll(peer, reinterpret_cast<char*>(&header), sizeof header)) {
        buffer.resize(sizeof header + header.length);
        std::memcpy(buffer.data(), &header, sizeof header);
        if (!readAll(peer, buffer.data() + sizeof header, header.length)) break;
        sendAll(peer, buffer.data(), buffer.size());
      }
      ::close(peer);
    });
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot connect");
    }
    noDelay(client);
    reader = std::thread([this] {
      std::vector<char> payload;
      FrameHeader header;
      while (readAll(client, reinterpret_cast<char*>(&header), sizeof header)) {
        payload.resize(header.length);
        if (!readAll(client, payload.data(), header.length)) break;
        // Walks the events as a receiver would.
        long events = 0;
        for (size_t at = 0; at < payload.size(); ++events) {
          at += std::strlen(payload.data() + at) + 1;
          at += std::strlen(payload.data() + at) + 1;
        }
        if (Flow* f = flow.load()) f->received(events);
      }
    });
  }
};

EchoRoad& echoRoad() {
  static auto* instance = new EchoRoad();
  return *instance;
}

void BM_Baseline_EndToEnd(benchmark::State& state) {
  EchoRoad& r = echoRoad();
  const long batch = state.range(0);
  const long batches = kEventsPerIteration / batch;
  const std::vector<std::string> texts = tickTexts(batch);
  std::vector<double> latencies;
  std::vector<char> frame;
  for (auto _ : state) {
    Flow flow(batch, batches);
    r.flow.store(&flow);
    for (long b = 0; b < batches; ++b) {
      flow.beforeSend(b);
      frame.resize(sizeof(FrameHeader));
      for (const std::string& text : texts) {
        frame.insert(frame.end(), text.c_str(), text.c_str() + text.size() + 1);
        frame.push_back('\0');  // the default channel
      }
      FrameHeader header{static_cast<uint32_t>(frame.size() - sizeof(FrameHeader)), static_cast<uint32_t>(batch)};
      std::memcpy(frame.data(), &header, sizeof header);
      sendAll(r.client, frame.data(), frame.size());
    }
    flow.waitAll();
    r.flow.store(nullptr);
    std::vector<double> some = flow.latencies();
    latencies.insert(latencies.end(), some.begin(), some.end());
  }
  report(state, latencies);
}
BENCHMARK(BM_Baseline_EndToEnd)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace com::veloq::zavuvivivu

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  com::veloq::zavuvivivu::closeRoad();
  return 0;
}
