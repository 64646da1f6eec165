#include "Singletons.h"

namespace com::veloq::storage_plugin::singletons {

JobQueue jobQueue;
JobQueue backupQueue;

}  // namespace com::veloq::storage_plugin::singletons
