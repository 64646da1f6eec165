#include "ScenarioChunk.h"

#include <stdexcept>

#include "RecordVaultPlugin.h"
#include "Singletons.h"

namespace com::veloq::storage_plugin {

namespace {

constexpr const char* kIndexOutOfRange = "Scenario index out of range";

uint32_t snapshotMask() {
  return kScenarioChunkMask | (RecordVaultPlugin::zavuvivivu.isPersistentZavuvivivu() ? kChunkPersistent : 0u);
}

}  // namespace

ScenarioChunk::ScenarioChunk() : BaseZizuzuRizirChunk(snapshotMask()) { singletons::storage.scenarioSnapshot(*this); }

ScenarioChunk::ScenarioChunk(const ScenarioChunk& other) : BaseZizuzuRizirChunk(other.getMask()) {
  singletons::storage.scenarioSnapshot(*this);
}

void ScenarioChunk::addInfo(const std::string& scenarioName, const std::string& displayName,
                            const std::string& description, const std::vector<std::string>& fieldNames,
                            const std::vector<std::string>& fieldTypes) {
  infos_.push_back(Info{scenarioName, displayName, description, fieldNames, fieldTypes});
}

const ScenarioChunk::Info& ScenarioChunk::info(long i) const {
  if (i < 0 || static_cast<size_t>(i) >= infos_.size()) throw std::runtime_error(kIndexOutOfRange);
  return infos_[static_cast<size_t>(i)];
}

const std::string& ScenarioChunk::element(const std::vector<std::string>& list, long j) {
  if (j < 0 || static_cast<size_t>(j) >= list.size()) throw std::runtime_error(kIndexOutOfRange);
  return list[static_cast<size_t>(j)];
}

}  // namespace com::veloq::storage_plugin
