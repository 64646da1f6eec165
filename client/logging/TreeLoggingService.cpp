#include "logging/TreeLoggingService.h"

#include <cstdarg>
#include <cstdio>

#include "logging/DefaultLoggingService.h"
#include "logging/LogfileName.h"
#include "logging/MultiReaderSingleWriter.h"
#include "threads/Thread.h"

namespace com::veloq::logging {

namespace {

constexpr const char* kRootName = "<root>";

// The address of a service's threshold member: the base class points an
// empty call-site cache at it on the first call.
int* thresholdMemberOf(AbstractLoggingService* service) {
  int* slot = nullptr;
  service->AbstractLoggingService::getThreshold(nullptr, &slot);
  return slot;
}

// The same for any service; null for one that has no threshold member.
int* thresholdMemberOf(LoggingService* service) {
  auto* base = dynamic_cast<AbstractLoggingService*>(service);
  return base != nullptr ? thresholdMemberOf(base) : nullptr;
}

// Whether a new logger for name writes where it was asked to.
bool opened(LoggingService* logger, const LogfileName& name) {
  std::string concrete = name.concreteName();
  return logger->getFD() != 2 || concrete == "stderr" || concrete.empty();
}

}  // namespace

struct TreeLoggingService::Shared {
  MultiReaderSingleWriter lock{"TreeLoggingService"};
  // Calls that use an effective logger without the lock and have not
  // returned yet.
  std::atomic<int> unlockedCalls{0};
};

namespace {

// Counts one call that uses an effective logger without the tree's lock.
class UnlockedCall {
 public:
  explicit UnlockedCall(std::atomic<int>& count) : count_(count) { count_.fetch_add(1, std::memory_order_seq_cst); }
  ~UnlockedCall() { count_.fetch_sub(1, std::memory_order_release); }
  UnlockedCall(const UnlockedCall&) = delete;
  UnlockedCall& operator=(const UnlockedCall&) = delete;

 private:
  std::atomic<int>& count_;
};

// Holds the read side for a scope.
class ReadGuard {
 public:
  explicit ReadGuard(MultiReaderSingleWriter& lock) : lock_(lock) { lock_.readLock(true, false); }
  ~ReadGuard() { lock_.readUnlock(); }
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;

 private:
  MultiReaderSingleWriter& lock_;
};

}  // namespace

TreeLoggingService::TreeLoggingService()
    : AbstractLoggingService(WARN),
      shared_(new Shared),
      ownThreshold_(thresholdMemberOf(static_cast<AbstractLoggingService*>(this))),
      effectiveThreshold_(reinterpret_cast<std::uintptr_t>(ownThreshold_)),
      parent_(nullptr) {
  ownLogger_ = createLogger(LogfileName(), false);
  ownsLogger_ = true;
  effectiveLogger_.store(ownLogger_, std::memory_order_release);
}

TreeLoggingService::TreeLoggingService(std::string name, TreeLoggingService* parent)
    : AbstractLoggingService(-1),
      shared_(parent->shared_),
      name_(parent->name_.empty() ? name : parent->name_ + "." + name),
      ownThreshold_(thresholdMemberOf(static_cast<AbstractLoggingService*>(this))),
      effectiveLogger_(parent->effectiveLogger_.load(std::memory_order_acquire)),
      effectiveThreshold_(parent->effectiveThreshold_.load(std::memory_order_acquire)),
      parent_(parent) {
  parent->children_.add(this, name);
}

TreeLoggingService::~TreeLoggingService() {
  for (auto& child : children_) delete child.value;
  if (ownsLogger_) delete ownLogger_;
  if (parent_ == nullptr) delete shared_;
}

MultiReaderSingleWriter& TreeLoggingService::lock() const { return shared_->lock; }

TreeLoggingService* TreeLoggingService::top() {
  TreeLoggingService* node = this;
  while (node->parent_ != nullptr) node = node->parent_;
  return node;
}

LoggingService* TreeLoggingService::createLogger(const LogfileName& file, bool truncate) {
  return new DefaultLoggingService(file, "main", WARN, truncate, false);
}

TreeLoggingService* TreeLoggingService::findLogger(const std::string& category) {
  AutoReaderWriter guard(shared_->lock);
  shared_->lock.readLock(true, false);
  guard.setSide(AutoReaderWriter::kRead);
  return findNodeLocked(category, guard);
}

TreeLoggingService* TreeLoggingService::findNodeLocked(const std::string& category, AutoReaderWriter& guard) {
  std::string path = category.empty() ? kRootName : std::string(kRootName) + "." + category;
  TreeLoggingService* node = top();
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type dot = path.find('.', start);
    std::string component = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    auto entry = node->children_.find(component);
    if (!entry && guard.side() != AutoReaderWriter::kWrite) {
      if (guard.side() == AutoReaderWriter::kRead) {
        guard.lock().readUnlock();
        guard.setSide(AutoReaderWriter::kNone);
      }
      guard.lock().writeLock(0);
      guard.setSide(AutoReaderWriter::kWrite);
      // Another thread may have made it while no side was held.
      entry = node->children_.find(component);
    }
    node = entry ? entry.value() : new TreeLoggingService(component, node);
    if (dot == std::string::npos) return node;
    start = dot + 1;
  }
}

void TreeLoggingService::updateCachedLogger(LoggingService* logger) {
  effectiveLogger_.store(logger, std::memory_order_seq_cst);
  for (auto& child : children_) {
    if (child.value->ownLogger_ == nullptr) child.value->updateCachedLogger(logger);
  }
}

void TreeLoggingService::updateCachedThreshold(int* threshold) {
  // Only a node's own slot lives as long as the tree; any other threshold
  // may be a logger's that the tree deletes.
  auto address = reinterpret_cast<std::uintptr_t>(threshold);
  pushThreshold(threshold == ownThreshold_ ? address : address | kInLogger);
}

void TreeLoggingService::pushThreshold(std::uintptr_t threshold) {
  effectiveThreshold_.store(threshold, std::memory_order_seq_cst);
  for (auto& child : children_) {
    if (child.value->ownThreshold() == -1) child.value->pushThreshold(threshold);
  }
  // After the pointers moved: a check that sees the new generation reads
  // through them.
  thresholdsChanged();
}

int TreeLoggingService::refreshThreshold(std::uint64_t generation) const {
  const int value = currentThresholdValue();
  if (value >= INT8_MIN && value <= INT8_MAX && value != -1) {
    cachedThreshold_.store((generation << kLevelBits) | (static_cast<std::uint64_t>(value) & kLevelMask),
                           std::memory_order_relaxed);
  }
  return value;
}

int TreeLoggingService::thresholdValueSlowly() const {
  // A reader that took the pointer just before an unset moved it away can
  // find the node's slot already cleared to -1. The pointer has moved by
  // then, so reading it again gives the inherited level.
  int value = -1;
  for (int attempt = 0; value == -1 && attempt < 64; ++attempt) {
    std::uintptr_t threshold = effectiveThreshold_.load(std::memory_order_acquire);
    if ((threshold & kInLogger) == 0) {
      value = __atomic_load_n(slotOf(threshold), __ATOMIC_ACQUIRE);
      continue;
    }
    UnlockedCall call(shared_->unlockedCalls);
    // Read again once counted: a logger retired before the count went up is
    // no longer named here.
    value = __atomic_load_n(slotOf(effectiveThreshold_.load(std::memory_order_seq_cst)), __ATOMIC_ACQUIRE);
  }
  return value;
}

void TreeLoggingService::setThresholdLocked(int level) {
  if (static_cast<unsigned>(level) > TRACE) return;
  // Stored before the pointers move to it, so no reader sees the -1.
  storeThreshold(level);
  // From now on the node decides by it: also a node that was pointed at
  // another integer (as the engine points its top node at its logger's
  // level), which would otherwise keep deciding by that one.
  if (slotOf(effectiveThreshold_.load(std::memory_order_relaxed)) != ownThreshold_) {
    updateCachedThreshold(ownThreshold_);
  }
}

void TreeLoggingService::unsetThresholdLocked() {
  if (parent_ == nullptr) return;
  // The pointers move away before the value goes, so no reader sees the -1.
  pushThreshold(parent_->effectiveThreshold_.load(std::memory_order_relaxed));
  storeThreshold(-1);
}

void TreeLoggingService::setNodeLoggerLocked(LoggingService* logger, bool owns) {
  LoggingService* previous = ownLogger_;
  bool ownedPrevious = ownsLogger_;
  int* previousThreshold = previous != nullptr && ownedPrevious ? thresholdMemberOf(previous) : nullptr;
  if (previousThreshold != nullptr && slotOf(effectiveThreshold_.load(std::memory_order_relaxed)) == previousThreshold) {
    // The node decided by the level of the logger about to go: let it decide
    // by the level of its successor rather than read freed memory.
    int* successor = thresholdMemberOf(logger);
    updateCachedThreshold(successor != nullptr ? successor : ownThreshold_);
  }
  ownLogger_ = logger;
  ownsLogger_ = owns;
  updateCachedLogger(logger);
  if (ownedPrevious && previous != logger) retireLoggerLocked(previous);
}

void TreeLoggingService::unsetNodeLoggerLocked() {
  if (ownLogger_ == nullptr || parent_ == nullptr) return;
  LoggingService* previous = ownLogger_;
  bool ownedPrevious = ownsLogger_;
  int* previousThreshold = thresholdMemberOf(previous);
  if (previousThreshold != nullptr && slotOf(effectiveThreshold_.load(std::memory_order_relaxed)) == previousThreshold) {
    pushThreshold(parent_->effectiveThreshold_.load(std::memory_order_relaxed));
  }
  ownLogger_ = nullptr;
  ownsLogger_ = false;
  updateCachedLogger(parent_->effectiveLogger_.load(std::memory_order_relaxed));
  if (ownedPrevious) retireLoggerLocked(previous);
}

void TreeLoggingService::retireLoggerLocked(LoggingService* logger) {
  // The pointers were moved away (seq_cst) before this reads the count, so
  // an unlocked call that starts now finds the new logger.
  while (shared_->unlockedCalls.load(std::memory_order_seq_cst) != 0) Thread::yield();
  delete logger;
}

void TreeLoggingService::collectLogSettingsLocked(std::vector<LogSetting>& out) {
  if (ownLogger_ != nullptr) {
    out.emplace_back(name_, ownLogger_->getFilename(), ownThreshold());
  } else if (ownThreshold() != -1) {
    out.emplace_back(name_, std::string(), ownThreshold());
  }
  for (auto& child : children_) child.value->collectLogSettingsLocked(out);
}

bool TreeLoggingService::logItemArgs(const char* category, int level, const char* fmt, va_list args,
                                     const char* name) {
  ReadGuard guard(shared_->lock);
  return effectiveLogger_.load(std::memory_order_acquire)->logItemArgs(category, level, fmt, args, name);
}

bool TreeLoggingService::logMultilineItemArgs(int level, const char* fmt, va_list args) {
  ReadGuard guard(shared_->lock);
  return effectiveLogger_.load(std::memory_order_acquire)->logMultilineItemArgs(level, fmt, args);
}

bool TreeLoggingService::logStackTraceArgs(int level, const char* fmt, va_list args) {
  ReadGuard guard(shared_->lock);
  return effectiveLogger_.load(std::memory_order_acquire)->logStackTraceArgs(level, fmt, args);
}

bool TreeLoggingService::logItemArgsLocked(const char* category, int level, const char* fmt, va_list args,
                                           const char* name) {
  UnlockedCall call(shared_->unlockedCalls);
  return effectiveLogger_.load(std::memory_order_seq_cst)->logItemArgsLocked(category, level, fmt, args, name);
}

bool TreeLoggingService::logFatalNoLocking(const char* fmt, ...) {
  if (!isEnabled(FATAL)) return false;
  // A crash report must not go through a line buffer that writers under the
  // lock share: the text is made here and the logger writes it as its own
  // crash line.
  char text[DefaultLoggingService::kCrashLineCapacity];
  va_list args;
  va_start(args, fmt);
  if (vsnprintf(text, sizeof text, fmt, args) < 0) snprintf(text, sizeof text, "%s", fmt);
  va_end(args);
  UnlockedCall call(shared_->unlockedCalls);
  return effectiveLogger_.load(std::memory_order_seq_cst)->logFatalNoLocking("%s", text);
}

bool TreeLoggingService::logSignalSafe(int level, const char* text) {
  if (!isEnabled(level)) return false;
  UnlockedCall call(shared_->unlockedCalls);
  return effectiveLogger_.load(std::memory_order_seq_cst)->logSignalSafe(level, text);
}

int TreeLoggingService::getFD() {
  UnlockedCall call(shared_->unlockedCalls);
  return effectiveLogger_.load(std::memory_order_seq_cst)->getFD();
}

bool TreeLoggingService::reopen() {
  UnlockedCall call(shared_->unlockedCalls);
  return effectiveLogger_.load(std::memory_order_seq_cst)->reopen();
}

int TreeLoggingService::getThreshold() {
  int value = effectiveThresholdValue();
  return value < 0 ? 0 : value;
}

int TreeLoggingService::getThreshold(const char* category, int** /*cache*/) {
  return findLogger(category)->getThreshold();
}

void TreeLoggingService::setThreshold(LogLevel level) {
  if (static_cast<unsigned>(level) > TRACE) return;
  AutoReaderWriter guard(shared_->lock);
  shared_->lock.writeLock(0);
  guard.setSide(AutoReaderWriter::kWrite);
  setThresholdLocked(level);
}

std::string TreeLoggingService::getFilename() {
  ReadGuard guard(shared_->lock);
  return effectiveLogger_.load(std::memory_order_acquire)->getFilename();
}

bool TreeLoggingService::setFilename(const LogfileName& file, bool truncate) {
  {
    ReadGuard guard(shared_->lock);
    if (ownLogger_ != nullptr && ownsLogger_) return ownLogger_->setFilename(file, truncate);
  }
  // The file opens for appending whatever truncate says: the node may share
  // it with others that are writing to it.
  LoggingService* logger = createLogger(file, false);
  AutoReaderWriter guard(shared_->lock);
  shared_->lock.writeLock(0);
  guard.setSide(AutoReaderWriter::kWrite);
  // Replaces an owned logger another thread installed meanwhile; one the
  // node does not own is left to its owner.
  setNodeLoggerLocked(logger, true);
  return opened(logger, file);
}

}  // namespace com::veloq::logging
