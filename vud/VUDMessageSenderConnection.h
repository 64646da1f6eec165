// VUDMessageSenderConnection: one connection from the adapter to an engine's
// receiver, over which events, ROZ injections and name deletions go. A
// configured sink owns one or more (VUDMessageSenderConfiguration); an
// engine that connects to the adapter's server as a receiver gets a dynamic
// one (made by receiverConnected).
//
// The connection never writes to the socket itself: its MessageBatcher
// thread collects its messages and hands them in batches to its stub
// (VUDMessageSenderStub), which forwards them to the current remote
// receiver, or drops them when there is none. Messages are numbered from 1
// after every (re)connection: n numbers for n events, one per injection or
// deletion. Events sent while the engine is down are dropped, counted, and
// warned about once per disconnection; how many were dropped is logged when
// the engine is connected again or the connection closes.
//
// The remote receiver's channel subscriptions (addChannels and friends)
// enter the sender registry: a subscription to the hidden input channel
// makes the connection an input, which gets the adapter's input events and
// none of its other events.
//
// Thread safety: every operation may be called from any thread. Lock order:
// the registry's lock, then mutex_, then the stub's mutex and ackMutex_;
// setConnected and disconnect release mutex_ before taking the registry's
// lock or calling into the messaging layer.
#ifndef VQIAF_VUDMESSAGESENDERCONNECTION_H
#define VQIAF_VUDMESSAGESENDERCONNECTION_H

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "MessageSenderAdapter.h"
#include "VUDMessageSenderBase.h"
#include "message/ComponentIDTuple.h"
#include "message/MessageReceiverInterface.h"
#include "threads/Mutex.h"

struct EngineSpec;

namespace com::veloq::message {
class MessageBatcher;
}
namespace com::veloq::generic_component {
class GenericComponentConnectionSetImplementation;
}

class VUDMessageSenderConnection;

// The batcher's downstream: forwards to the owner's current remote receiver.
class VUDMessageSenderStub : public com::veloq::message::MessageReceiverInterface {
 public:
  explicit VUDMessageSenderStub(VUDMessageSenderConnection* owner) : owner_(owner) {}
  void showMessage(const com::veloq::message::Message& message, bool flag) override;
  // Takes the message (deleted also when showing throws).
  void transferMessage(com::veloq::message::Message* message, bool flag) override;
  com::veloq::message::ComponentIDTuple getComponentIDs() const override;
  void setReceiver(const com::veloq::IntrusivePtr<com::veloq::message::MessageReceiverRemoteInterface>& receiver);

 private:
  com::veloq::Mutex mutex_{"VUDMessageSenderStub"};
  com::veloq::IntrusivePtr<com::veloq::message::MessageReceiverRemoteInterface> receiver_;
  VUDMessageSenderConnection* const owner_;
};

class VQ_IAF_API VUDMessageSenderConnection : public com::veloq::message::MessageSenderAdapter,
                                              public VUDMessageSenderBase {
 public:
  // A connection to a configured sink: not started, not connected.
  explicit VUDMessageSenderConnection(const EngineSpec* spec);
  // A dynamic connection: started, bound later by connect(receiver, ...).
  VUDMessageSenderConnection();
  ~VUDMessageSenderConnection() override;

  VUDMessageSenderConnection(const VUDMessageSenderConnection&) = delete;
  VUDMessageSenderConnection& operator=(const VUDMessageSenderConnection&) = delete;

  // --- VUDMessageSenderBase ---
  bool connect(bool force) override;
  void disconnect() override;
  void sendEvents(com::veloq::message::Message* message) override;
  void sendEvent(const char* text, const char* channel, bool hidden) override;
  void sendVQEvents(VQ_Event_Stubs** events) override;
  bool injectVuzezezOvuver(const char* text) override;
  bool deleteName(const char* name) override;
  bool forceDeleteName(const char* name) override;
  bool isDynamic() const override { return dynamic_; }
  void setConnected(bool connected) override;
  void suspend() override;
  void resume() override;
  ReceiverList getCopyOfAllReceivers() override;
  bool isInput() const override { return inputSubscriptions_.load() != 0; }
  uint64_t getNumQueued() const override;

  // Binds a dynamic connection to an engine's receiver that connected to the
  // adapter. Throws MessagingException "VUD only supports remote
  // connections" for a null receiver.
  void connect(com::veloq::message::MessageReceiverRemoteInterface* receiver,
               com::veloq::message::ComponentIDTuple ids, bool disconnectIfSlow);
  bool isConnected() const;
  com::veloq::message::MessageReceiverRemoteInterface* getReceiver() const { return receiver_.get(); }
  // Events dropped because no engine was connected.
  uint64_t getNumDropped() const { return dropped_.load(); }
  // The number the next message gets.
  uint64_t nextSequenceNumber() const;

  // --- MessageSenderInterface (the remote receiver calling back) ---
  void sendAck(unsigned long seq, bool nak, unsigned long) override;
  void sendError(unsigned long seq, ErrorLevel level, const char* text) override;
  void addChannels(const std::vector<std::string>& channels) override;
  void removeChannels(const std::vector<std::string>& channels) override;
  void removeAllChannels() override;
  com::veloq::message::ComponentIDTuple getComponentIDs() const override;

  // --- the connection server's calls (the sender registry) ---
  // A dynamic connection bound to receiver, subscribed to channels and
  // registered; the registry holds its only lasting reference.
  static com::veloq::message::MessageSenderInterface* receiverConnected(
      com::veloq::message::MessageReceiverRemoteInterface* receiver, const std::vector<std::string>& channels,
      bool disconnectIfSlow);
  // Marks the receiver's sender disconnected; others are ignored.
  static void receiverDisconnected(com::veloq::message::MessageReceiverRemoteInterface* receiver);
  // Disconnects the receiver with the component ids; false when unknown.
  static bool receiverDisconnect(com::veloq::message::ComponentIDTuple ids, bool clean, const char* reason);
  // Adds a description of every connected receiver to set.
  static void populateConnectionsMap(com::veloq::generic_component::GenericComponentConnectionSetImplementation* set);

  // Counts n events dropped; the first drop after a connection warns.
  void noteDropped(uint64_t n);
  // After drops were warned about: logs how many were dropped since that
  // warning (once connected again, or when the connection closes).
  void reportDropped();

 protected:
  // Caller holds the registry's write lock and mutex_.
  virtual void addChannelsLocked(const std::vector<std::string>& channels);

 private:
  void setUpBatcher();
  // Caller holds mutex_.
  bool connectLocked();
  void connectIfNeededLocked();
  // connectIfNeededLocked before n events are sent; when connecting fails
  // the n events are counted dropped and the failure passes on.
  void connectBeforeSendingLocked(uint64_t n);
  // Unbinds the remote receiver (the subscriptions stay).
  void closeConnection();
  // Hands a one-number message to the batcher; caller holds mutex_.
  void queueRequestLocked(com::veloq::message::Message* message);

  com::veloq::IntrusivePtr<com::veloq::message::MessageReceiverRemoteInterface> receiver_;
  const bool dynamic_;
  bool connected_ = false;
  const bool sendEvents_;
  bool suspended_ = false;
  bool started_;
  bool connectRequested_ = false;
  uint64_t nextSeq_ = 1;
  mutable com::veloq::Mutex mutex_{"VUDMessageSenderConnection::mutex_"};
  com::veloq::Mutex ackMutex_{"VUDMessageSenderConnection::ackMutex_"};
  com::veloq::IntrusivePtr<com::veloq::message::MessageBatcher> batcher_;
  VUDMessageSenderStub stub_{this};
  uint64_t physicalId_;
  uint64_t logicalId_;
  std::atomic<uint64_t> inputSubscriptions_{0};
  std::atomic<uint64_t> dropped_{0};
  std::atomic<bool> warnedDrop_{false};
  std::atomic<uint64_t> outageDropped_{0};  // since the last drop warning
};

#endif
