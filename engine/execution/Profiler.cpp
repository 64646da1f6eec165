/*
 * Implements a sampling CPU profiler for contexts and the text commands that control it. While it
 * is on, one thread calls takeSample at a fixed rate, which adds one tick per context to counters
 * keyed by monitor and location; the dump methods later turn the counters into comma-separated
 * rows. Locations are numbers whose labels are registered beforehand and looked up only when
 * output is made. All of this state sits in one ProfilerState; where both of its mutexes are
 * needed, profileMutex is taken before mutex. start and stop wait on a semaphore until the
 * sampling thread has begun or ended.
 */
#include "execution/Profiler.h"

#include <netdb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <set>
#include <sstream>

#include "execution/CallStack.h"
#include "execution/Context.h"
#include "execution/ZavuvivivuSynch.h"
#include "logging/MultiReaderSingleWriter.h"
#include "net/SocketConnectionDispatcher.h"
#include "platform/IntrusivePtr.h"
#include "platform/Platform.h"
#include "runtime/EngineLogger.h"
#include "runtime/EngineState.h"
#include "runtime/RequestRefusal.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"
#include "threads/Semaphore.h"
#include "threads/Thread.h"
#include "transport/MessageTransfer.h"
#include "vqcommon/vq_sysinfo.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

const char* const kUsage = "Unknown cpuProfile command. Usage: cpuProfile on | off | get | gettotal | reset | frequency";

// The process's one profiler. Made on first use and never destroyed:
// objects that die at process exit may still give their entries back
// (ProfilerFinaliser below turns that into a no-op).
struct ProfilerState {
  // Hand-shake with the sampling thread: posted when it starts and ends.
  Semaphore semaphore{0};
  // Labels, removed ids and the id counter.
  Mutex mutex{"Profiler::mutex"};
  // Profiles, context descriptions, start time and sample count.
  Mutex profileMutex{"Profiler::profileMutex"};
  // Entry id to label. Labels go into the output rows unchanged, commas included.
  std::map<uint32_t, std::string> labels;
  // Ids given back but still resolvable; resetState drops their labels.
  std::set<uint32_t> removed;
  // Context id to its counters. An ended context keeps its rows until a reset.
  std::map<uint64_t, ProfileMap> profiles;
  // The "id,name," text put before each row of a context, filled together with its entry in
  // profiles.
  std::map<uint64_t, std::string> descriptions;
  uint64_t startTime = 0;
  // Tells the sampling loop to go on; clearing it ends the loop once the current round is done.
  std::atomic<bool> running{false};
  uint64_t sampleCount = 0;
  // Starts at 1 because id 0 stands for "Other,".
  uint32_t nextId = 1;
  // "Only just started CPU profile,", registered at the first switch-on.
  uint32_t startedEntry = 0;
  std::atomic<bool> profilerFinalised{false};
  std::atomic<unsigned long> threadID{0};
};

ProfilerState& state() {
  static auto* s = new ProfilerState();
  return *s;
}

// Sets the finalised flag when static objects are destroyed at exit.
struct ProfilerFinaliser {
  ProfilerFinaliser() { state(); }
  ~ProfilerFinaliser() { Profiler::finalise(); }
} finaliser;

// The caller must hold s.mutex. An id whose label is gone still gets a text, so its row can be
// printed.
std::string descriptionLocked(ProfilerState& s, uint32_t id) {
  if (id == 0) return "Other,";
  auto it = s.labels.find(id);
  return it != s.labels.end() ? it->second : std::string("Deleted entry,");
}

// A counted reference to the context's call stack, taken under its mutex.
IntrusivePtr<CallStack> takeCallStack(Context& context, const char* tag) {
  // The mutex is held just long enough to take the reference; the stack is then read without it.
  AutoMutex held(&context.getCallStackMutex());
  return IntrusivePtr<CallStack>(context.getCallStack(), tag);
}

// One tick of a non-idle state: its own counter, nonIdle, and blocking
// while persistence pauses the contexts.
void countNonIdle(Profile& p, uint64_t Profile::*counter, bool pausing) {
  ++(p.*counter);
  ++p.nonIdle;
  if (pausing) ++p.blocking;
}

bool neverPausing() { return false; }
int noPersistenceState() { return 0; }

unsigned long spawnDetached(void* (*fn)(void*), void* arg) {
  return Thread::createThread(new ThreadHelper(fn, arg), true, ThreadAttr(0x40000));
}

// The sampling thread's loop: a sample at every 1/f of a second, on the
// wall clock (sleeping) or, on big hosts, on the high-resolution clock
// (spinning), with the time the last sample took taken off the next wait.
void runProfile() {
  ProfilerState& s = state();
  const double f = Profiler::samplingRate(vq_numberOfCPUs());
  // Up to eight CPUs the rate is 80 and the loop sleeps; from nine it is 247 and the loop spins.
  const bool spinning = f > 80;
  auto clock = spinning ? &Platform::relativeHighResTimeFloat : &Platform::sysTimeFloat;
  const double t0 = clock();
  double base = std::floor(t0);
  // Ticks are numbered within the current second. At a rate of 80, a start at 100.26 gives base
  // 100 and tick 20, so the first sample is due at 100 + 21/80 = 100.2625.
  double tick = std::floor((t0 - base) * f);
  engineLog(LoggingService::DEBUG, "Profiler::runProfile()");
  double last = 0;
  while (s.running.load(std::memory_order_acquire)) {
    tick += 1;
    // The count wraps at each full second, so the due time is built from base plus a fraction
    // below 1 and rounding errors do not add up.
    if (tick == f) {
      tick = 0;
      base += 1;
    }
    double next = base + tick / f;
    if (spinning) {
      next -= last * tick;
      while (clock() < next) {
      }
    } else {
      const double now = clock();
      // A due time already past means no sleep: the loop samples at once and so catches up.
      if (next > now) Thread::sleepFloat(next - now);
    }
    const double started = Platform::relativeHighResTimeFloat();
    Profiler::takeSample();
    last = Platform::relativeHighResTimeFloat() - started;
  }
}

void* profileThread(void* semaphore) {
  // This first post comes before any profiler lock is needed: start() waits for it while holding
  // both.
  static_cast<Semaphore*>(semaphore)->post();
  runProfile();
  // The last post tells stop() that this thread will take no further sample.
  static_cast<Semaphore*>(semaphore)->post();
  return nullptr;
}

// The order of output rows: largest cpu first.
struct ProfileLineUtil {
  struct Reverse {
    bool operator()(const ProfileLine& a, const ProfileLine& b) const { return a.counters.cpu > b.counters.cpu; }
  };
};

// The rows of one profile map, largest cpu first, each behind prefix.
void formatState(std::ostringstream& os, const std::string& prefix, const ProfileMap& map) {
  // Looks up labels with descriptionLocked, so the caller must hold s.mutex, as dump() does.
  ProfilerState& s = state();
  std::vector<ProfileLine> rows;
  rows.reserve(map.size());
  for (const auto& [key, profile] : map) {
    std::string name = descriptionLocked(s, key.second);
    // A zero monitor id adds nothing; otherwise the monitor's label goes in front, as in
    // "label:location".
    if (key.first != 0) name = descriptionLocked(s, key.first) + ":" + name;
    rows.push_back(ProfileLine{std::move(name), profile});
  }
  std::stable_sort(rows.begin(), rows.end(), ProfileLineUtil::Reverse{});
  for (const ProfileLine& row : rows) {
    os << prefix;
    row.print(os);
    os << std::endl;
  }
}

// The header line, then body(os); holding both profiler locks throughout.
template <typename Body>
std::string dump(bool aggregated, const char* logFormat, Body body) {
  ProfilerState& s = state();
  std::ostringstream os;
  {
    AutoMutex profiles(&s.profileMutex);
    AutoMutex entries(&s.mutex);
    ProfileLine::printTitles(os, s.sampleCount, s.startTime, aggregated);
    body(os, s);
  }
  // The locks are released by now, so logging a long dump does not hold up the sampler.
  std::string text = os.str();
  if (engineLogEnabled(LoggingService::DEBUG)) engineLog(LoggingService::DEBUG, logFormat, text.c_str());
  return text;
}

// Switches the profiler on or off under the synchroniser's locks; the
// reply. On a lock time-out nothing has changed, and the request fails.
std::string switchProfiler(bool on) {
  Context::RetryLockingFunctor world(on ? "Switching on CPU profile" : "Switching off CPU profile", false);
  if (EngineState::llvmRuntimeEnabled.load(std::memory_order_relaxed)) world(100);
  std::string failure;
  try {
    globalthreadsynch->switchMode(ZavuvivivuSynch::kProfileMode, on, 1000, 1000, [&failure, on] {
      if (!on) {
        Profiler::stop();
        return;
      }
      try {
        Profiler::start();
      } catch (const std::exception& e) {
        // Without a sampler the profiler stays off, and so does the mode.
        globalthreadsynch->interpreterMode.fetch_and(~ZavuvivivuSynch::kProfileMode, std::memory_order_acq_rel);
        // Kept until switchMode has returned, then thrown as a refusal below.
        failure = e.what();
      }
    });
  } catch (const LockTimeoutException&) {
    throw RequestRefusal(on ? "Timed out trying to enable CPU profile" : "Timed out trying to disable CPU profile");
  }
  if (!failure.empty()) throw RequestRefusal("Failed to enable CPU profile: " + failure);
  return on ? "CPU profile enabled" : "CPU profile disabled";
}

}  // namespace

std::atomic<bool> Profiler::enabled{false};
// This default and the next answer as if there were no persistence; code that has it can assign
// its own functions.
bool (*Profiler::isPersistencePausing)() = &neverPausing;
int (*Profiler::persistenceState)() = &noPersistenceState;
// A replacement must run the function on another thread: start() calls it with both locks held and
// then waits for its first post.
unsigned long (*Profiler::spawnSampler)(void* (*)(void*), void*) = &spawnDetached;

// ------------------------------------------------------------------ requests

std::string Profiler::profilerRequest(const std::vector<std::string>& args) {
  if (args.empty()) throw RequestRefusal(kUsage);
  const std::string& command = args[0];
  static const std::set<std::string> commands{"on", "off", "get", "gettotal", "reset", "frequency"};
  // Checked before the argument count, so an unknown command gets the usage text even with extra
  // words.
  if (commands.count(command) == 0) throw RequestRefusal(kUsage);
  // No sub-command takes a value: one given would be dropped unseen.
  if (args.size() > 1) throw RequestRefusal("cpuProfile " + command + " takes no argument: " + args[1]);
  std::string reply;
  if (command == "on") {
    reply = isEnabled() ? "CPU profile already enabled" : switchProfiler(true);
  } else if (command == "off") {
    reply = isEnabled() ? switchProfiler(false) : "CPU profile already disabled";
  } else if (command == "get") {
    reply = dumpState();
  } else if (command == "gettotal") {
    reply = dumpAggregatedState();
  } else if (command == "reset") {
    resetState();
    reply = "CPU profile state reset";
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", samplingRate(vq_numberOfCPUs()));
    reply = text;
  }
  return reply;
}

// ------------------------------------------------------------------ entries

std::string Profiler::createEntryLabel(const char* owner, const char* name) {
  // An owner "A" and name "b" give "A:b,". The trailing comma closes the location column; print()
  // adds another, which leaves the file column empty.
  std::string label = owner != nullptr ? owner : "";
  if (name != nullptr) label.append(":").append(name);
  return label.append(",");
}

unsigned Profiler::addEntry(const char* owner, const char* name) { return addString(createEntryLabel(owner, name)); }

unsigned Profiler::addString(const std::string& label) {
  ProfilerState& s = state();
  AutoMutex held(&s.mutex);
  // Equal labels are not merged: each call gives a new id.
  const uint32_t id = s.nextId++;
  s.labels.emplace(id, label);
  return id;
}

void Profiler::removeEntry(unsigned id) {
  ProfilerState& s = state();
  // Tested before the lock, so calls after finalise() do not touch the mutex.
  if (s.profilerFinalised.load(std::memory_order_acquire)) return;
  AutoMutex held(&s.mutex);
  // The label stays for now because counted rows may still refer to the id.
  s.removed.insert(id);
}

std::string Profiler::getDescription(unsigned id) {
  ProfilerState& s = state();
  AutoMutex held(&s.mutex);
  return descriptionLocked(s, id);
}

void Profiler::finalise() { state().profilerFinalised.store(true, std::memory_order_release); }

// ------------------------------------------------------------------ switching

double Profiler::samplingRate(int cpus) { return cpus >= 9 ? 247.0 : 80.0; }

void Profiler::start() {
  ProfilerState& s = state();
  if (!isEnabled()) {
    // addString locks s.mutex itself, so this is done before that mutex is taken below. The id is
    // kept, and later starts reuse the label.
    if (s.startedEntry == 0) s.startedEntry = addString(createEntryLabel("Only just started CPU profile", nullptr));
    setStateOnAllContexts(s.startedEntry);
  }
  AutoMutex profiles(&s.profileMutex);
  AutoMutex entries(&s.mutex);
  enabled.store(true, std::memory_order_relaxed);
  s.running.store(true, std::memory_order_release);
  s.startTime = Platform::sysTime();
  try {
    s.threadID.store(spawnSampler(&profileThread, &s.semaphore), std::memory_order_relaxed);
  } catch (...) {
    // No thread is there to post, so running must be false again or a later stop() would wait for
    // ever.
    s.running.store(false, std::memory_order_release);
    enabled.store(false, std::memory_order_relaxed);
    throw;
  }
  // The sampler is alive after this. Its first sample still waits for the locks held here.
  s.semaphore.wait();
}

void Profiler::stop() {
  ProfilerState& s = state();
  // Takes neither mutex: the sampler may need both to finish its sample before it can post.
  enabled.store(false, std::memory_order_relaxed);
  // Only a started sampler posts on its way out.
  if (s.running.exchange(false, std::memory_order_acq_rel)) s.semaphore.wait();
}

void Profiler::setStateOnAllContexts(unsigned id) {
  std::vector<Context::ContextRef> contexts;
  Context::getContexts(contexts, "Profiler::setStateOnAllContexts");
  for (const Context::ContextRef& context : contexts) context->setProfilerState(id);
}

// ------------------------------------------------------------------ sampling

void Profiler::takeSample() {
  ProfilerState& s = state();
  std::vector<Context::ContextRef> contexts;
  Context::getContexts(contexts, "Profiler::takeSample");
  AutoMutex profiles(&s.profileMutex);
  AutoMutex entries(&s.mutex);
  // Counts rounds, not contexts: 10 rounds over 3 contexts add 10 here and 30 ticks to the rows.
  ++s.sampleCount;
  for (const Context::ContextRef& ref : contexts) {
    Context& context = *ref;
    const uint64_t id = context.getContextId();
    const unsigned stateId = context.getProfilerState();
    const unsigned monitorId = context.getCurrentMonitorProfilerString();
    IntrusivePtr<CallStack> stack = takeCallStack(context, "Profiler::takeSample");
    const unsigned depth = stack ? stack->depth() : 0;
    auto found = s.profiles.find(id);
    if (found == s.profiles.end()) {
      // The name is copied at the first sample; a later change of name shows only after a reset.
      s.descriptions[id] = std::to_string(id) + "," + context.getName() + ",";
      found = s.profiles.emplace(id, ProfileMap()).first;
    }
    // Adds to exactly one of empty, idle and nonIdle, so over all rows of a context these three
    // sum to the rounds that saw it since the last reset.
    sampleContext(context, found->second, monitorId, stateId, depth, stack.get());
  }
}

void Profiler::sampleContext(Context& context, ProfileMap& map, unsigned monitorId, unsigned stateId, unsigned depth,
                             const CallStack* stack) {
  const ProfileKey key(monitorId, stateId);
  // The walking cases count on the innermost location; pausing is asked
  // after the walk.
  void (*add)(ProfileMap&, ProfileKey, bool) = nullptr;
  // The blocking call kind is asked first, so a context inside such a call is counted there
  // whatever its running state.
  const uint32_t kind = context.getBlockingCallKind();
  if (kind == Context::kCallingPlugin) {
    add = &addPlugin;
  } else if (kind == Context::kCallingJava) {
    add = &addZIvo;
  } else {
    switch (context.getRunningState()) {
      // Idle, suspended and unlisted states return without the walk, so they add no cumulative
      // time.
      case BaseContinuation::IDLE: return addIdle(map, key);
      case BaseContinuation::RUNNABLE: add = &addRunnable; break;
      case BaseContinuation::RUNNING: add = &addCPU; break;
      case BaseContinuation::BLOCKED: add = &addBlocked; break;
      case BaseContinuation::SUSPENDED:
        // Suspended time counts as cpu when persistenceState() gives 3 and as blocked otherwise.
        return persistenceState() == 3 ? addSnapshotting(map, key) : addWaitForPersist(map, key);
      default: return addEmpty(map, key);
    }
  }
  const ProfileKey inner = walkStackAddCumulative(map, key, depth, stack);
  add(map, inner, isPersistencePausing());
}

Profile& Profiler::getProfile(ProfileMap& map, ProfileKey key) { return map[key]; }
void Profiler::addEmpty(ProfileMap& map, ProfileKey key) { ++getProfile(map, key).empty; }
void Profiler::addIdle(ProfileMap& map, ProfileKey key) { ++getProfile(map, key).idle; }
void Profiler::addRunnable(ProfileMap& map, ProfileKey key, bool pausing) {
  countNonIdle(getProfile(map, key), &Profile::runnable, pausing);
}
void Profiler::addCPU(ProfileMap& map, ProfileKey key, bool pausing) {
  countNonIdle(getProfile(map, key), &Profile::cpu, pausing);
}
void Profiler::addPlugin(ProfileMap& map, ProfileKey key, bool pausing) {
  countNonIdle(getProfile(map, key), &Profile::plugin, pausing);
}
void Profiler::addBlocked(ProfileMap& map, ProfileKey key, bool pausing) {
  countNonIdle(getProfile(map, key), &Profile::blocked, pausing);
}
void Profiler::addZIvo(ProfileMap& map, ProfileKey key, bool pausing) {
  countNonIdle(getProfile(map, key), &Profile::zivo, pausing);
}
void Profiler::addSnapshotting(ProfileMap& map, ProfileKey key) {
  // Passing false keeps suspended time out of the blocking counter.
  countNonIdle(getProfile(map, key), &Profile::cpu, false);
}
void Profiler::addWaitForPersist(ProfileMap& map, ProfileKey key) {
  countNonIdle(getProfile(map, key), &Profile::blocked, false);
}
void Profiler::addCumulative(ProfileMap& map, ProfileKey key) { ++getProfile(map, key).cumulative; }

ProfileKey Profiler::walkStackAddCumulative(ProfileMap& map, ProfileKey key, unsigned depth, const CallStack* stack) {
  addCumulative(map, key);
  ProfileKey result = key;
  // Without calls, the state's own key is the innermost location.
  if (depth == 0 || stack == nullptr) return result;
  // Only stored entries are read: a stack deeper than its capacity counts
  // the calls beyond it but keeps no ids for them.
  const unsigned stored = std::min(depth, CallStack::kCapacity);
  // Each id counts once per sample, so recursion does not inflate cumulative time. With state 5
  // and stack 7, 0, 7, 9 the ids 5, 7 and 9 each get one tick, and the result is 9, the last new
  // one.
  std::set<uint32_t> seen{key.second};
  for (unsigned i = 0; i < stored; ++i) {
    const uint32_t entry = stack->at(i);
    if (entry == 0 || !seen.insert(entry).second) continue;
    result = ProfileKey(key.first, entry);
    addCumulative(map, result);
  }
  return result;
}

// ------------------------------------------------------------------ reports

void ProfileLine::printTitles(std::ostream& os, unsigned long ticks, unsigned long startTime, bool aggregated) {
  // Matches the "id,name," prefix of the rows from dumpState; aggregated rows have none.
  if (!aggregated) os << "Context ID,Context name,";
  os << "Location,Filename and line number,Cumulative time,CPU time,Empty,Non-Idle,Idle,Runnable,Plugin,Blocked,"
        "ZIvo,Blocking";
  // Data about the run follows on the same line as name:value fields, after the column titles.
  os << ",Total ticks:" << ticks << ",Version:" << Context::engineVersion() << ",Snapshot time:" << Platform::sysTime()
     << ",Profile start time:" << startTime << ",Component ID:" << com::veloq::message::GetComponentPhysicalID();
  std::vector<char> buffer;
  hostent* host = Platform::getLocalhostAddrinfo(buffer);
  // An unresolved host leaves the field empty; the line stays complete.
  os << ",Host:" << (host != nullptr && host->h_name != nullptr ? host->h_name : "")
     << ",Port:" << SocketConnectionDispatcher::getListeningPort() << std::endl;
}

void ProfileLine::print(std::ostream& os) const {
  const Profile& c = counters;
  // The order must stay that of printTitles, where name covers the location and file columns.
  os << name << ',' << c.cumulative << ',' << c.cpu << ',' << c.empty << ',' << c.nonIdle << ',' << c.idle << ','
     << c.runnable << ',' << c.plugin << ',' << c.blocked << ',' << c.zivo << ',' << c.blocking;
}

std::string Profiler::dumpState() {
  return dump(false, "Profiler dump:\n%s", [](std::ostringstream& os, ProfilerState& s) {
    for (const auto& [id, map] : s.profiles) {
      auto description = s.descriptions.find(id);
      formatState(os, description != s.descriptions.end() ? description->second : std::string("Unknown"), map);
    }
  });
}

std::string Profiler::dumpAggregatedState() {
  return dump(true, "Profiler aggregated dump:\n%s", [](std::ostringstream& os, ProfilerState& s) {
    ProfileMap total;
    for (const auto& [id, map] : s.profiles) {
      for (const auto& [key, p] : map) {
        // Contexts share a row when monitor and location agree: cpu 3 in one and 5 in another give
        // 8.
        Profile& t = total[key];
        t.cpu += p.cpu;
        t.cumulative += p.cumulative;
        t.empty += p.empty;
        t.nonIdle += p.nonIdle;
        t.idle += p.idle;
        t.runnable += p.runnable;
        t.plugin += p.plugin;
        t.blocked += p.blocked;
        t.zivo += p.zivo;
        t.blocking += p.blocking;
      }
    }
    formatState(os, std::string(), total);
  });
}

void Profiler::resetState() {
  ProfilerState& s = state();
  AutoMutex profiles(&s.profileMutex);
  AutoMutex entries(&s.mutex);
  // Cleared together with descriptions: takeSample looks only in profiles to decide whether to
  // write a description.
  s.profiles.clear();
  s.descriptions.clear();
  // No stored row refers to these ids any more. A context still in such a state shows "Deleted
  // entry," from now on.
  for (uint32_t id : s.removed) s.labels.erase(id);
  s.removed.clear();
  s.startTime = Platform::sysTime();
}

std::string Profiler::getStackdump(Context* context) {
  ProfilerState& s = state();
  // The label mutex is enough, since no counters are read.
  AutoMutex entries(&s.mutex);
  std::string text = descriptionLocked(s, context->getProfilerState()) + "\n";
  IntrusivePtr<CallStack> stack = takeCallStack(*context, "Profiler::getStackdump");
  if (!stack) return text;
  const unsigned stored = stack->storedDepth();
  for (unsigned i = 0; i < stored; ++i) {
    const uint32_t entry = stack->at(i);
    // Repeated ids are all printed here, unlike in the cumulative walk, which counts them once.
    if (entry != 0) text.append(descriptionLocked(s, entry)).append("\n");
  }
  return text;
}

}  // namespace com::veloq::zavuvivivu
