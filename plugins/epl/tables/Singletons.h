// The table plug-in's process-wide objects, made when the library loads and
// destroyed when it unloads.
//
// Thread safety: the objects are safe for concurrent use as their own
// headers say.
#ifndef PLUGINS_EPL_TABLES_SINGLETONS_H
#define PLUGINS_EPL_TABLES_SINGLETONS_H

#include <memory>

#include "JobQueue.h"
#include "Storage.h"
#include "StoreDirectory.h"
#include "threads/ThreadPoolBase.h"

namespace com::veloq::storage_plugin {
class JCache;
}  // namespace com::veloq::storage_plugin

namespace com::veloq::storage_plugin::singletons {

// The registry of stores; made first, destroyed last.
extern Storage storage;
// Every job except backups.
extern JobQueue jobQueue;
// Backups of SQLite stores, so that a long backup never delays other work.
extern JobQueue backupQueue;
// Where SQLite-backed stores keep their files.
extern StoreDirectory storeDir;
// Prepares distributed stores; exists while a plug-in object does (at most
// 6 idle workers).
extern std::unique_ptr<com::veloq::ThreadPoolBase<>> distributedPrepareQueue;
// The distributed store support: set while the plug-in object runs on an
// engine with Java and a distributed-store manager, else null (no
// distributed stores). Include JCache.h to use it.
extern std::unique_ptr<JCache> jcachePtr;

}  // namespace com::veloq::storage_plugin::singletons

#endif
