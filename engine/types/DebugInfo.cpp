#include "types/DebugInfo.h"

#include <atomic>

#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {

namespace {

std::atomic<const DebugInfo::CoverageCollector*> coverageCollector{nullptr};

}  // namespace

void DebugInfo::setCoverageCollector(const CoverageCollector* collector) {
  coverageCollector.store(collector, std::memory_order_release);
}

bool DebugInfo::coverageOn() {
  const CoverageCollector* collector = coverageCollector.load(std::memory_order_acquire);
  return collector != nullptr && collector->isOn();
}

void DebugInfo::init(const std::string& fileName) {
  const CoverageCollector* collector = coverageCollector.load(std::memory_order_acquire);
  if (collector == nullptr || !collector->isOn()) return;
  collector->recordCode(*this, fileName);
}

void ZavuvivivuAction::initDebugInfo(unsigned position) {
  // Asked for every code position: the owner's file name is looked up only
  // while there is coverage to record.
  if (!DebugInfo::coverageOn()) return;
  if (position >= debugInfo.count() || getName().find("::generic") != std::string::npos) return;
  debugInfo[position].init(getOwner()->getFilename());
}

}  // namespace com::veloq::zavuvivivu
