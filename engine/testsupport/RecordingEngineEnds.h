// RecordingEngineEnds: the engine's two ends of a connection as a chain's
// bridges meet them, keeping what they were given.
//
// RecordingEngineReceiver, the engine's receiver for a chain's sender,
// keeps every unit it is shown: its sequence numbers and, for a unit of
// event texts, one "text@channel" per event (" hidden" after a hidden one).
// It forwards each unit to forwardTo when set (the real engine's receiver),
// and runs onUnit after keeping it.
//
//   testsupport::RecordingEngineReceiver engine;
//   sender->setReceiverCallback(&engine);
//   ... batches towards the host ...
//   EXPECT_EQ(engine.units()[0].last, 1000u);
//
// RecordingEngineSender, the engine's sender for a chain's receiver, keeps
// its acknowledgements as "<sequence> ack <lowest>" ("nak" when a replay is
// asked for).
//
// Thread safety: every operation may be called from any thread; the
// records are kept under a mutex, onUnit and the forwarding run outside it.
// Set forwardTo and onUnit before units arrive.
#ifndef VQENGINE_TESTSUPPORT_RECORDINGENGINEENDS_H
#define VQENGINE_TESTSUPPORT_RECORDINGENGINEENDS_H

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "message/MessageReceiverInterface.h"
#include "message/MessageSenderInterface.h"

namespace com::veloq::zavuvivivu::testsupport {

class RecordingEngineReceiver : public message::MessageReceiverInterface {
 public:
  struct Unit {
    uint64_t first;
    uint64_t last;
    // The events of a unit of event texts; the entries of another unit's
    // batch are counted in entries.
    std::vector<std::string> events;
    uint64_t entries = 0;
    // Whether that batch carried its producer's name-store read locks, held.
    bool locksHeld = false;
  };

  void showMessage(const message::Message& message, bool ackRequested) override;
  void transferMessage(message::Message* message, bool ackRequested) override;
  message::ComponentIDTuple getComponentIDs() const override { return {}; }

  std::vector<Unit> units();

  message::MessageReceiverInterface* forwardTo = nullptr;
  std::function<void()> onUnit;

 private:
  std::mutex mutex_;
  std::vector<Unit> units_;
};

class RecordingEngineSender : public message::MessageSenderInterface {
 public:
  void sendAck(unsigned long sequence, bool replay, unsigned long lowest) override;
  void sendError(unsigned long, ErrorLevel, const char*) override {}
  void addChannels(const std::vector<std::string>&) override {}
  void removeChannels(const std::vector<std::string>&) override {}
  void removeAllChannels() override {}
  message::ComponentIDTuple getComponentIDs() const override { return {}; }

  std::vector<std::string> acks();

 private:
  std::mutex mutex_;
  std::vector<std::string> acks_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
