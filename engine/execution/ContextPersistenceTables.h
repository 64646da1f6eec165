// ContextPersistenceTables: the handles of the three context tables of the
// persistence store, shared by the snapshot writing (types/ContextGlobals.cpp,
// ContextPersistence.cpp) and recovery (ContextRecovery.cpp):
//   "+Globals"       ContextStringHeader: "+valueType" Type, "+value" Any
//   "+Contexts"      ContextHeader: "+name", "+receivesInput", "+nowProcessing"
//   "+ContextQueues" ContextIndexHeader: "+objRef" Reference
// Each handle is null while its table is not open (always with the store
// disabled).
//
// Thread safety: opened on the starting thread before the store's writer
// thread runs; afterwards only read.
#ifndef VQENGINE_EXECUTION_CONTEXTPERSISTENCETABLES_H
#define VQENGINE_EXECUTION_CONTEXTPERSISTENCETABLES_H

#include <memory>
#include <string>

#include "runtime/ContextHeader.h"
#include "runtime/ContextIndexHeader.h"
#include "runtime/ContextStringHeader.h"
#include "runtime/Table.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuType;

struct ContextPersistenceTables {
  // The handles, and the opening and writing of "+Globals" and "+Contexts"
  // (types/ContextGlobals.cpp).
  static std::shared_ptr<persistence::Table<persistence::ContextStringHeader>> globalsTable;
  static std::shared_ptr<persistence::Table<persistence::ContextHeader>> contextTable;
  static std::shared_ptr<persistence::Table<persistence::ContextIndexHeader>> queueTable;

  // "+Globals" (string-column upgrader, upgrading allowed) and "+Contexts"
  // (no upgraders, no upgrading) when the store is enabled.
  static void openGlobalsAndContexts();
  // "+ContextQueues" (no upgraders, no upgrading) when the store is enabled
  // and it is not open yet; the handle (ContextPersistence.cpp).
  static const std::shared_ptr<persistence::Table<persistence::ContextIndexHeader>>& openQueues();
  // Queues the "+Globals" row (0, key) of type with the value cell (the
  // type cell first: it decides how the value cell is stored); nothing
  // while the table is not open. This and the next: types/ContextGlobals.cpp.
  static void writeGlobal(const char* key, ZavuvivivuType* type, persistence::CellValue value);
  // Queues the "+Contexts" row of context at logical time.
  static void writeContextRow(uint64_t id, const std::string& name, bool receivesInput, double time);
};

}  // namespace com::veloq::zavuvivivu

#endif
