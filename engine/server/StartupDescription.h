// StartupDescription: the FORCE lines with which the server describes, at
// start-up, the host it runs on, its process, its environment and every
// effective setting ("Input value - <padded name> = <value>"). Secrets stay
// out: "-D<name>=" values in the command line and JVM options, and the
// values of environment variables whose names look secret, show "****".
//
// Each function writes one group of lines, in the order the start-up
// sequence calls them; a null logger writes nothing.
//
// Thread safety: called on the main thread during start-up; the
// configuration must not change meanwhile.
#ifndef VQENGINE_SERVER_STARTUPDESCRIPTION_H
#define VQENGINE_SERVER_STARTUPDESCRIPTION_H

#include <string>
#include <vector>

namespace com::veloq::logging {
class LoggingService;
}

namespace com::veloq::zavuvivivu {

class ZavuvivivuConfig;

namespace startup {

// Host, user, platform, CPU, process id, memory, resource limits, CPUs and
// cgroup limits. An empty hostName logs that it could not be determined.
void logHost(logging::LoggingService* log, const std::string& hostName);
// The command line (argv[0] .. argv[argc - 1], secrets masked), the working
// directory, PATH, LD_LIBRARY_PATH and, when set, LD_PRELOAD.
void logProcess(logging::LoggingService* log, int argc, char** argv);
// Port, output queue batch size and mode.
void logMessagingInputs(logging::LoggingService* log, const ZavuvivivuConfig& config, int qbatchsize);
// The entries of environ (name=value texts, null-terminated) whose names
// begin VQ_, VELOQ_, SSL_, TZ or LANG, sorted ignoring case with duplicates
// dropped, secret values masked.
std::vector<std::string> reportedEnvironment(char** environ);
// reportedEnvironment of the process's environment, one line each.
void logEnvironment(logging::LoggingService* log);
// The memory allocator and whether transparent huge pages are enabled.
void logAllocator(logging::LoggingService* log);
// Seconds of events buffered per receiver: the -m value at single
// precision, else the messaging default, else 10.
double receiverQueueSeconds(const ZavuvivivuConfig& config);
// Bytes buffered per receiver: the -M value in kilobytes times 1024, else
// the messaging default, else 10 MiB.
unsigned long receiverQueueBytes(const ZavuvivivuConfig& config);
// The two per-receiver limits and the input queue size; a WARN before them
// for a limit below 0, which is taken as the default.
void logQueueLimits(logging::LoggingService* log, const ZavuvivivuConfig& config);
// The Java transport and distributed-store locations when given, the JVM
// options (masked), the clock mode and the log file.
void logJavaAndClock(logging::LoggingService* log, const ZavuvivivuConfig& config);
// The default log level, the input and configuration logs, the shutdown
// timeout, the optimisation mode and the ROZ runtime.
void logEngineInputs(logging::LoggingService* log, const ZavuvivivuConfig& config);

}  // namespace startup
}  // namespace com::veloq::zavuvivivu

#endif
