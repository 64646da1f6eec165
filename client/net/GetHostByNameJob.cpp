/*
 * Looks a name up with the reentrant gethostbyname_r and completes the exchange once, with either
 * a heap-allocated address or an exception.
 */
#include "net/GetHostByNameJob.h"

#include <netdb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "threads/Thread.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq {

GetHostByNameJob::GetHostByNameJob(Exchange<SockAddr, SocketException>* exchange, const char* host)
    : m_request(exchange), m_host(host) {}

void GetHostByNameJob::runJob() {
  size_t size = 1024;
  char* buffer = static_cast<char*>(std::malloc(size + 1));
  if (buffer == nullptr) vq_outOfMemory();
  hostent entry;
  hostent* found = nullptr;
  int herr = 0;
  // ERANGE means the buffer was too small, so it doubles (1024, 2048, ...) and the look-up runs
  // again; any other failure ends the loop with found null.
  while (gethostbyname_r(m_host.c_str(), &entry, buffer, size, &found, &herr) == ERANGE) {
    size *= 2;
    std::free(buffer);
    buffer = static_cast<char*>(std::malloc(size + 1));
    if (buffer == nullptr) vq_outOfMemory();
  }
  // Only the first address is used, and the length check keeps the copy below to a four-byte IPv4
  // address.
  if (found != nullptr && found->h_addr_list[0] != nullptr &&
      found->h_length == static_cast<int>(sizeof(in_addr))) {
    auto* result = new SockAddr;
    // The address list lies inside buffer, so it must be copied before the free.
    std::memcpy(&result->address.sin_addr, found->h_addr_list[0], sizeof(in_addr));
    std::free(buffer);
    m_request.exchange()->setResult(result);
    return;
  }
  std::free(buffer);
  std::string message = "Could not resolve host " + m_host;
  if (std::getenv("VQ_GETHOSTBYNAME_TIMEOUT_SIMULATE") != nullptr) Thread::sleep(1000);
  m_request.exchange()->postException(new SocketException(message));
}

}  // namespace com::veloq
