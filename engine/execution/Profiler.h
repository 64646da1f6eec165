// Profiler: the engine's sampling CPU profiler. While it is on, a sampling
// thread of its own looks at every live context 80 times a second (247 on
// hosts with nine or more CPUs) and adds one tick to one counter of that
// context's profile, chosen by what the context is doing (idle, runnable,
// running, blocked, suspended for persistence, in a plug-in or Java call)
// and by the innermost ROZ location on its call stack (CallStack).
//
// Locations are entries: an id (from 1, never reused; 0 is "no entry") and
// a label with exactly one comma, which splits it into the "Location" and
// "Filename and line number" columns. A removed entry keeps its label until
// the next reset, so that counters already taken keep their text.
//
// The profiler is driven by the management request "cpuProfile"
// (profilerRequest) and answers in plain text: short status replies, or
// comma-separated tables ("get": per context; "gettotal": summed).
//
// Thread safety: every operation may be called from any thread. Lock order:
// the profile mutex, then the entry mutex; inside them one context's
// call-stack mutex at a time and the context registry's lock. The enabled
// and running flags are atomics read without locks.
#ifndef VQENGINE_EXECUTION_PROFILER_H
#define VQENGINE_EXECUTION_PROFILER_H

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace com::veloq::zavuvivivu {

class CallStack;
class Context;

// The counters of one (monitor, entry) key in one context.
struct Profile {
  uint64_t cpu = 0;         // running ROZ (or snapshotting) at this innermost location
  uint64_t cumulative = 0;  // this location anywhere on the call stack
  uint64_t empty = 0;       // run state EMPTY (or unknown)
  uint64_t nonIdle = 0;     // anything but idling
  uint64_t idle = 0;
  uint64_t runnable = 0;  // waiting for a worker
  uint64_t plugin = 0;    // inside a plug-in call
  uint64_t blocked = 0;   // blocked, or suspended waiting for persistence
  uint64_t zivo = 0;      // inside a call into a Java application
  uint64_t blocking = 0;  // non-idle while persistence paused the contexts
};

// (id of the current monitor's name label, entry id), ordered by monitor
// then entry.
using ProfileKey = std::pair<uint32_t, uint32_t>;
using ProfileMap = std::map<ProfileKey, Profile>;

class Profiler {
 public:
  // The reply to "cpuProfile" with args (the first one is the sub-command,
  // which takes no argument after it). Throws RequestRefusal for a missing,
  // unknown or extra argument and for a switch that timed out or failed, and
  // Context::RetryException when native code is enabled and the contexts
  // could not be stopped.
  static std::string profilerRequest(const std::vector<std::string>& args);

  // Whether the profiler is on (relaxed read): callers keep profiler states
  // and call stacks up to date only while it is.
  static bool isEnabled() { return enabled.load(std::memory_order_relaxed); }
  // Flips the flag alone, without sampler or interpreter mode: for code
  // that must see the profiler on without samples being taken (tests).
  static void setEnabled(bool on) { enabled.store(on, std::memory_order_relaxed); }

  // --- entries ---
  // owner, then ":" and name when name is not null, then ",".
  static std::string createEntryLabel(const char* owner, const char* name);
  // Register the label and return its new id.
  static unsigned addEntry(const char* owner, const char* name);
  static unsigned addString(const std::string& label);
  // Marks id removed (its label goes at the next reset); ignored once the
  // process has begun to finalise the profiler.
  static void removeEntry(unsigned id);
  // "Other," for 0, the label, or "Deleted entry," without one.
  static std::string getDescription(unsigned id);
  // From now on removeEntry does nothing (process exit).
  static void finalise();

  // --- switching and sampling ---
  // Starts the sampling thread (and registers "Only just started CPU
  // profile," on first use). Throws what the thread library throws when the
  // thread cannot be made; the profiler is then off.
  static void start();
  // Clears the running and enabled flags and waits for the thread to end.
  static void stop();
  // Samples per second on a host with cpus CPUs: 80, or 247 from 9 on.
  static double samplingRate(int cpus);
  // Takes one sample of every live context (the sampling thread's step).
  static void takeSample();
  // Adds one sample of context, whose state says what it is doing, to map.
  static void sampleContext(Context& context, ProfileMap& map, unsigned monitorId, unsigned stateId, unsigned depth,
                            const CallStack* stack);
  // Adds one cumulative tick to key and to every distinct entry of the
  // stack (outermost first); returns the key of the innermost entry that
  // does not repeat one further out, else key.
  static ProfileKey walkStackAddCumulative(ProfileMap& map, ProfileKey key, unsigned depth, const CallStack* stack);
  // Sets every live context's profiler state to id.
  static void setStateOnAllContexts(unsigned id);

  // --- reports ---
  static std::string dumpState();
  static std::string dumpAggregatedState();
  // Clears the counters and the labels of removed entries; the start time
  // becomes now.
  static void resetState();
  // The context's profiler state and call stack, one description a line.
  static std::string getStackdump(Context* context);

  // What the persistence thread is doing, for samples: whether it is
  // pausing the contexts, and its state (3 while the snapshot is taken).
  // The persistence layer installs its own; by default it never pauses.
  static bool (*isPersistencePausing)();
  static int (*persistenceState)();
  // Starts the sampling thread fn(arg) (detached, 256 KiB of stack) and
  // returns its handle; throws when the thread cannot be made. Tests may
  // install another.
  static unsigned long (*spawnSampler)(void* (*fn)(void*), void* arg);

 private:
  // The counters one sample adds to key in map (a zero Profile is made for
  // a missing key): each its state's counter; the non-idle states also
  // nonIdle, and blocking when pausing (persistence pausing the contexts).
  // A context suspended for persistence counts as running while the
  // snapshot is taken and as blocked before.
  static Profile& getProfile(ProfileMap& map, ProfileKey key);
  static void addEmpty(ProfileMap& map, ProfileKey key);
  static void addIdle(ProfileMap& map, ProfileKey key);
  static void addRunnable(ProfileMap& map, ProfileKey key, bool pausing);
  static void addCPU(ProfileMap& map, ProfileKey key, bool pausing);
  static void addPlugin(ProfileMap& map, ProfileKey key, bool pausing);
  static void addBlocked(ProfileMap& map, ProfileKey key, bool pausing);
  static void addZIvo(ProfileMap& map, ProfileKey key, bool pausing);
  static void addSnapshotting(ProfileMap& map, ProfileKey key);
  static void addWaitForPersist(ProfileMap& map, ProfileKey key);
  static void addCumulative(ProfileMap& map, ProfileKey key);

  static std::atomic<bool> enabled;
};

// One output row: a name and the counters in output order (cumulative
// before cpu).
struct ProfileLine {
  std::string name;
  Profile counters;

  // The header line: the context columns unless aggregated, the counter
  // titles, then the totals and where the profile comes from.
  static void printTitles(std::ostream& os, unsigned long ticks, unsigned long startTime, bool aggregated);
  // The row without its line end.
  void print(std::ostream& os) const;
};

}  // namespace com::veloq::zavuvivivu

#endif
