// The zavuvivivu program's entry, split so that the executable stays thin:
//
//   int main(int argc, char** argv) { return vq_processEntry(argc, argv, &vq_main); }
//
// vq_processEntry turns transparent huge pages off when VQ_DISABLE_THP is
// set and converts every argument to UTF-8 before it calls the program's own
// main; runServerProcess is the server's: the installation above the
// program as VELOQ_HOME when that is unset (InstallationHome.h), the
// default component name, the
// command line, then ServerZavuvivivu::run with the process's configuration
// record cConfig.
//
// Thread safety: the main thread only, before other threads exist.
#ifndef VQENGINE_SERVER_SERVERMAIN_H
#define VQENGINE_SERVER_SERVERMAIN_H

namespace com::veloq::zavuvivivu {

class ZavuvivivuConfig;

// The process's one configuration record (lives until the process ends).
extern ZavuvivivuConfig& cConfig;

// Returns the exit status; a failed argument conversion gives 1 before
// programMain runs.
int vq_processEntry(int argc, char** argv, int (*programMain)(int, char**));
// Returns the server's exit status, or ends the process (usage errors,
// start-up failures).
int runServerProcess(int argc, char** argv);

}  // namespace com::veloq::zavuvivivu

#endif
