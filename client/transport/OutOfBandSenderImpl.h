// OutOfBandSenderImpl: tells this process's host, with events, whenever a
// remote receiver or sender connects to or disconnects from its messaging
// layer. The host accepts the sender object like any connected sender
// (ConnectionCallbackInterface::connectOutOfBandSender) and handles the
// notifications like any other events:
//
//   com.veloq.oob.ReceiverConnected("<process>","<address>","<logical id>","<physical id>", {})
//
// and likewise ReceiverDisconnected, SenderConnected and SenderDisconnected.
// The process name and address are quoted and escaped as event strings are,
// so no peer text can add or change fields.
//
// Notifications are delivered in the order they were reported, by one thread
// of their own ("OutOfBand sender thread"), so that the code that reports a
// connection change never delivers events while it holds its own locks; the
// reporter waits at most 5000 ms for its notification (a late one is still
// delivered). Before Init, after Shutdown, or while the host gave no
// receiver, notifications are dropped. The events carry sequence numbers
// 1, 2, ... per sender object.
//
// Thread safety: the static functions may be called from any thread; Init and
// Shutdown are called once each by messaging start-up and shutdown, not
// concurrently with each other. m_sequenceMutex is held while the host's
// receiver is shown a notification.
#ifndef VQCLIENT_TRANSPORT_OUTOFBANDSENDERIMPL_H
#define VQCLIENT_TRANSPORT_OUTOFBANDSENDERIMPL_H

#include <cstdint>
#include <string>
#include <vector>

#include "message/ComponentIDTuple.h"
#include "message/MessageSenderRemoteInterface.h"
#include "platform/IntrusivePtr.h"
#include "threads/Mutex.h"

namespace com::veloq::message {
class ConnectionCallbackInterface;
class MessageReceiverInterface;
}  // namespace com::veloq::message

namespace com::veloq::corba {

class OOBThread;

class OutOfBandSenderImpl : public message::MessageSenderRemoteInterface {
 public:
  ~OutOfBandSenderImpl() override = default;

  // The sender side of the messaging interfaces: nothing to do for a sender
  // whose receiver is in its own process.
  void sendAck(unsigned long, bool, unsigned long) override {}
  void sendError(unsigned long, ErrorLevel, const char*) override {}
  void addChannels(const std::vector<std::string>&) override {}
  void removeChannels(const std::vector<std::string>&) override {}
  void removeAllChannels() override {}
  message::ComponentIDTuple getComponentIDs() const override { return {PhysicalId, LogicalId}; }
  void disconnectFromRemote(bool, const char*, bool) override {}
  std::string getRemoteProcessName() const override { return "OutOfBandSender"; }
  std::string getRemoteHost() const override { return ""; }
  int getRemotePort() const override { return 0; }
  void disconnect() override {}
  void setReceiverCallback(message::MessageReceiverInterface*) override {}
  // A counted reference to the host's receiver when it is counted.
  IntrusivePtr<RefCountedObject> getReceiverCallbackImpl() const override;

  // Creates the sender object, asks the host for its receiver and starts the
  // thread; an earlier sender object and thread are replaced. Nothing when
  // callbacks is null.
  static void Init(message::ConnectionCallbackInterface* callbacks);
  // Asks the host again for the receiver. Nothing before Init.
  static void Connect();
  // Detaches from the host and stops the thread; notifications not yet
  // delivered are dropped. clean is not used.
  static void Shutdown(bool clean);
  // The sender object, or null.
  static OutOfBandSenderImpl* GetImplementation();

  // Each sends one notification about the remote component and returns once
  // it was delivered or 5000 ms passed. Null texts count as empty.
  static void receiverConnected(const char* processName, const char* address, message::ComponentIDTuple ids);
  static void receiverDisconnected(const char* processName, const char* address, message::ComponentIDTuple ids);
  static void senderConnected(const char* processName, const char* address, message::ComponentIDTuple ids);
  static void senderDisconnected(const char* processName, const char* address, message::ComponentIDTuple ids);

  // Formats a notification of at most size - 1 characters and has the
  // thread deliver it, waiting as above.
  static void sendEventString(unsigned long size, const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Delivers one notification to the host's receiver (on the thread).
  static void sendOOBEvent(const std::string& text);
  // Whether text is one of the four notifications.
  static bool isOutOfBandEvent(const char* text);

  static uint64_t PhysicalId;
  static uint64_t LogicalId;

 private:
  friend class OOBThread;

  OutOfBandSenderImpl() = default;
  static void notify(const char* name, const char* processName, const char* address, message::ComponentIDTuple ids);

  // Guarded by m_sequenceMutex.
  uint32_t m_lastSequence = 0;
  uint32_t m_nextSequence = 1;
  message::MessageReceiverInterface* m_receiver = nullptr;

  static IntrusivePtr<OutOfBandSenderImpl> servant;
  static message::ConnectionCallbackInterface* callbacks;
  static Mutex& m_sequenceMutex;
  static Mutex& m_threadMutex;
};

}  // namespace com::veloq::corba

// 1 when text is one of the four out-of-band notifications, else 0.
extern "C" int VQ_IsOutOfBandEvent(const char* text);

#endif
