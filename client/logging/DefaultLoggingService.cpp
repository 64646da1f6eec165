#include "logging/DefaultLoggingService.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <utility>
#include <vector>

#include "logging/LogIfTooLongConfig.h"
#include "logging/LogRecorder.h"
#include "logging/StandardStreamWriter.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "threads/Thread.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_utf8.h"
#include "vqtl/HashSet.h"
#include "vqtl/HashSetIterator.h"

namespace com::veloq::logging {

LogIfTooLongConfig litlCfgLogWriter("Writing log line", 1000000, "LOGGER");

namespace {

constexpr int kInitialCapacity = 1024;

// The capacity a buffer of capacity bytes grows to so that it holds needed
// bytes (at most INT_MAX): doubled until it does, but never past INT_MAX.
int grownCapacity(int capacity, int64_t needed) {
  int64_t grown = capacity;
  while (grown < needed) grown *= 2;
  return static_cast<int>(std::min<int64_t>(grown, INT_MAX));
}

// Every live service, for reopenAll(). Made on first use and never
// destroyed: services may log while the process ends.
struct Registry {
  Registry() { vq_Mutex_init(&loggerMutex); }
  VQ_Mutex loggerMutex;
  vqtl::HashSet<DefaultLoggingService*> loggers;
};

Registry& registry() {
  static Registry* registry = new Registry;
  return *registry;
}

// Locks a set of mutexes, each once however often it was named, in ascending
// address order, and unlocks them in the reverse order when it goes out of
// scope. Services that share a mutex through setMutex thus do not deadlock in
// reopenAll(), and every reopenAll() takes the locks in one order.
class VQ_Mutex_multi_guard {
 public:
  explicit VQ_Mutex_multi_guard(std::set<VQ_Mutex*> mutexes) : mutexes_(std::move(mutexes)) {
    for (VQ_Mutex* mutex : mutexes_) vq_Mutex_lock(mutex);
  }
  VQ_Mutex_multi_guard(const VQ_Mutex_multi_guard&) = delete;
  VQ_Mutex_multi_guard& operator=(const VQ_Mutex_multi_guard&) = delete;
  ~VQ_Mutex_multi_guard() {
    for (auto mutex = mutexes_.rbegin(); mutex != mutexes_.rend(); ++mutex) vq_Mutex_unlock(*mutex);
  }

 private:
  std::set<VQ_Mutex*> mutexes_;
};

int validThreshold(int threshold) {
  return static_cast<unsigned>(threshold) > LoggingService::TRACE ? LoggingService::WARN : threshold;
}

const char* levelText(int level) {
  // A level outside the table (logItemNamed does not check) prints blank
  // rather than reading past it.
  return static_cast<unsigned>(level) <= LoggingService::TRACE ? LoggingService_priorityNames[level] : "";
}

// The targets that are not files of their own: no change lines go there.
bool isFileName(const std::string& path) { return !path.empty() && path != "stderr" && path != "stdout"; }

// Writes all of text, going on after short writes and interrupted calls.
// Returns -1 with errno set when a write fails.
ssize_t writeFully(int fd, const char* text, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t written = write(fd, text + done, length - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (written == 0) break;
    done += static_cast<size_t>(written);
  }
  return static_cast<ssize_t>(done);
}

// Writes text in one go when fd can take it now, or drops it: for the crash
// path, which must never wait on a pipe that nobody reads. A line of at
// most PIPE_BUF bytes goes into a pipe whole or not at all, and a pipe that
// polls writable has room for it. Async-signal-safe.
void writeAtOnce(int fd, const char* text, size_t length) {
  pollfd target{fd, POLLOUT, 0};
  int ready;
  do {
    ready = poll(&target, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready != 1 || (target.revents & POLLOUT) == 0) return;
  while (write(fd, text, length) < 0 && errno == EINTR) {
  }
}

// The program's listener for a log it cannot write, and whether it was told.
std::atomic<UnwritableLogListener*> unwritableLogListener{nullptr};
std::atomic<bool> unwritableLogTold{false};

// The offset from UTC of the local time that the last dated line had, in
// seconds; the crash path dates its line with it (LONG_MIN: none yet, UTC).
std::atomic<long> lastUtcOffset{LONG_MIN};

// The date and time of second as a line starts, up to the milliseconds'
// dot; returns the length snprintf gives.
int printDate(char* at, size_t room, int64_t second) {
  time_t clock = static_cast<time_t>(second);
  tm local{};
  localtime_r(&clock, &local);
  lastUtcOffset.store(local.tm_gmtoff, std::memory_order_relaxed);
  return snprintf(at, room, "%04d-%02d-%02d %02d:%02d:%02d.", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
}

// Appends value in decimal, at least width digits, at line[length] within
// room; returns the new length. Async-signal-safe.
size_t appendNumber(char* line, size_t length, size_t room, unsigned long value, int width) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && count < static_cast<int>(sizeof digits));
  while (count < width && count < static_cast<int>(sizeof digits)) digits[count++] = '0';
  while (count > 0 && length < room) line[length++] = digits[--count];
  return length;
}

size_t appendText(char* line, size_t length, size_t room, const char* text) {
  while (*text != '\0' && length < room) line[length++] = *text++;
  return length;
}

// The header of a crash line at now, as printDate and printHeader make it
// for level, with only what a signal handler may call: the local time comes
// from the offset of the last line dated under the lock (localtime_r would
// take the time zone's lock, which the interrupted thread may hold).
size_t printCrashHeader(char* line, size_t room, const timespec& now, int level) {
  const long offset = lastUtcOffset.load(std::memory_order_relaxed);
  const int64_t local = static_cast<int64_t>(now.tv_sec) + (offset == LONG_MIN ? 0 : offset);
  int64_t days = local / 86400;
  int64_t seconds = local % 86400;
  if (seconds < 0) {
    seconds += 86400;
    --days;
  }
  // The civil date of a count of days since 1970-01-01.
  const int64_t shifted = days + 719468;
  const int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const int64_t dayOfEra = shifted - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  size_t length = 0;
  length = appendNumber(line, length, room, static_cast<unsigned long>(std::max<int64_t>(year, 0)), 4);
  length = appendText(line, length, room, "-");
  length = appendNumber(line, length, room, static_cast<unsigned long>(month), 2);
  length = appendText(line, length, room, "-");
  length = appendNumber(line, length, room, static_cast<unsigned long>(day), 2);
  length = appendText(line, length, room, " ");
  length = appendNumber(line, length, room, static_cast<unsigned long>(seconds / 3600), 2);
  length = appendText(line, length, room, ":");
  length = appendNumber(line, length, room, static_cast<unsigned long>(seconds / 60 % 60), 2);
  length = appendText(line, length, room, ":");
  length = appendNumber(line, length, room, static_cast<unsigned long>(seconds % 60), 2);
  length = appendText(line, length, room, ".");
  length = appendNumber(line, length, room, static_cast<unsigned long>(now.tv_nsec / 1000000), 3);
  length = appendText(line, length, room, " ");
  const char* text = levelText(level);
  length = appendText(line, length, room, text);
  // Padded to five columns, as printHeader's "%-5s" does.
  for (size_t width = strlen(text); width < 5; ++width) length = appendText(line, length, room, " ");
  length = appendText(line, length, room, " [");
  length = appendNumber(line, length, room, Thread::getThreadID(), 1);
  return appendText(line, length, room, "] - ");
}

// The rest of a line's header: milliseconds, level column, thread (and name)
// and " - "; returns the length snprintf gives.
int printHeader(char* at, size_t room, int millis, int level, const char* name) {
  unsigned long thread = Thread::getThreadID();
  const char* text = levelText(level);
  return name != nullptr ? snprintf(at, room, "%03d %-5s [%lu:%s] - ", millis, text, thread, name)
                         : snprintf(at, room, "%03d %-5s [%lu] - ", millis, text, thread);
}

// logItemArgsLocked with arguments in place of a va_list.
bool logItemLocked(DefaultLoggingService* service, int level, const char* fmt, ...) VQ_LOG_PRINTF(3, 4);
bool logItemLocked(DefaultLoggingService* service, int level, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  bool written = service->logItemArgsLocked(nullptr, level, fmt, args, nullptr);
  va_end(args);
  return written;
}

}  // namespace

DefaultLoggingService::DefaultLoggingService(const LogfileName& file, const char* /*name*/, int threshold,
                                             bool truncate, bool recordStartup)
    : AbstractLoggingService(validThreshold(threshold)),
      line_(new char[kInitialCapacity]),
      split_(new char[kInitialCapacity]),
      fileName_(file),
      recorder_(recordStartup ? new LogRecorder(this) : nullptr) {
  vq_Mutex_init(&ownMutex_);
  lock_.store(&ownMutex_, std::memory_order_release);
  Registry& shared = registry();
  // The name is expanded (once) and opened under the registry's lock: a
  // rotation that advanced the names between the expansion and the
  // registration would not find the service and leave it writing to the
  // previous rotation's file.
  AutoMutex guard(&shared.loggerMutex);
  originalFileName_ = file.concreteName();
  fileRef_ = FileWrapper::getFileWrapper(originalFileName_.c_str(), truncate);
  shared.loggers.add(this);
}

DefaultLoggingService::~DefaultLoggingService() {
  Registry& shared = registry();
  vq_Mutex_lock(&shared.loggerMutex);
  shared.loggers.remove(this);
  vq_Mutex_unlock(&shared.loggerMutex);
  vq_Mutex_destroy(&ownMutex_);
}

bool DefaultLoggingService::check_fatal_error(int err) { return err == EFBIG || err == ENOSPC || err == EDQUOT; }

void DefaultLoggingService::updateDatePrefixLocked(int64_t second) {
  if (cachedSecond_ != 0 && cachedSecond_ == second) return;
  datePrefixLength_ = printDate(line_.get(), static_cast<size_t>(lineCapacity_), second);
  cachedSecond_ = second;
}

void DefaultLoggingService::fillBufferLocked(int& headerLength, int level, const char* fmt, va_list args,
                                             const char* name) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  updateDatePrefixLocked(now.tv_sec);
  int millis = static_cast<int>(now.tv_nsec / 1000000);

  // Makes room for at least needed bytes, keeping the first kept ones (the
  // date and whatever header is already there). The buffer never shrinks.
  auto grow = [this](int64_t needed, int kept) {
    int capacity = grownCapacity(lineCapacity_, needed);
    if (capacity == lineCapacity_) return;
    std::unique_ptr<char[]> bigger(new char[capacity]);
    memcpy(bigger.get(), line_.get(), static_cast<size_t>(kept));
    line_ = std::move(bigger);
    lineCapacity_ = capacity;
  };

  auto header = [&] {
    return printHeader(line_.get() + datePrefixLength_, static_cast<size_t>(lineCapacity_ - datePrefixLength_),
                       millis, level, name);
  };
  int headerBytes = header();
  if (datePrefixLength_ + headerBytes + 1 > lineCapacity_) {
    // Only a long thread name gets here.
    grow(datePrefixLength_ + headerBytes + 1, datePrefixLength_);
    headerBytes = header();
  }
  lineLength_ = datePrefixLength_ + headerBytes;
  headerLength = lineLength_;

  // The bytes a line of text length needs: header, text, newline, terminator.
  auto lineSize = [this](int length) { return int64_t{lineLength_} + length + 3; };
  va_list attempt;
  va_copy(attempt, args);
  int length = vsnprintf(line_.get() + lineLength_, static_cast<size_t>(lineCapacity_ - lineLength_), fmt, attempt);
  va_end(attempt);
  if (length < 0 || lineSize(length) > INT_MAX) {
    // The arguments cannot be printed (an invalid wide character, or more
    // than fits an int with the header): keep the format itself rather than
    // lose the line.
    length = static_cast<int>(strlen(fmt));
    grow(lineSize(length), lineLength_);
    memcpy(line_.get() + lineLength_, fmt, static_cast<size_t>(length));
  } else if (lineCapacity_ < lineSize(length)) {
    grow(lineSize(length), lineLength_);
    va_copy(attempt, args);
    vsnprintf(line_.get() + lineLength_, static_cast<size_t>(lineCapacity_ - lineLength_), fmt, attempt);
    va_end(attempt);
  }
  lineLength_ += length;
  line_[lineLength_++] = '\n';
  line_[lineLength_] = '\0';
}

void DefaultLoggingService::writeLocked(const char* text, int length) {
  int fd = fileRef_.fd();
  // Standard output and error may be a pipe that nobody reads: their writer
  // drops what such a pipe leaves rather than hold this thread.
  StandardStreamWriter* stream = StandardStreamWriter::of(fd);
  ssize_t written = fileRef_.console()  ? vq_writeToConsoleUTF8(fd, text)
                    : stream != nullptr ? stream->write(text, static_cast<size_t>(length))
                                        : writeFully(fd, text, static_cast<size_t>(length));
  if (written < 0) reportWriteErrorLocked(errno);
}

void DefaultLoggingService::reportWriteErrorLocked(int err) {
  if (err == lastWriteError_) return;
  char reason[1024];
  vq_strerror(reason, sizeof reason, err);
  fprintf(stderr, "OS Error writing to logfile %s: %s\n", fileName_.concreteName().c_str(), reason);
  lastWriteError_ = err;
  if (!check_fatal_error(err)) return;
  if (UnwritableLogListener* listener = unwritableLogListener.load()) {
    if (!unwritableLogTold.exchange(true)) listener->logUnwritable(fileName_.concreteName(), err);
    return;
  }
  fprintf(stderr, "Irrevocable logging error; exiting the process\n");
  Platform::immediateExit(err);
}

void DefaultLoggingService::setUnwritableLogListener(UnwritableLogListener* listener) {
  unwritableLogListener.store(listener);
}

bool DefaultLoggingService::logItemArgs(const char* category, int level, const char* fmt, va_list args,
                                        const char* name) {
  // Declared first so that a slow-write report is made after the unlock and
  // may log through this service.
  LogIfTooLongConfig::Impl timer(litlCfgLogWriter, nullptr, this);
  // The lock that is taken is the one released, even if setMutex runs meanwhile.
  VQ_Mutex* lock = currentLock();
  vq_Mutex_lock(lock);
  bool written = logItemArgsLocked(category, level, fmt, args, name);
  vq_Mutex_unlock(lock);
  return written;
}

bool DefaultLoggingService::logItemArgsLocked(const char* /*category*/, int level, const char* fmt, va_list args,
                                              const char* name) {
  int headerLength;
  fillBufferLocked(headerLength, level, fmt, args, name);
  writeLocked(line_.get(), lineLength_);
  if (recorder_ != nullptr) recorder_->appendMsgToRecording(level, line_.get());
  return true;
}

bool DefaultLoggingService::logMultilineItemArgs(int level, const char* fmt, va_list args) {
  LogIfTooLongConfig::Impl timer(litlCfgLogWriter, nullptr, this);
  VQ_Mutex* lock = currentLock();
  vq_Mutex_lock(lock);
  int headerLength;
  fillBufferLocked(headerLength, level, fmt, args, nullptr);
  if (splitCapacity_ < lineLength_ + 1) {
    int capacity = grownCapacity(splitCapacity_, lineLength_ + 1);
    split_.reset(new char[capacity]);
    splitCapacity_ = capacity;
  }
  char* split = split_.get();
  memcpy(split, line_.get(), static_cast<size_t>(headerLength));
  // Every text line ends with a newline; the last one with the line's own.
  for (int start = headerLength; start < lineLength_;) {
    const char* end = static_cast<const char*>(memchr(line_.get() + start, '\n', static_cast<size_t>(lineLength_ - start)));
    int textLength = static_cast<int>(end - (line_.get() + start)) + 1;
    memcpy(split + headerLength, line_.get() + start, static_cast<size_t>(textLength));
    int length = headerLength + textLength;
    split[length] = '\0';
    writeLocked(split, length);
    if (recorder_ != nullptr) recorder_->appendMsgToRecording(level, split);
    start += textLength;
  }
  vq_Mutex_unlock(lock);
  return true;
}

bool DefaultLoggingService::logFatalNoLocking(const char* fmt, ...) {
  if (!isEnabled(FATAL)) return false;
  // A crashing thread may have stopped anywhere, also inside a locked write:
  // nothing here may wait for the lock or touch the shared line buffer.
  char text[kCrashLineCapacity];
  va_list args;
  va_start(args, fmt);
  // Arguments that cannot be printed leave the format, as locked lines do.
  if (vsnprintf(text, sizeof text, fmt, args) < 0) snprintf(text, sizeof text, "%s", fmt);
  va_end(args);
  return logSignalSafe(FATAL, text);
}

bool DefaultLoggingService::logSignalSafe(int level, const char* text) {
  if (!isEnabled(level)) return false;
  char line[kCrashLineCapacity];
  // The newline's byte is kept, and one more, as for a text with its end.
  constexpr size_t kRoom = sizeof line - 2;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  size_t length = printCrashHeader(line, kRoom, now, level);
  length = appendText(line, length, kRoom, text);
  line[length++] = '\n';
  writeAtOnce(fileRef_.fd(), line, length);
  return true;
}

void DefaultLoggingService::setThreshold(LogLevel level) {
  if (static_cast<unsigned>(level) > TRACE) return;
  storeThreshold(level);
}

std::string DefaultLoggingService::getFilename() {
  AutoMutex guard(currentLock());
  return fileName_.concreteName();
}

int DefaultLoggingService::getFD() { return fileRef_.fd(); }

void DefaultLoggingService::setMutex(VQ_Mutex* mutex) { lock_.store(mutex, std::memory_order_release); }

bool DefaultLoggingService::setFilename(const LogfileName& name, bool truncate) {
  AutoMutex guard(currentLock());
  return setFilenameLocked(name, truncate, false);
}

bool DefaultLoggingService::reopen() {
  AutoMutex guard(currentLock());
  return setFilenameLocked(fileName_, false, false);
}

bool DefaultLoggingService::reopenLocked(bool rotating) { return setFilenameLocked(fileName_, false, rotating); }

void DefaultLoggingService::setFD(int fd) {
  AutoMutex guard(currentLock());
  fileRef_ = FileWrapper::getFileWrapper(fd);
}

void DefaultLoggingService::logForceTextLocked(const std::string& text) {
  logItemLocked(this, FORCE, "%s", text.c_str());
}

bool DefaultLoggingService::setFilenameLocked(const LogfileName& name, bool truncate, bool rotating) {
  const FileWrapper* current = fileRef_.wrapper();
  std::string oldName = current != nullptr ? current->path() : "stderr";
  std::string newName = name.concreteName();
  bool changed = newName != oldName || (current != nullptr && current->truncate() != truncate);
  bool oldIsFile = isFileName(oldName);
  if (changed && oldIsFile) logForceTextLocked("Log moving to " + newName);

  // The old target stays open until the new one is known to work, so that a
  // failed switch goes back to it without reopening (or truncating) it.
  FileWrapperRef previous = fileRef_;
  fileName_ = name;
  fileRef_ = FileWrapper::getFileWrapper(newName.c_str(), truncate);
  bool opened = fileRef_.wrapper()->reopen();
  if (!changed && !rotating) return false;
  if (opened) {
    if (oldIsFile) {
      logForceTextLocked("Log opened " + newName + " (previous: " + oldName + " original: " + originalFileName_ + ")");
    }
    if (rotating && recorder_ != nullptr) recorder_->writeRecordingToLog();
    return true;
  }
  fileRef_ = previous;
  logForceTextLocked(newName + " not found, reverted to " + oldName);
  return true;
}

void DefaultLoggingService::reopenAll() {
  Registry& shared = registry();
  // Given back after every service lock: a service's destructor waits for it
  // and then destroys the service's own lock, which must be free by then.
  AutoMutex registryGuard(&shared.loggerMutex);
  std::vector<DefaultLoggingService*> services;
  services.reserve(shared.loggers.size());
  if (shared.loggers.size() != 0) {
    vqtl::HashSetIterator<DefaultLoggingService*> it(shared.loggers);
    do {
      services.push_back(*it.item());
    } while (!it.next());
  }
  std::set<VQ_Mutex*> locks;
  for (DefaultLoggingService* service : services) locks.insert(service->currentLock());
  VQ_Mutex_multi_guard guard(std::move(locks));
  for (DefaultLoggingService* service : services) service->setFilenameLocked(service->fileName_, false, true);
}

}  // namespace com::veloq::logging
