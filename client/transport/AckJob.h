// AckJob: one acknowledgement (ACK) or negative acknowledgement (NAK) that
// the acknowledgement thread sends to a remote sender through its proxy, on
// the message thread pool. On success the proxy records the number as sent;
// failures are logged and retried by a later cycle. The proxy's in-flight
// flag, set by the thread when it queued the job, is cleared in every case.
//
// Thread safety: runs on one pool worker; takes the proxy's mutex.
#ifndef VQCLIENT_TRANSPORT_ACKJOB_H
#define VQCLIENT_TRANSPORT_ACKJOB_H

#include <cstdint>

#include "platform/IntrusivePtr.h"
#include "threads/Job.h"

namespace com::veloq::transport {
class MessageSender_Proxy;
}

namespace com::veloq::corba {

class AckJob : public Job {
 public:
  // lowest: the start of the range a NAK asks for (0 for an ACK).
  AckJob(const IntrusivePtr<transport::MessageSender_Proxy>& proxy, uint64_t seq, bool nak, uint64_t lowest);
  void runJob() override;
  const char* jobName() override { return "AckJob"; }

 private:
  IntrusivePtr<transport::MessageSender_Proxy> m_proxy;
  const uint64_t m_seq;
  const bool m_nak;
  const uint64_t m_lowest;
};

}  // namespace com::veloq::corba

#endif
