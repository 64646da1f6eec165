// ExchangeUtil: the process-wide source of exchange ids, which tell apart
// the requests awaiting a reply on a control connection.
//
// Thread safety: getId may be called from any thread; no two calls in a
// process return the same id (until 2^64 ids have been handed out).
#ifndef VQCLIENT_MESSAGE_EXCHANGEUTIL_H
#define VQCLIENT_MESSAGE_EXCHANGEUTIL_H

#include <atomic>
#include <cstdint>

namespace com::veloq {

class ExchangeUtil {
 public:
  // The next id; the first of the process is 0.
  static uint64_t getId() { return exchangeIds.fetch_add(1, std::memory_order_relaxed); }

 private:
  static std::atomic<uint64_t> exchangeIds;
};

}  // namespace com::veloq

#endif
