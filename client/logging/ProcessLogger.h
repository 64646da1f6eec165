// The process logger: the logging tree that the threads, pools, sockets,
// configuration readers and plug-ins of this process share.
//
// The library makes one tree while it loads, before any program's main, and
// publishes it as both defaultLogger and logger, together with msgliblogger,
// the "veloq.messaging" category logger of the messaging layer. A program
// that configures its own tree installs it once at start-up, which also hands
// it to the thread classes (Thread::setLogger).
//
// Thread safety: the pointers are set while the library loads and when a
// program installs its tree at start-up, before other threads log; they are
// read without a lock. The tree made at load is never destroyed, since
// threads may log until the process ends.
#ifndef VQCLIENT_LOGGING_PROCESSLOGGER_H
#define VQCLIENT_LOGGING_PROCESSLOGGER_H

namespace com::veloq::logging {
class CustomLogger;
class TreeLoggingService;
}  // namespace com::veloq::logging

namespace com::veloq::transport {

// The tree every process-wide log call goes through; never null once the
// library is loaded.
extern logging::TreeLoggingService* logger;
// The tree made when the library loaded.
extern logging::TreeLoggingService* defaultLogger;
// The messaging layer's logger: category "veloq.messaging" of logger, no prefix.
extern logging::CustomLogger* msgliblogger;

}  // namespace com::veloq::transport

#endif
