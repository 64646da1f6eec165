// RecoveredObjects: the objects a recovery has made so far, by object id,
// through which recovered rows resolve their references
// (TypedValuesImpl<8, 1>::getValue), the recovery's shared strings, and
// its indexed views of child tables (RecoveryViewCache), read once however
// many parents look their rows up.
//
// The recovery in progress registers itself as the string recoverer
// (setStringRecoverer); while it is set, recovered STRING cells become one
// shared string per distinct text within each owning context instead of one
// object per cell.
//
// Thread safety: none; used by the one thread that runs the recovery.
// setStringRecoverer/getStringRecoverer may be called from any thread.
#ifndef VQENGINE_EXECUTION_RECOVEREDOBJECTS_H
#define VQENGINE_EXECUTION_RECOVEREDOBJECTS_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "vqtl/HashMap.h"

namespace com::veloq::zavuvivivu {
class Context;
class ZavuvivivuString;
struct CorrObjBaseConstructorArgs;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::persistence {

class PersistentObject;
class RecoveredData;
class RecoveryViewCache;

class RecoveredObjects {
 public:
  RecoveredObjects();
  virtual ~RecoveredObjects();
  RecoveredObjects(const RecoveredObjects&) = delete;
  RecoveredObjects& operator=(const RecoveredObjects&) = delete;

  // Adds object under id; an id already present keeps its first object.
  void add(uint64_t id, PersistentObject* object) { objects.add(object, id); }
  // The object recovered under id, or null.
  PersistentObject* find(uint64_t id) {
    auto entry = objects.find(id);
    return entry ? entry.value() : nullptr;
  }

  // The recovery in progress, or null when none runs.
  static RecoveredObjects* getStringRecoverer();
  static void setStringRecoverer(RecoveredObjects* recoverer);

  // Null text gives null. Without an owning monitor instance or context in
  // args, a new string of its own (the interned copy where one exists);
  // otherwise the recovery's string of that text for args' context (by
  // context id), made for args on first use and shared (one more holder)
  // afterwards. Defined in types/RecoveredStrings.cpp.
  ZavuvivivuString* recoverString(const char* text, const CorrObjBaseConstructorArgs& args);

  // The nodes' scratch values of this recovery (RecoveredData.h), made on
  // first use.
  RecoveredData& data();
  // The indexed table views of this recovery, made on first use.
  RecoveryViewCache& views();

  // The objects by id.
  vqtl::HashMap<PersistentObject*, uint64_t> objects;

 private:
  // Per context id, the shared string of each text, held by the instance
  // it was first recovered for (instances outlive their recovery).
  std::map<uint64_t, std::shared_ptr<std::unordered_map<std::string, ZavuvivivuString*>>> strings_;
  std::unique_ptr<RecoveredData> data_;
  std::unique_ptr<RecoveryViewCache> views_;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
