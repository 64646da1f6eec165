// Machine and process information, clocks, stack traces and numeric built-ins.
#include "vqcommon/vq_sysinfo.h"

#include <execinfo.h>
#include <pwd.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_utf8.h"

namespace {

const char kUnknownCPU[] = "Unknown CPU";
const char kUnknownPlatform[] = "Unknown Linux platform";
const char kCgroupV2Base[] = "/sys/fs/cgroup";

// Prefix of every machine file; empty outside tests.
std::string g_root;

std::atomic<int> g_physicalCPUs{-1};
std::atomic<char*> g_cpuDetails{nullptr};
std::atomic<char*> g_platformName{nullptr};

// The swap-rate sampler: one state for the process, read and advanced under
// its mutex, since the status logger and the HTTP status page both sample.
struct SwapSampler {
  std::mutex mutex;
  int64_t lastSampleMillis = 0;
  double lastSwapIn = 0, lastSwapOut = 0;
  double swapInRate = 0, swapOutRate = 0;

  void reset() {
    std::lock_guard<std::mutex> held(mutex);
    lastSampleMillis = 0;
    lastSwapIn = lastSwapOut = swapInRate = swapOutRate = 0;
  }
};

SwapSampler g_swapSampler;

FILE* openSystemFile(const std::string& path) { return fopen((g_root + path).c_str(), "re"); }

// Reads the next line, without its newline, into buffer. The rest of a line
// longer than the buffer is skipped, so it cannot pass for a line of its own.
bool readLine(FILE* f, char* buffer, size_t size) {
  if (fgets(buffer, static_cast<int>(size), f) == nullptr) return false;
  if (strchr(buffer, '\n') == nullptr && strlen(buffer) == size - 1) {
    int c;
    while ((c = fgetc(f)) != EOF && c != '\n') {
    }
  }
  strip_linebreak(buffer);
  return true;
}

bool readFirstLine(const std::string& path, char* buffer, size_t size) {
  FILE* f = openSystemFile(path);
  if (f == nullptr) return false;
  bool read = readLine(f, buffer, size);
  fclose(f);
  return read;
}

bool readNumber(const char* path, double* value) {
  FILE* f = openSystemFile(path);
  if (f == nullptr) return false;
  bool read = fscanf(f, "%lf", value) == 1;
  fclose(f);
  return read;
}

// Publishes a text computed without a lock; a concurrent first call may have
// won already, with the same text.
const char* publish(std::atomic<char*>& slot, const char* text) {
  char* copy = vq_strdup(text);
  char* expected = nullptr;
  if (slot.compare_exchange_strong(expected, copy)) return copy;
  vq_free(copy);
  return expected;
}

// The process's directory in the unified (v2) control-group hierarchy, from
// the "0::<path>" line of /proc/self/cgroup; empty when there is none.
std::string cgroupV2Directory() {
  FILE* f = openSystemFile("/proc/self/cgroup");
  if (f == nullptr) return {};
  std::string dir;
  char line[1024];
  while (readLine(f, line, sizeof line)) {
    if (strncmp(line, "0::/", 4) == 0 && strstr(line, "/..") == nullptr) {
      dir = std::string(kCgroupV2Base) + (line + 3);
      break;
    }
  }
  fclose(f);
  while (dir.size() > sizeof kCgroupV2Base - 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// Calls visit with the first line of file in the process's v2 control group
// and in each ancestor: a limit set higher up binds as well.
template <typename Visit>
void forEachCgroupV2Level(const char* file, Visit visit) {
  std::string dir = cgroupV2Directory();
  if (dir.empty()) return;
  for (;;) {
    char line[256];
    if (readFirstLine(dir + "/" + file, line, sizeof line)) visit(line);
    if (dir.size() <= sizeof kCgroupV2Base - 1) return;
    dir.erase(dir.rfind('/'));
  }
}

// The tightest CPU quota as a count of CPUs; 0 when none applies.
double cgroupCPULimit() {
  double limit = 0;
  auto consider = [&limit](double cpus) {
    if (limit == 0 || cpus < limit) limit = cpus;
  };
  double quota, period;
  if (readNumber("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", &quota) && quota > 0 &&
      readNumber("/sys/fs/cgroup/cpu/cpu.cfs_period_us", &period) && period > 0) {
    consider(quota / period);
  }
  forEachCgroupV2Level("cpu.max", [&](const char* line) {
    double q, p;  // "max 100000" means no quota
    if (sscanf(line, "%lf %lf", &q, &p) == 2 && q > 0 && p > 0) consider(q / p);
  });
  return limit;
}

// The CPUs in a kernel CPU list such as "0-3,8,10-11"; 0 when the text is
// not such a list.
long countCPUList(const char* list) {
  long count = 0;
  for (const char* at = list;;) {
    while (*at == ' ' || *at == '\t') ++at;
    char* end;
    errno = 0;
    const long first = strtol(at, &end, 10);
    if (end == at || first < 0 || errno != 0) return 0;
    long last = first;
    if (*end == '-') {
      at = end + 1;
      last = strtol(at, &end, 10);
      if (end == at || last < first || errno != 0) return 0;
    }
    count += last - first + 1;
    if (*end == '\0') return count;
    if (*end != ',') return 0;
    at = end + 1;
  }
}

// The CPUs the process's affinity mask lets it run on, from the
// "Cpus_allowed_list:" line of /proc/self/status; 0 when the line is
// missing or not a CPU list.
int affinityCPUs() {
  FILE* f = openSystemFile("/proc/self/status");
  if (f == nullptr) return 0;
  long count = 0;
  char line[4096];
  while (readLine(f, line, sizeof line)) {
    if (strncmp(line, "Cpus_allowed_list:", 18) == 0) {
      count = countCPUList(line + 18);
      break;
    }
  }
  fclose(f);
  return count < INT_MAX ? static_cast<int>(count) : INT_MAX;
}

// Whether line is a decimal number alone ("max" and other words are not).
bool parseWholeNumber(const char* line, double* value) {
  char* end;
  errno = 0;
  double v = strtod(line, &end);
  if (end == line || *end != '\0' || errno != 0) return false;
  *value = v;
  return true;
}

bool parsePositiveInt(const char* text, int* value) {
  char* end;
  errno = 0;
  long v = strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || v <= 0 || v > 1 << 30) return false;
  *value = static_cast<int>(v);
  return true;
}

std::string computeCPUDetails() {
  FILE* f = openSystemFile("/proc/cpuinfo");
  if (f == nullptr) {
    perror("FAIL");
    return kUnknownCPU;
  }
  std::string vendorLabel, vendor, familyLabel, family, modelLabel, model, stepLabel, step, modelName;
  char line[1024];
  while (readLine(f, line, sizeof line)) {
    const char* value = find_colon(line);
    auto startsWith = [&line](const char* prefix) { return strncmp(line, prefix, strlen(prefix)) == 0; };
    if (startsWith("vendor_id")) {
      vendor = value, vendorLabel = "vendor";
    } else if (startsWith("CPU imple")) {
      vendor = value, vendorLabel = "implementer code";
    } else if (startsWith("cpu family")) {
      family = value, familyLabel = " family ";
    } else if (startsWith("CPU archit")) {
      family = value, familyLabel = " achitecture ";
    } else if (startsWith("model name")) {
      modelName = value;
    } else if (startsWith("model")) {
      model = value, modelLabel = " model ";
    } else if (startsWith("revis")) {
      model = value, modelLabel = " revision ";
    } else if (startsWith("CPU part")) {
      step = value, stepLabel = " part code ";
      break;
    } else if (startsWith("stepping")) {
      step = value, stepLabel = " stepping ";
      break;
    }
  }
  fclose(f);
  char description[1024];
  snprintf(description, sizeof description, "%s %s%s%s%s%s%s%s: %s", vendorLabel.c_str(), vendor.c_str(),
           familyLabel.c_str(), family.c_str(), modelLabel.c_str(), model.c_str(), stepLabel.c_str(), step.c_str(),
           modelName.c_str());
  return description;
}

// Splits "key=value" at the first '='; false unless a value follows.
bool splitKeyValue(char* line, char** value) {
  char* equals = strchr(line, '=');
  if (equals == nullptr || equals[1] == '\0') return false;
  *equals = '\0';
  *value = equals + 1;
  return true;
}

// An os-release value without the quotes around it, when it has them: they
// are needed only around white space, so NAME=NixOS stands unquoted.
std::string unquoted(const char* value) {
  size_t length = strlen(value);
  bool quoted = length >= 2 && (value[0] == '"' || value[0] == '\'') && value[length - 1] == value[0];
  return quoted ? std::string(value + 1, length - 2) : std::string(value);
}

std::string nameFromOsRelease(FILE* f) {
  std::string name;
  bool haveName = false;
  char line[1024];
  char* value;
  while (readLine(f, line, sizeof line)) {
    if (!splitKeyValue(line, &value)) continue;
    if (strcmp(line, "NAME") == 0) {
      name = unquoted(value);
      haveName = true;
    } else if (strcmp(line, "VERSION") == 0) {
      // Quoted as a whole: "Debian GNU/Linux 12 (bookworm)".
      return haveName ? "\"" + name + " " + unquoted(value) + "\"" : kUnknownPlatform;
    }
  }
  return kUnknownPlatform;
}

std::string nameFromLsbRelease(FILE* f) {
  char line[1024];
  char* value;
  while (readLine(f, line, sizeof line)) {
    if (splitKeyValue(line, &value) && strcmp(line, "DISTRIB_DESCRIPTION") == 0) return value;
  }
  return kUnknownPlatform;
}

std::string firstLineOr(FILE* f, const char* prefix) {
  char line[1024];
  if (!readLine(f, line, sizeof line) || line[0] == '\0') return kUnknownPlatform;
  return std::string(prefix) + line;
}

std::string computePlatformName() {
  struct Source {
    const char* path;
    std::string (*read)(FILE*);
  };
  static const Source sources[] = {
      {"/etc/os-release", nameFromOsRelease},
      {"/usr/lib/os-release", nameFromOsRelease},
      {"/etc/lsb-release", nameFromLsbRelease},
      {"/etc/redhat-release", [](FILE* f) { return firstLineOr(f, ""); }},
      {"/etc/SuSE-release", [](FILE* f) { return firstLineOr(f, ""); }},
      {"/etc/debian_version", [](FILE* f) { return firstLineOr(f, "Debian "); }},
  };
  for (const Source& source : sources) {
    FILE* f = openSystemFile(source.path);
    if (f == nullptr) continue;
    std::string name = source.read(f);
    fclose(f);
    return name;
  }
  return kUnknownPlatform;
}

char* decimalText(unsigned long value) {
  char text[24];
  snprintf(text, sizeof text, "%lu", value);
  return vq_strdup(text);
}

}  // namespace

extern "C" {

int vq_getPhysicalCPUs() {
  int known = g_physicalCPUs.load();
  if (known != -1) return known;
  int assumed;
  const char* env = getenv("VQ_ASSUME_CPUS");
  if (env != nullptr && parsePositiveInt(env, &assumed)) {
    g_physicalCPUs = assumed;
    return assumed;
  }
  FILE* f = openSystemFile("/proc/cpuinfo");
  if (f == nullptr) return 0;
  int count = 0;
  char line[1024];
  while (readLine(f, line, sizeof line)) {
    if (strncmp(line, "processor", 9) == 0) ++count;
  }
  fclose(f);
  g_physicalCPUs = count;
  return count;
}

double vq_availableCPUs() {
  double limit = cgroupCPULimit();
  double cpus = limit > 0 ? limit : static_cast<double>(vq_getPhysicalCPUs());
  // A process started on fewer CPUs than the machine has (taskset, a
  // cpuset) can keep no more of them busy: more workers would only wait for
  // each other's cores.
  const int allowed = affinityCPUs();
  if (allowed > 0 && allowed < cpus) cpus = allowed;
  return cpus;
}

int vq_numberOfCPUs() {
  // A control group's quota may stand for more CPUs than an int counts (the
  // kernel takes quotas of up to 2^44 microseconds and periods down to 1000);
  // converting such a count would be undefined.
  double cpus = ceil(vq_availableCPUs());
  return cpus < INT_MAX ? static_cast<int>(cpus) : INT_MAX;
}

double vq_physicalMemory() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  double bytes = static_cast<double>(pages) * static_cast<double>(pageSize);
  double limit;
  if (readNumber("/sys/fs/cgroup/memory/memory.limit_in_bytes", &limit) && limit > 0 && limit < bytes) bytes = limit;
  forEachCgroupV2Level("memory.max", [&bytes](const char* line) {
    double v;  // "max" means no limit
    if (parseWholeNumber(line, &v) && v > 0 && v < bytes) bytes = v;
  });
  return bytes / 1048576.0;
}

const char* vq_getCPUDetails() {
  const char* known = g_cpuDetails.load();
  if (known != nullptr) return known;
  return publish(g_cpuDetails, computeCPUDetails().c_str());
}

const char* vq_getFullPlatformName() {
  const char* known = g_platformName.load();
  if (known != nullptr) return known;
  return publish(g_platformName, computePlatformName().c_str());
}

char* find_colon(char* line) {
  char* colon = strchr(line, ':');
  if (colon == nullptr) return line + strlen(line);
  if (colon[1] == '\0') return colon + 1;
  return colon + 2;
}

char* strip_linebreak(char* line) {
  char* newline = strchr(line, '\n');
  if (newline == nullptr) return line + strlen(line);
  *newline = '\0';
  return newline;
}

char* vq_getUTF8UserName() {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (suggested <= 0) return vq_strdup("unknown");
  uid_t uid = geteuid();
  // Records longer than the suggested size are rare but real (long GECOS
  // fields); grow within a sane bound rather than fall back to the number.
  for (size_t size = static_cast<size_t>(suggested); size <= (1u << 20); size *= 2) {
    char* buffer = static_cast<char*>(vq_malloc(size));
    passwd entry;
    passwd* found = nullptr;
    int failure = getpwuid_r(uid, &entry, buffer, size, &found);
    if (failure == ERANGE) {
      vq_free(buffer);
      continue;
    }
    char* result = (failure == 0 && found != nullptr) ? vq_CstrToUTF8(found->pw_name) : nullptr;
    vq_free(buffer);
    return result != nullptr ? result : decimalText(uid);
  }
  return decimalText(uid);
}

char* vq_getUTF8CurrentDirectory() {
  size_t room = 4096;
  char* buffer = static_cast<char*>(vq_malloc(room + 1));
  while (getcwd(buffer, room) == nullptr) {
    if (errno != ERANGE) {
      vq_free(buffer);
      return nullptr;
    }
    room *= 2;
    buffer = static_cast<char*>(vq_realloc(buffer, room + 1));
  }
  char* result = vq_CstrToUTF8(buffer);
  vq_free(buffer);
  return result;
}

int vq_getProcessId() { return static_cast<int>(getpid()); }

int vq_get_os_statistics(double* swapInRate, double* swapOutRate) {
  SwapSampler& sampler = g_swapSampler;
  std::lock_guard<std::mutex> held(sampler.mutex);
  int64_t now = vq_sys_time();
  if (now - sampler.lastSampleMillis > 100) {
    FILE* f = openSystemFile("/proc/vmstat");
    if (f == nullptr) return errno;
    double seconds = static_cast<double>(now - sampler.lastSampleMillis) / 1000.0;
    bool seenIn = false, seenOut = false, malformed = false;
    char line[256];
    while (!(seenIn && seenOut) && readLine(f, line, sizeof line)) {
      char* blank = strchr(line, ' ');
      if (blank == nullptr) {
        malformed = true;
        break;
      }
      *blank = '\0';
      bool in = strcmp(line, "pswpin") == 0;
      if (!in && strcmp(line, "pswpout") != 0) continue;
      double count = strtod(blank + 1, nullptr);
      double& last = in ? sampler.lastSwapIn : sampler.lastSwapOut;
      (in ? sampler.swapInRate : sampler.swapOutRate) = (count - last) / seconds;
      last = count;
      (in ? seenIn : seenOut) = true;
    }
    fclose(f);
    sampler.lastSampleMillis = vq_sys_time();
    if (malformed) return 9;
  }
  *swapInRate = sampler.swapInRate;
  *swapOutRate = sampler.swapOutRate;
  return 0;
}

int64_t vq_sys_time() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

uint64_t vq_systime() { return static_cast<uint64_t>(vq_sys_time()); }

void vq_timeStampInit(TimeStampText* ts) {
  ts->second = 0;
  ts->text[0] = '\0';
}

void vq_timeStampDestroy(TimeStampText*) {}

const char* vq_timeStampGet(TimeStampText* ts) {
  timeval tv;
  gettimeofday(&tv, nullptr);
  if (tv.tv_sec != ts->second) {
    time_t seconds = tv.tv_sec;
    tm local = {};
    localtime_r(&seconds, &local);
    // Formatted aside: only the first 20 characters fit, whatever the year.
    char date[64];
    snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d.", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec > 60 ? 60 : local.tm_sec);
    memcpy(ts->text, date, 20);
    ts->second = tv.tv_sec;
  }
  snprintf(ts->text + 20, sizeof ts->text - 20, "%03d", static_cast<int>(tv.tv_usec / 1000));
  return ts->text;
}

bool vq_canStackTrace() { return true; }

void vq_stackTrace(int fd) {
  void* frames[64];
  int captured = backtrace(frames, 64);
  // The outermost frame is the thread's start-up code; leave it out unless
  // the capture was cut short.
  int shown = captured == 64 ? 64 : captured - 1;
  if (shown > 0) backtrace_symbols_fd(frames, shown, fd);
}

void VQ_dummyFunction() { __asm__ __volatile__(""); }

double vq_pow(double x, double y) { return pow(x, y); }
double vq_exp(double x) { return exp(x); }
double vq_log(double x) { return log(x); }
double vq_log10(double x) { return log10(x); }
double vq_sin(double x) { return sin(x); }
double vq_cos(double x) { return cos(x); }
double vq_tan(double x) { return tan(x); }
double vq_asin(double x) { return asin(x); }
double vq_acos(double x) { return acos(x); }
double vq_atan(double x) { return atan(x); }
double vq_atan2(double y, double x) { return atan2(y, x); }
double vq_sinh(double x) { return sinh(x); }
double vq_cosh(double x) { return cosh(x); }
double vq_tanh(double x) { return tanh(x); }
double vq_asinh(double x) { return asinh(x); }
double vq_acosh(double x) { return acosh(x); }
double vq_atanh(double x) { return atanh(x); }
double vq_erf(double x) { return erf(x); }
double vq_gammal(double x) {
  int sign;  // the reentrant form leaves the global signgam alone
  return lgamma_r(x, &sign);
}
double vq_cbrt(double x) { return cbrt(x); }
double vq_nextafter(double x, double y) { return nextafter(x, y); }
int64_t vq_ilogb(double x) { return ilogb(x); }
double vq_scalbn(double x, int n) { return scalbn(x, n); }
double vq_fmod(double x, double y) { return fmod(x, y); }

int64_t vq_int(double x) {
  double integral;
  modf(x, &integral);
  // Converting NaN or an out-of-range value is undefined in C++.
  if (!(integral >= -9223372036854775808.0 && integral < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(integral);
}

double vq_frac(double x) {
  double integral;
  return modf(x, &integral);
}

int64_t vq_exponent(double x) {
  int exponent = 0;
  frexp(x, &exponent);
  return exponent;
}

double vq_mantissa(double x) {
  int exponent;
  return frexp(x, &exponent);
}

void vq_sysinfoUseRoot(const char* root) {
  g_root = root != nullptr ? root : "";
  g_physicalCPUs = -1;
  vq_free(g_cpuDetails.exchange(nullptr));
  vq_free(g_platformName.exchange(nullptr));
  g_swapSampler.reset();
}

}  // extern "C"
