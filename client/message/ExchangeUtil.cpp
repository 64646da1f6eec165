#include "message/ExchangeUtil.h"

namespace com::veloq {

std::atomic<uint64_t> ExchangeUtil::exchangeIds{0};

}  // namespace com::veloq
