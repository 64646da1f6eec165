/*
 * Creates the lock on first use, which C++ makes thread-safe.
 */
#include "types/ContainerTypeRegistry.h"

namespace com::veloq::zavuvivivu {

std::recursive_mutex& ContainerTypeRegistry::mutex() {
  static std::recursive_mutex registryMutex;
  return registryMutex;
}

}  // namespace com::veloq::zavuvivivu
