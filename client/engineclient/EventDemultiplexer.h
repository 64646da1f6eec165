// EventDemultiplexer: shares one receiving message connection from an
// engine among the receivers of a client process. Every engine message is
// filtered by each receiver's channel subscription (as it stood at each
// event's own source number), renumbered into a private gap-free sequence
// per receiver and handed over; the engine is acknowledged only up to the
// position every receiver has acknowledged, and is subscribed to the union
// of the receivers' channels. Messages that arrive before their
// predecessors wait in a queue until the gap is filled.
//
// Numbers: a source number is the engine's number of an event on the
// connection; a target number is an event's number in one receiver's
// sequence (from 1); an extent maps a run of source numbers to targets.
//
// Thread safety: every public operation may be called from any thread.
// m_mutex guards all state; it is released around deliveries to receivers
// (so a receiver may acknowledge from inside its delivery), around every
// sendAck to the engine and while disconnect waits for a running delivery.
// It stays held around the upstream addChannels/removeChannels calls.
// setSender, setLastSourceSent and getLastSourceSent take no lock.
#ifndef VQCLIENT_ENGINECLIENT_EVENTDEMULTIPLEXER_H
#define VQCLIENT_ENGINECLIENT_EVENTDEMULTIPLEXER_H

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "message/MessageReceiverInterface.h"
#include "threads/Mutex.h"
#include "threads/Semaphore.h"
#include "threads/ThreadRefCountPtr.h"

namespace com::veloq::message {
class EventMessage;
class EventSeq;
class MessageSenderInterface;
}  // namespace com::veloq::message

namespace com::veloq::engine {

class EventDemultiplexer : public message::MessageReceiverInterface {
 public:
  static constexpr uint64_t NONE = ~uint64_t{0};

  // One subscription change; it governs events numbered above sequenceNumber.
  struct ChannelChange {
    uint64_t sequenceNumber = 0;
    bool removeAll = false;
    std::string channel;
    bool add = false;
  };

  // A multiset of channel names. The empty name (every channel but the
  // hidden ones) and the hidden channel name (every channel beginning with
  // it) are counted apart as well. Names are stored in pooled 34-byte
  // blocks when up to 31 bytes long, in heap blocks otherwise.
  class ChannelSet {
   public:
    ChannelSet() = default;
    ~ChannelSet();
    ChannelSet(const ChannelSet&) = delete;
    ChannelSet& operator=(const ChannelSet&) = delete;

    void applyChannelSetChange(const ChannelChange& change);
    void clear();
    // A new set from the pool with the same contents.
    ChannelSet* copy() const;
    // Whether an event on this channel passes the set.
    bool accepts(const message::EventMessage& event) const;
    // The names held, each once.
    std::vector<std::string> getNames() const;

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    int32_t wildcardCount = 0;
    int32_t inputCount = 0;
    // Keys point at blocks made by copyString and owned by the set.
    std::unordered_map<std::string_view, int32_t> names;

   private:
    static std::string_view copyString(std::string_view name);
    static void freeString(std::string_view stored);
  };

  struct ReceiverRecord {
    struct SequenceNumExtent {
      uint64_t source;
      uint64_t target;
      uint64_t count;
    };
    // One receiver's collected deliveries of one engine message.
    struct Pending {
      uint64_t logicalId;
      uint64_t recordId;
      std::vector<message::Message*> messages;
    };

    ReceiverRecord(EventDemultiplexer* owner, message::MessageReceiverInterface* receiver, uint64_t logicalId,
                   uint64_t id);
    ~ReceiverRecord();
    ReceiverRecord(const ReceiverRecord&) = delete;
    ReceiverRecord& operator=(const ReceiverRecord&) = delete;

    // Takes message (numbered in source numbers), maps it to target numbers
    // and collects it in pending; returns the number of new target numbers.
    uint64_t sendMessage(message::Message* message, std::vector<Pending>& pending, uint64_t hint);
    // The events [start, start + count) of source, numbered from first, as
    // sendMessage would take them, without a copy of their own when they
    // continue the receiver's last collected message.
    uint64_t sendRun(const message::EventSeq& source, uint64_t start, uint64_t count, uint64_t first,
                     std::vector<Pending>& pending, uint64_t hint);
    // Extends the last extent by the events first..last (numReplay of them
    // already seen) or starts a new one.
    void recordExtent(uint64_t first, uint64_t last, uint64_t numReplay);
    // Takes message (numbered in target numbers) into pending, merged with
    // the previous one when they continue each other and it has room.
    void addMessage(message::Message* message, std::vector<Pending>& pending, uint64_t hint);
    // The receiver acknowledged up to target number t.
    void sendAck(uint64_t t);
    // The source number of target t, or NONE.
    uint64_t findTarget(uint64_t t) const;
    void printExtents() const {}
    // Records change and applies it to channels.
    void recordChange(ChannelChange* change);

    bool busy = false;
    uint64_t id;
    int32_t inFlight = 0;
    bool disconnectWaiting = false;
    Semaphore drained{0};
    message::MessageReceiverInterface* receiver;
    uint64_t logicalId;
    EventDemultiplexer* owner;
    ChannelSet channels;
    ChannelSet ackedChannels;
    std::vector<ChannelChange*> changes;
    std::vector<SequenceNumExtent> extents;
    uint64_t nextTarget = 1;
    uint64_t lastRealSourceAck;
    uint64_t lastNewSourceSent;
    uint64_t nextSourceUnacked = NONE;
    uint64_t nextSource;
    uint64_t newestWhenBusy = 0;
    uint64_t lastTargetAck = 0;
  };

  // sender is not owned. flushAlways is ORed into every flush request;
  // flagThreshold (0: off) forces the ack-request flag of a receiver's last
  // message on when it lags that many target numbers behind.
  EventDemultiplexer(message::MessageSenderInterface* sender, bool flushAlways, unsigned long flagThreshold);
  // Waits until no acknowledgement thread uses the demultiplexer.
  ~EventDemultiplexer() override;
  EventDemultiplexer(const EventDemultiplexer&) = delete;
  EventDemultiplexer& operator=(const EventDemultiplexer&) = delete;

  void setSender(message::MessageSenderInterface* s) { sender = s; }
  // Waits until no acknowledgement thread uses the demultiplexer; returns it.
  EventDemultiplexer* stop();

  void showMessage(const message::Message& message, bool flag) override;
  void transferMessage(message::Message* message, bool flag) override;
  message::ComponentIDTuple getComponentIDs() const override { return {0, 0}; }
  // Both take message and delete it, also when an exception passes.
  void transferMessage(message::Message* message, bool flag, bool flush);
  // Returns the number of events in message (0 when it holds no events).
  unsigned long showMessage(const message::Message& message, bool flag, bool flush);

  // receiver is not owned and identified by its logical id; it must stay
  // alive until disconnected. A failing upstream call throws and leaves the
  // upstream subscription as it was known.
  void addChannels(message::MessageReceiverInterface* receiver, const std::vector<std::string>& channels,
                   bool replace);
  void removeChannels(message::MessageReceiverInterface* receiver, const std::vector<std::string>& channels);
  void removeAllChannels(message::MessageReceiverInterface* receiver, bool keepBusy);
  // Returns once no delivery to the receiver runs any more.
  void disconnect(message::MessageReceiverInterface* receiver);
  // physicalId 0 matches any; another one must match the record's receiver.
  void disconnect(uint64_t logicalId, uint64_t physicalId);

  // sequenceNumber is a target number of that receiver.
  void sendAck(message::MessageReceiverInterface* receiver, uint64_t sequenceNumber, bool isNak,
               uint64_t replayUpTo);
  void checkAckLocked();

  void markBusy(uint64_t logicalId);
  void markBusyDone(ReceiverRecord* record);
  void replay(ReceiverRecord* record, uint64_t newerThan);
  void setLastSourceSent(uint64_t sequenceNumber, bool alsoAck);
  void unblock();

  unsigned int getNumReceivers();
  uint64_t getNumEventsSent();
  uint64_t getLastSourceSent() const { return lastSourceSent.load(std::memory_order_acquire); }
  ReceiverRecord* getRecord(uint64_t logicalId);
  std::vector<std::string> getChannelsLocked() const;
  static std::vector<std::string> getChannelList(const std::set<std::string>& set);
  std::string toString();

 private:
  friend class AsynchronousAckThread;
  static constexpr uint32_t NOT_FOUND = ~uint32_t{0};

  ReceiverRecord* getRecordLocked(uint64_t logicalId);
  uint32_t findReceiverLocked(uint64_t logicalId) const;
  uint32_t findReceiverLocked(message::MessageReceiverInterface* receiver);
  ReceiverRecord* findOrCreateLocked(message::MessageReceiverInterface* receiver, uint64_t logicalId);
  // Applies changes[index..] to set while they are older than sequenceNumber.
  static void applyChannelChangesLocked(size_t& index, ChannelSet& set, uint64_t sequenceNumber,
                                        const std::vector<ChannelChange*>& changes);
  // The position a new change of record is stamped with.
  uint64_t changePosition(const ReceiverRecord& record) const;
  void fanOutLocked(const message::Message& message, std::vector<ReceiverRecord::Pending>& pending);
  void deliver(std::vector<ReceiverRecord::Pending>& pending, uint64_t incomingLast, bool flag, bool flush);
  void drainLocked();
  void sendAckLocked(uint64_t logicalId, uint64_t t, bool isNak, uint64_t replayUpTo);
  // Calls the sender's sendAck with m_mutex released; relocks also on throw.
  void sendUpstreamAck(uint64_t sequence, bool nak, uint64_t replayUpTo);
  void sortOutSubscriptionsLocked();
  void ensureChannelSubscriptionLocked(const std::set<std::string>& wanted);
  void markBusyDoneLocked(ReceiverRecord* record);

  message::MessageSenderInterface* sender;
  std::vector<ReceiverRecord*> receivers;
  // Read without the lock by getLastSourceSent and the batcher.
  std::atomic<uint64_t> lastSourceSent{0};
  uint64_t lastNewSourceSent = 0;
  uint64_t lastSourceAck = 0;
  uint64_t lastSourceAckSent = 0;
  bool draining = false;
  uint64_t numEventsSent = 0;
  std::vector<message::Message*> queuedMessages;
  std::set<std::string> subscribedChannels;
  Mutex m_mutex;
  ThreadRefCountPtr<EventDemultiplexer> users;
  uint64_t nextRecordId = 0;
  bool flushAlways;
  uint64_t flagThreshold;
};

}  // namespace com::veloq::engine

#endif
