#include "testsupport/OwnerLog.h"

#include "logging/MultiReaderSingleWriter.h"
#include "logging/TreeLoggingService.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

template <typename Body>
void underWriteLock(logging::TreeLoggingService* node, Body body) {
  AutoReaderWriter guard(node->lock());
  node->lock().writeLock(0);
  guard.setSide(AutoReaderWriter::kWrite);
  body();
}

}  // namespace

OwnerLog::OwnerLog(ZavuvivivuTypeDependent* owner, int threshold) {
  owner->initHierarchicalLogging();
  node_ = owner->getLogger();
  underWriteLock(node_, [&] {
    node_->setNodeLoggerLocked(&recorder, false);
    node_->setThresholdLocked(threshold);
  });
}

OwnerLog::~OwnerLog() {
  underWriteLock(node_, [&] {
    node_->unsetNodeLoggerLocked();
    node_->unsetThresholdLocked();
  });
}

}  // namespace com::veloq::zavuvivivu::testsupport
