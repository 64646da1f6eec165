// MessageReceiver_Proxy: the sending side's stand-in for a message receiver
// in another process. The sender side files one per connected receiver
// under its ids and connection number; the local sender that serves it
// receives the remote receiver's acknowledgements and channel changes.
// Besides, this header holds the process-wide limits on unacknowledged data
// that a new proxy starts with, and how the process's configuration sets
// them; a receiver that falls further behind than either limit counts as
// slow.
//
// Life cycle: filed -> disconnecting (never cleared; remote activities are
// refused) -> quiesced (message connection closed, activities ended) ->
// removed from the sender side and from its control connection.
//
// Lock order (sending side): the reaper's receiver lock,
// MessageSenderImpl::receiverMutex, the proxy's mutex, a control
// connection's lock. The proxy's mutex is never held while a request goes to
// the remote receiver.
//
// Thread safety: the limits are written while the process reads its
// configuration at start-up, before proxies exist, and only read afterwards.
// The Locked operations expect the proxy's mutex held; the others may be
// called from any thread.
#ifndef VQCLIENT_TRANSPORT_MESSAGERECEIVER_PROXY_H
#define VQCLIENT_TRANSPORT_MESSAGERECEIVER_PROXY_H

#include <atomic>
#include <cstdint>
#include <string>

#include "message/ComponentIDTuple.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "message/MessageReceiver_Blocking.h"
#include "platform/IntrusivePtr.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"
#include "threads/Quiescer.h"
#include "vqcommon/vq_configfile.h"

namespace com::tarnwell::connectivity10_11_1 {
class map_t;
}

namespace com::veloq::message {
class MessageSenderInterface;
}

namespace com::veloq::transport {

class ControlConnection;
class MessageConnection;

class MessageReceiver_Proxy : public message::MessageReceiverRemoteInterface, public message::MessageReceiver_Blocking {
 public:
  using map_t = tarnwell::connectivity10_11_1::map_t;
  using ComponentIDTuple = message::ComponentIDTuple;
  using Message = message::Message;

  // Process-wide connection numbers; each registration takes the next.
  static std::atomic<uint64_t> nextConnectionId;

  // sender may be null until the host accepted the receiver; limit 0 for
  // none.
  MessageReceiver_Proxy(const IntrusivePtr<ControlConnection>& control, const IntrusivePtr<MessageConnection>& message,
                        message::MessageSenderInterface* sender, ComponentIDTuple ids, float timeoutSeconds,
                        uint64_t limit);
  ~MessageReceiver_Proxy() override;

  // MessageReceiverInterface: sending to the remote receiver is carried by
  // the message connection.
  void showMessage(const Message& message, bool ackRequested) override;
  void transferMessage(Message* message, bool ackRequested) override;
  ComponentIDTuple getComponentIDs() const override { return m_ids; }
  std::string getRemoteAddress() const override;

  // MessageReceiverRemoteInterface.
  std::string getRemoteProcessName() const override { return m_remoteProcessName; }
  std::string getRemoteHost() const override;
  int getRemotePort() const override;
  void disconnect() override;
  void disconnectFromRemote(bool clean, const char* reason, bool notifyRemote) override;

  // MessageReceiver_Blocking: holding back producers belongs to the
  // slow-receiver policy; until it is set, the receiver is never slow.
  void setMaximumOutstanding(bool enabled, double maxSeconds) override;
  void blockIfSlow(const Message& message) override;
  bool isSlow() override;
  void unblock() override;
  void showMessageNB(const Message& message, bool ackRequested) override;
  bool transferMessageNB(Message* message, bool ackRequested) override;

  IntrusivePtr<ControlConnection> getControlConnection(const char* who) const;
  // The local sender that serves the receiver; set once the host accepted it.
  void setSenderInterface(message::MessageSenderInterface* sender);
  message::MessageSenderInterface* getSenderInterface() const;

  // Marks the proxy disconnecting, closes its message connection and waits
  // until it is closed and the proxy's operations have left; raises the
  // quiesce count.
  void quiesce();
  // Completes a disconnection: announces it once, quiesces, closes the
  // connection and removes the proxy from the sender side and from its
  // control connection. Telling the remote side belongs to its request
  // protocol (notifyRemote is passed on to it).
  void disconnect(bool clean, const char* reason, bool notifyRemote);
  void disconnect(bool clean, const char* reason) { disconnect(clean, reason, true); }
  // Sends the out-of-band notice of the disconnection unless sent already.
  void announceDisconnect();

  Mutex& mutex() const { return m_mutex; }
  Quiescer& quiescer() { return m_quiescer; }
  // The proxy's mutex held for all below.
  bool startRemoteLocked();
  void finishRemoteLocked();
  bool isDisconnectingLocked() const { return m_disconnecting; }
  void markDisconnectingLocked() { m_disconnecting = true; }
  int32_t quiesceCountLocked() const { return m_quiesceCount; }
  void raiseQuiesceCountLocked() { ++m_quiesceCount; }
  // Lowers the quiesce count unless it stands at 1.
  void lowerQuiesceCountLocked();
  uint64_t getConnectionId() const { return m_connectionId.load(std::memory_order_acquire); }
  void setConnectionId(uint64_t id) { m_connectionId.store(id, std::memory_order_release); }

  // Seconds a message may stay unacknowledged; initially 10.
  static float default_maxOutstandingTime;
  // Bytes of messages that may stay unacknowledged; initially 10485760.
  static uint64_t default_maxOutstandingMemory;

  // Sets the two defaults. From the categorised configuration file (may be
  // null), category "Messaging": "MaxOutstandingTime=<seconds>" and
  // "MaxOutstandingBytes=<bytes>"; an entry whose value does not read as a
  // finite number (a non-negative one for bytes) is ignored. Then from the
  // "messaging" section of configuration, or the "server" section when there
  // is no "messaging" key: "maxOutstandingSecs" (a number or a text that is
  // one) and "maxOutstandingKb" (an integer or a text that is one, taken
  // times 1024); each key used is removed from the section.
  //
  // Throws std::runtime_error "Configuration error: server must be a map not
  // <kind>" (the extractor kind words of connectivity/extractors.h), "server
  // configuration maxOutstandingSecs must be a float" (also for a value that
  // is not finite as a float), "server configuration maxOutstandingKb must
  // be an integer", or "server configuration maxOutstandingKb must be an
  // integer between 0 and 18014398509481983". A rejected key changes nothing
  // and stays in the section; a key handled before it stays applied.
  static void configure(VQ_ConfigFile* file, map_t& configuration);

 private:
  const ComponentIDTuple m_ids;
  IntrusivePtr<ControlConnection> m_control;
  IntrusivePtr<MessageConnection> m_message;
  const std::string m_remoteProcessName;
  const float m_timeout;
  const uint64_t m_limit;

  mutable Mutex m_mutex{"MessageReceiver_Proxy::m_mutex"};
  Condition m_remoteCondition{m_mutex};
  std::atomic<message::MessageSenderInterface*> m_sender;
  std::atomic<uint64_t> m_connectionId{0};
  bool m_disconnecting = false;
  bool m_announcedDisconnect = false;
  int32_t m_quiesceCount = 0;
  uint32_t m_activeRemote = 0;
  Quiescer m_quiescer{"MessageReceiver_Proxy::quiescer"};
};

}  // namespace com::veloq::transport

#endif
