// Diagnostic reports of the process's operating-system and control-group limits.
#include "platform/ResourceLimits.h"

#include <sys/resource.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "logging/LoggingService.h"
#include "platform/Platform.h"
#include "platform/PlatformText.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_sysinfo.h"

namespace {

// Memory limits at or above this value are the kernel's "no limit".
constexpr uint64_t kUnlimitedMemory = 0x7FFFFFFFFFFFF000ULL;
constexpr uint64_t kMiB = 1048576;

// The first line of a file, without its newline; false when it cannot be read.
bool readFirstLine(const std::string& path, std::string& line) {
  FILE* f = fopen(path.c_str(), "re");
  if (f == nullptr) return false;
  char buffer[256];
  bool read = fgets(buffer, sizeof buffer, f) != nullptr;
  fclose(f);
  if (!read) return false;
  buffer[strcspn(buffer, "\n")] = '\0';
  line = buffer;
  return true;
}

bool readNumber(const std::string& path, uint64_t& value) {
  std::string line;
  if (!readFirstLine(path, line)) return false;
  const char* end = nullptr;
  value = Platform::char8ToUInt64(line.c_str(), &end, false);
  return end != nullptr;
}

std::string bytesText(uint64_t bytes) { return numToCommaSeparated(static_cast<long>(bytes)) + " bytes"; }

void addLine(std::string& text, const char* label, const std::string* value) {
  char head[64];
  snprintf(head, sizeof head, "cgroups - %-32s", label);
  if (!text.empty()) text += '\n';
  text += head;
  text += value != nullptr ? "= " + *value : std::string("= unavailable");
}

std::string availableCPUsText() {
  int physical = vq_getPhysicalCPUs();
  if (physical <= 0) return "unavailable";
  double available = vq_availableCPUs();
  // Compared as doubles: a quota may stand for more CPUs than an int holds.
  if (available >= physical) return "unlimited";
  char number[32];
  snprintf(number, sizeof number, "%g", available);
  return number;
}

void logRlimit(com::veloq::logging::LoggingService* log, int resource, const char* name, const char* padding) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0) {
    char error[1024];
    vq_strerror(error, sizeof error, errno);
    log->logError("Unable to get %s: %s", name, error);
    return;
  }
  if (limit.rlim_cur == RLIM_INFINITY) {
    log->logForce("  %s%s= unlimited", name, padding);
    return;
  }
  if (resource == RLIMIT_CORE) log->logWarn("  RLIMIT_CORE is not unlimited. Such a configuration is not recommended.");
  log->logForce("  %s%s= %lu", name, padding, static_cast<unsigned long>(limit.rlim_cur));
}

}  // namespace

namespace com::veloq::platform_private {

std::string cgroupLimitsText(const std::string& root) {
  const std::string cpu = root + "/sys/fs/cgroup/cpu/";
  const std::string memory = root + "/sys/fs/cgroup/memory/";
  std::string text;
  std::string value;
  uint64_t number = 0;

  value = availableCPUsText();
  addLine(text, "available CPU(s) ", &value);

  bool read = readFirstLine(cpu + "cpu.shares", value);
  value += "/1024";
  addLine(text, "CPU shares ", read ? &value : nullptr);

  // vq_physicalMemory already takes the lower of the machine's memory and
  // this limit, so the limit is compared with it rounded up: rounded down, a
  // limit that is not a whole number of MiB would pass for "unlimited".
  read = readNumber(memory + "memory.limit_in_bytes", number);
  if (read) {
    double physicalBytes = std::ceil(vq_physicalMemory()) * static_cast<double>(kMiB);
    value = static_cast<double>(number) > physicalBytes ? "unlimited" : bytesText(number);
  }
  addLine(text, "maximum memory ", read ? &value : nullptr);

  read = readNumber(memory + "memory.soft_limit_in_bytes", number);
  if (read) value = number >= kUnlimitedMemory ? "unlimited" : bytesText(number);
  addLine(text, "soft memory limit ", read ? &value : nullptr);

  read = readNumber(memory + "memory.memsw.limit_in_bytes", number);
  if (read) value = number >= kUnlimitedMemory ? "unlimited" : bytesText(number);
  addLine(text, "memory swap limit ", read ? &value : nullptr);

  read = readFirstLine(memory + "memory.swappiness", value);
  value += " %";
  addLine(text, "memory swappiness ", read ? &value : nullptr);
  return text;
}

}  // namespace com::veloq::platform_private

void Platform::logResourceLimits(com::veloq::logging::LoggingService* log) {
  if (log == nullptr) return;
  log->logForce("Operating system process limits:");
  if (FILE* limits = fopen("/proc/self/limits", "re")) {
    char line[512];
    while (fgets(line, sizeof line, limits) != nullptr) {
      line[strcspn(line, "\n")] = '\0';
      log->logForce("  %s", line);
    }
    fclose(limits);
  }
  logRlimit(log, RLIMIT_CORE, "RLIMIT_CORE", " ");
  logRlimit(log, RLIMIT_AS, "RLIMIT_AS", "   ");
}

void Platform::logCGroupsResourceLimits(com::veloq::logging::LoggingService* log) {
  if (log == nullptr) return;
  log->logMultilineItem(com::veloq::logging::LoggingService::INFO, "%s",
                        com::veloq::platform_private::cgroupLimitsText("").c_str());
}
