/*
 * Answers a flush request through the installed notifier, loading the pointer once for test and
 * call.
 */
#include "core/ChannelLifecycleNotifier.h"

namespace com::veloq::zavuvivivu {

std::string ChannelLifecycleNotifier::flushCache(const std::vector<std::string>&) {
  if (auto* n = installed.load(std::memory_order_acquire)) n->flushCacheImpl();
  return "";
}

}  // namespace com::veloq::zavuvivivu
