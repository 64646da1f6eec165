#include "Singletons.h"

namespace com::veloq::storage_plugin::singletons {

// storeDir outlives the queues, whose last jobs may open store files.
StoreDirectory storeDir;
Storage storage;
JobQueue jobQueue;
JobQueue backupQueue;
std::unique_ptr<com::veloq::ThreadPoolBase<>> distributedPrepareQueue;

}  // namespace com::veloq::storage_plugin::singletons
