#include "Singletons.h"

#include "JCache.h"

namespace com::veloq::storage_plugin::singletons {

// storeDir outlives the queues, whose last jobs may open store files.
StoreDirectory storeDir;
Storage storage;
JobQueue jobQueue;
JobQueue backupQueue;
std::unique_ptr<com::veloq::ThreadPoolBase<>> distributedPrepareQueue;
// Destroyed first: the distributed store support goes before the queues.
std::unique_ptr<JCache> jcachePtr;

}  // namespace com::veloq::storage_plugin::singletons
