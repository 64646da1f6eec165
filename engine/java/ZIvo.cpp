#include "java/ZIvo.h"

#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {

ZIvo::Applications ZIvo::applications;

bool ZIvo::Applications::add(const void* application) {
  AutoMutex held(&mutex_);
  if (!applications_.insert(application).second) return false;
  size_.store(applications_.size(), std::memory_order_relaxed);
  return true;
}

void ZIvo::Applications::remove(const void* application) {
  AutoMutex held(&mutex_);
  applications_.erase(application);
  size_.store(applications_.size(), std::memory_order_relaxed);
}

bool ZIvo::Applications::contains(const void* application) {
  AutoMutex held(&mutex_);
  return applications_.count(application) != 0;
}

}  // namespace com::veloq::zavuvivivu
