// ZavuvivivuEventType: the type of an ROZ event, as far as listeners that
// wait for completed events need it: the count of potential
// completed-event templates registered on it.
//
// Thread safety: the count is atomic; the rest as ZavuvivivuType.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUEVENTTYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUEVENTTYPE_H

#include <atomic>
#include <cstdint>

#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuEventType : public ZavuvivivuType {
 public:
  ZavuvivivuEventType(const char* name, NamedParent* parent) : ZavuvivivuType(name, parent, true) {
    isSendable = true;
  }

  void addPotentialCompletedEventTemplate() { completedTemplates_.fetch_add(1); }
  void removePotentialCompletedEventTemplate() { completedTemplates_.fetch_sub(1); }
  uint32_t potentialCompletedEventTemplates() const { return completedTemplates_.load(); }

 private:
  std::atomic<uint32_t> completedTemplates_{0};
};

}  // namespace com::veloq::zavuvivivu

#endif
