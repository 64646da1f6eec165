// Stand-ins for the remote side of messaging connections, shared by the
// tests of the proxies and of the sender and receiver sides: connections
// whose requests are recorded instead of sent, an accepted connection that
// records the batches it reads, a receiver that records what it is shown,
// host callbacks that record connections and disconnections, and builders
// of messages.
#ifndef VQCLIENT_TRANSPORT_TESTS_MESSAGINGTESTDOUBLES_H
#define VQCLIENT_TRANSPORT_TESTS_MESSAGINGTESTDOUBLES_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "message/ConnectionCallbackInterface.h"
#include "message/EventSeq.h"
#include "message/InjectFragment.h"
#include "message/Message.h"
#include "message/MessageReceiverInterface.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "message/MessageSenderInterface.h"
#include "message/MessageSenderRemoteInterface.h"
#include "message/MessagingException.h"
#include "message/StringMessage.h"
#include "net/SocketReadBuffer.h"
#include "net/SocketWriteBuffer.h"
#include "transport/ControlConnection.h"
#include "transport/MessageConnection.h"

namespace com::veloq::transport::testing {

using message::ComponentIDTuple;
using message::Message;

// An events message first..last whose event i has the text "e<first+i>".
inline Message* eventsMessage(uint64_t first, uint64_t last) {
  unsigned count = static_cast<unsigned>(last - first + 1);
  auto* events = new message::EventSeq(count, count, true);
  for (unsigned i = 0; i < count; ++i) events->events[i].text.set(("e" + std::to_string(first + i)).c_str());
  return new Message(first, events);
}

inline Message* deleteNameMessage(uint64_t seq, const char* name) {
  return new Message(seq, message::MESSAGETYPE_DELETE_NAME, new message::StringMessage(name));
}

inline Message* fragmentMessage(uint64_t seq, message::MessageType type, uint64_t injectId, bool last) {
  const unsigned char data[] = {'x'};
  return new Message(seq, type, new message::InjectFragment(injectId, seq, last, data, 1));
}

// Records every request; answers as configured. Thread-safe.
class FakeControlConnection : public ControlConnection {
 public:
  explicit FakeControlConnection(ComponentIDTuple peerIds = {77, 78})
      : ControlConnection("peer.example", 4711, "peerProcess", ComponentIDTuple(5, 6)), m_peerIds(peerIds) {}

  void ping() override { record("ping"); }
  ComponentIDTuple getComponentIDs() override {
    record("getComponentIDs");
    return m_peerIds;
  }
  bool isStillConnectedReceiver() override {
    record("isStillConnectedReceiver");
    std::lock_guard<std::mutex> lock(m_mutex);
    return stillConnected;
  }
  void disconnectReceiver(bool clean, const char* reason) override {
    record(std::string("disconnectReceiver ") + (clean ? "clean " : "dirty ") + reason);
  }
  void sendAck(uint64_t seq, bool nak, uint64_t lowest, bool) override {
    record(std::string(nak ? "nak " : "ack ") + std::to_string(seq) + " " + std::to_string(lowest));
  }
  void sendError(uint64_t seq, int level, const char* text) override {
    record("sendError " + std::to_string(seq) + " " + std::to_string(level) + " " + text);
  }
  void addChannels(const std::vector<std::string>& channels, const IntrusivePtr<ControlConnection>&) override {
    record("addChannels " + std::to_string(channels.size()));
    std::lock_guard<std::mutex> lock(m_mutex);
    if (failRequests) throw message::MessagingException("peer refused");
  }
  void removeChannels(const std::vector<std::string>& channels,
                      const IntrusivePtr<ControlConnection>& receiver) override {
    record("removeChannels " + std::to_string(channels.size()) + (receiver ? " for receiver" : ""));
  }
  void removeAllChannels(const IntrusivePtr<ControlConnection>&) override { record("removeAllChannels"); }

  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }
  bool hasRequest(const std::string& request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& r : m_requests)
      if (r == request) return true;
    return false;
  }
  void setStillConnected(bool connected) {
    std::lock_guard<std::mutex> lock(m_mutex);
    stillConnected = connected;
  }
  void setFailRequests(bool fail) {
    std::lock_guard<std::mutex> lock(m_mutex);
    failRequests = fail;
  }

 private:
  void record(const std::string& request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(request);
  }

  const ComponentIDTuple m_peerIds;
  std::mutex m_mutex;
  std::vector<std::string> m_requests;
  bool stillConnected = true;
  bool failRequests = false;
};

// A message connection without traffic: requests succeed, connectReceiver
// answers with the peer's ids, messages are recorded as "first-last" (with
// " ack" when an acknowledgement was asked for).
class FakeMessageConnection : public MessageConnection {
 public:
  FakeMessageConnection() : MessageConnection("peer.example", 4712, ComponentIDTuple(5, 6), StandIn()) {}
  void negotiate(bool) override {}
  void start() override {}
  void ping() override {}
  void sendMessage(const Message& message, bool ackFlag, bool, bool) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sent.push_back(std::to_string(message.first) + "-" + std::to_string(message.last) + (ackFlag ? " ack" : ""));
  }
  std::vector<std::string> sent() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
  }
  ComponentIDTuple connectReceiver(ComponentIDTuple, ControlConnection*, const std::vector<std::string>&, bool, bool,
                                   bool&, bool, uint64_t) override {
    return ComponentIDTuple(77, 78);
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_sent;
};

// One batch that an accepted connection read.
struct Delivery {
  uint64_t first;
  uint64_t last;
  int type;
  bool flush;
  bool operator==(const Delivery& o) const {
    return first == o.first && last == o.last && type == o.type && flush == o.flush;
  }
};

inline std::ostream& operator<<(std::ostream& out, const Delivery& d) {
  return out << "{" << d.first << "-" << d.last << " type " << d.type << (d.flush ? " flush" : "") << "}";
}

// The number after the last delivered one when the batches run on from 1
// without a gap or overlap; 0 when they do not.
inline uint64_t nextAfterContiguous(const std::vector<Delivery>& deliveries) {
  uint64_t next = 1;
  for (const Delivery& delivery : deliveries) {
    if (delivery.first != next) return 0;
    next = delivery.last + 1;
  }
  return next;
}

// An accepted message connection over socket that records each delivered
// batch instead of handing it to a sender proxy. Its reader runs on the
// thread that calls negotiate(false) and readAll(); read deliveries once
// that has returned. waitForDelivered may be called while it runs.
class RecordingMessageConnection : public MessageConnection {
 public:
  explicit RecordingMessageConnection(AbstractSocket* socket)
      : MessageConnection(socket, new SocketReadBuffer(socket, kBufferSize), new SocketWriteBuffer(socket, kBufferSize)) {}
  void deliver(Message* message, bool flushRequested) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    deliveries.push_back({message->first, message->last, message->type, flushRequested});
    m_delivered.notify_all();
  }
  // True once a batch ending at last or later was delivered; false when
  // none came within a minute.
  bool waitForDelivered(uint64_t last) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_delivered.wait_for(lock, std::chrono::minutes(1),
                                [&] { return !deliveries.empty() && deliveries.back().last >= last; });
  }

  std::vector<Delivery> deliveries;

 private:
  std::mutex m_mutex;
  std::condition_variable m_delivered;
};

// What a receiver was shown: one entry per sequence number, the event's
// text for events and the type's number for other messages. Thread-safe;
// waitForTexts blocks until n entries were shown, or a minute passed (so a
// missing entry fails the test instead of hanging it).
class RecordingReceiver : public message::MessageReceiverInterface {
 public:
  void showMessage(const Message& message, bool) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (message.type == message::SEND_EVENTS) {
      const message::EventSeq* events = message.getEventSeq();
      for (uint64_t i = 0; i < events->count; ++i) {
        m_seqs.push_back(message.first + i);
        m_texts.push_back(events->events[i].text.c_str());
      }
    } else {
      m_seqs.push_back(message.first);
      m_texts.push_back("type " + std::to_string(message.type));
    }
    m_shown.notify_all();
  }
  void transferMessage(Message* message, bool ackRequested) override {
    showMessage(*message, ackRequested);
    delete message;
  }
  ComponentIDTuple getComponentIDs() const override { return ComponentIDTuple(1, 2); }

  std::vector<uint64_t> seqs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seqs;
  }
  std::vector<std::string> texts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_texts;
  }
  std::vector<std::string> waitForTexts(size_t n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_shown.wait_for(lock, std::chrono::minutes(1), [&] { return m_texts.size() >= n; });
    return m_texts;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_shown;
  std::vector<uint64_t> m_seqs;
  std::vector<std::string> m_texts;
};

// Host callbacks: accepts or refuses connections and records
// disconnections; waitForDisconnections blocks until n were reported.
// Out-of-band notices go to outOfBand once the out-of-band sender was
// initialised with these callbacks.
class RecordingCallbacks : public message::ConnectionCallbackInterface {
 public:
  message::MessageReceiverInterface* senderConnected(IntrusivePtr<message::MessageSenderRemoteInterface>,
                                                     ConnectedState& state) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    lastConnected = state;
    if (!refusal.empty()) throw message::MessagingException(refusal);
    state.disconnectWhenSlow = answerDisconnectWhenSlow;
    return &receiver;
  }
  message::MessageSenderInterface* receiverConnected(IntrusivePtr<message::MessageReceiverRemoteInterface>,
                                                     ConnectedState& state) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    lastConnected = state;
    if (!refusal.empty()) throw message::MessagingException(refusal);
    return nullptr;
  }
  void senderDisconnected(IntrusivePtr<message::MessageSenderRemoteInterface>, DisconnectedState& state) override {
    recordDisconnection(state);
  }
  void receiverDisconnected(IntrusivePtr<message::MessageReceiverRemoteInterface>,
                            DisconnectedState& state) override {
    recordDisconnection(state);
  }
  message::MessageReceiverInterface* connectOutOfBandSender(IntrusivePtr<message::MessageSenderRemoteInterface>) override {
    return &outOfBand;
  }
  void disconnectOutOfBandSender(IntrusivePtr<message::MessageSenderRemoteInterface>, bool) override {}

  std::vector<std::string> waitForDisconnections(size_t n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_reasons.size() >= n; });
    return m_reasons;
  }
  std::vector<std::string> disconnections() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reasons;
  }
  void refuseWith(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    refusal = text;
  }
  ConnectedState connected() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return lastConnected;
  }

  RecordingReceiver receiver;
  RecordingReceiver outOfBand;
  bool answerDisconnectWhenSlow = false;

 private:
  void recordDisconnection(const DisconnectedState& state) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reasons.push_back(std::string(state.clean ? "clean " : "dirty ") + state.reason);
    m_changed.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_reasons;
  std::string refusal;
  ConnectedState lastConnected;
};

}  // namespace com::veloq::transport::testing

#endif
