#include "Singletons.h"

namespace com::veloq::storage_plugin::singletons {

// storeDir outlives the queues, whose last jobs may open store files.
StoreDirectory storeDir;
Storage storage;
JobQueue jobQueue;
JobQueue backupQueue;

}  // namespace com::veloq::storage_plugin::singletons
