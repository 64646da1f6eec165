/*
 * Turns the host, the process, its environment and the configuration into log lines, reading each
 * value when its line is written and keeping no state between calls. The logging functions return
 * on a null logger before they query anything. The command line, the JVM options and the reported
 * environment entries pass through the masking helpers before they reach the logger. The
 * per-receiver limits are worked out by two functions of their own, so the lines show the value
 * after defaults and clamping, not the raw option.
 */
#include "server/StartupDescription.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "config/SecretMask.h"
#include "logging/AbstractLoggingService.h"
#include "logging/LoggingService.h"
#include "platform/AllocatorRequest.h"
#include "platform/Platform.h"
#include "server/SecretArguments.h"
#include "core/ZavuvivivuConfig.h"
#include "transport/MessageReceiver_Proxy.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_sysinfo.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq::zavuvivivu::startup {

namespace {

// Lets unique_ptr release text handed over by the vq_ calls with vq_free; unique_ptr skips the
// deleter for a null pointer, so a failed lookup needs no check.
struct VqFree {
  void operator()(char* text) const { vq_free(text); }
};
using OwnedText = std::unique_ptr<char, VqFree>;

// A null pointer for %s is undefined in printf-style formatting, so text that may be absent goes
// through here first.
const char* orNull(const char* text) { return text != nullptr ? text : "(null)"; }

// Compares the start of the whole entry, case-sensitively, so a prefix also admits longer names:
// LANG lets LANGUAGE=en through, while vq_home=/x is left out.
bool reportedName(const char* entry) {
  for (const char* prefix : {"VQ_", "VELOQ_", "SSL_", "TZ", "LANG"}) {
    if (std::strncmp(entry, prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

// name=value with the value masked when the name looks secret.
std::string loggableEntry(const char* entry) {
  // Splits at the first equals sign, so a value may hold more of them: VQ_OPTS=a=b gives the name
  // VQ_OPTS and the value a=b. An entry without one has no value to mask and is returned whole.
  const char* equals = std::strchr(entry, '=');
  if (equals == nullptr) return entry;
  std::string name(entry, equals);
  return name + "=" + loggableValue(name, equals + 1);
}

}  // namespace

void logHost(logging::LoggingService* log, const std::string& hostName) {
  if (log == nullptr) return;
  if (hostName.empty()) {
    log->logForce("** Could not determine local hostname **");
  } else {
    OwnedText user(vq_getUTF8UserName());
    log->logForce("Running on host '%s' as user '%s'.", hostName.c_str(), orNull(user.get()));
  }
  log->logForce("Running on platform '%s'.", orNull(vq_getFullPlatformName()));
  log->logForce("Running on CPU '%s'.", orNull(vq_getCPUDetails()));
  log->logForce("Running with process Id %u.", static_cast<unsigned>(vq_getProcessId()));
  const double memory = vq_physicalMemory();
  // Zero stands for a failed query here, so it is reported as unknown rather than as 0.00MB.
  if (memory == 0) {
    log->logForce("** Could not determine amount of available memory **");
  } else {
    log->logForce("Running with %.2fMB of available memory.", memory);
  }
  Platform::logResourceLimits(log);
  log->logForce("There are %u CPU(s)", static_cast<unsigned>(vq_numberOfCPUs()));
  Platform::logCGroupsResourceLimits(log);
}

void logProcess(logging::LoggingService* log, int argc, char** argv) {
  if (log == nullptr) return;
  // The masked string is a temporary that lives until the end of this statement, long enough for
  // the logger to read its c_str().
  log->logForce("Zavuvivivu command line: %s", maskSecretArguments(argc, argv).c_str());
  OwnedText cwd(vq_getUTF8CurrentDirectory());
  log->logForce("Current Working Directory: %s", orNull(cwd.get()));
  log->logForce("PATH: %s", orNull(std::getenv("PATH")));
  log->logForce("LD_LIBRARY_PATH: %s", orNull(std::getenv("LD_LIBRARY_PATH")));
  if (const char* preload = std::getenv("LD_PRELOAD")) log->logForce("LD_PRELOAD: %s", preload);
}

void logMessagingInputs(logging::LoggingService* log, const ZavuvivivuConfig& config, int qbatchsize) {
  if (log == nullptr) return;
  log->logForce("Input value - port                     = %d", config.port.get());
  log->logForce("Input value - output queue batch size  = %d", qbatchsize);
  log->logForce("Input value - output queue mode        = %s",
                config.disconnectSlowConsumers.get() ? "unreliable" : "blocking");
}

std::vector<std::string> reportedEnvironment(char** environ) {
  std::vector<const char*> entries;
  // A null environ yields an empty list. The vector holds pointers into environ, so sorting moves
  // no text, but the block must stay alive until the strings are built below.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (reportedName(*entry)) entries.push_back(*entry);
  }
  std::sort(entries.begin(), entries.end(), [](const char* a, const char* b) { return vq_UTF8CaseCmp(a, b) < 0; });
  // unique drops only neighbours, hence the sort with the same comparison first. Whole entries are
  // compared, value included: TZ=utc and TZ=UTC become one line, while TZ=UTC and TZ=CET both
  // stay.
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const char* a, const char* b) { return vq_UTF8CaseCmp(a, b) == 0; }),
                entries.end());
  std::vector<std::string> texts;
  texts.reserve(entries.size());
  for (const char* entry : entries) texts.push_back(loggableEntry(entry));
  return texts;
}

void logEnvironment(logging::LoggingService* log) {
  if (log == nullptr) return;
  char** environ = vq_getEnvironUTF8();
  // The returned strings are copies and the loop keeps their vector alive; the environment block
  // is released only after the loop.
  for (const std::string& entry : reportedEnvironment(environ)) {
    log->logForce("Input value - environment variable     = %s", entry.c_str());
  }
  vq_freeEnvironUTF8(environ);
}

void logAllocator(logging::LoggingService* log) {
  if (log == nullptr) return;
  log->logForce("Using memory allocator                 = %s allocator",
                Platform::getAllocatorName(Platform::allocator_used()));
  // A null note means there is nothing to warn of. The text is passed as an argument, so a percent
  // sign in it is not read as a format.
  if (const char* note = allocatorRequestNote()) log->logWarn("%s", note);
  // prctl gives the process's own disable flag as its return value, so 0 is shown as enabled.
  log->logForce("Transparent Huge Pages                 = %s",
                ::prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) == 0 ? "enabled" : "disabled");
}

double receiverQueueSeconds(const ZavuvivivuConfig& config) {
  // Narrowing to float shows in the log: an option of 0.1 is printed by %.15g as
  // 0.100000001490116.
  float seconds = static_cast<float>(config.maxOutstandingAck.get());
  // Written as a negated comparison so that NaN falls back too, along with zero and negative
  // values. The second test covers a messaging default that is itself not positive.
  if (!(seconds > 0)) seconds = transport::MessageReceiver_Proxy::default_maxOutstandingTime;
  if (!(seconds > 0)) seconds = 10;
  return seconds;
}

unsigned long receiverQueueBytes(const ZavuvivivuConfig& config) {
  const long kb = config.maxOutstandingKb.get();
  unsigned long bytes = 0;
  if (kb > 0) {
    // The largest kilobyte count that can be multiplied by 1024 without wrapping. 2048 gives
    // 2097152 bytes; a count above the limit is cut to it, so the result stays a multiple of 1024.
    constexpr unsigned long kLargest = std::numeric_limits<unsigned long>::max() / 1024;
    bytes = static_cast<unsigned long>(kb) > kLargest ? kLargest * 1024 : static_cast<unsigned long>(kb) * 1024;
  }
  // A positive option cannot give 0 bytes, so 0 here means that the option was zero or negative.
  if (bytes == 0) bytes = transport::MessageReceiver_Proxy::default_maxOutstandingMemory;
  if (bytes == 0) bytes = 10485760;
  return bytes;
}

void logQueueLimits(logging::LoggingService* log, const ZavuvivivuConfig& config) {
  if (log == nullptr) return;
  // Below 0 is taken as the default, as 0 is; said, since a sign slip
  // would otherwise pass unseen.
  if (config.maxOutstandingAck.get() < 0) {
    log->logWarn("Option -m (--maxoutstandingack) %.15g is below 0: the default per receiver queue size is used",
                 config.maxOutstandingAck.get());
  }
  for (const std::string& line : config.takenOtherwise) log->logWarn("%s", line.c_str());
  if (config.maxOutstandingKb.get() < 0) {
    log->logWarn("Option -M (--maxoutstandingkb) %ld is below 0: the default per receiver queue size is used",
                 config.maxOutstandingKb.get());
  }
  log->logForce("Input value - per receiver queue size  = %.15g s", receiverQueueSeconds(config));
  // Divided back from the effective bytes, so a default is shown as well: 10485760 bytes is logged
  // as 10240 kb. A default that is not a multiple of 1024 is rounded down.
  log->logForce("Input value - per receiver queue size  = %lu kb", receiverQueueBytes(config) / 1024);
  log->logForce("Input value - input queue size         = %lu",
                static_cast<unsigned long>(config.inputQueueSize.get()));
}

void logJavaAndClock(logging::LoggingService* log, const ZavuvivivuConfig& config) {
  if (log == nullptr) return;
  if (config.distMemStoreConfigDir.isSet()) {
    log->logForce("Input value - DistMemStore config     = %s", config.distMemStoreConfigDir.get().c_str());
  }
  for (const std::string& option : config.jvmOptions) {
    log->logForce("Input value - JVM Option               = %s", maskSecretArgument(option).c_str());
  }
  // Both texts serve as the format string itself, so neither may contain a percent sign.
  log->logForce(config.externallyClocked.get() ? "External clocking                      = enabled"
                                               : "External clocking                      = disabled");
  log->logForce("Input value - logfile                  = %s", config.logFile.get().c_str());
}

void logEngineInputs(logging::LoggingService* log, const ZavuvivivuConfig& config) {
  if (log == nullptr) return;
  const int level = logging::AbstractLoggingService::defaultLogLevel;
  // The range check comes before the lookup, so a level outside 0 to 8 never indexes the name
  // table and is shown as UNKNOWN.
  log->logForce("Input value - loglevel                 = %s",
                level >= 0 && level <= 8 ? logging::LoggingService_priorityNames[level] : "UNKNOWN");
  if (!config.inputLogFile.get().empty()) {
    log->logForce("Input value - inputLog                 = %s", config.inputLogFile.get().c_str());
  } else {
    log->logForce("Input value - inputLog                 = ** Warning input log not enabled **");
  }
  // Unlike the input log, an empty name here writes no line at all.
  if (!config.configLogFile.get().empty()) {
    log->logForce("Input value - configLog                 = %s", config.configLogFile.get().c_str());
  }
  log->logForce("Input value - shutdownTimeoutSecs      = %ld", config.shutdownTimeoutSecs.get());
  log->logForce("Compiler optimizations                 = %s",
                config.disableOptimizations.get()
                    ? "disabled - debugger available; for best performance and scalability, remove \"-g\" option "
                      "(disables use of the debugger)"
                    : "enabled - the debugger cannot be used; specify command line option \"-g\" to use it.");
  log->logForce("Using ROZ runtime                      = %s", config.runtimeCompiled.get() ? "compiled" : "interpreted");
}

}  // namespace com::veloq::zavuvivivu::startup
