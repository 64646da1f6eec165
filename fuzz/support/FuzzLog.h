// fuzzLog: the logging tree of a fuzz target, installed as the process
// logger, that writes every line, DEBUG included, to /dev/null: each line the
// input makes a component log is formatted (secrets masked, texts quoted)
// without filling a disk or the terminal.
#ifndef VQFUZZ_SUPPORT_FUZZLOG_H
#define VQFUZZ_SUPPORT_FUZZLOG_H

#include "logging/TreeLoggingService.h"

namespace com::veloq::fuzz {

// One tree for the whole process, never destroyed; the first call installs
// it (transport::setLogger), so make it before the target's threads start.
logging::TreeLoggingService* fuzzLog();

}  // namespace com::veloq::fuzz

#endif
