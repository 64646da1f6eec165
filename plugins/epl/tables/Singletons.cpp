#include "Singletons.h"

namespace com::veloq::storage_plugin::singletons {

JobQueue jobQueue;
JobQueue backupQueue;
StoreDirectory storeDir;

}  // namespace com::veloq::storage_plugin::singletons
