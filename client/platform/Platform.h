// Platform: the static services that every deliverable calls for things that
// depend on the operating system or on process-wide choices. Never
// instantiated. Each group of services below has its own section and source
// file; add new groups as new sections.
//
// Process allocator (Allocator.cpp). One allocator is chosen per process, at
// library load, from VQ_ALLOCATOR: "platform" (the system's malloc), "scalable"
// (TBB's scalable allocator, also the default for any other value) or
// "jemalloc". When VQ_TRACKMEMORY is set, every block carries an 8-byte header
// holding its size (so blocks are only 8-byte aligned) and opt_counter holds
// the bytes of all live blocks, headers included. Blocks must be resized and
// released through the same entry points that allocated them.
//
// Clock (PlatformClock.cpp): wall-clock time since 1970 in milliseconds or
// seconds, and a seconds value for measuring intervals.
//
// Thread safety: the allocator entry points and the clock may be called from
// any thread. The choice of allocator is not locked: the library makes it
// while it loads, before any program can start threads.
#ifndef VQCLIENT_PLATFORM_PLATFORM_H
#define VQCLIENT_PLATFORM_PLATFORM_H

#include <atomic>
#include <cstddef>
#include <cstdint>
// ---- Includes of the platform services section (see below) ----
#include <signal.h>

#include <iosfwd>
#include <string>
#include <vector>

struct hostent;
namespace com::veloq::logging {
class LoggingService;
}
// ---- End of the includes of the platform services section ----

// The kinds of process allocator; the numbers are part of the interface.
enum VQ_ALLOCATOR : int32_t {
  VQ_ALLOCATOR_UNKNOWN = 0,
  VQ_ALLOCATOR_PLATFORM = 1,
  VQ_ALLOCATOR_SCALABLE = 2,
  VQ_ALLOCATOR_JEMALLOC = 3,
};

// The kind chosen; VQ_ALLOCATOR_UNKNOWN until the choice is made.
extern VQ_ALLOCATOR opt_allocator;
// Display names by kind: "Unknown", "platform", "TBB scalable", "jemalloc".
extern const char* const allocatorNames[4];

namespace com::veloq::platform_private {

// The three functions of one allocator, with the contracts of malloc, realloc
// and free (null results on exhaustion, null accepted by reallocate and free).
struct Allocator {
  void* (*allocate)(size_t size) = nullptr;
  void* (*reallocate)(void* block, size_t size) = nullptr;
  void (*free)(void* block) = nullptr;
};

}  // namespace com::veloq::platform_private

class Platform {
 public:
  Platform() = delete;

  // ---- Process allocator ----

  // The entries every caller allocates through: the counting wrappers when
  // memory tracking is on, otherwise the chosen allocator's own functions.
  // Use trackedAlloc/trackedRealloc/trackedFree, which make sure the choice
  // has been made, unless the caller has already done so.
  static com::veloq::platform_private::Allocator tracking;
  // Copies of the three entries of tracking.
  static void* (*optimal_alloc)(size_t size);
  static void* (*optimal_realloc)(void* block, size_t size);
  static void (*optimal_free)(void* block);
  // Set once tracking is complete.
  static bool determined_optimal_allocator;
  // Bytes of all live blocks from the counting wrappers, headers included.
  static std::atomic<int64_t> opt_counter;

  // Reads VQ_ALLOCATOR and VQ_ALLOCATOR_PRINT and loads the chosen allocator;
  // returns &opt_allocator. Writes the choice to stderr when VQ_ALLOCATOR_PRINT
  // is set, and always when jemalloc was asked for and could not be loaded.
  static VQ_ALLOCATOR* findAllocator();
  // Makes the choice and fills tracking, unless that is already done.
  static void doDetermineAllocator();
  static VQ_ALLOCATOR allocator_used();
  // "Unknown" for a kind outside the table.
  static const char* getAllocatorName(VQ_ALLOCATOR kind);

  static void* trackedAlloc(size_t size) {
    ensureAllocator();
    return tracking.allocate(size);
  }
  static void* trackedRealloc(void* block, size_t size) {
    ensureAllocator();
    return tracking.reallocate(block, size);
  }
  static void trackedFree(void* block) {
    ensureAllocator();
    tracking.free(block);
  }

  // Text blocks from tracking. Exhausted memory ends the process through
  // vq_outOfMemory. opt_char8alloc gives room for n characters and a
  // terminator; opt_char8dup gives null for null; opt_char8free ignores null.
  static char* opt_char8alloc(unsigned n);
  static char* opt_char8dup(const char* text);
  static void opt_char8free(const char* text);

  // ---- Clock ----

  // Milliseconds since 1970-01-01 UTC of the system clock.
  static uint64_t sysTime();
  // Seconds since 1970-01-01 UTC, with microsecond resolution.
  static double sysTimeFloat();
  // Seconds for measuring intervals (differences between two readings).
  static double relativeHighResTimeFloat();

 private:
  static void ensureAllocator() {
    if (!__atomic_load_n(&determined_optimal_allocator, __ATOMIC_ACQUIRE)) doDetermineAllocator();
  }

  // ==== Platform services: number text, strings, files, environment, ids,
  // diagnostics, signals and exit, tuning. Sources: PlatformText.cpp,
  // PlatformFiles.cpp, PlatformProcess.cpp, PlatformIds.cpp,
  // PlatformLatency.cpp, ResourceLimits.cpp, PlatformTuning.cpp. The plain C
  // text helpers (escapedToRawString, getHostNameFromURL, ...) are in
  // PlatformText.h.
  //
  // Thread safety: every operation may be called from any thread unless
  // noted. UTF-8 paths are converted to the native code page for each system
  // call.
 public:
  static constexpr int64_t minInt64 = INT64_MIN;
  static constexpr int64_t maxInt64 = INT64_MAX;
  // The bit pattern of the double 1.0: OR-ed with 52 random bits it gives a
  // double in [1, 2).
  static constexpr uint64_t float64mantissaMask = 0x3FF0000000000000ULL;

  // ---- Number text ----

  // Decimal text of v and a terminator; buf holds at least 21 bytes. Returns buf.
  static char* int64ToChar8(char* buf, int64_t v);
  // The same text without terminator; returns its length.
  static int64_t int64ToChar8Len(char* buf, int64_t v);
  // The shortest text that reads back as x, in the system's layout: ".5",
  // "12.5", "100000", "1e+06", "1.25e-100", "-0", "NaN", "Infinity",
  // "-Infinity". buf holds at least 25 bytes. Returns buf.
  static char* float64ToChar8(char* buf, double x);
  // The same text without terminator (at most 24 characters, and nothing is
  // written beyond them); returns its length.
  static int64_t float64ToChar8Len(char* buf, double x);
  // x with places decimals, or with digits significant digits in exponential
  // form, in buf of len bytes: vq_g_fmt_fixed and vq_g_fmt_scientific. Null
  // when the text does not fit.
  static char* float64ToChar8Fixed(char* buf, size_t len, double x, int places);
  static char* float64ToChar8Scientific(char* buf, size_t len, double x, int digits);
  // Integer text: blanks and tabs, an optional sign ('+' only for the
  // unsigned form), then "0x"/"0X" hexadecimal, "0b"/"0B" binary or decimal
  // digits ("0123" is 123). The value wraps modulo 2^64. Without digits the
  // result is 0 and *end is left alone. With allowTrailing false only blanks
  // and tabs may follow the digits (else the result is 0 and *end is left
  // alone) and *end receives the terminator; with allowTrailing true *end
  // receives the first character after the digits. end may be null; a null
  // text gives 0.
  static int64_t char8ToInt64(const char* s, const char** end, bool allowTrailing);
  static uint64_t char8ToUInt64(const char* s, const char** end, bool allowTrailing);
  // Decimal text to double, correctly rounded; *end as strtod sets it.
  static double char8ToFloat64(const char* s, const char** end);

  // ---- Strings ----

  static int compareChar8(const char* a, const char* b);
  // Compares 16-bit unit by unit; negative, 0 or positive.
  static int compareChar16(const char16_t* a, const char16_t* b);
  // malloc blocks of UTF-16 text, freed with char16free (null ignored).
  // char16alloc gives room for n units and a terminator; char16dup copies a
  // terminated text and gives null for null. Exhausted memory ends the
  // process through vq_outOfMemory.
  static char16_t* char16alloc(unsigned n);
  static char16_t* char16dup(const char16_t* s);
  static void char16free(char16_t* s);

  // ---- Files and directories (UTF-8 paths) ----

  // The absolute form of path in a malloc block (caller frees): the resolved
  // directory, or the working directory when path has no '/', then '/' and
  // the last component. Null for a null path or one that cannot be
  // converted; an unchanged copy when the directory cannot be resolved.
  static const char* getAbsolutePathUTF8(const char* path);
  // The parent part of path, split at the last '/' or '\': "." when it is
  // empty ("name", "/name"); a drive "C:" gets a backslash appended.
  static std::string dirname(const std::string& path);
  // mkdir with mode 0777; true exactly when path then names a directory.
  // When false, errno is mkdir's own (EROFS, EACCES, ENOSPC, EEXIST for a
  // file of that name, ...).
  static bool createDirectory(const char* path);
  // As createDirectory, creating missing parents first; when false, errno
  // is that of the first folder that could not be made.
  static bool createDeepDirectory(const char* path);
  static bool isDirectory(const char* path);
  static bool directoryOrFileExists(const char* path);
  // The result of unlink(2).
  static int unlink(const char* path);
  // New streams that the caller deletes; whether the file opened is the
  // caller's test. The output stream truncates or appends.
  static std::ofstream* openOFStreamUTF8(const char* path, bool truncate, bool binary);
  // Opens the absolute form of path; throws std::runtime_error "Failed to
  // allocate memory" when it cannot be formed or converted.
  static std::ifstream* openIFStreamUTF8(const char* path, bool binary);

  // ---- Environment and host ----

  // Every "name=value" entry of the environment, in its order, as it is held.
  // Neither this nor getenviron is safe against a concurrent setenvironment.
  static std::vector<std::string> getenvironment();
  static char** getenviron();
  // putenv of a new "name=value" block, which stays owned by the environment.
  // Returns putenv's result.
  static int setenvironment(const char* name, const char* value);
  // This host's entry, looked up by its own name with the record and all it
  // points to inside buffer (which grows as needed); null when unknown.
  static hostent* getLocalhostAddrinfo(std::vector<char>& buffer);

  // ---- Unique ids ----

  // A new 64-bit id from this host's address, the process id, the time, a
  // process-wide counter and, inside a container, its id.
  static uint64_t generateNewUniqueId();
  // The process's id: the first call's generateNewUniqueId(), kept.
  static uint64_t generateUniqueId();

  // ---- Diagnostics ----

  // Log the process's operating-system limits, and its control group's CPU
  // and memory limits, to log (nothing for null).
  static void logResourceLimits(com::veloq::logging::LoggingService* log);
  static void logCGroupsResourceLimits(com::veloq::logging::LoggingService* log);
  // Appends "Time <seconds> <label>" to the file named by VQ_LOGLATENCYTIME.
  // Call sites test first: call only when checkedLatency is false or
  // logLatency is true (the call makes the same test itself). The first calls
  // of several threads may race to set the flags, so they are read and
  // written through __atomic builtins only (logLatency before
  // checkedLatency): a call site that tests them does the same. Lines are
  // written whole.
  static void reallyLogLatencyTime(const char* label);
  // The call site's test and call in one: writes the line when latency
  // logging is on or not yet checked; a load or two otherwise.
  static void logLatencyTime(const char* label) {
    if (!__atomic_load_n(&checkedLatency, __ATOMIC_ACQUIRE) || __atomic_load_n(&logLatency, __ATOMIC_ACQUIRE))
      reallyLogLatencyTime(label);
  }
  static bool logLatency;
  static bool checkedLatency;

  // ---- Signals and exit ----

  // sigaction with SA_SIGINFO and an empty mask; returns its result.
  static int installSignalHandler(int signal, void (*handler)(int, siginfo_t*, void*));
  // exit(status) after delayMs milliseconds (none for 0), so that exit
  // handlers and static destructors run.
  [[noreturn]] static void doExit(int status, unsigned long delayMs);
  // Ends the process at once: vq_immediateExit.
  [[noreturn]] static void immediateExit(int status);
  // Ends the process at once without flushing a stream: vq_forcedExit.
  [[noreturn]] static void forcedExit(int status);

  // ---- Tuning parameters ----

  // Process-wide tuning read from the environment when the library loads.
  // VQ_QUEUEOPT_SPIN_MULTIPLIER and VQ_RESCHEDULE_MULTIPLIER hold "auto" or a
  // finite decimal number; a number replaces the default and clears the
  // matching automatic flag; any other text leaves both as they are.
  struct TuningParameters {
    // Reads the environment.
    TuningParameters();

    float defaultQueueOptSpinMultiplier;
    float queueOptSpinMultiplier;
    bool queueOptSpinMultiplierAuto;
    float defaultRescheduleMultiplier;
    float rescheduleMultiplier;
    bool rescheduleMultiplierAuto;
  };
  static TuningParameters tuningParameters;
  // ==== End of the platform services section ====
};

#endif
