// transport::setLogger: installs a program's own logging tree as the process
// logger (ProcessLogger.h), together with the loggers made from it.
//
// Thread safety: not synchronised with threads that log; call it once at
// start-up, before other threads log.
#ifndef VQCLIENT_LOGGING_PROCESSLOGGERSETTER_H
#define VQCLIENT_LOGGING_PROCESSLOGGERSETTER_H

namespace com::veloq::logging {
class TreeLoggingService;
}

namespace com::veloq::transport {

// Makes tree the process logger; null restores the tree made at load
// (defaultLogger). Also makes the socket logger and msgliblogger anew over
// it and hands it to the thread classes. The previous tree is not deleted.
void setLogger(logging::TreeLoggingService* tree);

}  // namespace com::veloq::transport

#endif
