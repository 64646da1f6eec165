/*
 * Draws each NewObject id from the engine through the plug-in's static host interface.
 */
#include "ObjectCreator.h"

#include "RecordVaultPlugin.h"

namespace com::veloq::storage_plugin {

uint64_t NewObject::getID() const { return RecordVaultPlugin::zavuvivivu.getUniqueID(); }

}  // namespace com::veloq::storage_plugin
