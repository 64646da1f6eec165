// GetHostByNameJob: the pool job that resolves one host name and completes
// the look-up's exchange with the address or a SocketException.
//
// Thread safety: runJob() runs on one pool worker; the exchange carries the
// outcome to the waiting thread, which may have given up already.
#ifndef VQCLIENT_NET_GETHOSTBYNAMEJOB_H
#define VQCLIENT_NET_GETHOSTBYNAMEJOB_H

#include <string>

#include "net/SocketException.h"
#include "net/SocketUtil.h"
#include "threads/Exchange.h"
#include "threads/Job.h"

namespace com::veloq {

class GetHostByNameJob : public Job {
 public:
  // host is copied.
  GetHostByNameJob(Exchange<SockAddr, SocketException>* exchange, const char* host);

  // Resolves the host. Not found: "Could not resolve host <host>", after a
  // 1000 ms pause when VQ_GETHOSTBYNAME_TIMEOUT_SIMULATE is set (to let tests
  // reach the caller's time limit).
  void runJob() override;
  const char* jobName() override { return "GetHostByName"; }

 private:
  ExchangeRequest<SockAddr, SocketException> m_request;
  const std::string m_host;
};

}  // namespace com::veloq

#endif
