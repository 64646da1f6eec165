#include "types/DebugInfo.h"

#include <utility>

#include "interpreter/Coverage.h"
#include "interpreter/CoverageReport.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {

void DebugInfo::init(const std::string& fileName) {
  CoverageReport& report = CoverageReport::coverageReport;
  if (!report.isEnabled()) return;
  if (coverage) coverage->remove();
  auto record = std::make_shared<Coverage>();
  record->set(fileName, line, CoverageReport::CODE);
  report.addCoverage(record.get());
  coverage = std::move(record);
}

void ZavuvivivuAction::initDebugInfo(unsigned position) {
  // Asked for every code position: the owner's file name is looked up only
  // while there is coverage to record.
  if (!CoverageReport::coverageReport.isEnabled()) return;
  if (position >= debugInfo.count() || getName().find("::generic") != std::string::npos) return;
  debugInfo[position].init(getOwner()->getFilename());
}

}  // namespace com::veloq::zavuvivivu
