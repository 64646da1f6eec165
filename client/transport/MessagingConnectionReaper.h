// MessagingConnectionReaper: watches the connections of remote senders and
// receivers. Every five seconds it pings each receiver proxy and then each
// sender proxy that is not being disconnected, and applies their slow-peer
// checks; a peer it cannot reach is disconnected uncleanly.
//
// A stop (stop()) pings no further peer and gives the ping under way
// kStopAnswerGrace to be answered; a peer that has not answered by then (it
// has stalled, or reads nothing) has its control connection closed, which
// ends the ping at once and, with it, the link.
//
// threadRefCount holds the reaper from its construction until stop(), so
// that other threads can use it for a scope (AutoThreadRefCountPtr) while
// stop() waits until they have let go. A reaper must be stopped before it
// is released; stop() must not be called while holding it through the slot.
// One reaper runs at a time: stop() withdraws whatever the slot holds.
//
// Lock order: m_senderMutex before the acknowledgement thread's sender lock
// and MessageReceiverImpl::senderMutex; m_receiverMutex before
// MessageSenderImpl::receiverMutex; then a proxy's mutex. The map locks are
// released before any request goes to a peer.
//
// Thread safety: every operation may be called from any thread.
#ifndef VQCLIENT_TRANSPORT_MESSAGINGCONNECTIONREAPER_H
#define VQCLIENT_TRANSPORT_MESSAGINGCONNECTIONREAPER_H

#include <chrono>
#include <map>

#include "message/ComponentIDTuple.h"
#include "platform/IntrusivePtr.h"
#include "threads/Mutex.h"
#include "threads/ThreadRefCountPtr.h"
#include "threads/Thread.h"

namespace com::veloq::transport {
class ControlConnection;
class MessageReceiver_Proxy;
class MessageSender_Proxy;
}  // namespace com::veloq::transport

namespace com::veloq::corba {

class MessagingConnectionReaper : public Thread {
 public:
  using ComponentIDTuple = message::ComponentIDTuple;

  // The running reaper; empty at load and after stop().
  static ThreadRefCountPtr<MessagingConnectionReaper> threadRefCount;

  // Installs the new reaper in threadRefCount (withdrawing an earlier one).
  MessagingConnectionReaper();
  ~MessagingConnectionReaper() override;

  // How long a stop waits for a peer's answers: to the ping under way here,
  // and to the disconnections (ShutdownMessageTransfer) all together.
  static constexpr std::chrono::milliseconds kStopAnswerGrace{1000};

  void* run() override;
  // Stops the thread (see above), empties both maps, then withdraws the
  // reaper from threadRefCount, waiting for its holders.
  void* stop() override;
  // Whether stop() closed a link whose peer did not answer.
  bool closedUnansweredLink() const { return m_closedUnanswered; }
  // One round over the receivers, then one over the senders. For the
  // thread and tests.
  void reapReceivers();
  void reapSenders();

  Mutex& senderMutex() { return m_senderMutex; }
  Mutex& receiverMutex() { return m_receiverMutex; }
  // Insert or replace, and remove, taking the matching lock.
  void addSender(ComponentIDTuple ids, const IntrusivePtr<transport::MessageSender_Proxy>& proxy);
  void removeSender(ComponentIDTuple ids);
  void addReceiver(ComponentIDTuple ids, const IntrusivePtr<transport::MessageReceiver_Proxy>& proxy);
  void removeReceiver(ComponentIDTuple ids);
  // Insert or replace; the caller holds the matching lock.
  void addSenderLocked(ComponentIDTuple ids, const IntrusivePtr<transport::MessageSender_Proxy>& proxy);
  void removeSenderLocked(ComponentIDTuple ids);
  void addReceiverLocked(ComponentIDTuple ids, const IntrusivePtr<transport::MessageReceiver_Proxy>& proxy);
  void removeReceiverLocked(ComponentIDTuple ids);

 private:
  // One round over a map of proxies: the texts and the disconnection of
  // the kind come from Kind.
  template <typename Kind, typename Proxy>
  void reap(Mutex& mapMutex, std::map<ComponentIDTuple, IntrusivePtr<Proxy>>& proxies);
  // Notes link as the one pinged now (empty once the ping is over); false,
  // noting nothing, once the reaper is stopping.
  bool notePinged(const IntrusivePtr<transport::ControlConnection>& link);

  Mutex m_senderMutex{"MessagingConnectionReaper::m_senderMutex"};
  Mutex m_receiverMutex{"MessagingConnectionReaper::m_receiverMutex"};
  std::map<ComponentIDTuple, IntrusivePtr<transport::MessageSender_Proxy>> m_senders;
  std::map<ComponentIDTuple, IntrusivePtr<transport::MessageReceiver_Proxy>> m_receivers;
  // Under the Thread base's m_threadMutex: the link of the ping under way,
  // whether run() has returned (m_threadCondition tells), and whether
  // stop() has begun.
  IntrusivePtr<transport::ControlConnection> m_pinged;
  bool m_finished = false;
  bool m_stopping = false;
  // Set by stop(), on its caller's thread.
  bool m_closedUnanswered = false;
};

}  // namespace com::veloq::corba

#endif
