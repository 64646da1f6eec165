// The reliable receive database against hand-written SQLite.
//
// One round: 1000 received messages recorded with add and made durable by
// one commit, against 1000 prepared INSERTs of the same UTF-16 texts in one
// transaction on a plain connection to a file with the same settings (page
// size 16384, UTF-16, exclusive locking, truncating journal).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "java/bridges/ReliableReceiveDatabase.h"

namespace {

using com::veloq::SQLite::WStringRef;
using com::veloq::zavuvivivu::jtransport::ReliableReceiveDatabase;

constexpr int kRound = 1000;

const std::u16string kEvent = u"com.example.Tick(\"ABC\",101.25,4000)";
const std::u16string kBridge = u"receiver-1";
const std::u16string kUnique = u"ID:host-1234-1700000000000-1:1:1:1:1";
const std::u16string kSource = u"queue://IN";

// mkdtemp makes a new directory for each call and overwrites the six X characters in place, which
// is why the pattern is copied into a writable buffer with its own terminating zero. An unset or
// empty TMPDIR falls back to /tmp. The file itself is not created here.
std::string scratchFile(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vq_rrdb_bench_XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) std::abort();
  return std::string(buffer.data()) + "/" + name;
}

// The order matters: rmdir removes only an empty directory, so the database and any journal left
// beside it go first. A journal that does not exist just makes its unlink fail, which is ignored.
void removeFile(const std::string& path) {
  ::unlink(path.c_str());
  ::unlink((path + "-journal").c_str());
  ::rmdir(path.substr(0, path.rfind('/')).c_str());
}

// The length is in UTF-16 code units, not bytes: 10 for kBridge.
WStringRef ref(const std::u16string& text) { return WStringRef(text.data(), static_cast<uint32_t>(text.size())); }

void BM_ReliableReceiveDatabase_AddCommit1000(benchmark::State& state) {
  const std::string path = scratchFile("received.db");
  {
    // The inner block destroys the database before removeFile unlinks its file.
    ReliableReceiveDatabase db(path, u"bench", true);
    while (db.recover()) {
    }
    // Runs on across iterations, so the second round starts at 1001 and no ordinal is used twice.
    int64_t ordinal = 0;
    for (auto _ : state) {
      for (int i = 0; i < kRound; ++i) {
        ++ordinal;
        db.add(ordinal, ref(kEvent), ref(kBridge), ref(kUnique), WStringRef(nullptr, 0), ref(kSource), ordinal);
      }
      db.commit();
    }
  }
  removeFile(path);
  state.SetItemsProcessed(state.iterations() * kRound);
}
BENCHMARK(BM_ReliableReceiveDatabase_AddCommit1000)->Unit(benchmark::kMicrosecond);

void exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

void BM_SQLitePrepared_InsertCommit1000(benchmark::State& state) {
  const std::string path = scratchFile("plain.db");
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) std::abort();
  exec(db, "PRAGMA page_size = 16384");
  exec(db, "PRAGMA locking_mode = EXCLUSIVE");
  exec(db, "PRAGMA journal_mode = TRUNCATE");
  exec(db, "PRAGMA encoding = 'UTF-16'");
  exec(db, "CREATE TABLE JMS_received (  ordinal INTEGER PRIMARY KEY,  event TEXT,  bridgeId TEXT,  uniqueId TEXT,  "
           "domainId TEXT,  sourceId TEXT,  timestamp INTEGER)");
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO JMS_received VALUES (?,?,?,?,?,?,?)", -1, &insert, nullptr) != SQLITE_OK) {
    std::abort();
  }
  // SQLite takes this length in bytes, so kBridge's 10 units are passed as 20. SQLITE_STATIC makes
  // it keep the pointer without copying; the text must stay alive and unchanged while bound, as
  // the constants here do.
  auto text = [&](int index, const std::u16string& value) {
    sqlite3_bind_text16(insert, index, value.data(), static_cast<int>(value.size() * 2), SQLITE_STATIC);
  };
  // ordinal is the primary key, so restarting it each round would make the second round's first
  // insert fail and abort.
  int64_t ordinal = 0;
  for (auto _ : state) {
    exec(db, "BEGIN TRANSACTION");
    for (int i = 0; i < kRound; ++i) {
      ++ordinal;
      sqlite3_bind_int64(insert, 1, ordinal);
      text(2, kEvent);
      text(3, kBridge);
      text(4, kUnique);
      sqlite3_bind_null(insert, 5);
      text(6, kSource);
      sqlite3_bind_int64(insert, 7, ordinal);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      // A stepped statement must be reset before its parameters can be bound again.
      sqlite3_reset(insert);
      sqlite3_clear_bindings(insert);
    }
    exec(db, "COMMIT TRANSACTION");
  }
  // The statement goes first, because sqlite3_close refuses to close a connection that still has
  // unfinalized statements.
  sqlite3_finalize(insert);
  sqlite3_close(db);
  removeFile(path);
  state.SetItemsProcessed(state.iterations() * kRound);
}
BENCHMARK(BM_SQLitePrepared_InsertCommit1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
