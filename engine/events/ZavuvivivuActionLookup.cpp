// The engine-wide action lookup: the interval index over the line ranges of
// actions, by source file name and by the hash of the source text, through
// which the debugger finds actions. It is kept with the interval index it is
// built on (HyperTree, HyperVolume).
#include <algorithm>

#include "events/HyperTree.h"
#include "events/HyperVolume.h"
#include "logging/MultiReaderSingleWriter.h"
#include "runtime/EngineLogger.h"
#include "types/CodeSource.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// The action lookup: dimension 0 the line, dimension 1 the file key.
HyperTree* actionlookup = nullptr;

MultiReaderSingleWriter& lookuplock() {
  static MultiReaderSingleWriter* lock = new MultiReaderSingleWriter("ZavuvivivuAction");
  return *lock;
}

// Holds the write side of the lookup lock for its scope.
class LookupWriter {
 public:
  LookupWriter() : guard_(lookuplock()) {
    lookuplock().writeLock(0);
    guard_.setSide(AutoReaderWriter::kWrite);
  }

 private:
  AutoReaderWriter guard_;
};

}  // namespace

void LookupVolumeDeleter::operator()(HyperVolume* volume) const { delete volume; }

void ZavuvivivuAction::removeFromLookup() {
  if (lookupHandles[0] == nullptr && lookupHandles[1] == nullptr) return;
  LookupWriter writer;
  if (actionlookup == nullptr) return;
  for (int i = 0; i < 2; ++i) {
    if (lookupHandles[i] != nullptr) actionlookup->remove(*lookupVolumes[i], lookupHandles[i]);
    lookupHandles[i] = nullptr;
  }
}

bool ZavuvivivuAction::isSet() { return actionlookup != nullptr; }

void ZavuvivivuAction::addToLookup() {
  if (debugInfo.count() == 0) return;
  uint32_t low = debugInfo[0].line;
  uint32_t high = low;
  for (unsigned long i = 1; i < debugInfo.count(); ++i) {
    low = std::min(low, debugInfo[i].line);
    high = std::max(high, debugInfo[i].line);
  }
  CodeSource* source = getOwner()->getSource();
  const char* keys[2] = {source == nullptr ? "" : source->getFilename(), source == nullptr ? "" : source->getHash()};
  LookupWriter writer;
  if (actionlookup == nullptr) return;
  for (int i = 0; i < 2; ++i) {
    if (lookupHandles[i] != nullptr) actionlookup->remove(*lookupVolumes[i], lookupHandles[i]);
    lookupVolumes[i].reset(new HyperVolume(actionlookup, false));
    HyperVolume& volume = *lookupVolumes[i];
    volume.setMin(static_cast<int64_t>(low), 0);
    volume.setMax(static_cast<int64_t>(high), 0);
    volume.setMin(keys[i], 1);
    volume.setMax(keys[i], 1);
    lookupHandles[i] = actionlookup->add(this, volume);
  }
  engineLog(LoggingService::DEBUG, "Added action from file %s to lookup table", keys[0]);
}

void ZavuvivivuAction::initLookup() {
  LookupWriter writer;
  if (actionlookup == nullptr) actionlookup = new HyperTree(0, 0, 1, 1, 0, {});
}

void ZavuvivivuAction::releaseLookup() {
  LookupWriter writer;
  delete actionlookup;
  actionlookup = nullptr;
}

void ZavuvivivuAction::findAction(const char* key, unsigned line, vqtl::Vector<void*>& out) {
  MultiReaderSingleWriter& lock = lookuplock();
  lock.readLock(false, false);
  AutoReaderWriter guard(lock, AutoReaderWriter::kRead);
  if (actionlookup == nullptr) return;
  HyperVolume probe(actionlookup, true);
  probe.setMin(static_cast<int64_t>(line), 0);
  probe.setMax(static_cast<int64_t>(line), 0);
  probe.setMin(key, 1);
  probe.setMax(key, 1);
  vqtl::Vector<void*> found;
  actionlookup->find(probe, found);
  for (unsigned long i = 0; i < found.count(); ++i) out.add(found[i]);
}

}  // namespace com::veloq::zavuvivivu
