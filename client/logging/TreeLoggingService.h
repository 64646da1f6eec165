// TreeLoggingService: logging by category. Categories are dotted names
// ("veloq.messaging"); each is a node of one tree and a logging service in
// its own right. A node either has its own threshold and its own logger (a
// DefaultLoggingService writing one file) or inherits them from its parent,
// so configuring "veloq" affects "veloq.messaging" until that is configured
// itself.
//
// Shape: the top node has the empty name; its child "<root>" is the node of
// the empty category, and the category a.b is the node "<root>.a.b" below it.
// Names are split at every "." and compared exactly; an empty component is a
// name like any other.
//
// Every node keeps its effective logger and a pointer to the integer that
// decides its level checks; changes are pushed down to the inheriting
// descendants. A level check reads the level a node cached under the
// process-wide threshold generation (AbstractLoggingService), which every
// threshold change and every move of a node's threshold advances: while it
// has not moved, a check is two loads and a compare, with no lock, no walk up
// the tree and no write to memory shared with other threads.
//
// Thread safety: every operation may be called from any thread. One
// reader-writer lock guards the whole tree: logging calls and lookups take
// the read side, changes the write side; the operations named ...Locked
// expect the caller to hold the write side (collectLogSettingsLocked: either
// side). A thread that holds the read side must not look up a category that
// does not exist yet: creating it needs the write side. Nodes are never
// removed; a node pointer is valid until the top node is destroyed. Loggers
// the tree replaces are deleted only once no call that uses them without the
// lock (logItemArgsLocked, logFatalNoLocking, getFD, reopen, and the
// level checks of a node that decides by the level of a logger) is still
// running. Level checks of nodes that decide by a node's threshold stay a
// load and a compare; those that decide by a logger's level also count
// themselves, as the unlocked calls do.
#ifndef VQCLIENT_LOGGING_TREELOGGINGSERVICE_H
#define VQCLIENT_LOGGING_TREELOGGINGSERVICE_H

#include <atomic>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "logging/AbstractLoggingService.h"
#include "vqtl/HashMap.h"

namespace com::tarnwell::connectivity10_11_1 {
class map_t;
}

namespace com::veloq {
class AutoReaderWriter;
class MultiReaderSingleWriter;
}  // namespace com::veloq

namespace com::veloq::logging {

class TreeLoggingService : public AbstractLoggingService {
 public:
  // One entry of collectLogSettingsLocked: full name, file (empty when the
  // node has no logger of its own), own threshold (-1 for none).
  using LogSetting = std::tuple<std::string, std::string, int>;

  // A new tree: the top node, at WARN, writing to standard error.
  TreeLoggingService();
  // A child of parent, entered in its children; the caller holds the tree's
  // write side. Starts with no threshold and no logger of its own.
  TreeLoggingService(std::string name, TreeLoggingService* parent);
  // Destroys the subtree; the top node also destroys the tree's lock. Only
  // the top node is destroyed from outside, while no thread uses the tree.
  ~TreeLoggingService() override;

  TreeLoggingService(const TreeLoggingService&) = delete;
  TreeLoggingService& operator=(const TreeLoggingService&) = delete;

  // The node of category (created, with its missing ancestors, on first
  // use); the empty category is the node "<root>". Takes the lock itself.
  TreeLoggingService* findLogger(const std::string& category);
  // The lookup itself; guard records the side of the lock the caller holds
  // and is moved to the write side when nodes must be created.
  TreeLoggingService* findNodeLocked(const std::string& category, AutoReaderWriter& guard);
  // A new logger for file (threshold WARN, no start-up recording), owned by
  // the caller; typically handed to setNodeLoggerLocked.
  static LoggingService* createLogger(const LogfileName& file, bool truncate);

  // The logging configuration of this tree; the contracts of
  // AbstractLoggingService::configure, except that the nodes of the
  // categories get the thresholds (each change under the write side, so
  // other threads may log meanwhile) and no environment variable is set.
  // ".root" addresses the top node.
  //
  // The section form also gives a node its own file: a category may map to
  // {level, file}, either optional but not both absent. A category already
  // recorded (from the command line) still gets its node, and nothing else;
  // its texts are not checked.
  int configure(tarnwell::connectivity10_11_1::map_t& config);
  // Command-line settings as for AbstractLoggingService::configure; the
  // default level (bare or ".root") also becomes the top node's threshold.
  int configure(const std::vector<std::string>& settings);

  // The following expect the tree's write side to be held.
  //
  // Gives the node its own threshold, by which the node and the descendants
  // that inherit decide from then on, also when updateCachedThreshold had
  // pointed the node at another integer; a level outside 0..8 is ignored.
  void setThresholdLocked(int level);
  // The node follows its parent's threshold again. Not for the top node.
  void unsetThresholdLocked();
  // Gives the node its own logger (not null); with owns the node deletes it
  // when it is replaced or the tree goes.
  void setNodeLoggerLocked(LoggingService* logger, bool owns);
  // The node writes through its parent's logger again. Not for the top node.
  void unsetNodeLoggerLocked();
  // Set the node's effective logger or threshold and push it to the
  // descendants that inherit it. threshold must stay valid while used.
  void updateCachedLogger(LoggingService* logger);
  void updateCachedThreshold(int* threshold);
  // Appends the settings of the node and its descendants, depth first.
  void collectLogSettingsLocked(std::vector<LogSetting>& out);

  // The tree's lock, shared by every node.
  MultiReaderSingleWriter& lock() const;
  // The full dotted name.
  const std::string& name() const { return name_; }
  TreeLoggingService* parent() const { return parent_; }
  // The node's own threshold, -1 when it inherits.
  int ownThreshold() const { return __atomic_load_n(ownThreshold_, __ATOMIC_RELAXED); }

  // Pass the call to the effective logger under the read side.
  bool logItemArgs(const char* category, int level, const char* fmt, va_list args, const char* name) override;
  bool logMultilineItemArgs(int level, const char* fmt, va_list args) override;
  bool logStackTraceArgs(int level, const char* fmt, va_list args) override;
  // Pass the call to the effective logger without the tree's lock.
  bool logItemArgsLocked(const char* category, int level, const char* fmt, va_list args, const char* name) override;
  // The crash path: the message is formatted on the caller's stack (cut
  // to DefaultLoggingService::kCrashLineCapacity bytes) and handed to the
  // effective logger's own crash path, without the tree's lock.
  bool logFatalNoLocking(const char* fmt, ...) override VQ_LOG_PRINTF(2, 3);
  // The effective logger's, without the tree's lock.
  bool logSignalSafe(int level, const char* text) override;
  int getFD() override;
  bool reopen() override;

  using AbstractLoggingService::isEnabled;
  // Whether the effective threshold lets level through; no lock. Final, so
  // that a call on a node (CustomLogger) is inlined to a load and a compare.
  bool isEnabled(int level) final { return effectiveThresholdValue() >= level; }
  // The effective threshold, 0 when it is below 0; no lock.
  int getThreshold() override;
  // The threshold of the node of category (not null); cache is not used.
  // Through this every _cat call checks the named category's node.
  int getThreshold(const char* category, int** cache) override;
  // setThresholdLocked under the write side.
  void setThreshold(LogLevel level) override;
  // The file of the effective logger.
  std::string getFilename() override;
  // Gives the node a file of its own (and so its inheriting subtree). A node
  // that already owns its logger passes the name to it and returns its
  // result; otherwise a new logger, opened for appending, replaces the
  // node's own logger, and the result says whether the file could be opened.
  bool setFilename(const LogfileName& file, bool truncate) override;

 private:
  struct Shared;

  // Marks an effective threshold that lives in a logger, which the tree may
  // delete: it is read only while counted as an unlocked call. Thresholds
  // are ints, so the low bit of their address is free.
  static constexpr std::uintptr_t kInLogger = 1;

  static int* slotOf(std::uintptr_t threshold) { return reinterpret_cast<int*>(threshold & ~kInLogger); }

  // The cached level: the generation it was read under above the low
  // kLevelBits, the level (as a signed byte) in them.
  static constexpr int kLevelBits = 8;
  static constexpr std::uint64_t kLevelMask = (std::uint64_t{1} << kLevelBits) - 1;
  static constexpr std::uint64_t kGenerationMask = ~std::uint64_t{0} >> kLevelBits;

  // The level this node decides by: while no threshold changed since it was
  // last worked out, the node's cached level (a load of the process-wide
  // generation, a load of the cache and a compare); otherwise worked out
  // again by refreshThreshold().
  int effectiveThresholdValue() const {
    const std::uint64_t generation = thresholdGeneration() & kGenerationMask;
    const std::uint64_t cached = cachedThreshold_.load(std::memory_order_relaxed);
    if (__builtin_expect((cached >> kLevelBits) == generation, true)) {
      return static_cast<int>(static_cast<std::int8_t>(cached & kLevelMask));
    }
    return refreshThreshold(generation);
  }
  // Reads the level through the effective threshold and caches it under
  // generation (read before the level, so a change made meanwhile moves the
  // generation past it and the next check reads again).
  int refreshThreshold(std::uint64_t generation) const;
  // The level through the effective threshold: a load and a compare unless
  // the threshold lives in a logger or is being moved (thresholdValueSlowly()).
  int currentThresholdValue() const {
    std::uintptr_t threshold = effectiveThreshold_.load(std::memory_order_acquire);
    if (__builtin_expect((threshold & kInLogger) == 0, true)) {
      int value = __atomic_load_n(reinterpret_cast<const int*>(threshold), __ATOMIC_ACQUIRE);
      if (__builtin_expect(value != -1, true)) return value;
    }
    return thresholdValueSlowly();
  }
  // currentThresholdValue() for a threshold in a logger, read counted as an
  // unlocked call, or for a slot found cleared to -1 by an unset that was
  // moving the pointer away, read again.
  int thresholdValueSlowly() const;
  // Sets the effective threshold (marked as above) and pushes it to the
  // descendants that inherit it.
  void pushThreshold(std::uintptr_t threshold);
  TreeLoggingService* top();
  // Deletes a logger that no pointer of the tree names any more, once the
  // unlocked calls that may still use it have returned.
  void retireLoggerLocked(LoggingService* logger);

  // Shared by the whole tree; owned by the top node.
  Shared* shared_;
  std::string name_;
  // The base class's threshold member, the node's own threshold.
  int* const ownThreshold_;
  LoggingService* ownLogger_ = nullptr;
  bool ownsLogger_ = false;
  std::atomic<LoggingService*> effectiveLogger_;
  std::atomic<std::uintptr_t> effectiveThreshold_;
  // Starts with a generation the count does not reach, so the first check reads.
  mutable std::atomic<std::uint64_t> cachedThreshold_{~std::uint64_t{0}};
  vqtl::HashMap<TreeLoggingService*, std::string> children_;
  TreeLoggingService* const parent_;
};

}  // namespace com::veloq::logging

#endif
