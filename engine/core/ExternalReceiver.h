// ExternalReceiver: the engine's output queue for one connected client
// receiver. Events sent to its channels are queued here and delivered by the
// receiver's job as messages of up to 1024 events, numbered from 1, to the
// client's receiver proxy; a non-blocking send is tried first and only when
// the client is slow does the worker declare that it may block and make the
// blocking send. While the queue already holds the next message, a
// message's bytes wait in the connection and go out in one write with the
// next one's; the last message of a run is always written at once. The
// client's acknowledgements let flushAllQueues(true) wait until everything
// queued was received.
//
// A receiver is made by ZavuvivivuImplementation::addReceiver, which hands
// the messaging end a Proxy (the receiver's bridge) for acknowledgements,
// subscriptions and disconnection.
//
// Thread safety: the receiver lock's read side is held while the remote is
// used and disconnection takes the write side, so a disconnection waits for
// a send in progress. Lock order: the queue lock, then the receiver lock;
// the acknowledgement lock, then ackMutex.
#ifndef VQENGINE_CORE_EXTERNALRECEIVER_H
#define VQENGINE_CORE_EXTERNALRECEIVER_H

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <vector>

#include "execution/EventReceiver.h"
#include "core/ZavuvivivuInterface.h"
#include "execution/StripedCounter.h"
#include "message/ConnectionCallbackInterface.h"

namespace com::veloq::message {
class MessageReceiverRemoteInterface;
}
namespace com::veloq::transport {
class MessageReceiver_Proxy;
}

namespace com::veloq::zavuvivivu {

class ExternalReceiver : public EventReceiver {
 public:
  using RemoteRef = IntrusivePtr<message::MessageReceiverRemoteInterface>;

  // The bridge the messaging end keeps for the receiver: holds one
  // reference of it until disconnect().
  class Proxy : public ZavuvivivuInterface::ExternalReceiverBridge {
   public:
    explicit Proxy(ExternalReceiver* receiver);
    ~Proxy() override;
    void sendAck(unsigned long sequence, bool replayRequested, unsigned long lowest) override;
    void sendError(unsigned long, ErrorLevel, const char*) override {}
    void addChannels(const std::vector<std::string>& channels) override;
    void removeChannels(const std::vector<std::string>& channels) override;
    void removeAllChannels() override;
    message::ComponentIDTuple getComponentIDs() const override;
    void disconnect() override;
    std::vector<std::string> getChannels() override;
    bool hasEventsQueued() override;

   private:
    com::veloq::Mutex mutex_{"ExternalReceiver::Proxy::mutex"};
    ExternalReceiver* receiver_;
    message::ComponentIDTuple ids_;
  };

  // Registers itself in the registry of receivers.
  ExternalReceiver(const RemoteRef& remote, const message::ConnectionCallbackInterface::ConnectedState& state);
  // Gives back its unacknowledged events' count.
  ~ExternalReceiver() override;

  const std::string& getName() const override { return processName_; }
  const std::string& getAddress() const override { return address_; }
  message::ComponentIDTuple getDestinationIDs() override;
  int desiredExecutor() override { return static_cast<int>(desiredExecutor_); }
  bool isMarkedSlow() override;
  bool isExternal() override { return true; }
  bool isPlugin() override { return plugin_; }
  void showMessage(const message::Message& message) override { deliver(message, false); }
  // With more, the message's bytes wait in the connection for the next
  // message's write (or endDelivery's).
  void deliver(const message::Message& message, bool more) override;
  void endDelivery() override;
  void batchCompleteLocked(com::veloq::AutoMutex& held) override;
  void countEventsToSend(uint64_t n) override;

  // The client acknowledged everything up to sequence; replay requests are
  // ignored.
  void sendAck(uint64_t sequence, bool replayRequested);
  // Releases the remote and drops the subscriptions, then ends the queue.
  void disconnect() override;
  // As disconnect(), first releasing a send blocked on the slow client.
  void unblockAndDisconnect();
  uint64_t highestAcknowledged();
  bool connected();

  // The executor kinds for a connected state's delivery flags: 16
  // (external events), 2 for bit 0 (text), 1 for bit 8 (event values), and
  // 8 when the remote receiver is a message bus.
  static uint64_t desiredExecutorFlags(uint64_t deliveryFlags, bool messageBus);

  // Every external receiver has taken what was queued; with waitForAcks,
  // also until each connected client acknowledged it.
  static void flushAllQueues(bool waitForAcks);
  static uint64_t getNumConsumers();
  // The last receiver with a non-empty queue, external ones first.
  static ReceiverRef getSlowestReceiver();
  // The stop has begun: a receiver that is slow is disconnected from now
  // on instead of holding what sends to it (MessageReceiver_Proxy::
  // endSlowHolds), so that the stop's flush of the queues ends.
  static void beginStop();
  // Engine release: every external receiver is unblocked and disconnected.
  static void shutdown();

  // The receiver whose message this thread delivers (only inside
  // showMessage); producers hand it to the queues they fill.
  static thread_local ExternalReceiver* currentQueue;
  // Events queued in every external receiver: each receiver counts in a
  // slot of its own, so that contexts feeding different receivers do not
  // share one word.
  static StripedCounter& outputQueueTotalSize;
  static std::atomic<uint64_t> outputQueueUnacked;
  static std::atomic<uint64_t> numEventsSent;

 private:
  void release(bool unblock);

  RemoteRef remote_;
  transport::MessageReceiver_Proxy* blocking_ = nullptr;
  std::shared_mutex receiverLock_;
  com::veloq::Mutex ackLock_{"ExternalReceiver::ackLock"};
  uint64_t highestAcked_ = 0;
  std::string processName_;
  std::string address_;
  uint64_t desiredExecutor_;
  bool plugin_;

  // Never destroyed: a connection closed while the process exits still
  // takes them.
  static com::veloq::Mutex& ackMutex;
  static com::veloq::Condition& ackCondition;
  static int numThreadsFlushing;
};

}  // namespace com::veloq::zavuvivivu

#endif
