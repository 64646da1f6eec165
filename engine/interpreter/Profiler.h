// Profiler: the CPU profiler's table of profiled actions. An action that is
// profiled holds an entry id (0 for none) and removes its entry when it
// dies; once the profiler is finalised, removals are ignored.
//
// Thread safety: every operation takes the profiler's mutex.
#ifndef VQENGINE_INTERPRETER_PROFILER_H
#define VQENGINE_INTERPRETER_PROFILER_H

#include <string>

namespace com::veloq::zavuvivivu {

class Profiler {
 public:
  // A new entry for the named action; returns its id (from 1).
  static unsigned addEntry(const std::string& name);
  // Removes the entry; unknown ids and removals after finalise are ignored.
  static void removeEntry(unsigned id);
  static bool hasEntry(unsigned id);
  // Ends profiling; the table stays as it is.
  static void finalise();
};

}  // namespace com::veloq::zavuvivivu

#endif
