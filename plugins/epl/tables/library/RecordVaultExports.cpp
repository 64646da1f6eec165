// The entry points of libRecordVaultPlugin.so, which the engine loads when
// a monitor imports "RecordVaultPlugin", and the library's load and unload
// lines. Only this file is particular to the library: the plug-in's code
// is the vqtables library, which the tests link directly.
#include "PluginVersionLogger.h"
#include "RecordVaultPlugin.h"

namespace com::veloq::storage_plugin {

// Made after the registry and queues of vqtables (which this library's
// link puts first), destroyed before them.
com::veloq::plugin::PluginVersionLogger pluginversionlogger("RecordVaultPlugin");

}  // namespace com::veloq::storage_plugin

using com::veloq::storage_plugin::RecordVaultPlugin;
VQ_DECLARE_EPL_PLUGIN(RecordVaultPlugin)
