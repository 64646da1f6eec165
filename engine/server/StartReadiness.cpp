/*
 * Each of the two calls sets its flag under the mutex; whichever completes the pair takes the
 * stored callback and runs it after unlocking.
 */
#include "server/StartReadiness.h"

#include <utility>

namespace com::veloq::zavuvivivu {

void StartReadiness::portOpen(Announcement announce) {
  Announcement due;
  {
    std::lock_guard<std::mutex> held(mutex_);
    portOpen_ = true;
    announce_ = std::move(announce);
    due = dueLocked();
  }
  if (due) due();
}

void StartReadiness::initializationListRead() {
  Announcement due;
  {
    std::lock_guard<std::mutex> held(mutex_);
    listRead_ = true;
    due = dueLocked();
  }
  if (due) due();
}

StartReadiness::Announcement StartReadiness::dueLocked() {
  if (!portOpen_ || !listRead_ || announced_) return {};
  // Set before the callback is moved out, so a repeated call gets an empty function and announces
  // nothing.
  announced_ = true;
  return std::move(announce_);
}

}  // namespace com::veloq::zavuvivivu
