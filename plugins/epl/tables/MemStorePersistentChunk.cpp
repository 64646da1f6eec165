#include "MemStorePersistentChunk.h"

#include "connectivity/sdk/Logger.h"

namespace com::veloq::storage_plugin {

namespace {

// The plug-in's logger, as RecordVaultPlugin names it; made at each use (only
// failures log here) so that it reads the threshold in force.
com::tarnwell::connectivity10_11_1::Logger pluginLogger() {
  return com::tarnwell::connectivity10_11_1::Logger("plugins.RecordVaultPlugin");
}

}  // namespace

void logChunkCopyFailure(const char* what) {
  pluginLogger().log<TRW_LOG_ERROR>("Failed to copy chunk: %s", what);
}

void logChunkDeletionFailure(uint64_t objectId) {
  pluginLogger().log<TRW_LOG_ERROR>("Failed to mark chunk deleted (object id %llu)",
                                    static_cast<unsigned long long>(objectId));
}

}  // namespace com::veloq::storage_plugin
