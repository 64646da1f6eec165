// ScenarioChunk: the chunk that answers a request for the scenario
// descriptions of every exposed table view: one record per scenario (its
// name, display name, description, field names and field type names),
// read by ROZ by index. It is never written to the engine's persistence.
//
// It is a snapshot: the constructor fills it from every prepared store's
// exposed views, and a copy takes a new snapshot rather than the source's
// records. Indexes come from ROZ, so every getter checks them:
// std::runtime_error "Scenario index out of range" for an
// index outside the records or their lists.
//
// Thread safety: filled by one thread before ROZ sees it; then read only.
#ifndef PLUGINS_EPL_TABLES_SCENARIOCHUNK_H
#define PLUGINS_EPL_TABLES_SCENARIOCHUNK_H

#include <string>
#include <vector>

#include "BaseZizuzuRizirChunk.h"

namespace com::veloq::storage_plugin {

class ScenarioChunk : public BaseZizuzuRizirChunk {
 public:
  // Base and Scenario, and Persistent when the engine runs with
  // persistence; filled through the plug-in's storage.
  ScenarioChunk();
  // The source's Persistent bit and a new snapshot.
  ScenarioChunk(const ScenarioChunk& other);
  ScenarioChunk& operator=(const ScenarioChunk&) = delete;

  void addInfo(const std::string& scenarioName, const std::string& displayName, const std::string& description,
               const std::vector<std::string>& fieldNames, const std::vector<std::string>& fieldTypes);

  long count() const { return static_cast<long>(infos_.size()); }
  const std::string& getId(long i) const { return info(i).id; }
  const std::string& getName(long i) const { return info(i).name; }
  const std::string& getDescription(long i) const { return info(i).description; }
  long getFieldsLength(long i) const { return static_cast<long>(info(i).fields.size()); }
  long getTypesLength(long i) const { return static_cast<long>(info(i).types.size()); }
  const std::string& getField(long i, long j) const { return element(info(i).fields, j); }
  const std::string& getType(long i, long j) const { return element(info(i).types, j); }

 private:
  // One exposed view, copied whole so the chunk shares nothing with it.
  struct Info {
    std::string id;
    std::string name;
    std::string description;
    std::vector<std::string> fields;
    std::vector<std::string> types;
  };

  const Info& info(long i) const;
  static const std::string& element(const std::vector<std::string>& list, long j);

  std::vector<Info> infos_;
};

}  // namespace com::veloq::storage_plugin

#endif
