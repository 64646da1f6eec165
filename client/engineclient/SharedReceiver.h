// SharedReceiver and MessagingEventSupplier: how the event consumers of one
// engine connection share a single receiving message connection.
//
// Besides suppliers, any other message receiver can be attached together
// with a connection callback (connect with a callback, or connected() for an
// engine sender that connected first); it is handed its channels' messages
// as they come, acknowledges through the shared receiver, and its callback
// is told senderDisconnected when the engine goes away.
//
// The engine connection owns one SharedReceiver. The first consumer that
// connects makes the receiving connection (over the engine's control
// connection, starting from an empty subscription) and, with it, a new
// EventDemultiplexer; every consumer is a MessagingEventSupplier attached to
// that demultiplexer by its own logical id. Engine messages arrive on the
// messaging layer's thread: events messages are split into runs of one
// channel each before the demultiplexer sees them, and each supplier turns
// its share into Event objects for its consumer's sendEvents and
// acknowledges them at once. Detaching the last supplier closes the
// connection; the next consumer makes a new one. When the engine's sender
// goes away, the receiver closes for good and tells every consumer (a
// DisconnectableEventConsumer through disconnect(reason), once).
//
// Thread safety: every operation may be called from any thread. The shared
// receiver's quiescer mutex guards its suppliers and sender and is never
// held while a supplier, consumer or callback is called; its operation count
// lets senderDisconnected wait for running deliveries. A supplier delivers
// one message at a time and calls its consumer with its own mutex held.
#ifndef VQCLIENT_ENGINECLIENT_SHAREDRECEIVER_H
#define VQCLIENT_ENGINECLIENT_SHAREDRECEIVER_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "message/ComponentIDTuple.h"
#include "message/MessageReceiverInterface.h"
#include "platform/IntrusivePtr.h"
#include "platform/RefCountedObject.h"
#include "threads/AutoMutex.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"
#include "threads/Quiescer.h"
#include "threads/Semaphore.h"
#include "vqengineclient/EngineClient.h"

namespace com::veloq::message {
class ConnectionCallbackInterface;
class MessageSenderRemoteInterface;
}
namespace com::veloq::transport {
class ControlConnection;
}
namespace com::veloq::engine {
class EventDemultiplexer;
}

namespace com::veloq::zavuvivivu::corba {

class MessagingEventSupplier;
class ZavuvivivuManagementImplementation;

class SharedReceiver : public message::MessageReceiverInterface, public RefCountedObject {
 public:
  SharedReceiver();
  // Closes the receiving connection if it is open.
  ~SharedReceiver() override;

  // Attaches supplier with channels (none: every channel but the hidden
  // ones), making the receiving connection first when there is none.
  void connect(const IntrusivePtr<transport::ControlConnection>& control, MessagingEventSupplier* supplier,
               const std::vector<std::string>& channels, bool disconnectSlow);
  // The same for another receiver, whose callback (not owned; both must
  // stay alive until detached) is told when the engine goes away.
  void connect(const IntrusivePtr<transport::ControlConnection>& control, message::MessageReceiverInterface* receiver,
               message::ConnectionCallbackInterface* callback, const std::vector<std::string>& channels,
               bool disconnectSlow);
  // A shared receiver for an engine sender that is already connected: it
  // takes the sender and attaches receiver with channels (none: every
  // channel but the hidden ones) without asking the engine for them.
  static IntrusivePtr<SharedReceiver> connected(const IntrusivePtr<message::MessageSenderRemoteInterface>& sender,
                                                message::MessageReceiverInterface* receiver,
                                                const std::vector<std::string>& channels,
                                                message::ConnectionCallbackInterface* callback);

  void showMessage(const message::Message& message, bool flag) override;
  void transferMessage(message::Message* message, bool flag) override;
  message::ComponentIDTuple getComponentIDs() const override { return ids; }

  // An attached receiver's acknowledgement, in its own target numbers.
  void sendAck(message::MessageReceiverInterface* receiver, uint64_t sequenceNumber, bool isNak,
               uint64_t replayUpTo);
  // Changes an attached receiver's channels (the demultiplexer's operations).
  void addChannels(message::MessageReceiverInterface* receiver, const std::vector<std::string>& channels,
                   bool replace);
  void removeChannels(message::MessageReceiverInterface* receiver, const std::vector<std::string>& channels);
  // Detaches supplier; closes the receiving connection after the last
  // supplier or receiver.
  void disconnectEventSupplier(MessagingEventSupplier* supplier);
  // The same for a receiver attached with a callback.
  void disconnectMessageReceiver(message::MessageReceiverInterface* receiver);

  // The engine's sender went away: the messaging callbacks call this.
  static void senderDisconnected(const IntrusivePtr<message::MessageSenderRemoteInterface>& sender, bool clean,
                                 const std::string& reason);

  // The demultiplexer of the current connection, for tests; null before the
  // first consumer.
  engine::EventDemultiplexer* demultiplexer();
  // Whether a receiving connection is open.
  bool isConnected();

 private:
  void connectSharedLocked(const IntrusivePtr<transport::ControlConnection>& control, bool disconnectSlow);
  // Makes the connection when needed and gives receiver its channels.
  void attachLocked(const IntrusivePtr<transport::ControlConnection>& control,
                    message::MessageReceiverInterface* receiver, const std::vector<std::string>& channels,
                    bool disconnectSlow);
  // Takes receiver off the demultiplexer (its record removed, its names
  // unsubscribed), then closes the connection when nothing is attached.
  void detach(message::MessageReceiverInterface* receiver);
  void setSender(const IntrusivePtr<message::MessageSenderRemoteInterface>& sender);
  // Closes the receiving connection; releases held (the quiescer's lock).
  void disconnectLocked(AutoMutex& held);
  void remoteDisconnect(const IntrusivePtr<message::MessageSenderRemoteInterface>& sender,
                        const message::ComponentIDTuple& ids, bool clean, const std::string& reason);
  // The demultiplexer's showMessage for a message of one channel run.
  void showToDemultiplexer(const message::Message& message);

  Quiescer m_quiescer{"SharedReceiver::m_quiescer"};
  std::unique_ptr<engine::EventDemultiplexer> m_demultiplexer;
  std::set<MessagingEventSupplier*> suppliers;
  std::map<message::MessageReceiverInterface*, message::ConnectionCallbackInterface*> receiverCallbacks;
  IntrusivePtr<message::MessageSenderRemoteInterface> sender;
  message::ComponentIDTuple ids;
  message::ComponentIDTuple remoteIds;
};

// One connected consumer: the EventSupplier that connectEventConsumer hands
// to the program.
class MessagingEventSupplier : public event::EventSupplier, public message::MessageReceiverInterface {
 public:
  // Makes a supplier for consumer and attaches it to shared; channels is
  // null-terminated (null: none). On failure nothing is left attached and
  // the exception passes.
  static MessagingEventSupplier* connect(ZavuvivivuManagementImplementation* owner,
                                         IntrusivePtr<SharedReceiver>& shared, event::EventConsumer* consumer,
                                         const IntrusivePtr<transport::ControlConnection>& control,
                                         const char* const* channels, bool disconnectSlow);
  // Detaches if still attached.
  ~MessagingEventSupplier() override;

  // Detaches the consumer; a second caller returns once the first detaching
  // (or the engine's disconnection) has ended.
  void disconnect() override;

  void showMessage(const message::Message& message, bool flag) override;
  void transferMessage(message::Message* message, bool flag) override;
  message::ComponentIDTuple getComponentIDs() const override;

  // The engine side went away: the consumer is told once.
  void remoteDisconnect(const char* reason);

  // The next supplier's logical id (from 0 in a process).
  static std::atomic<uint64_t> nextGlobalId;

 private:
  friend class SharedReceiver;
  MessagingEventSupplier(ZavuvivivuManagementImplementation* owner, event::EventConsumer* consumer);

  // Stops delivering; true when another stop came first.
  bool quiesceLocked(AutoMutex& held);
  void waitForOperationLocked(AutoMutex& held);
  void finishOperationLocked();
  // Marks the first detaching finished and wakes every waiter.
  void markDisconnected();
  void waitDisconnected();
  // Delivers n events of message to the consumer and acknowledges them.
  void deliverLocked(const message::Message& message, uint64_t n);

  Quiescer m_quiescer{"MessagingEventSupplier::m_quiescer"};
  ZavuvivivuManagementImplementation* owner;
  IntrusivePtr<SharedReceiver> receiver;
  event::EventConsumer* consumer;
  Mutex m_mutex{"MessagingEventSupplier::m_mutex"};
  Mutex m_initMutex{"MessagingEventSupplier::m_initMutex"};
  Semaphore operationDone{0};
  // Set once the first detaching ended; broadcast on disconnectedChanged.
  bool disconnectedDone = false;
  Condition disconnectedChanged{m_mutex};
  bool quiescing = false;
  bool operationInProgress = false;
  uint64_t id;
};

}  // namespace com::veloq::zavuvivivu::corba

#endif
