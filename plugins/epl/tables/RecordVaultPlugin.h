// RecordVaultPlugin: the table plug-in's one plug-in object. This form
// holds what the jobs, stores, schemas and scenarios need of it: the engine
// handle (EPLPlugin<RecordVaultPlugin>::zavuvivivu, set when the engine
// initialises the library), the one way they send event texts to a
// context, and the handles of its tables in the engine's persistence.
//
// Thread safety: sendEvent may be called from any thread.
#ifndef PLUGINS_EPL_TABLES_RECORDVAULTPLUGIN_H
#define PLUGINS_EPL_TABLES_RECORDVAULTPLUGIN_H

#include <atomic>
#include <cstdint>

#include "ZavuvivivuTables.h"
#include "eplplugin/epl_plugin.h"

namespace com::veloq::storage_plugin {

class RecordVaultPlugin : public com::veloq::epl10_11_1::EPLPlugin<RecordVaultPlugin> {
 public:
  RecordVaultPlugin() : EPLPlugin("RecordVaultPlugin") {}

  // Sends the event text to the context contextId; 0 sends nothing. A
  // failure is logged at WARN and the event dropped: never throws.
  static void sendEvent(const char* text, uint64_t contextId);

  // The context that receives the scenario events; 0 (none) when the
  // library is loaded. ROZ sets it.
  static std::atomic<int64_t> emitter_context;

  // The tables in the engine's persistence; opened only when the engine
  // runs with persistence.
  ZavuvivivuTables zavuvivivuTables;
};

}  // namespace com::veloq::storage_plugin

#endif
