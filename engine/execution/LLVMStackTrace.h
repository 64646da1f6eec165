// LLVMStackTrace: the ROZ call stack of a monitor instance that runs native
// code. Native frames keep no interpreter state, so the stack is recorded
// explicitly as (action, line) entries, innermost call site first: the
// exception probe fills it when an ROZ exception is raised, run-time helpers
// may append to it, the native runner reads entry 0 to place a failure, ROZ
// exception values copy it, and dumpStack writes it to the log when a native
// run ends in a failure that the instance does not survive.
//
//   LLVMStackTrace* trace = instance->getLLVMStackTrace();
//   trace->appendEntry(action, 42);
//   trace->dumpStack(instance, "Out of bounds", "IndexOutOfBoundsException");
//
// Thread safety: one per instance (MThread::LLVMData), used only by the
// thread that runs the instance.
#ifndef VQENGINE_EXECUTION_LLVMSTACKTRACE_H
#define VQENGINE_EXECUTION_LLVMSTACKTRACE_H

#include <cstddef>
#include <string>
#include <vector>

namespace com::veloq::zavuvivivu {
class MThread;
class ZavuvivivuAction;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq {

class LLVMStackTrace {
 public:
  struct Entry {
    zavuvivivu::ZavuvivivuAction* action;
    int line;
  };

  // Appends an entry at the outer end (amortised doubling growth).
  void appendEntry(zavuvivivu::ZavuvivivuAction* action, int line);
  // Forgets every entry (the start of each ROZ raise).
  void clear() { entries_.clear(); }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // Entry 0 is the innermost frame.
  const Entry& entry(std::size_t index) const { return entries_[index]; }

  // Logs at ERROR the error (message, ROZ exception type) that ended a
  // native run of instance (may be null) with this stack; the trace is not
  // changed. Without entries:
  //   "<monitor> [<id>] Error - LLVM runtime terminated unexpectedly: <type> - <message>"
  // ("(unknown) [0]" without instance); otherwise the error line of entry 0
  //   "Error on line <line> of monitor <monitor>: <type> - <message>[ - <file>]"
  //   ("... in action <action> in event|in aggregate <owner>: ..." for an
  //   action of an event or aggregate), then
  //   "<monitor> [<id>] Stack dump:" and one "\t<owner>.<action>() <file>:<line>"
  //   per entry, innermost first, as one multi-line item.
  void dumpStack(zavuvivivu::MThread* instance, const char* message, const char* type) const;

  // The "Stack dump:" text that dumpStack logs for the entries.
  std::string stackDumpText() const;

 private:
  std::vector<Entry> entries_;
};

}  // namespace com::veloq

#endif
