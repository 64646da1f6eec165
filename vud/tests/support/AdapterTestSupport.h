// Test doubles and helpers shared by the engine-connection tests of the
// adapter library: remote peers that record what the adapter does to them,
// a recording stand-in for the semantic mapper, the adapter log captured in
// a file, and waiting on a condition.
#ifndef VQIAF_TESTS_SUPPORT_ADAPTERTESTSUPPORT_H
#define VQIAF_TESTS_SUPPORT_ADAPTERTESTSUPPORT_H

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "message/EventSeq.h"
#include "message/Message.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "message/MessageSenderRemoteInterface.h"
#include "vqiaf/VQ_SemanticMapperInternal.h"
#include "vqiaf/VUD_Log.h"

namespace vqiaf_test {

using com::veloq::IntrusivePtr;
using com::veloq::message::ComponentIDTuple;
using com::veloq::message::Message;

// Polls cond until it holds or timeoutMs pass.
inline bool eventually(const std::function<bool()>& cond, int timeoutMs = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The adapter log written to a file of its own for one test.
class CapturedLog {
 public:
  explicit CapturedLog(int level = 8) {
    char pattern[] = "/tmp/vud_testXXXXXX";
    const int fd = mkstemp(pattern);
    close(fd);
    path_ = pattern;
    VUD_LogSetup(level, path_.c_str(), 1, 1);
  }
  ~CapturedLog() { unlink(path_.c_str()); }
  std::string text() const {
    std::ifstream in(path_);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  int count(const std::string& needle) const {
    const std::string all = text();
    int n = 0;
    for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++n;
    return n;
  }
  bool has(const std::string& needle) const { return count(needle) > 0; }
  // The first line holding needle; empty when none.
  std::string lineWith(const std::string& needle) const {
    std::istringstream lines(text());
    std::string line;
    while (std::getline(lines, line)) {
      if (line.find(needle) != std::string::npos) return line;
    }
    return "";
  }

 private:
  std::string path_;
};

// A remote engine receiver: records the events it is shown.
class RecordingReceiver : public com::veloq::message::MessageReceiverRemoteInterface {
 public:
  explicit RecordingReceiver(ComponentIDTuple ids = ComponentIDTuple(7, 8)) : ids_(ids) {}
  void showMessage(const Message& message, bool) override {
    std::lock_guard<std::mutex> held(mutex_);
    firsts_.push_back(message.first);
    if (message.type != com::veloq::message::SEND_EVENTS || message.getEventSeq() == nullptr) {
      requests_.push_back(message.type);
      return;
    }
    const com::veloq::message::EventSeq* seq = message.getEventSeq();
    for (uint64_t i = 0; i < seq->count; ++i) {
      events_.push_back(std::string(seq->events[i].channel.c_str()) + "|" + seq->events[i].text.c_str());
    }
  }
  void transferMessage(Message* message, bool flag) override {
    showMessage(*message, flag);
    delete message;
  }
  ComponentIDTuple getComponentIDs() const override { return ids_; }
  std::string getRemoteProcessName() const override { return "recording receiver"; }
  std::string getRemoteHost() const override { return "127.0.0.1"; }
  int getRemotePort() const override { return 1; }
  void disconnect() override { disconnected = true; }
  void disconnectFromRemote(bool, const char*, bool) override { disconnectedFromRemote = true; }
  void setMaximumOutstanding(bool enabled, double seconds, bool, uint64_t) override {
    maxOutstandingSeconds = seconds;
    disconnectSlow = enabled;
  }
  IntrusivePtr<com::veloq::RefCountedObject> getSenderCallbackImpl() const override { return senderCallback; }

  std::vector<std::string> events() {
    std::lock_guard<std::mutex> held(mutex_);
    return events_;
  }
  std::vector<uint64_t> firsts() {
    std::lock_guard<std::mutex> held(mutex_);
    return firsts_;
  }
  std::vector<int> requests() {
    std::lock_guard<std::mutex> held(mutex_);
    return requests_;
  }

  IntrusivePtr<com::veloq::RefCountedObject> senderCallback;
  double maxOutstandingSeconds = 0;
  bool disconnectSlow = false;
  std::atomic<bool> disconnectedFromRemote{false};
  std::atomic<bool> disconnected{false};

 private:
  std::mutex mutex_;
  ComponentIDTuple ids_;
  std::vector<std::string> events_;
  std::vector<uint64_t> firsts_;
  std::vector<int> requests_;
};

// A remote engine sender: records the acknowledgements it gets.
class RecordingSender : public com::veloq::message::MessageSenderRemoteInterface {
 public:
  void sendAck(unsigned long seq, bool, unsigned long) override {
    std::lock_guard<std::mutex> held(mutex_);
    acks_.push_back(seq);
  }
  void sendError(unsigned long, ErrorLevel, const char*) override {}
  void addChannels(const std::vector<std::string>&) override {}
  void removeChannels(const std::vector<std::string>&) override {}
  void removeAllChannels() override {}
  ComponentIDTuple getComponentIDs() const override { return ComponentIDTuple(3, 4); }
  void disconnectFromRemote(bool, const char*, bool) override {}
  std::string getRemoteProcessName() const override { return "recording sender"; }
  std::string getRemoteHost() const override { return "127.0.0.1"; }
  int getRemotePort() const override { return 2; }
  void disconnect() override {}
  void setReceiverCallback(com::veloq::message::MessageReceiverInterface*) override {}
  IntrusivePtr<com::veloq::RefCountedObject> getReceiverCallbackImpl() const override { return receiverCallback; }

  std::vector<unsigned long> acks() {
    std::lock_guard<std::mutex> held(mutex_);
    return acks_;
  }
  IntrusivePtr<com::veloq::RefCountedObject> receiverCallback;

 private:
  std::mutex mutex_;
  std::vector<unsigned long> acks_;
};

// An events message of texts on channel, numbered from first.
inline Message* eventsMessage(uint64_t first, const std::vector<std::string>& texts, const char* channel = "c") {
  auto* seq = new com::veloq::message::EventSeq(static_cast<unsigned>(texts.size()),
                                                static_cast<unsigned>(texts.size()), true);
  for (size_t i = 0; i < texts.size(); ++i) {
    seq->events[i].text.set(texts[i].c_str());
    seq->events[i].channel.set(channel);
  }
  return new Message(first, seq);
}

// The semantic mapper's internal table with a sendVeloqEvent that records
// each event's text and whether it came with a timestamp set (the
// out-of-band notices left out), and throws for the text "bad".
class RecordingMapper {
 public:
  RecordingMapper() {
    // The handle's state slot carries this recorder.
    handle_.state = reinterpret_cast<SemanticMapperState*>(this);
    handle_.functions = &functions_;
    handle_.mapper = nullptr;
    functions_.sendVeloqEvent = &RecordingMapper::send;
  }
  SemanticMapperInternal* handle() { return &handle_; }
  std::vector<std::string> texts() {
    std::lock_guard<std::mutex> held(mutex_);
    return texts_;
  }
  int stampSets() {
    std::lock_guard<std::mutex> held(mutex_);
    return stampSets_;
  }
  size_t count() {
    std::lock_guard<std::mutex> held(mutex_);
    return texts_.size();
  }

 private:
  static VQ_SemanticMapperError send(SemanticMapperInternal* mapper, VQ_Event_Stubs* event, VQ_TimestampSet* stamps) {
    auto* self = reinterpret_cast<RecordingMapper*>(mapper->state);
    if (stamps != nullptr) VQ_TimestampSet_dtor(stamps);
    const std::string text = event->functions->getText(event);
    // A failing codec, for the tests of failure handling.
    if (text == "bad") throw std::runtime_error("boom");
    // The messaging layer's notices of other components' connections.
    if (text.rfind("com.veloq.oob.", 0) == 0) return 0;
    std::lock_guard<std::mutex> held(self->mutex_);
    self->texts_.push_back(text);
    if (stamps != nullptr) ++self->stampSets_;
    return 0;
  }
  SemanticMapperInternalFunctions functions_{};
  SemanticMapperInternal handle_{};
  std::mutex mutex_;
  std::vector<std::string> texts_;
  int stampSets_ = 0;
};

}  // namespace vqiaf_test

#endif
