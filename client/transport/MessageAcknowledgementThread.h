// MessageAcknowledgementThread: tells every remote sender, every tenth of a
// second, what this process has received (ACK) and what it is missing (NAK),
// from the requests its sender proxies recorded. The requests go out as
// AckJobs on the message thread pool, so one slow sender does not hold up
// the others; each proxy has at most one job in flight. A NAK for the same
// range is repeated at most every half second unless a newer gap arises.
//
// Lock order: m_senderMutex, then a proxy's m_mutex (m_senderMutex is
// released before a proxy's request goes to the sender). Callers of the
// Locked forms hold m_senderMutex, after the reaper's sender lock.
//
// Thread safety: every operation may be called from any thread.
#ifndef VQCLIENT_TRANSPORT_MESSAGEACKNOWLEDGEMENTTHREAD_H
#define VQCLIENT_TRANSPORT_MESSAGEACKNOWLEDGEMENTTHREAD_H

#include <atomic>
#include <map>

#include "message/ComponentIDTuple.h"
#include "platform/IntrusivePtr.h"
#include "threads/Mutex.h"
#include "threads/Thread.h"

namespace com::veloq::transport {
class MessageSender_Proxy;
}

namespace com::veloq::corba {

class MessageAcknowledgementThread : public Thread {
 public:
  using ComponentIDTuple = message::ComponentIDTuple;
  using MessageSender_Proxy = transport::MessageSender_Proxy;

  MessageAcknowledgementThread();
  ~MessageAcknowledgementThread() override;

  void* run() override;
  // Makes the next cycle send acknowledgements and NAKs at once.
  void immediateAck();

  Mutex& senderMutex() { return m_senderMutex; }
  void addSender(ComponentIDTuple ids, const IntrusivePtr<MessageSender_Proxy>& proxy);
  void removeSender(ComponentIDTuple ids);
  void addSenderLocked(ComponentIDTuple ids, const IntrusivePtr<MessageSender_Proxy>& proxy);
  void removeSenderLocked(ComponentIDTuple ids);

  // One cycle: queues the jobs that are due. For the thread and tests.
  void cycle(bool doAck, bool doNak, double now);

 private:
  Mutex m_senderMutex{"MessageAcknowledgementThread::m_senderMutex"};
  std::map<ComponentIDTuple, IntrusivePtr<MessageSender_Proxy>> m_senders;
  std::atomic<bool> m_immediate{false};
  double m_lastNakTime = 0;
};

}  // namespace com::veloq::corba

#endif
