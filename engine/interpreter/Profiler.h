// Profiler: the CPU profiler's table of profiled actions. An action that is
// profiled holds an entry id (0 for none) and removes its entry when it
// dies; once the profiler is finalised, removals are ignored. Profiling is
// off until setEnabled(true); hot paths ask isEnabled() before they take
// profiler numbers.
//
// Thread safety: every table operation takes the profiler's mutex; the
// enabled flag is atomic.
#ifndef VQENGINE_INTERPRETER_PROFILER_H
#define VQENGINE_INTERPRETER_PROFILER_H

#include <atomic>
#include <string>

namespace com::veloq::zavuvivivu {

class Profiler {
 public:
  // A new entry for the named action; returns its id (from 1).
  static unsigned addEntry(const std::string& name);
  // A new entry for a profiler location of a kind (null: none).
  static unsigned addEntry(const char* name, const char* kind);
  // Whether the profiler is on (relaxed read).
  static bool isEnabled() { return enabled.load(std::memory_order_relaxed); }
  static void setEnabled(bool on) { enabled.store(on, std::memory_order_relaxed); }
  // Removes the entry; unknown ids and removals after finalise are ignored.
  static void removeEntry(unsigned id);
  static bool hasEntry(unsigned id);
  // Ends profiling; the table stays as it is.
  static void finalise();

 private:
  static std::atomic<bool> enabled;
};

}  // namespace com::veloq::zavuvivivu

#endif
