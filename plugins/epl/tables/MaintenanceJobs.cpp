/*
 * Wraps each maintenance request in a Job, hands it to a worker queue and subscribes the calling
 * context to it. Backups go to backupQueue; SQL, delayed events and sleeps share jobQueue and so
 * run in the order they were queued. The work reports failure by throwing, which Job::run() turns
 * into a failed completion event. The SQL job also sends events while it runs, under a Confinement
 * that lasts exactly as long as its statements do.
 */
#include "MaintenanceJobs.h"

#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Job.h"
#include "RecordVaultPlugin.h"
#include "Singletons.h"
#include "Store.h"
#include "VQ_EventWriter.h"
#include "platform/Decimal64.h"
#include "sqlite/Backup.h"
#include "sqlite/Statement.h"
#include "threads/Thread.h"

namespace com::veloq::storage_plugin {

namespace {

using com::veloq::SQLite::Database;
using com::veloq::SQLite::Statement;

// A job whose work is one function.
template <typename Work>
class OurJob : public Job {
 public:
  explicit OurJob(Work work) : work_(std::move(work)) {}

 protected:
  std::string functionality() override { return work_(); }

 private:
  Work work_;
};

// Deduces the lambda's type for OurJob. The work runs later on another thread, so it must capture
// by value what it uses.
template <typename Work>
std::shared_ptr<Job> ourJob(Work work) {
  return std::make_shared<OurJob<Work>>(std::move(work));
}

// Compares device and inode, so two spellings of a path, a symbolic link or a hard link to one
// file all count as the same. A path that does not exist yet fails stat and gives false, which is
// right for a new backup file.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

std::string backUp(const Database& source, const std::string& destination) {
  std::string path = singletons::storeDir.resolve(destination.c_str(), "Backup");
  const char* own = sqlite3_db_filename(source.get(), "main");
  // Checked before the destination is opened, because opening it may create the file. The text
  // comparison settles the plain case, and sameFile() catches other names of the same file.
  if ((own != nullptr && path == own) || (own != nullptr && sameFile(path, own))) {
    throw std::runtime_error("Cannot back up a store onto its own file");
  }
  Database target = singletons::storeDir.open(destination.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "Backup");
  com::veloq::SQLite::Backup backup(source, target);
  // With -1 SQLite copies all remaining pages in a single call, so no loop is needed.
  backup.step(-1);
  return "Backed up successfully";
}

// What ROZ's SQL may not do on a store's connection.
int authorize(void*, int action, const char* first, const char* second, const char*, const char*) {
  // SQLite calls this while it compiles a statement; SQLITE_DENY makes the compilation fail, so
  // the refused statement never takes a step.
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH: return SQLITE_DENY;
    case SQLITE_PRAGMA: return first != nullptr && strcasecmp(first, "writable_schema") == 0 ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_FUNCTION:
      return second != nullptr && strcasecmp(second, "load_extension") == 0 ? SQLITE_DENY : SQLITE_OK;
    default: return SQLITE_OK;
  }
}

// Confines the connection for the life of one SQL job.
class Confinement {
 public:
  // sqlite3_limit sets the new limit and returns the old one, which the destructor puts back.
  explicit Confinement(sqlite3* connection)
      : connection_(connection), attached_(sqlite3_limit(connection, SQLITE_LIMIT_ATTACHED, 0)) {
    sqlite3_set_authorizer(connection_, &authorize, nullptr);
  }
  ~Confinement() {
    sqlite3_set_authorizer(connection_, nullptr, nullptr);
    sqlite3_limit(connection_, SQLITE_LIMIT_ATTACHED, attached_);
  }
  // A copy would lift the restrictions when it was destroyed, while the first object still relied
  // on them.
  Confinement(const Confinement&) = delete;
  Confinement& operator=(const Confinement&) = delete;

 private:
  sqlite3* connection_;
  int attached_;
};

// Sleeps the job queue for a number of seconds.
class DebugSleepJob : public Job {
 public:
  explicit DebugSleepJob(int64_t seconds) : seconds_(seconds) {}

 protected:
  std::string functionality() override {
    // A negative time would become centuries of unsigned milliseconds and
    // block every later job.
    constexpr int64_t longest = static_cast<int64_t>(ULONG_MAX / 1000);
    // Capping before the multiplication keeps the product within unsigned long: 3 gives 3000, -5
    // gives 0, and anything above ULONG_MAX / 1000 is cut to that quotient.
    const unsigned long ms =
        seconds_ <= 0 ? 0 : static_cast<unsigned long>(seconds_ < longest ? seconds_ : longest) * 1000;
    com::veloq::Thread::sleep(ms);
    return "Slept";
  }

 private:
  const int64_t seconds_;
};

// Runs a text of one or more SQL statements. The weak pointer lets the store be destroyed while
// the job is still queued, in which case the job fails; once running, the locked pointer keeps the
// store alive to the end.
class ExecuteSQLJob : public Job {
 public:
  ExecuteSQLJob(std::weak_ptr<Store> store, std::string sql) : store_(std::move(store)), sql_(std::move(sql)) {}

 protected:
  std::string functionality() override {
    std::shared_ptr<Store> store = store_.lock();
    if (!store) throw std::runtime_error("Store destroyed before SQL could be executed");
    if (store->getKind() != StoreKind::SQLiteFile) {
      throw std::runtime_error("Attempt to execute SQL on non-persistent store");
    }
    Database database = store->getDatabase();
    // Declared after database, so it is destroyed first and resets the connection while the handle
    // still exists, also when a statement throws.
    Confinement confined(database.get());
    const char* cursor = sql_.c_str();
    int64_t number = 0;
    while (*cursor != '\0') {
      Statement statement(database, cursor, &cursor);
      // Text with nothing to run, such as blanks or a comment after the last semicolon, gives a
      // null statement; it takes no number and sends no event.
      if (statement.get() == nullptr) {
        while (isspace(static_cast<unsigned char>(*cursor))) ++cursor;
        continue;
      }
      // The first step decides whether there is a header. "SELECT 1; DELETE FROM t;" sends
      // QueryHeader, QueryRow and QueryDone numbered 1, then only QueryDone numbered 2, as the
      // DELETE yields no row.
      bool row = statement.step() == SQLITE_ROW;
      ++number;
      if (row) {
        send(header(statement, number));
        std::vector<bool> decimal = decimalColumns(statement);
        for (; row; row = statement.step() == SQLITE_ROW) send(values(statement, decimal, number));
      }
      send(event("com.veloq.zizuzurizir.QueryDone", number, nullptr));
    }
    return "SQL executed OK";
  }

 private:
  // Every result event starts with the job's id and the statement's number, so a subscriber can
  // match it to its request; null texts leaves just these two fields.
  VQ_EventWriter* event(const char* type, int64_t number, VQ_EventWriter* texts) const {
    VQ_EventWriter* writer = VQ_EventWriter_ctor(VQ_EVENT_VALUE_EVENT, type);
    VQ_EventWriter_addInt(writer, getId());
    VQ_EventWriter_addInt(writer, number);
    if (texts != nullptr) VQ_EventWriter_addRefValue(writer, texts);
    return writer;
  }

  VQ_EventWriter* header(const Statement& statement, int64_t number) const {
    VQ_EventWriter* names = VQ_EventWriter_ctor(VQ_EVENT_VALUE_SEQUENCE, nullptr);
    int count = sqlite3_column_count(statement.get());
    for (int i = 0; i < count; ++i) VQ_EventWriter_addString(names, sqlite3_column_name(statement.get(), i));
    return event("com.veloq.zizuzurizir.QueryHeader", number, names);
  }

  // Which columns are declared DECIMAL (no declared type counts as
  // "expression or subquery"); fixed for the statement.
  static std::vector<bool> decimalColumns(const Statement& statement) {
    std::vector<bool> decimal;
    int count = sqlite3_column_count(statement.get());
    for (int i = 0; i < count; ++i) {
      const char* declared = sqlite3_column_decltype(statement.get(), i);
      // The whole declared type must match, in any letter case: "decimal" counts, "DECIMAL(10,2)"
      // does not.
      decimal.push_back(declared != nullptr && strcasecmp(declared, "DECIMAL") == 0);
    }
    return decimal;
  }

  VQ_EventWriter* values(const Statement& statement, const std::vector<bool>& decimal, int64_t number) const {
    VQ_EventWriter* texts = VQ_EventWriter_ctor(VQ_EVENT_VALUE_SEQUENCE, nullptr);
    for (int i = 0; i < static_cast<int>(decimal.size()); ++i) {
      if (decimal[i]) {
        char text[decimal64::kMaxTextSize];
        // A DECIMAL column holds the bits of a decimal64 as an integer, so its plain column text
        // would show a meaningless whole number.
        decimal64::fromBits(static_cast<uint64_t>(statement.columnInt64(i))).toString(text);
        VQ_EventWriter_addString(texts, text);
      } else {
        const char* text = statement.columnText(i).text;
        // A null column still adds a text, which keeps each row's texts in line with the header's
        // names.
        VQ_EventWriter_addString(texts, text == nullptr ? "(NULL)" : text);
      }
    }
    return event("com.veloq.zizuzurizir.QueryRow", number, texts);
  }

  // Sends the event to the subscribers and frees it.
  void send(VQ_EventWriter* writer) {
    char* text = VQ_EventWriter_toString(writer);
    VQ_EventWriter_dtor(writer);
    deliverToSubscribers(text);
    free(text);
  }

  std::weak_ptr<Store> store_;
  std::string sql_;
};

}  // namespace

int64_t backupJob(const std::shared_ptr<Store>& store, const std::string& destination) {
  if (store->getKind() != StoreKind::SQLiteFile) return subscribeFinished(false, "Cannot back up a nonpersistent Store");
  Database source = store->getDatabase();
  // The lambda keeps its own copies of the database handle and the name, as it runs on the backup
  // worker and may outlast this call.
  std::shared_ptr<Job> job = ourJob([source, destination] { return backUp(source, destination); });
  singletons::backupQueue.enqueue(job);
  // Subscribing after queuing loses nothing here: if the job has already finished, subscribe()
  // sends the completion event itself.
  return job->subscribe();
}

int64_t executeSQLJob(const std::weak_ptr<Store>& store, const std::string& sql) {
  auto job = std::make_shared<ExecuteSQLJob>(store, sql);
  int64_t id = job->subscribe();  // before queuing: the result events go to subscribers only
  singletons::jobQueue.enqueue(job);
  return id;
}

// Two contexts may be involved: eventText goes to contextId, while the completion event goes to
// the calling context.
int64_t asyncEnqueueToJob(const std::string& eventText, int64_t contextId) {
  std::shared_ptr<Job> job = ourJob([eventText, contextId] {
    RecordVaultPlugin::sendEvent(eventText.c_str(), static_cast<uint64_t>(contextId));
    return std::string("Sent");
  });
  singletons::jobQueue.enqueue(job);
  return job->subscribe();
}

int64_t debug_sleep(int64_t seconds) {
  std::shared_ptr<Job> job = std::make_shared<DebugSleepJob>(seconds);
  // The queue has one worker, so this holds back every later job on jobQueue, while backups carry
  // on in their own queue.
  singletons::jobQueue.enqueue(job);
  return job->subscribe();
}

}  // namespace com::veloq::storage_plugin
