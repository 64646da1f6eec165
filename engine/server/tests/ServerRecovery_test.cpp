// The zavuvivivu program restarted on its persistence store: a start, a
// stop and a restart leave nothing behind (LeakSanitizer's check at each
// exit in AddressSanitizer builds); a persistent monitor whose stream query
// uses an aggregate declared in ROZ comes back and serves the next event
// (on both runtimes); a recovery that fails at any of its steps ends the
// process at once with status 1; and a shutdown signal ends a server whose
// recovery waits on ROZ code that loops, interrupting it (and so does the
// next start); a stop during a recovery ends it at its next checkpoint
// with the store as it was, and a last snapshot that outlasts the shutdown
// time-out is cut by it, leaving the store at its previous commit; a store emptied or
// damaged since is said to be so at the restart, and a damaged one refused,
// as are one cut short, another program's database, one with a -wal beside
// it, one that is no file and one the server (an unprivileged user) may not
// write; a store of an older build recovers and is marked; a store or
// journal that can no longer be written ends a running server naming it;
// a store deleted under a running server ends it naming the cause; a server
// whose queues are held full by a slow persistent monitor, in one context or
// in a chain of them, goes on taking snapshots, and after a stop or a kill in
// mid-burst its restart runs every event that was queued at the last
// snapshot, once and in each context in the order it was queued there,
// whatever its fields hold; code injected meanwhile holds no snapshot
// back; a kill while an injection's monitors are still loading keeps the
// whole injection; and a spawned instance that died is not brought back
// (neither from the stores this build writes nor from those older builds
// left) while the live ones are; strings built at run time and kept in events
// (in containers, closures and other events, routed, sent back from another
// context, given to a spawned instance) come back whole from the snapshots
// of packages and of an initialization list's event file, and a row
// that no value of its place can be (a reference to an object of another
// type, to none where a value belongs or to one the store does not hold,
// a cell of another kind, rows that do not fit together, stream queries'
// aggregates, windows, percentiles and flows that disagree) is refused,
// named, leaving the store as it was, where a string cell without text
// reads as the empty string.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/LimitedFolder.h"
#include "testsupport/LeakCheckAtExit.h"
#include "testsupport/PersistentApplication.h"
#include "testsupport/ScratchDirectory.h"
#include "testsupport/ServerMetric.h"
#include "testsupport/StoreSql.h"
#include "sqlite/Database.h"
#include "sqlite/Statement.h"
#include "sqlite/tests/HotJournal.h"
#include "sqlite/tests/Unprivileged.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::ChildProcess;
using testsupport::leakCheckAtExit;
using testsupport::leakReport;
using testsupport::PersistentApplication;
using testsupport::serverMetric;

constexpr int kTimeoutMs = 60000;

std::string dump(ChildProcess& child) {
  std::string text;
  for (const std::string& line : child.lines()) text += line + "\n";
  return text;
}

const char* const kDeclaredAggregateMonitor =
    "event Tick { string sym; integer qty; }\n"
    "aggregate bounded mysum(integer x) returns integer {\n"
    "  integer s;\n"
    "  action add(integer x) { s := s + x; }\n"
    "  action remove(integer x) { s := s - x; }\n"
    "  action value() returns integer { return s; }\n"
    "}\n"
    "persistent monitor PAgg {\n"
    "  action onload() {\n"
    "    integer v;\n"
    "    from t in all Tick() retain 2 select mysum(t.qty) : v { print \"out \" + v.toString(); }\n"
    "  }\n"
    "}\n";

// A persistent monitor whose count changes at every snapshot, so that each
// snapshot writes.
const char* const kCountingMonitor =
    "persistent monitor Counting { integer n; action onload() { on all wait(0.05) { n := n + 1; } print \"loaded\"; } }\n";

// Runs the first life of the application until what it printed is in a
// committed snapshot, then stops it; environment is the server's extra
// environment.
void runFirstLife(const PersistentApplication& app, const std::vector<std::string>& runtime,
                  const std::string& printed, const std::vector<std::string>& environment = {}) {
  std::vector<std::string> args = runtime;
  args.insert(args.end(), {"-v", "DEBUG"});
  ChildProcess first(VQ_ZAVUVIVIVU_PATH, app.args(args), environment);
  ASSERT_TRUE(first.waitForLine(printed, kTimeoutMs)) << dump(first);
  // The list's progress is stored too, so the next life injects nothing.
  ASSERT_TRUE(
      testsupport::waitForSnapshotAfter(first, "Finished executing the zavuvivivu initialization thread", kTimeoutMs))
      << dump(first);
  first.signal(SIGINT);
  ASSERT_EQ(first.waitForExit(kTimeoutMs), 0) << dump(first);
  EXPECT_EQ(leakReport(first.lines()), "");
}

// Every start with a store runs the recovery (of nothing, the first time)
// and its jobs on every context; the stops end through _exit, where the
// leak check runs. The instance ends after its onload, so the teardown has
// no live instance to drop.
TEST(ServerRecoveryTest, APersistentServerLeaksNothingAcrossAStartAStopAndARestart) {
  PersistentApplication app("persistent monitor Once { integer n; action onload() { n := 1; print \"loaded\"; } }\n",
                            "");
  ASSERT_NO_FATAL_FAILURE(runFirstLife(app, {}, "loaded", leakCheckAtExit()));
  ChildProcess second(VQ_ZAVUVIVIVU_PATH, app.args(), leakCheckAtExit());
  ASSERT_TRUE(second.waitForLine(", running", kTimeoutMs)) << dump(second);
  EXPECT_NE(second.find("Recovered application state"), -1) << dump(second);
  second.signal(SIGINT);
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 0) << dump(second);
  EXPECT_EQ(leakReport(second.lines()), "");
}

class ServerDeclaredAggregateTest : public ::testing::TestWithParam<std::vector<std::string>> {};

// The instance's aggregate state comes back from its table: the tick after
// the restart is added to the one before it.
TEST_P(ServerDeclaredAggregateTest, ARecoveredQueryKeepsTheDeclaredAggregatesStateForTheNextTick) {
  PersistentApplication app(kDeclaredAggregateMonitor, "Tick(\"A\",1)\n");
  std::ofstream(app.path("send.mon")) << "monitor Sender { action onload() { route Tick(\"A\", 4); } }\n";
  ASSERT_NO_FATAL_FAILURE(runFirstLife(app, GetParam(), "out 1"));

  const std::vector<std::string> args = app.args(GetParam());
  ChildProcess second(VQ_ZAVUVIVIVU_PATH, args);
  ASSERT_TRUE(second.waitForLine(", running", kTimeoutMs)) << dump(second);
  EXPECT_EQ(second.find("Failed to initialize"), -1) << dump(second);
  const testsupport::ProgramRun sent =
      testsupport::runProgram(VQ_FEEDTOOL_PATH, {"-p", args[3], app.path("send.mon")}, kTimeoutMs);
  ASSERT_EQ(sent.status, 0) << sent.all();
  ASSERT_TRUE(second.waitForLine("out 5", kTimeoutMs)) << dump(second);
  second.signal(SIGINT);
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 0) << dump(second);
  // The start-up tick is not sent again.
  EXPECT_EQ(second.find("out 1"), -1) << dump(second);
}

INSTANTIATE_TEST_SUITE_P(Runtimes, ServerDeclaredAggregateTest,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--runtime", "compiled"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
                           return info.param.empty() ? std::string("ByteCode") : std::string("Compiled");
                         });

// A store that one step of the recovery cannot take, and what the start-up
// failure then names.
struct FailedRecoveryCase {
  const char* name;
  const char* sql;
  const char* failure;
};

class ServerFailedRecoveryTest : public ::testing::TestWithParam<FailedRecoveryCase> {};

// The failure is reported and the release that follows finds nothing of
// the half-done recovery holding a context: the process ends with status 1
// long before the shutdown time-out would force it.
TEST_P(ServerFailedRecoveryTest, AFailedRecoveryStepEndsTheProcessAtOnceWithOne) {
  const FailedRecoveryCase& c = GetParam();
  PersistentApplication app(kDeclaredAggregateMonitor, "Tick(\"A\",1)\n");
  ASSERT_NO_FATAL_FAILURE(runFirstLife(app, {}, "out 1"));
  testsupport::runSql(app.storeFile(), c.sql);

  const auto started = std::chrono::steady_clock::now();
  ChildProcess second(VQ_ZAVUVIVIVU_PATH, app.args({"--shutdownTimeoutSecs", "60"}));
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 1) << dump(second);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LT(seconds, 20) << dump(second);
  EXPECT_NE(second.find(std::string("Failed to initialize zavuvivivu: Error while recovering persisted state. ") +
                        c.failure),
            -1)
      << dump(second);
  EXPECT_EQ(second.find("Shutdown timeout"), -1) << dump(second);
  EXPECT_EQ(second.find(", running"), -1) << dump(second);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ServerFailedRecoveryTest,
    ::testing::Values(
        // The code is recompiled before any instance is made.
        FailedRecoveryCase{"Compilation", "UPDATE \"+^code^source^contents\" SET \"+contents\" = 'monitor Broken {';",
                           "Could not recompile CodeSource uid 1 during recovery because"},
        // The query's row names an aggregate instance the store does not
        // hold: found when the query's row is read back.
        FailedRecoveryCase{"ObjectReferences",
                           "UPDATE \"^p^agg:onload:action<>:1:stream_query\" SET \"+aggregate 0\" = 999999;",
                           "Aggregate 0 of the stream query "}),
    [](const ::testing::TestParamInfo<FailedRecoveryCase>& info) { return info.param.name; });

// The transaction of a snapshot that died: the mark written first, as the
// server writes it, then more pages than the dying writer's cache holds.
const std::string kDyingSnapshot =
    "PRAGMA application_id = 1516336757; " + std::string(SQLite::hotjournal::kGrowingTransaction);

// The change counter in the header of the store at file.
uint32_t changeOf(const std::string& file) {
  const std::string header = SQLite::hotjournal::bytesOf(file).substr(0, 100);
  uint32_t change = 0;
  for (int i = 24; i < 28; ++i) change = (change << 8) | static_cast<unsigned char>(header[static_cast<size_t>(i)]);
  return change;
}

// Leaves beside the store the hot journal of another store of the
// server's of the same size, whose writer died in a snapshot: a copy of
// the store that bears another identity, at the store's change count (the
// store's own identity written again) or one below it.
void putAnotherStoresJournal(const std::string& file, int behind) {
  const std::string other = file + ".other";
  std::filesystem::copy_file(file, other, std::filesystem::copy_options::overwrite_existing);
  const int64_t identity = testsupport::queryInteger(file, "PRAGMA user_version");
  testsupport::runSql(other, "PRAGMA user_version = " + std::to_string(identity ^ 0x5a5a) + ";");
  for (int i = 0; i <= behind; ++i) testsupport::runSql(file, "PRAGMA user_version = " + std::to_string(identity) + ";");
  ASSERT_EQ(changeOf(other) + static_cast<uint32_t>(behind), changeOf(file));
  SQLite::hotjournal::writeFile(file + "-journal",
                                SQLite::hotjournal::diedInTransaction(other, kDyingSnapshot).journal);
}

// Leaves the store and its own hot journal as a server that died in a
// snapshot left them, then writes bytes over the journal at offset.
void damageOwnJournal(const std::string& file, size_t offset, const std::string& bytes) {
  SQLite::hotjournal::dieInTransaction(file, kDyingSnapshot);
  std::fstream journal(file + "-journal", std::ios::binary | std::ios::in | std::ios::out);
  journal.seekp(static_cast<std::streamoff>(offset));
  journal.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A store that is no longer what it held, and what a start on it says.
struct AlteredStoreCase {
  const char* name;
  void (*alter)(const std::string& file);
  int status;        // of the start on it, stopped once it runs
  const char* line;  // what the start logs, after "Persistence database <file> "
  bool untouched = false;  // a refusal leaves the store and its journal byte for byte as they were
};

class ServerAlteredStoreTest : public ::testing::TestWithParam<AlteredStoreCase> {};

TEST_P(ServerAlteredStoreTest, AStartOnAStoreThatLostWhatItHeldSaysSo) {
  const AlteredStoreCase& c = GetParam();
  PersistentApplication app(kDeclaredAggregateMonitor, "Tick(\"A\",1)\n");
  ASSERT_NO_FATAL_FAILURE(runFirstLife(app, {}, "out 1"));
  ASSERT_NO_FATAL_FAILURE(c.alter(app.storeFile()));
  const std::string store = SQLite::hotjournal::bytesOf(app.storeFile());
  const std::string journal = SQLite::hotjournal::bytesOf(app.storeFile() + "-journal");

  ChildProcess second(VQ_ZAVUVIVIVU_PATH, app.args());
  if (c.status == 0) {
    // Nothing came back: the initialization list runs again.
    ASSERT_TRUE(second.waitForLine("out 1", kTimeoutMs)) << dump(second);
    second.signal(SIGINT);
  }
  EXPECT_EQ(second.waitForExit(kTimeoutMs), c.status) << dump(second);
  const int line = second.find("Persistence database " + app.storeFile() + " " + c.line);
  ASSERT_NE(line, -1) << dump(second);
  if (c.status != 0) {
    // The refusal is an error line, as a script looking for errors sees it,
    // and nothing of the store was recovered.
    EXPECT_NE(second.lines()[static_cast<size_t>(line)].find(" ERROR "), std::string::npos) << dump(second);
    EXPECT_EQ(second.find("Recovered"), -1) << dump(second);
    if (c.untouched) {
      EXPECT_TRUE(SQLite::hotjournal::bytesOf(app.storeFile()) == store) << "the store was changed";
      EXPECT_TRUE(SQLite::hotjournal::bytesOf(app.storeFile() + "-journal") == journal) << "the journal was changed";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stores, ServerAlteredStoreTest,
    ::testing::Values(
        AlteredStoreCase{"Emptied", [](const std::string& file) { std::ofstream(file, std::ios::trunc).close(); }, 0,
                         "is an empty file: it held nothing, so nothing is recovered and the server starts as a new "
                         "one"},
        // An index that the recovery does not read, but the next snapshot
        // would write.
        AlteredStoreCase{"IndexPageOverwritten",
                         [](const std::string& file) {
                           const int64_t page = testsupport::queryInteger(file, "PRAGMA page_size");
                           const int64_t root = testsupport::queryInteger(
                               file, "SELECT rootpage FROM sqlite_master WHERE type = 'index' ORDER BY rootpage DESC");
                           std::fstream store(file, std::ios::binary | std::ios::in | std::ios::out);
                           store.seekp((root - 1) * page);
                           store << std::string(static_cast<size_t>(page), '\xa5');
                         },
                         1, "cannot be used: SQLite's check finds it malformed: *** in database main *** "},
        AlteredStoreCase{"OneByte", [](const std::string& file) { std::filesystem::resize_file(file, 1); }, 1,
                         "cannot be used: it is 1 byte long, not a whole number of its 4096-byte pages"},
        AlteredStoreCase{"CutByOneByte",
                         [](const std::string& file) {
                           std::filesystem::resize_file(file, std::filesystem::file_size(file) - 1);
                         },
                         1, "cannot be used: it is "},
        AlteredStoreCase{"AnotherProgramsDatabase",
                         [](const std::string& file) {
                           std::ofstream(file, std::ios::trunc).close();
                           testsupport::runSql(file, "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
                         },
                         1, "cannot be used: it holds the table \"t\", which the server does not make"},
        AlteredStoreCase{"WalBeside",
                         [](const std::string& file) { std::ofstream(file + "-wal") << "another connection's"; },
                         1, "cannot be used: a write-ahead log"},
        AlteredStoreCase{"CutInsideItsSecondPage",
                         [](const std::string& file) { std::filesystem::resize_file(file, 5000); }, 1,
                         "cannot be used: it is 5000 bytes long, not a whole number of its 4096-byte pages"},
        AlteredStoreCase{"AnotherProgramsEmptyDatabase",
                         [](const std::string& file) {
                           std::ofstream(file, std::ios::trunc).close();
                           testsupport::runSql(file, "PRAGMA user_version = 7;");
                         },
                         1, "cannot be used: its user_version is 7, which the server writes only in a store that bears its mark"},
        AlteredStoreCase{"AnotherDatabasesHotJournal",
                         [](const std::string& file) {
                           SQLite::hotjournal::putAnotherDatabasesJournal(file, "CREATE TABLE t(x);");
                         },
                         1, "cannot be used: the hot journal ", true},
        AlteredStoreCase{"AnOlderCopysHotJournal",
                         [](const std::string& file) { SQLite::hotjournal::putOlderCopysJournal(file); }, 1,
                         "cannot be used: the hot journal ", true},
        // Its writer changed rows in place, never reaching the first page.
        AlteredStoreCase{"AnOlderCopysHotJournalWithoutItsFirstPage",
                         [](const std::string& file) {
                           testsupport::runSql(file,
                                               "CREATE TABLE \"+rows\" (\"+uid\" INTEGER, \"+v\" INTEGER, "
                                               "PRIMARY KEY (\"+uid\" ASC) ON CONFLICT REPLACE); "
                                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                               "WHERE i < 8000) INSERT INTO \"+rows\" SELECT i, i FROM n;");
                           SQLite::hotjournal::putOlderCopysJournal(file, "UPDATE \"+rows\" SET \"+v\" = 7");
                         },
                         1, "cannot be used: the hot journal ", true},
        // Another store of the server's, which fits all else: its journal's
        // first page bears another identity.
        AlteredStoreCase{"AnotherStoresHotJournalAtTheSameChange",
                         [](const std::string& file) { putAnotherStoresJournal(file, 0); }, 1,
                         "cannot be used: the hot journal ", true},
        AlteredStoreCase{"AnotherStoresHotJournalOneChangeBehind",
                         [](const std::string& file) { putAnotherStoresJournal(file, 1); }, 1,
                         "cannot be used: the hot journal ", true},
        // Its own journal, whose header SQLite would not play.
        AlteredStoreCase{"ItsHotJournalWithTheMagicOverwritten",
                         [](const std::string& file) { damageOwnJournal(file, 0, "overwrit"); }, 1,
                         "cannot be used: the hot journal ", true},
        AlteredStoreCase{"ItsHotJournalWithTheNonceChanged",
                         [](const std::string& file) { damageOwnJournal(file, 12, "\x12\x34\x56\x78"); }, 1,
                         "cannot be used: the hot journal ", true},
        AlteredStoreCase{"DanglingLink",
                         [](const std::string& file) {
                           std::filesystem::remove(file);
                           std::filesystem::create_symlink(file + ".missing", file);
                         },
                         1, "cannot be used: it is a link to "},
        AlteredStoreCase{"LinkToDevNull",
                         [](const std::string& file) {
                           std::filesystem::remove(file);
                           std::filesystem::create_symlink("/dev/null", file);
                         },
                         1, "cannot be used: it is a character device, not a regular file"}),
    [](const ::testing::TestParamInfo<AlteredStoreCase>& info) { return info.param.name; });

// A store written by an older build bears no mark: its tables are the
// server's, so it recovers, and the restart marks it as the server's.
TEST(ServerRecoveryTest, AStoreOfAnOlderBuildRecoversAndIsMarked) {
  PersistentApplication app(kDeclaredAggregateMonitor, "Tick(\"A\",1)\n");
  ASSERT_NO_FATAL_FAILURE(runFirstLife(app, {}, "out 1"));
  testsupport::runSql(app.storeFile(), "PRAGMA application_id = 0; PRAGMA user_version = 0;");
  ChildProcess second(VQ_ZAVUVIVIVU_PATH, app.args({"-v", "DEBUG"}));
  ASSERT_TRUE(second.waitForLine(", running", kTimeoutMs)) << dump(second);
  EXPECT_NE(second.find("Recovered application state"), -1) << dump(second);
  ASSERT_TRUE(testsupport::waitForSnapshotAfter(second, ", running", kTimeoutMs)) << dump(second);
  second.signal(SIGINT);
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 0) << dump(second);
  EXPECT_EQ(second.find("out 1"), -1) << dump(second);
  EXPECT_EQ(testsupport::queryInteger(app.storeFile(), "PRAGMA application_id"), 1516336757);
  EXPECT_NE(testsupport::queryInteger(app.storeFile(), "PRAGMA user_version"), 0) << "no identity given";
}

// A store, journal or folder that the server may not write, as an
// unprivileged user (through setpriv when the tests run as root): the start
// is refused before anything is recovered, naming which and the system's
// reason.
struct UnwritableStoreCase {
  const char* name;
  const char* refused;  // "" the store file, "-journal", "/" the store's folder
  std::filesystem::perms perms;
};

class ServerUnwritableStoreTest : public ::testing::TestWithParam<UnwritableStoreCase> {};

// Gives the application's folder and files to the unprivileged user.
void handOverAll(const std::string& dir) {
  ASSERT_TRUE(SQLite::unprivileged::handOver(dir)) << dir;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    ASSERT_TRUE(SQLite::unprivileged::handOver(entry.path().string())) << entry.path();
  }
}

// The server with args as a child process of the unprivileged user.
std::unique_ptr<ChildProcess> unprivilegedServer(const std::vector<std::string>& args) {
  std::vector<std::string> command = SQLite::unprivileged::unprivilegedCommand(VQ_ZAVUVIVIVU_PATH, args);
  if (command.empty()) return nullptr;
  const std::string program = command.front();
  command.erase(command.begin());
  return std::make_unique<ChildProcess>(program, command);
}

TEST_P(ServerUnwritableStoreTest, AStartOnAStoreItMayNotWriteIsRefusedBeforeRecovery) {
  const UnwritableStoreCase& c = GetParam();
  PersistentApplication app(kDeclaredAggregateMonitor, "Tick(\"A\",1)\n");
  ASSERT_NO_FATAL_FAILURE(runFirstLife(app, {}, "out 1"));
  const std::string dir = std::filesystem::path(app.storeFile()).parent_path().string();
  const std::string refused = std::string(c.refused) == "/" ? dir : app.storeFile() + c.refused;
  ASSERT_NO_FATAL_FAILURE(handOverAll(dir));
  std::filesystem::permissions(refused, c.perms);
  std::unique_ptr<ChildProcess> second = unprivilegedServer(app.args());
  if (second == nullptr) GTEST_SKIP() << SQLite::unprivileged::whyNotUnprivileged(VQ_ZAVUVIVIVU_PATH);
  EXPECT_EQ(second->waitForExit(kTimeoutMs), 1) << dump(*second);
  std::filesystem::permissions(refused, std::filesystem::perms(0755));
  const int line = second->find("Failed to initialize zavuvivivu: Persistence database " + app.storeFile() +
                                 " cannot be used: " + refused +
                                 " cannot be written by this process (Permission denied)");
  ASSERT_NE(line, -1) << dump(*second);
  EXPECT_NE(second->lines()[static_cast<size_t>(line)].find(" ERROR "), std::string::npos) << dump(*second);
  EXPECT_EQ(second->find("Recovered"), -1) << dump(*second);
  EXPECT_EQ(second->find("out 1"), -1) << dump(*second);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, ServerUnwritableStoreTest,
    ::testing::Values(UnwritableStoreCase{"StoreReadOnly", "", std::filesystem::perms(0444)},
                      UnwritableStoreCase{"JournalReadOnly", "-journal", std::filesystem::perms(0444)},
                      UnwritableStoreCase{"FolderReadOnly", "/", std::filesystem::perms(0555)}),
    [](const ::testing::TestParamInfo<UnwritableStoreCase>& info) { return info.param.name; });

// Starts the application's server as the unprivileged user, who is given
// its files, and waits for a snapshot after its monitor loaded; server
// stays null when no unprivileged user can run it.
void startUnprivilegedUntilASnapshot(const PersistentApplication& app, std::unique_ptr<ChildProcess>& server) {
  ASSERT_NO_FATAL_FAILURE(handOverAll(std::filesystem::path(app.storeFile()).parent_path().string()));
  server = unprivilegedServer(app.args({"-v", "DEBUG"}));
  if (server == nullptr) return;
  ASSERT_TRUE(server->waitForLine("loaded", kTimeoutMs)) << dump(*server);
  ASSERT_TRUE(testsupport::waitForSnapshotAfter(*server, "loaded", kTimeoutMs)) << dump(*server);
}

// A journal that the server, an unprivileged user, may no longer write
// while it runs: the next snapshot cannot be written, and the process ends
// naming the journal and the system's reason, the journal left as the user
// made it (the same file, its mode unchanged).
TEST(ServerRecoveryTest, AJournalMadeReadOnlyUnderARunningServerEndsItNamingTheJournal) {
  PersistentApplication app(kCountingMonitor, "");
  std::unique_ptr<ChildProcess> server;
  ASSERT_NO_FATAL_FAILURE(startUnprivilegedUntilASnapshot(app, server));
  if (server == nullptr) GTEST_SKIP() << SQLite::unprivileged::whyNotUnprivileged(VQ_ZAVUVIVIVU_PATH);
  const std::string journal = app.storeFile() + "-journal";
  struct stat before {};
  ASSERT_EQ(stat(journal.c_str(), &before), 0);
  std::filesystem::permissions(journal, std::filesystem::perms(0444));
  EXPECT_EQ(server->waitForExit(kTimeoutMs), 1) << dump(*server);
  struct stat after {};
  ASSERT_EQ(stat(journal.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the journal was made anew";
  EXPECT_EQ(after.st_mode & 07777, 0444u) << "the server changed the journal's mode";
  // Whichever write of the snapshot comes first fails (a row, or a table
  // that a first snapshot creates).
  const int line = server->find("Could not persist: ");
  ASSERT_NE(line, -1) << dump(*server);
  EXPECT_NE(server->lines()[static_cast<size_t>(line)].find("(" + journal + ": Permission denied)"),
            std::string::npos)
      << dump(*server);
}

// -Pclear, the page's remedy for a damaged store, starts the server on the
// server's own store with a page written over: the store is set aside,
// byte for byte, under the name its WARN gives (past the first, whose
// journal a user left when deleting an earlier set-aside store), and the
// server starts with a new one; another program's database is refused as
// without -Pclear, exit 1, and keeps its table.
TEST(ServerRecoveryTest, ClearSetsTheServersDamagedStoreAsideAndRefusesAnotherProgramsDatabase) {
  PersistentApplication app(kCountingMonitor, "");
  ASSERT_NO_FATAL_FAILURE(runFirstLife(app, {}, "loaded"));
  {
    std::fstream store(app.storeFile(), std::ios::binary | std::ios::in | std::ios::out);
    store.seekp(4096);
    const std::string scribble(4096, '\x5a');
    store.write(scribble.data(), static_cast<std::streamsize>(scribble.size()));
  }
  const std::string damaged = testsupport::readFile(app.storeFile());
  const std::string leftJournal = app.storeFile() + ".damaged-1-journal";
  std::ofstream(leftJournal) << "notes";
  ChildProcess cleared(VQ_ZAVUVIVIVU_PATH, app.args({"-Pclear"}));
  ASSERT_TRUE(cleared.waitForLine(", running", kTimeoutMs)) << dump(cleared);
  const std::string aside = app.storeFile() + ".damaged-2";
  EXPECT_NE(cleared.find("so it is set aside as " + aside + " (kept as it was) and the server starts with a new, "
                         "empty store"),
            -1)
      << dump(cleared);
  cleared.signal(SIGINT);
  EXPECT_EQ(cleared.waitForExit(kTimeoutMs), 0) << dump(cleared);
  EXPECT_EQ(testsupport::readFile(aside), damaged);
  EXPECT_EQ(testsupport::readFile(leftJournal), "notes");

  std::filesystem::remove(app.storeFile());
  std::filesystem::remove(app.storeFile() + "-journal");
  {
    SQLite::Database other(app.storeFile().c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    SQLite::Statement(other, "CREATE TABLE t(x)").step();
    SQLite::Statement(other, "INSERT INTO t VALUES (42)").step();
  }
  const std::string foreign = testsupport::readFile(app.storeFile());
  ChildProcess refused(VQ_ZAVUVIVIVU_PATH, app.args({"-Pclear"}));
  EXPECT_EQ(refused.waitForExit(kTimeoutMs), 1) << dump(refused);
  EXPECT_NE(refused.find("cannot be used: it holds the table \"t\", which the server does not make"), -1)
      << dump(refused);
  EXPECT_EQ(testsupport::readFile(app.storeFile()), foreign);
}

// A store whose file system fills while the server runs: the snapshot that
// finds no room ends the process with status 1, naming SQLite's text and
// the system's reason as other file errors do (SQLite's rollback after the
// failed write used to hide it), then a line that says what the store
// keeps. (The store lives in the child's own tmpfs, gone with it.)
TEST(ServerRecoveryTest, AStoreWhoseDiskFillsEndsTheServerNamingTheReasonAndWhatTheStoreKeeps) {
  PersistentApplication app(kCountingMonitor, "");
  const std::string root = std::filesystem::path(app.storeFile()).parent_path().string();
  const std::string folder = root + "/small";
  testsupport::LimitedFolder small(root, folder, testsupport::LimitedFolder::kFull);
  if (small.way() != testsupport::LimitedFolder::kNamespace) GTEST_SKIP() << "no namespace for a full file system";
  std::vector<std::string> args = app.args({"-v", "DEBUG"});
  for (std::string& arg : args) {
    if (arg.rfind("-PstoreLocation=", 0) == 0) arg = "-PstoreLocation=" + folder;
  }
  ChildProcess server(small.program(), small.args(VQ_ZAVUVIVIVU_PATH, args));
  ASSERT_TRUE(server.waitForLine("loaded", kTimeoutMs)) << dump(server);
  ASSERT_TRUE(testsupport::waitForSnapshotAfter(server, "loaded", kTimeoutMs)) << dump(server);
  small.fill(server.pid());
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 1) << dump(server);
  const int failed = server.find("Could not persist: ");
  ASSERT_NE(failed, -1) << dump(server);
  const std::string line = server.lines()[static_cast<size_t>(failed)];
  EXPECT_NE(line.find("database or disk is full (No space left on device)"), std::string::npos) << dump(server);
  EXPECT_TRUE(server.waitForLine("The server ends with status 1: the store keeps its last committed snapshot, and "
                                 "what was processed after it is lost",
                                 0, static_cast<size_t>(failed) + 1))
      << dump(server);
}

// A store made read-only while the server (an unprivileged user) runs: the
// next snapshot ends the process naming the store and the system's reason;
// the journal keeps its mode, and once the store's mode is back the
// restart recovers it.
TEST(ServerRecoveryTest, AStoreMadeReadOnlyUnderARunningServerEndsItNamingTheStore) {
  PersistentApplication app(kCountingMonitor, "");
  std::unique_ptr<ChildProcess> server;
  ASSERT_NO_FATAL_FAILURE(startUnprivilegedUntilASnapshot(app, server));
  if (server == nullptr) GTEST_SKIP() << SQLite::unprivileged::whyNotUnprivileged(VQ_ZAVUVIVIVU_PATH);
  const std::string journal = app.storeFile() + "-journal";
  const std::filesystem::perms journalMode = std::filesystem::status(journal).permissions();
  std::filesystem::permissions(app.storeFile(), std::filesystem::perms(0444));
  EXPECT_EQ(server->waitForExit(kTimeoutMs), 1) << dump(*server);
  EXPECT_NE(server->find("Could not persist: Persistence database " + app.storeFile() + " cannot be written: " +
                         app.storeFile() + " cannot be written by this process (Permission denied)"),
            -1)
      << dump(*server);
  EXPECT_EQ(std::filesystem::status(journal).permissions(), journalMode);
  std::filesystem::permissions(app.storeFile(), std::filesystem::perms(0644));
  std::unique_ptr<ChildProcess> restart = unprivilegedServer(app.args());
  ASSERT_TRUE(restart->waitForLine("Recovered application state", kTimeoutMs)) << dump(*restart);
  restart->signal(SIGINT);
  EXPECT_EQ(restart->waitForExit(kTimeoutMs), 0) << dump(*restart);
}

// A store file deleted under a running server: the next snapshot cannot be
// written, and the process ends naming SQLite's text and the system's. On a
// loaded machine that snapshot may be the one that makes the monitor's
// table, whose failure names its step before SQLite's text.
TEST(ServerRecoveryTest, AStoreDeletedUnderARunningServerEndsItNamingTheCause) {
  PersistentApplication app(kCountingMonitor, "");
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, app.args({"-v", "DEBUG"}));
  ASSERT_TRUE(server.waitForLine("loaded", kTimeoutMs)) << dump(server);
  ASSERT_TRUE(testsupport::waitForSnapshotAfter(server, "loaded", kTimeoutMs)) << dump(server);
  ASSERT_EQ(std::remove(app.storeFile().c_str()), 0);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 1) << dump(server);
  const int failed = server.find("Could not persist: ");
  ASSERT_NE(failed, -1) << dump(server);
  EXPECT_NE(server.lines()[static_cast<size_t>(failed)].find("SQLite error "), std::string::npos) << dump(server);
  EXPECT_NE(server.find("attempt to write a readonly database (No such file or directory)"), -1) << dump(server);
}

// An instance's recovery action that loops holds the recovery in one of
// its steps: the signal's stop interrupts it as a stop of a running server
// interrupts an action that runs on, and ends with status 0 within the
// shutdown time-out, counted from the request. The next start interrupts
// it too, naming it, and serves.
TEST(ServerRecoveryTest, ASignalEndsAServerWhoseRecoveryLoopsByInterruptingTheAction) {
  PersistentApplication app(
      "persistent monitor Stuck {\n"
      "  integer n;\n"
      "  action onload() { n := 1; on all wait(1000.0) { } print \"loaded\"; }\n"
      "  action onConcludeRecovery() { print \"concluding\"; while n > 0 { n := n + 1; } }\n"
      "}\n",
      "");
  ASSERT_NO_FATAL_FAILURE(runFirstLife(app, {}, "loaded"));

  constexpr int kShutdownTimeoutSecs = 3;
  ChildProcess second(VQ_ZAVUVIVIVU_PATH, app.args({"--shutdownTimeoutSecs", std::to_string(kShutdownTimeoutSecs)}));
  ASSERT_TRUE(second.waitForLine("concluding", kTimeoutMs)) << dump(second);
  const auto signalled = std::chrono::steady_clock::now();
  second.signal(SIGINT);
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 0) << dump(second);
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(kShutdownTimeoutSecs)) << dump(second);
  EXPECT_NE(second.find("Received a SIGINT (2) signal, shutting down"), -1) << dump(second);
  EXPECT_NE(second.find("The stop interrupted monitor Stuck in context main"), -1) << dump(second);
  EXPECT_EQ(second.find("Shutdown timeout"), -1) << dump(second);
  EXPECT_EQ(second.find(", running"), -1) << dump(second);

  ChildProcess third(VQ_ZAVUVIVIVU_PATH, app.args({"--shutdownTimeoutSecs", std::to_string(kShutdownTimeoutSecs)}));
  ASSERT_TRUE(third.waitForLine(", running", kTimeoutMs)) << dump(third);
  EXPECT_NE(third.find("The start interrupted monitor Stuck in context main"), -1) << dump(third);
  third.signal(SIGINT);
  EXPECT_EQ(third.waitForExit(kTimeoutMs), 0) << dump(third);
}

// The bytes of file.
std::string fileBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A stop asked for while the recovery recompiles a store's many sources
// ends it at its next checkpoint: the line says so, nothing recovered is
// committed (the store's file keeps every byte), and the process ends with
// status 0 within seconds, where the whole recovery and its commit would
// have run first.
TEST(ServerRecoveryTest, AStopDuringRecoveryEndsItAtItsNextCheckpointAndLeavesTheStoreAsItWas) {
  constexpr int kSources = 1000;
  std::vector<std::string> list;
  for (int i = 0; i < kSources; ++i) list.push_back("m" + std::to_string(i) + ".mon");
  PersistentApplication app(list);
  for (int i = 0; i < kSources; ++i) {
    const std::string n = std::to_string(i);
    std::ofstream(app.path(list[i])) << "event E_" << n << " { integer a; }\n"
                                     << "monitor M_" << n << " { action onload() { on all E_" << n
                                     << "() as e { print e.a.toString(); } } }\n";
  }
  ASSERT_NO_FATAL_FAILURE(runFirstLife(app, {}, "Finished executing the zavuvivivu initialization thread"));
  const std::string stored = fileBytes(app.storeFile());

  ChildProcess second(VQ_ZAVUVIVIVU_PATH, app.args({"-v", "DEBUG"}));
  ASSERT_TRUE(second.waitForLine("(Compilation) beginning with", kTimeoutMs)) << dump(second);
  const auto signalled = std::chrono::steady_clock::now();
  second.signal(SIGTERM);
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 0) << dump(second);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - signalled).count();
  EXPECT_LT(seconds, 10) << dump(second);
  EXPECT_NE(second.find("The stop cut the recovery short in step "), -1) << dump(second);
  EXPECT_NE(second.find(": nothing it recovered was committed, and the store is left as it was"), -1)
      << dump(second);
  EXPECT_EQ(second.find("Committing any changed state to disk"), -1) << dump(second);
  EXPECT_EQ(second.find(", running"), -1) << dump(second);
  EXPECT_NE(second.find("Zavuvivivu shutdown is complete"), -1) << dump(second);
  EXPECT_TRUE(fileBytes(app.storeFile()) == stored) << "the store changed";
}

// The stop's last snapshot, of a dictionary of a million entries, takes
// longer than the shutdown time-out of one second: the watchdog ends the
// process with status 1 and says that it cut the stop short before that
// snapshot was committed, and the restart finds the store at its previous
// commit (the dictionary empty).
TEST(ServerRecoveryTest, TheTimeOutCutsALastSnapshotThatOutlastsItAndTheStoreKeepsThePreviousOne) {
  PersistentApplication app(
      "event Fill { integer n; }\n"
      "persistent monitor Big {\n"
      "  dictionary<integer, string> d;\n"
      "  action onload() {\n"
      "    print \"loaded\";\n"
      "    on all Fill() as f {\n"
      "      integer i := 0;\n"
      "      while i < f.n { i := i + 1; d[i] := \"value number \" + i.toString(); }\n"
      "      print \"filled \" + d.size().toString();\n"
      "    }\n"
      "  }\n"
      "  action onConcludeRecovery() { print \"recovered \" + d.size().toString(); }\n"
      "}\n",
      "");
  std::ofstream(app.path("fill.mon")) << "monitor Filler { action onload() { route Fill(1000000); } }\n";
  ASSERT_NO_FATAL_FAILURE(runFirstLife(app, {}, "loaded"));
  {
    // No snapshot after the recovery's own but the stop's.
    const std::vector<std::string> args =
        app.args({"-PsnapshotInterval=600000", "-PadjustSnapshot=false", "--shutdownTimeoutSecs", "1"});
    ChildProcess second(VQ_ZAVUVIVIVU_PATH, args);
    ASSERT_TRUE(second.waitForLine(", running", kTimeoutMs)) << dump(second);
    const testsupport::ProgramRun sent =
        testsupport::runProgram(VQ_FEEDTOOL_PATH, {"-p", args[3], app.path("fill.mon")}, kTimeoutMs);
    ASSERT_EQ(sent.status, 0) << sent.all();
    ASSERT_TRUE(second.waitForLine("filled 1000000", kTimeoutMs)) << dump(second);
    const auto signalled = std::chrono::steady_clock::now();
    second.signal(SIGINT);
    EXPECT_EQ(second.waitForExit(kTimeoutMs), 1) << dump(second);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - signalled).count();
    EXPECT_LT(seconds, 5) << dump(second);
    const int timeout = second.find("Shutdown timeout(1s) reached. Forcibly shutting down zavuvivivu.");
    ASSERT_NE(timeout, -1) << dump(second);
    EXPECT_TRUE(second.waitForLine("The time-out cut the stop short before its last snapshot was committed: the "
                                   "store keeps its previous committed snapshot, and what was processed after that "
                                   "is lost: an injection is there whole if that snapshot was taken after it (what "
                                   "its monitors had not loaded yet loads after the restart), and otherwise not at "
                                   "all (its files inject again)",
                                   0, static_cast<size_t>(timeout) + 1))
        << dump(second);
    // One watchdog fired, and only once.
    EXPECT_EQ(second.find("Shutdown timeout(1s) reached"), timeout) << dump(second);
    int fired = 0;
    for (const std::string& line : second.lines()) fired += line.find("Shutdown timeout(") != std::string::npos;
    EXPECT_EQ(fired, 1) << dump(second);
  }
  ChildProcess third(VQ_ZAVUVIVIVU_PATH, app.args());
  ASSERT_TRUE(third.waitForLine(", running", kTimeoutMs)) << dump(third);
  EXPECT_NE(third.find("recovered 0"), -1) << dump(third);
  third.signal(SIGINT);
  EXPECT_EQ(third.waitForExit(kTimeoutMs), 0) << dump(third);
}

// What a queued Note carries besides its number: a field of one type, its
// event text for number n, and ROZ that declares `want`, the value the field
// must hold for the event's number e.n.
struct QueuedFieldCase {
  const char* name;
  const char* declarations;
  const char* type;
  std::string (*text)(int n);
  const char* want;
};

// The contexts a burst runs through: main, then w1, w2, ... up to the
// count, each forwarding what it counted to the next.
std::vector<std::string> chainNames(int contexts) {
  std::vector<std::string> names{"main"};
  for (int i = 1; i < contexts; ++i) names.push_back("w" + std::to_string(i));
  return names;
}

// Counts Note(n, f) events in each context of the chain (main alone for
// one), each after a busy loop that grows along the chain, so that the
// last context is the slowest: a burst fills its queue, then the queue of
// each context before it, whose sends wait for room. An event out of
// order in a context, lost or run twice shows as a count that is not the
// last number counted there, and a field that did not come back whole as
// a "bad field" line. A Probe prints each context's count, in chain order.
std::string slowCounterMonitor(const QueuedFieldCase& field, int contexts = 1) {
  const std::vector<std::string> names = chainNames(contexts);
  // The spawns go from the back, so that each instance knows the context
  // it forwards to; main's instance is the monitor's own.
  std::string stages = "    context after := context.current();\n";
  for (int i = contexts - 1; i >= 0; --i) {
    // The last context of a longer chain spins less: it runs the events
    // of every queue after the restart.
    const int spin = contexts == 1 ? 10000 : 20000 * i / (contexts * (contexts - 1));
    stages += "    name := \"" + names[static_cast<size_t>(i)] + "\"; spin := " + std::to_string(spin) +
              "; forwards := " + (i + 1 < contexts ? "true" : "false") + "; next := after;\n";
    if (i > 0) {
      stages += "    after := context(\"" + names[static_cast<size_t>(i)] + "\");\n    spawn serve() to after;\n";
    }
  }
  return std::string(field.declarations) + "event Note { integer n; " + field.type +
         " f; }\n"
         "event Probe { }\n"
         "persistent monitor SlowCounter {\n"
         "  integer count;\n"
         "  integer last;\n"
         "  string name;\n"
         "  integer spin;\n"
         "  boolean forwards;\n"
         "  context next;\n"
         "  action onload() {\n" +
         stages +
         "    serve();\n"
         "  }\n"
         "  action serve() {\n"
         "    on all Note() as e {\n"
         "      integer i := 0;\n"
         "      while i < spin { i := i + 1; }\n"
         "      if e.n != last + 1 { print name + \" out of order \" + e.n.toString() + \" after \" + "
         "last.toString(); }\n"
         "      " +
         field.type + " want := " + field.want +
         ";\n"
         "      if e.f.toString() != want.toString() { print \"bad field \" + e.toString(); }\n"
         "      last := e.n;\n"
         "      count := count + 1;\n"
         "      if forwards { send e to next; }\n"
         "    }\n"
         "    on all Probe() as p {\n"
         "      print name + \" counted \" + count.toString() + \" last \" + last.toString();\n"
         "      if forwards { send p to next; }\n"
         "    }\n"
         "  }\n"
         "}\n";
}

constexpr int kBurst = 100000;
// The restart runs the whole queue it recovers before it reports running:
// slow under the sanitizers.
constexpr int kRecoveryTimeoutMs = 240000;
constexpr long long kDeepQueue = 10000;
constexpr int kSnapshotsDuringTheBurst = 5;

std::string number(int n) { return std::to_string(n); }

const QueuedFieldCase kQueuedFields[] = {
    {"Integer", "", "integer", [](int n) { return number(2 * n); }, "e.n * 2"},
    {"Sequence", "", "sequence<integer>", [](int n) { return "[" + number(n) + "," + number(n + 1) + "]"; },
     "[e.n, e.n + 1]"},
    {"Dictionary", "", "dictionary<string,integer>", [](int n) { return "{\"k\":" + number(n) + "}"; },
     "{\"k\": e.n}"},
    {"Optional", "", "optional<integer>", [](int n) { return "optional(" + number(n) + ")"; }, "e.n"},
    {"NestedEvent", "event Inner { integer m; sequence<string> tags; }\n", "Inner",
     [](int n) { return "Inner(" + number(n) + ",[\"t" + number(n) + "\"])"; },
     "Inner(e.n, [\"t\" + e.n.toString()])"},
    {"Location", "", "location", [](int n) { return "(" + number(n) + ".0,0.0,1.0,1.0)"; },
     "location(e.n.toFloat(), 0.0, 1.0, 1.0)"},
    {"Any", "", "any", [](int n) { return "any(integer," + number(n) + ")"; }, "any(integer, e.n)"},
};

// Packs each named <name>.evt of the application's folder by vizpack into
// <name>.viz beside it.
void packEvents(const PersistentApplication& app, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const testsupport::ProgramRun packed = testsupport::runProgram(
        VQ_VIZPACK_PATH, {app.path(std::string(name) + ".viz"), "EVENT", app.path(std::string(name) + ".evt")},
        kTimeoutMs);
    ASSERT_EQ(packed.status, 0) << packed.all();
  }
}

// Writes a burst of `events` Notes carrying field and a probe, each packed
// into <name>.viz beside the application.
void packBurst(const PersistentApplication& app, const QueuedFieldCase& field, int events = kBurst) {
  {
    std::ofstream burst(app.path("burst.evt"));
    for (int n = 1; n <= events; ++n) burst << "Note(" << n << "," << field.text(n) << ")\n";
    std::ofstream(app.path("probe.evt")) << "Probe()\n";
  }
  packEvents(app, {"burst", "probe"});
}

const std::string kSnapshotsMetric = "trw_veloq_zavuvivivu_persistence_snapshots_total";
const std::string kQueuedMetric = "trw_veloq_zavuvivivu_queued_input_total";

// A context's queue is full at this many executors.
constexpr long long kQueueCapacity = 20000;

// What the queues of a chain of contexts hold once every queue is deep:
// those behind main are full before main's fills.
long long deepQueues(int contexts) { return kDeepQueue + (contexts - 1) * kQueueCapacity; }

// Waits until the server on port holds deep queues in its contexts.
bool waitForDeepQueue(unsigned short port, int contexts = 1) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  // Decided on the reading that ended the wait: a second one may come as a
  // loaded server's queues move on.
  for (;;) {
    if (serverMetric(port, kQueuedMetric) >= deepQueues(contexts)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The snapshots committed from now on, counted until there are wanted of
// them or busy (a program at work while they must go on) ends; the count.
long long countSnapshotsWhile(unsigned short port, ChildProcess& busy, long long wanted) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  const long long before = serverMetric(port, kSnapshotsMetric);
  long long now = before;
  while (now < before + wanted && busy.waitForExit(0) == -1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    now = serverMetric(port, kSnapshotsMetric);
  }
  return now - before;
}

void PrintTo(const QueuedFieldCase& field, std::ostream* out) { *out << field.name; }

// A field type, the signal that ends the first life, and how many contexts
// the burst runs through.
using FullQueueCase = std::tuple<QueuedFieldCase, int, int>;

class ServerFullQueueTest : public ::testing::TestWithParam<FullQueueCase> {};

// While the burst holds the queues full, snapshots go on being committed;
// what the last one held comes back: the counts it stored, and every event
// queued at it runs after the restart, its field whole (a whole snapshot:
// the queue rows name events whose rows are in it too, and so are the rows
// of the objects their fields hold), in each context in the order it was
// queued there: what a context sends on after the restart runs behind the
// next context's own recovered queue.
TEST_P(ServerFullQueueTest, AStopInMidBurstLosesNoQueuedEventAndRunsNoneTwice) {
  const auto& [field, stop, contexts] = GetParam();
  PersistentApplication app(slowCounterMonitor(field, contexts), "");
  // The queues behind main take their fill first; the rest of the burst
  // must outlast the snapshots counted, which write every queue.
  ASSERT_NO_FATAL_FAILURE(packBurst(app, field, kBurst + static_cast<int>(2 * (contexts - 1) * kQueueCapacity)));

  const unsigned short port = testsupport::freePort();
  {
    ChildProcess first(VQ_ZAVUVIVIVU_PATH, app.argsOn(port));
    ASSERT_TRUE(first.waitForLine(", running", kTimeoutMs)) << dump(first);
    ChildProcess feeder(VQ_FEEDTOOL_PATH, {"-p", std::to_string(port), "-c", app.path("burst.viz")});
    ASSERT_TRUE(waitForDeepQueue(port, contexts)) << dump(first);
    // The snapshots are counted while the queues stay deep: none of them
    // may wait for the backlog to drain.
    EXPECT_GE(countSnapshotsWhile(port, feeder, kSnapshotsDuringTheBurst), kSnapshotsDuringTheBurst)
        << "snapshots stood still under the full queue";
    EXPECT_GE(serverMetric(port, kQueuedMetric), deepQueues(contexts))
        << "the burst ended before the snapshots were counted";
    EXPECT_EQ(feeder.waitForExit(0), -1) << "the burst ended before the snapshots were counted";
    EXPECT_EQ(first.find("are not kept by a restart"), -1) << dump(first);
    first.signal(stop);
    EXPECT_EQ(first.waitForExit(kTimeoutMs), stop == SIGKILL ? 128 + SIGKILL : 0) << dump(first);
    EXPECT_EQ(first.find("bad field"), -1) << dump(first);
  }

  // What the last committed snapshot holds: the events queued at it, each
  // named by a queue row and held in the event table (the rows of no owner
  // are queued but for the event that each context sending on was running
  // when its send waited for room; the send itself is queued). Every event
  // before the last one queued has run in every context or is queued in
  // one, so each context's count comes to that last number. A kill leaves
  // the last periodic snapshot, taken with the queues deep; a clean stop
  // takes no more events from its client and runs what its queues hold
  // before its last snapshot, which may then hold none queued: the count
  // stored is then the last number.
  const int64_t queuedEvents = testsupport::queryInteger(
      app.storeFile(),
      "SELECT count(*) FROM \"+^context^queues\" q JOIN \"^note\" n ON q.\"+obj^ref\" = n.\"+obj^id\"");
  if (stop == SIGKILL) {
    EXPECT_GT(queuedEvents, 0);
  }
  const int64_t storedCount =
      testsupport::queryInteger(app.storeFile(), "SELECT \"count\" FROM \"^slow^counter.^global ^variables\"");
  EXPECT_LE(testsupport::queryInteger(app.storeFile(),
                                      "SELECT count(*) FROM \"^note\" WHERE \"+m^thread^id\" = 0 AND \"+obj^id\" "
                                      "NOT IN (SELECT \"+obj^ref\" FROM \"+^context^queues\")"),
            contexts - 1);
  if (contexts == 1 && queuedEvents > 0) {
    EXPECT_EQ(testsupport::queryInteger(app.storeFile(), "SELECT count(*) FROM \"^note\""), queuedEvents);
  }
  if (queuedEvents == 0) {
    // Once the queues have run dry, a row a note left with the instance
    // that ran it is of an event it counted.
    EXPECT_LE(testsupport::queryInteger(app.storeFile(), "SELECT coalesce(max(\"n\"), 0) FROM \"^note\""),
              storedCount);
  }
  const int64_t lastQueued =
      queuedEvents == 0 ? storedCount
                        : testsupport::queryInteger(app.storeFile(),
                                                    "SELECT max(n.\"n\") FROM \"+^context^queues\" q JOIN \"^note\" n "
                                                    "ON q.\"+obj^ref\" = n.\"+obj^id\"");
  EXPECT_GT(lastQueued, 0);
  if (contexts == 1) {
    EXPECT_EQ(storedCount + queuedEvents, lastQueued);
  }

  ChildProcess second(VQ_ZAVUVIVIVU_PATH, app.argsOn(port));
  ASSERT_TRUE(second.waitForLine(", running", kRecoveryTimeoutMs)) << dump(second);
  const testsupport::ProgramRun probed = testsupport::runProgram(
      VQ_FEEDTOOL_PATH, {"-p", std::to_string(port), "-c", app.path("probe.viz")}, kTimeoutMs);
  ASSERT_EQ(probed.status, 0) << probed.all();
  const std::string expected = std::to_string(lastQueued);
  long long back = 0;
  for (const std::string& name : chainNames(contexts)) {
    EXPECT_TRUE(second.waitForLine(name + " counted " + expected + " last " + expected, kTimeoutMs))
        << name << "\n" << dump(second);
    // The restart counts what it brings back: each queued event, nothing
    // it could not find. A context whose queue a clean stop ran dry has
    // nothing to count.
    const int counted = second.find("Context " + name + " gets back ");
    if (counted == -1 && stop != SIGKILL) continue;
    ASSERT_NE(counted, -1) << dump(second);
    const std::string line = second.lines()[static_cast<size_t>(counted)];
    long long got = 0;
    EXPECT_EQ(std::sscanf(line.substr(line.find(" gets back ")).c_str(), " gets back %lld", &got), 1) << line;
    back += got;
    EXPECT_NE(line.find(", 0 named objects the store did not hold"), std::string::npos) << line;
  }
  EXPECT_GE(back, queuedEvents);
  EXPECT_EQ(second.find(" queued executor"), -1) << dump(second);
  EXPECT_EQ(second.find("out of order"), -1) << dump(second);
  EXPECT_EQ(second.find("bad field"), -1) << dump(second);
  second.signal(SIGINT);
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 0) << dump(second);
}

std::string fullQueueCaseName(const ::testing::TestParamInfo<FullQueueCase>& info) {
  const auto& [field, stop, contexts] = info.param;
  return std::string(field.name) + (stop == SIGKILL ? "_Kill" : "_CleanStop") +
         (contexts == 1 ? "" : "_" + std::to_string(contexts) + "Contexts");
}

INSTANTIATE_TEST_SUITE_P(Stops, ServerFullQueueTest,
                         ::testing::Combine(::testing::ValuesIn(kQueuedFields), ::testing::Values(SIGINT, SIGKILL),
                                            ::testing::Values(1)),
                         fullQueueCaseName);

// Queues full in two and three contexts at once: the order is checked in
// each, for events of plain fields and of fields that hold objects (whose
// commits, the largest, hold the contexts once the store cannot write them
// beside the running contexts in time).
INSTANTIATE_TEST_SUITE_P(Chains, ServerFullQueueTest,
                         ::testing::Combine(::testing::Values(kQueuedFields[0]), ::testing::Values(SIGINT, SIGKILL),
                                            ::testing::Values(2, 3)),
                         fullQueueCaseName);
INSTANTIATE_TEST_SUITE_P(ObjectChains, ServerFullQueueTest,
                         ::testing::Combine(::testing::Values(kQueuedFields[4]), ::testing::Values(SIGINT, SIGKILL),
                                            ::testing::Values(2, 3)),
                         fullQueueCaseName);

// Code injected while the queue is full waits for what was queued before it
// to run, and meanwhile snapshots go on being committed; then its monitor
// loads.
TEST(ServerFullQueueInjectionTest, SnapshotsGoOnWhileAnInjectionWaitsForAFullQueue) {
  PersistentApplication app(slowCounterMonitor(kQueuedFields[0]), "");
  // A quarter of the burst keeps the injection waiting for seconds, time
  // for several snapshots, and a sanitizer build within its limit.
  ASSERT_NO_FATAL_FAILURE(packBurst(app, kQueuedFields[0], kBurst / 4));
  std::ofstream(app.path("late.mon")) << "monitor Late { action onload() { print \"late loaded\"; } }\n";

  const unsigned short port = testsupport::freePort();
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, app.argsOn(port));
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
  ChildProcess feeder(VQ_FEEDTOOL_PATH, {"-p", std::to_string(port), "-c", app.path("burst.viz")});
  ASSERT_TRUE(waitForDeepQueue(port)) << dump(server);
  ChildProcess injection(VQ_FEEDTOOL_PATH, {"-p", std::to_string(port), app.path("late.mon")});
  constexpr long long kSnapshotsDuringTheInjection = 2;
  EXPECT_GE(countSnapshotsWhile(port, injection, kSnapshotsDuringTheInjection), kSnapshotsDuringTheInjection)
      << "snapshots stood still while the injection waited";
  EXPECT_EQ(injection.waitForExit(0), -1) << "the injection ended before the snapshots were counted";
  EXPECT_EQ(injection.waitForExit(kRecoveryTimeoutMs), 0);
  EXPECT_TRUE(server.waitForLine("late loaded", kTimeoutMs)) << dump(server);
  feeder.signal(SIGINT);
  feeder.waitForExit(kTimeoutMs);
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
}

// A persistent monitor that spawns one instance into each of the contexts
// w1 .. w<contexts>, all listening on the channel "work": at its first Go
// the instance in w1 dies (it sends to a context it never set) and its
// context, left with no instance, finishes; the others print each Go and
// each Ping. The monitor's own instance ends after its onload.
std::string dyingSpawnMonitor(int contexts) {
  std::string spawns;
  for (int i = 1; i <= contexts; ++i) {
    const std::string name = "w" + std::to_string(i);
    spawns += "    spawn serve(\"" + name + "\") to context(\"" + name + "\");\n";
  }
  return "event Go { integer n; }\n"
         "event Ping { }\n"
         "persistent monitor Spawner {\n"
         "  context target;\n"
         "  string name;\n"
         "  action onload() {\n" +
         spawns +
         "  }\n"
         "  action serve(string n) {\n"
         "    name := n;\n"
         "    monitor.subscribe(\"work\");\n"
         "    on all Go() as g {\n"
         "      if name = \"w1\" { send g to target; }\n"
         "      print name + \" got \" + g.n.toString();\n"
         "    }\n"
         "    on all Ping() { print name + \" pinged\"; }\n"
         "  }\n"
         "}\n";
}

// The instance rows of the store whose context it does not hold.
const char* const kInstancesOfLostContexts =
    "SELECT count(*) FROM \"^spawner\" WHERE \"+ctx^id\" NOT IN (SELECT \"+context^id\" FROM \"+^contexts\")";

// How many contexts the monitor spawns into, the signal that ends the first
// life, and whether the store is then made as older builds left it: with
// the row of the instance that died in w1 (instance 2, spawned first, in
// context 2, made first) still there.
struct DeadInstanceCase {
  const char* name;
  int contexts;
  int stop;
  bool olderStore;
};

void PrintTo(const DeadInstanceCase& c, std::ostream* out) { *out << c.name; }

class ServerDeadInstanceTest : public ::testing::TestWithParam<DeadInstanceCase> {};

// An instance that died is not brought back, nor its context: the snapshots
// after its death drop its row with its context's, and a restart on a store
// that still holds such a row leaves the instance out, says so and drops
// the row. The restart runs, and the live instances serve the next event.
TEST_P(ServerDeadInstanceTest, ARestartAfterASpawnedInstanceDiedRecoversTheLiveOnes) {
  const DeadInstanceCase& c = GetParam();
  PersistentApplication app(dyingSpawnMonitor(c.contexts), "");
  std::ofstream(app.path("go.evt")) << "\"work\",Go(1)\n";
  std::ofstream(app.path("ping.evt")) << "\"work\",Ping()\n";
  ASSERT_NO_FATAL_FAILURE(packEvents(app, {"go", "ping"}));
  const std::string last = "w" + std::to_string(c.contexts);
  const unsigned short port = testsupport::freePort();
  {
    ChildProcess first(VQ_ZAVUVIVIVU_PATH, app.argsOn(port, {"-v", "DEBUG", "-PsnapshotInterval=100"}));
    ASSERT_TRUE(first.waitForLine(", running", kTimeoutMs)) << dump(first);
    const testsupport::ProgramRun sent =
        testsupport::runProgram(VQ_FEEDTOOL_PATH, {"-p", std::to_string(port), "-c", app.path("go.viz")}, kTimeoutMs);
    ASSERT_EQ(sent.status, 0) << sent.all();
    ASSERT_TRUE(first.waitForLine(last + " got 1", kTimeoutMs)) << dump(first);
    ASSERT_TRUE(first.waitForLine("DefaultContextException", kTimeoutMs)) << dump(first);
    ASSERT_TRUE(first.waitForLine("Removed context ", kTimeoutMs,
                                  static_cast<size_t>(first.find("DefaultContextException"))))
        << dump(first);
    EXPECT_GE(countSnapshotsWhile(port, first, 3), 3) << dump(first);
    first.signal(c.stop);
    EXPECT_EQ(first.waitForExit(kTimeoutMs), c.stop == SIGKILL ? 128 + SIGKILL : 0) << dump(first);
  }
  EXPECT_EQ(testsupport::queryInteger(app.storeFile(), kInstancesOfLostContexts), 0);
  if (c.olderStore) testsupport::runSql(app.storeFile(), "INSERT INTO \"^spawner\" VALUES (2, 2);");

  ChildProcess second(VQ_ZAVUVIVIVU_PATH, app.argsOn(port));
  ASSERT_TRUE(second.waitForLine(", running", kTimeoutMs)) << dump(second);
  EXPECT_EQ(second.find("Not recovering instance 2 of monitor Spawner: it ended with its context 2, which the store "
                        "no longer holds") != -1,
            c.olderStore)
      << dump(second);
  const testsupport::ProgramRun pinged =
      testsupport::runProgram(VQ_FEEDTOOL_PATH, {"-p", std::to_string(port), "-c", app.path("ping.viz")}, kTimeoutMs);
  ASSERT_EQ(pinged.status, 0) << pinged.all();
  for (int i = 2; i <= c.contexts; ++i) {
    EXPECT_TRUE(second.waitForLine("w" + std::to_string(i) + " pinged", kTimeoutMs)) << dump(second);
  }
  // The row dropped at the restart is gone with the next snapshot.
  EXPECT_GE(countSnapshotsWhile(port, second, 1), 1) << dump(second);
  second.signal(SIGINT);
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 0) << dump(second);
  EXPECT_EQ(second.find("w1 pinged"), -1) << dump(second);
  EXPECT_EQ(testsupport::queryInteger(app.storeFile(), kInstancesOfLostContexts), 0);
  EXPECT_EQ(testsupport::queryInteger(app.storeFile(), "SELECT count(*) FROM \"^spawner\""), c.contexts - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, ServerDeadInstanceTest,
    ::testing::Values(DeadInstanceCase{"TwoContexts_CleanStop", 2, SIGINT, false},
                      DeadInstanceCase{"TwoContexts_Kill", 2, SIGKILL, false},
                      DeadInstanceCase{"ThreeContexts_CleanStop", 3, SIGINT, false},
                      DeadInstanceCase{"ThreeContexts_Kill", 3, SIGKILL, false},
                      DeadInstanceCase{"OlderBuildsStore", 2, SIGINT, true},
                      DeadInstanceCase{"OlderBuildsStore_ThreeContexts", 3, SIGKILL, true}),
    [](const ::testing::TestParamInfo<DeadInstanceCase>& info) { return info.param.name; });

// Persistent monitors whose onloads are slow enough that a snapshot finds
// most of their adders still queued in main; each spawns the instance that
// listens into a public context of its own, one of three names.
constexpr int kLoadingMonitors = 500;

std::string loadingMonitors() {
  std::string text = "event Show {}\n";
  for (int i = 0; i < kLoadingMonitors; ++i) {
    const std::string name = "P" + std::to_string(i);
    text += "persistent monitor " + name +
            " {\n"
            "  integer c;\n"
            "  action onload() {\n"
            "    integer j := 0;\n"
            "    while j < 20000 { j := j + 1; }\n"
            "    spawn run() to context(\"k" + std::to_string(i % 3) + "\", true);\n"
            "  }\n"
            "  action run() { on all Show() { print \"shown <" + name + ">\"; } }\n"
            "}\n";
  }
  return text;
}

// A kill right after the commit of a snapshot taken while an injection's
// monitors were still loading (adders queued in main, spawns queued in the
// other contexts): the restart has the whole injection, every monitor
// started once, each with the one listener its onload spawned.
TEST(ServerRecoveryTest, AKillWhileAnInjectionIsLoadingKeepsTheWholeInjection) {
  PersistentApplication app(loadingMonitors(), "");
  std::ofstream(app.path("show.evt")) << "Show()\n";
  ASSERT_NO_FATAL_FAILURE(packEvents(app, {"show"}));
  const unsigned short port = testsupport::freePort();
  {
    ChildProcess first(VQ_ZAVUVIVIVU_PATH, app.argsOn(port, {"-v", "DEBUG", "-PsnapshotInterval=100"}));
    const std::string queued = "Converted non-persistent Add monitor: ";
    ASSERT_TRUE(first.waitForLine(queued, kTimeoutMs)) << dump(first);
    ASSERT_TRUE(first.waitForLine("PersistenceThread - committed snapshot", kTimeoutMs,
                                  static_cast<size_t>(first.find(queued))))
        << dump(first);
    first.signal(SIGKILL);
    EXPECT_EQ(first.waitForExit(kTimeoutMs), 128 + SIGKILL) << dump(first);
  }
  ChildProcess second(VQ_ZAVUVIVIVU_PATH, app.argsOn(port));
  ASSERT_TRUE(second.waitForLine(", running", kTimeoutMs)) << dump(second);
  EXPECT_EQ(second.find("Skipping "), -1) << dump(second);
  const testsupport::ProgramRun shown =
      testsupport::runProgram(VQ_FEEDTOOL_PATH, {"-p", std::to_string(port), "-c", app.path("show.viz")}, kTimeoutMs);
  ASSERT_EQ(shown.status, 0) << shown.all();
  int missing = 0;
  for (int i = 0; i < kLoadingMonitors; ++i) {
    if (!second.waitForLine("shown <P" + std::to_string(i) + ">", missing == 0 ? kTimeoutMs : 0)) ++missing;
  }
  EXPECT_EQ(missing, 0) << dump(second);
  second.signal(SIGINT);
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 0) << dump(second);
  int answers = 0;
  for (const std::string& line : second.lines()) answers += line.find("shown <P") != std::string::npos ? 1 : 0;
  EXPECT_EQ(answers, kLoadingMonitors) << "each monitor started once";
}

// A persistent monitor that builds strings at run time (concatenations of a
// number's text) and keeps them in events held every way an instance
// holds them: in a sequence, an optional, an any, a dictionary, a nested
// sequence, a closure, a field of another event, events routed to it, sent
// to another context and sent back, and a spawned instance's variable.
// Every Go("fill") adds one of each; Go("x") prints them all.
const char* const kBuiltStringsMonitor =
    "event Go { string what; }\n"
    "event Item {\n"
    "  integer n;\n"
    "  string s;\n"
    "  action describe() returns string { return \"d:\" + s; }\n"
    "}\n"
    "event Box { Item it; }\n"
    "persistent monitor Holder {\n"
    "  integer n;\n"
    "  sequence<Item> items;\n"
    "  optional<Item> last;\n"
    "  sequence<any> anys;\n"
    "  dictionary<integer, Item> byN;\n"
    "  sequence<sequence<Item> > nested;\n"
    "  sequence<action<> returns string> fns;\n"
    "  sequence<Box> boxes;\n"
    "  sequence<Item> routed;\n"
    "  sequence<Item> received;\n"
    "  Item kept;\n"
    "  context other;\n"
    "  action onload() {\n"
    "    other := context(\"other\");\n"
    "    spawn echo(context.current()) to other;\n"
    "    on all Go(what=\"fill\") {\n"
    "      n := n + 1;\n"
    "      string t := n.toString();\n"
    "      items.append(Item(n, \"item\" + t));\n"
    "      last := Item(n, \"last\" + t);\n"
    "      anys.append(Item(n, \"any\" + t));\n"
    "      byN.add(n, Item(n, \"dict\" + t));\n"
    "      nested.append([Item(n, \"nested\" + t)]);\n"
    "      fns.append(Item(n, \"fn\" + t).describe);\n"
    "      boxes.append(Box(Item(n, \"box\" + t)));\n"
    "      route Item(-n, \"routed\" + t);\n"
    "      send Item(n, \"sent\" + t) to other;\n"
    "      if n = 1 { spawn keep(Item(n, \"spawned\" + t)); }\n"
    "    }\n"
    "    on all Item() as i {\n"
    "      if i.n < 0 { routed.append(i); }\n"
    "      else { received.append(i); print \"echo arrived \" + i.n.toString(); }\n"
    "    }\n"
    "    on all Go(what=\"x\") { show(); }\n"
    "  }\n"
    "  action echo(context back) {\n"
    "    on all Item() as i { send Item(i.n, \"echo\" + i.s) to back; }\n"
    "  }\n"
    "  action keep(Item given) {\n"
    "    kept := given;\n"
    "    on all Go(what=\"x\") { print \"spawned \" + kept.toString(); }\n"
    "  }\n"
    "  action show() {\n"
    "    print \"items \" + items.toString();\n"
    "    print \"last \" + last.toString();\n"
    "    print \"anys \" + anys.toString();\n"
    "    print \"byN \" + byN.toString();\n"
    "    print \"nested \" + nested.toString();\n"
    "    string f := \"\";\n"
    "    action<> returns string a;\n"
    "    for a in fns { f := f + a() + \",\"; }\n"
    "    print \"fns \" + f;\n"
    "    print \"boxes \" + boxes.toString();\n"
    "    print \"routed \" + routed.toString();\n"
    "    print \"received \" + received.toString();\n"
    "  }\n"
    "}\n";

// What Go("x") prints once there have been fills Go("fill"), in order; the
// echoes from the other context come back in their own time, so a check
// made before they are all in leaves out the line of those received.
std::vector<std::string> builtStringLines(int fills, bool withReceived = true) {
  auto each = [fills](const std::string& open, const std::string& close, const std::string& separator,
                      const std::function<std::string(const std::string&)>& one) {
    std::string text = open;
    for (int n = 1; n <= fills; ++n) text += (n > 1 ? separator : "") + one(std::to_string(n));
    return text + close;
  };
  auto item = [](const std::string& n, const std::string& text) { return "Item(" + n + ",\"" + text + n + "\")"; };
  const std::string last = std::to_string(fills);
  std::vector<std::string> lines = {
      each("items [", "]", ",", [&](const std::string& n) { return item(n, "item"); }),
      "last optional(" + item(last, "last") + ")",
      each("anys [", "]", ",", [&](const std::string& n) { return "any(Item," + item(n, "any") + ")"; }),
      each("byN {", "}", ",", [&](const std::string& n) { return n + ":" + item(n, "dict"); }),
      each("nested [", "]", ",", [&](const std::string& n) { return "[" + item(n, "nested") + "]"; }),
      each("fns ", "", "", [](const std::string& n) { return "d:fn" + n + ","; }),
      each("boxes [", "]", ",", [&](const std::string& n) { return "Box(" + item(n, "box") + ")"; }),
      each("routed [", "]", ",", [&](const std::string& n) { return "Item(-" + n + ",\"routed" + n + "\")"; }),
  };
  if (withReceived) {
    lines.push_back(each("received [", "]", ",", [&](const std::string& n) { return item(n, "echosent"); }));
  }
  return lines;
}

// The spawned instance's line, which its own listener prints before or
// after the others.
const char* const kSpawnedLine = "spawned Item(1,\"spawned1\")";

// Waits for each of lines, in order, from the line index from on, and for
// the spawned instance's line after from.
testing::AssertionResult printsInOrder(ChildProcess& server, const std::vector<std::string>& lines, size_t from = 0) {
  if (!server.waitForLine(kSpawnedLine, kTimeoutMs, from)) {
    return testing::AssertionFailure() << "no line \"" << kSpawnedLine << "\"";
  }
  for (const std::string& line : lines) {
    if (!server.waitForLine(line, kTimeoutMs, from)) return testing::AssertionFailure() << "no line \"" << line << "\"";
    const std::vector<std::string> printed = server.lines();
    while (from < printed.size() && printed[from].find(line) == std::string::npos) ++from;
    ++from;
  }
  return testing::AssertionSuccess();
}

// How the events of the first life come: as packages that a client
// injects, or as the event file of the initialization list; and whether
// every action is followed by a collection of its instance (VQ_ALWAYSGC),
// so that whatever a collection misses is freed at once.
struct BuiltStringCase {
  const char* name;
  bool packages;
  bool collectAfterEachAction;
};

void PrintTo(const BuiltStringCase& c, std::ostream* out) { *out << c.name; }

class ServerBuiltStringTest : public ::testing::TestWithParam<BuiltStringCase> {};

// The snapshots (those of each injection, and the last one of a stop) write
// every built string whole, the restart brings each back where it was, and
// the recovered instances go on building and keeping more: no snapshot,
// collection or print reads a string whose parts are gone.
TEST_P(ServerBuiltStringTest, BuiltStringsKeptInEventsSurviveSnapshotsAndARestart) {
  const BuiltStringCase& c = GetParam();
  PersistentApplication app(kBuiltStringsMonitor, c.packages ? "" : "Go(\"fill\")\nGo(\"fill\")\nGo(\"x\")\n");
  std::ofstream(app.path("fill.evt")) << "Go(\"fill\")\n";
  std::ofstream(app.path("x.evt")) << "Go(\"x\")\n";
  ASSERT_NO_FATAL_FAILURE(packEvents(app, {"fill", "x"}));
  const std::vector<std::string> environment =
      c.collectAfterEachAction ? std::vector<std::string>{"VQ_ALWAYSGC=1"} : std::vector<std::string>{};
  const std::vector<std::string> slowSnapshots = {"-PsnapshotInterval=600000", "-PadjustSnapshot=false"};
  const unsigned short port = testsupport::freePort();
  auto inject = [&](const char* name) {
    const testsupport::ProgramRun sent = testsupport::runProgram(
        VQ_FEEDTOOL_PATH, {"-p", std::to_string(port), "-c", app.path(std::string(name) + ".viz")}, kTimeoutMs);
    return sent.status == 0 ? testing::AssertionSuccess() : testing::AssertionFailure() << sent.all();
  };
  {
    ChildProcess first(VQ_ZAVUVIVIVU_PATH, app.argsOn(port, slowSnapshots), environment);
    ASSERT_TRUE(first.waitForLine(", running", kTimeoutMs)) << dump(first);
    if (c.packages) {
      ASSERT_TRUE(inject("fill"));
      ASSERT_TRUE(inject("fill"));
      ASSERT_TRUE(first.waitForLine("echo arrived 2", kTimeoutMs)) << dump(first);
      ASSERT_TRUE(inject("x"));
      EXPECT_TRUE(printsInOrder(first, builtStringLines(2))) << dump(first);
    } else {
      EXPECT_TRUE(printsInOrder(first, builtStringLines(2, false))) << dump(first);
      ASSERT_TRUE(first.waitForLine("echo arrived 2", kTimeoutMs)) << dump(first);
    }
    first.signal(SIGINT);
    ASSERT_EQ(first.waitForExit(kTimeoutMs), 0) << dump(first);
  }

  ChildProcess second(VQ_ZAVUVIVIVU_PATH, app.argsOn(port, slowSnapshots), environment);
  ASSERT_TRUE(second.waitForLine(", running", kTimeoutMs)) << dump(second);
  ASSERT_TRUE(inject("x"));
  EXPECT_TRUE(printsInOrder(second, builtStringLines(2))) << dump(second);
  const size_t afterRecovered = second.lines().size();
  ASSERT_TRUE(inject("fill"));
  ASSERT_TRUE(second.waitForLine("echo arrived 3", kTimeoutMs)) << dump(second);
  ASSERT_TRUE(inject("x"));
  EXPECT_TRUE(printsInOrder(second, builtStringLines(3), afterRecovered)) << dump(second);
  second.signal(SIGINT);
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 0) << dump(second);
  EXPECT_EQ(second.find("FATAL"), -1) << dump(second);
}

INSTANTIATE_TEST_SUITE_P(Feeds, ServerBuiltStringTest,
                         ::testing::Values(BuiltStringCase{"Packages", true, false},
                                           BuiltStringCase{"Packages_CollectAfterEachAction", true, true},
                                           BuiltStringCase{"EventFile_CollectAfterEachAction", false, true}),
                         [](const ::testing::TestParamInfo<BuiltStringCase>& info) { return info.param.name; });

// A persistent monitor that keeps events in every kind of place a row can
// refer to one: an optional, fields of events in a sequence, a dictionary's
// values and keys, variables of its own and of a spawned instance, and a
// closure's bound value; a Go prints them. It subscribes to a channel,
// which holds its context. Feed has Item's fields, so a
// reference to one where an Item belongs reads as an Item unless refused.
const char* const kKeeperMonitor =
    "event Go { }\n"
    "event Item { integer n; string s; action describe() returns string { return \"d:\" + s; } }\n"
    "event Feed { integer n; string s; }\n"
    "event Box { Item it; }\n"
    "persistent monitor Keeper {\n"
    "  optional<Item> last;\n"
    "  sequence<Box> boxes;\n"
    "  dictionary<integer, Item> byN;\n"
    "  dictionary<Item, integer> byItem;\n"
    "  Item kept;\n"
    "  Feed feed;\n"
    "  action<> returns string fn;\n"
    "  action onload() {\n"
    "    monitor.subscribe(\"keeper\");\n"
    "    integer n := 1;\n"
    "    last := Item(n, \"one\" + n.toString());\n"
    "    boxes.append(Box(Item(n + 1, \"two\" + n.toString())));\n"
    "    boxes.append(Box(Item(n + 2, \"three\" + n.toString())));\n"
    "    byN.add(4, Item(4, \"four\" + n.toString()));\n"
    "    byItem.add(Item(5, \"five\" + n.toString()), 5);\n"
    "    byItem.add(Item(6, \"six\" + n.toString()), 6);\n"
    "    kept := Item(7, \"seven\" + n.toString());\n"
    "    feed := Feed(8, \"f\" + n.toString());\n"
    "    fn := Item(9, \"nine\" + n.toString()).describe;\n"
    "    spawn child();\n"
    "    on all Go() {\n"
    "      print \"kept \" + last.toString() + \" \" + boxes.toString() + \" text:\" + boxes[0].it.s;\n"
    "      print \"held \" + byN.toString() + \" \" + byItem.toString() + \" \" + kept.toString() + \" \" + fn();\n"
    "    }\n"
    "    print \"loaded\";\n"
    "  }\n"
    "  action child() { on all Go() { print \"child \" + kept.toString() + \" \" + feed.toString(); } }\n"
    "}\n";

// An application whose store a damaged-row case changes: its monitor, the
// events of its first life and the line that ends them, and the events
// the restart is sent.
struct DamagedRowApplication {
  const char* monitor;
  const char* firstEvents;
  const char* firstLifeDone;
  const char* restartEvents;
};

const DamagedRowApplication kKeeperApplication{kKeeperMonitor, "", "loaded", "Go()\n"};

// Stream queries whose rows hold references and counts: a window with an
// aggregate, a window grouped by key, a percentile (a dictionary of counts
// and a sequence of its keys), a window filtered by where, whose items
// passed over have no row, a cross join, whose rows hold the items, and
// the last of a window of locations;
// a channel to a context and a dictionary keyed by text. Six Trades after a restart push out every
// item the windows held; the last one's median is 28.5.
const char* const kFiguresMonitor =
    "using com.veloq.aggregates.avg;\n"
    "using com.veloq.aggregates.last;\n"
    "using com.veloq.aggregates.percentile;\n"
    "event Trade { string sym; float price; }\n"
    "event Spot { location spot; }\n"
    "persistent monitor Figures {\n"
    "  com.veloq.Channel here;\n"
    "  dictionary<string, integer> bySym;\n"
    "  action onload() {\n"
    "    here := com.veloq.Channel(context.current());\n"
    "    bySym.add(\"A\", 1);\n"
    "    from t in all Trade() retain 4 select avg(t.price) : a { print \"avg \" + a.toString(); }\n"
    "    from t in all Trade() retain 4 group by t.sym\n"
    "      select t.sym + \" \" + avg(t.price).toString() : g { print \"group \" + g; }\n"
    "    from t in all Trade() retain 4 select percentile(t.price, 50.0) : m { print \"median \" + m.toString(); }\n"
    "    from t in all Trade() retain 4 where t.price > 25.0 select avg(t.price) : h { print \"high \" + h.toString(); }\n"
    "    from t in all Trade() retain 2 from u in all Trade() retain 1\n"
    "      select t.price + u.price : p { print \"pair \" + p.toString() + \" \" + here.toString(); }\n"
    "    from s in all Spot() retain 2 select last(s.spot) : l { print \"spot \" + l.toString(); }\n"
    "  }\n"
    "}\n";

const DamagedRowApplication kFiguresApplication{
    kFiguresMonitor,
    "Spot((1.0,2.0,3.0,4.0))\nSpot((5.0,6.0,7.0,8.0))\n"
    "Trade(\"A\",10.0)\nTrade(\"B\",20.0)\nTrade(\"A\",30.0)\nTrade(\"B\",30.0)\nTrade(\"A\",50.0)\n",
    "high 36.666666666666664",
    "Trade(\"A\",11.0)\nTrade(\"B\",21.0)\nTrade(\"A\",31.0)\nTrade(\"B\",41.0)\nTrade(\"A\",16.0)\nTrade(\"B\",26.0)\n"};

// A row changed as a faulty build or a damaged file may leave it, and what
// the restart then says: the failure that refuses the store, or, for a
// row the restart can take, what the monitor prints. The parent instance
// is instance 1, the spawned one instance 2.
struct DamagedRowCase {
  const char* name;
  const char* sql;
  const char* failure;  // null: the restart runs
  const char* printed;
  const DamagedRowApplication* application = &kKeeperApplication;
};

class ServerDamagedRowTest : public ::testing::TestWithParam<DamagedRowCase> {};

// A row no value of its place can be is refused, named, with status 1 and
// before any instance runs, and the refused start ends at once (no wait
// for the stop's time-out) and leaves the store as it was, with no file
// beside it that was not there; a string cell without text reads as the
// empty string. Nothing crashes.
TEST_P(ServerDamagedRowTest, ADamagedRowIsRefusedOrReadWithoutACrash) {
  const DamagedRowCase& c = GetParam();
  PersistentApplication app(c.application->monitor, c.application->firstEvents);
  std::ofstream(app.path("go.evt")) << c.application->restartEvents;
  ASSERT_NO_FATAL_FAILURE(packEvents(app, {"go"}));
  ASSERT_NO_FATAL_FAILURE(runFirstLife(app, {}, c.application->firstLifeDone));
  testsupport::runSql(app.storeFile(), c.sql);
  const std::string store = testsupport::readFile(app.storeFile());
  auto sortedFiles = [&app] {
    std::vector<std::string> names = testsupport::filesIn(app.path(""));
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> files = sortedFiles();

  const unsigned short port = testsupport::freePort();
  ChildProcess second(VQ_ZAVUVIVIVU_PATH, app.argsOn(port, {"--shutdownTimeoutSecs", "60"}),
                      {"VQ_ALWAYSGC=1"});
  if (c.failure != nullptr) {
    EXPECT_EQ(second.waitForExit(kTimeoutMs), 1) << dump(second);
    const int refusal = second.find("Failed to initialize zavuvivivu: Error while recovering persisted state. ");
    ASSERT_NE(refusal, -1) << dump(second);
    EXPECT_NE(second.lines()[static_cast<size_t>(refusal)].find(c.failure), std::string::npos) << dump(second);
    EXPECT_EQ(second.find(", running"), -1) << dump(second);
    EXPECT_EQ(second.find("Shutdown timeout"), -1) << dump(second);
    EXPECT_TRUE(testsupport::readFile(app.storeFile()) == store) << "the refused start changed the store";
    EXPECT_EQ(sortedFiles(), files);
  } else {
    ASSERT_TRUE(second.waitForLine(", running", kTimeoutMs)) << dump(second);
    const testsupport::ProgramRun sent =
        testsupport::runProgram(VQ_FEEDTOOL_PATH, {"-p", std::to_string(port), "-c", app.path("go.viz")}, kTimeoutMs);
    ASSERT_EQ(sent.status, 0) << sent.all();
    EXPECT_TRUE(second.waitForLine(c.printed, kTimeoutMs)) << dump(second);
    second.signal(SIGINT);
    EXPECT_EQ(second.waitForExit(kTimeoutMs), 0) << dump(second);
  }
  EXPECT_EQ(second.find("FATAL"), -1) << dump(second);
}

// The first object of table of instance 1, as SQL.
#define VQ_FIRST_OF(table) "(SELECT \"+obj^id\" FROM \"" table "\" WHERE \"+m^thread^id\" = 1 ORDER BY \"+obj^id\" LIMIT 1)"
// The SQL of a record of a cut deletion with cells (+key, +force), in the
// table the server makes for it.
#define VQ_CUT_DELETION(cells) \
  "CREATE TABLE \"+^cut^deletions\" (\"+key\" TEXT, \"+force\" INTEGER, PRIMARY KEY (\"+key\" ASC) ON CONFLICT " \
  "REPLACE); INSERT INTO \"+^cut^deletions\" VALUES (" cells ");"
#define VQ_INTERRUPTED_MONITOR(cells)                                                                         \
  "CREATE TABLE \"+^interrupted^monitors\" (\"+key\" TEXT, PRIMARY KEY (\"+key\" ASC) ON CONFLICT REPLACE); " \
  "INSERT INTO \"+^interrupted^monitors\" VALUES (" cells ");"
// The table of the Figures query of statement n, its percentile's data
// table and one cell of it, as SQL.
#define VQ_FIGURES_QUERY(n) "^figures:onload:action<>:" #n ":stream_query"
#define VQ_PERCENTILE_DATA "\"com.veloq.aggregates.percentile.(float, float) data\""
#define VQ_PERCENTILE_CELL(column) "(SELECT \"" column "\" FROM " VQ_PERCENTILE_DATA ")"

INSTANTIATE_TEST_SUITE_P(
    Rows, ServerDamagedRowTest,
    ::testing::Values(
        DamagedRowCase{"Untouched", "SELECT 1;", nullptr,
                       "held {4:Item(4,\"four1\")} {Item(5,\"five1\"):5,Item(6,\"six1\"):6} Item(7,\"seven1\") d:nine1"},
        DamagedRowCase{"StringWithoutText", "UPDATE \"^item\" SET \"s\" = NULL;", nullptr,
                       "kept optional(Item(1,\"\")) [Box(Item(2,\"\")),Box(Item(3,\"\"))] text:"},
        // References to an object of another type.
        DamagedRowCase{"OptionalHoldingAnotherType",
                       "UPDATE \"optional<^item>\" SET \"+value\" = " VQ_FIRST_OF("sequence<^box>") ";",
                       "A set optional<Item> refers to object ", nullptr},
        DamagedRowCase{"FieldHoldingAnotherType",
                       "UPDATE \"^box\" SET \"it\" = " VQ_FIRST_OF("optional<^item>") ";",
                       "Field 0 of the Box event ", nullptr},
        DamagedRowCase{"DictionaryValueOfAnotherType",
                       "UPDATE \"dictionary<integer,^item>:^contents\" SET \"+value\" = " VQ_FIRST_OF("^box") ";",
                       "A value of the dictionary<integer,Item> ", nullptr},
        DamagedRowCase{"DictionaryValueOfAnEventTypeAlike",
                       "UPDATE \"dictionary<integer,^item>:^contents\" SET \"+value\" = " VQ_FIRST_OF("^feed") ";",
                       " of type Feed where a value of type Item belongs (a damaged row)", nullptr},
        DamagedRowCase{"DictionaryKeyOfAnEventTypeAlike",
                       "UPDATE \"dictionary<^item,integer>:^contents\" SET \"+key\" = " VQ_FIRST_OF("^feed") ";",
                       "A key of the dictionary<Item,integer> ", nullptr},
        DamagedRowCase{"ClosureBoundToAnotherType",
                       "UPDATE \":closures\" SET \"+bind^value\" = " VQ_FIRST_OF("sequence<^box>") ";",
                       " of type sequence<Box> where a value of type Item belongs (a damaged row)", nullptr},
        DamagedRowCase{"ClosureBoundToAnEventTypeAlike",
                       "UPDATE \":closures\" SET \"+bind^value\" = " VQ_FIRST_OF("^feed") ";",
                       " of type Feed where a value of type Item belongs (a damaged row)", nullptr},
        DamagedRowCase{"ActionVariableHoldingAnEvent",
                       "UPDATE \"^keeper.^global ^variables\" SET \"fn\" = \"kept\";",
                       " where a value of type action<> returns string belongs (a damaged row)", nullptr},
        // References to no object where the type has no empty value.
        DamagedRowCase{"SetOptionalHoldingNothing", "UPDATE \"optional<^item>\" SET \"+value\" = 0;",
                       "A set optional<Item> holds no value of type Item (a damaged row)", nullptr},
        DamagedRowCase{"FieldHoldingNothing", "UPDATE \"^box\" SET \"it\" = 0;",
                       " holds no value of type Item (a damaged row)", nullptr},
        DamagedRowCase{"VariableHoldingNothing", "UPDATE \"^keeper.^global ^variables\" SET \"kept\" = 0;",
                       " holds no value of type Item (a damaged row)", nullptr},
        DamagedRowCase{"SequenceElementHoldingNothing",
                       "UPDATE \"sequence<^box>:^contents\" SET \"+value\" = 0 WHERE \"+index\" = 1;",
                       "Element 1 of the sequence<Box> ", nullptr},
        DamagedRowCase{"DictionaryValueHoldingNothing",
                       "UPDATE \"dictionary<integer,^item>:^contents\" SET \"+value\" = 0;",
                       " holds no value of type Item (a damaged row)", nullptr},
        DamagedRowCase{"DictionaryKeyHoldingNothing",
                       "UPDATE \"dictionary<^item,integer>:^contents\" SET \"+key\" = 0 WHERE \"+value\" = 5;",
                       " holds no value of type Item (a damaged row)", nullptr},
        // References to an object the store does not hold.
        DamagedRowCase{"FieldHoldingAnIdOfNoObject", "UPDATE \"^box\" SET \"it\" = 987654;",
                       " refers to object 987654, which the store does not hold (a damaged row)", nullptr},
        DamagedRowCase{"DictionaryValueHoldingAnIdOfNoObject",
                       "UPDATE \"dictionary<integer,^item>:^contents\" SET \"+value\" = 987654;",
                       " refers to object 987654, which the store does not hold (a damaged row)", nullptr},
        // Cells of the wrong kind.
        DamagedRowCase{"IntegerFieldHoldingText", "UPDATE \"^item\" SET \"n\" = 'abc';",
                       "Unexpected text value in column n of table Item", nullptr},
        DamagedRowCase{"ReferenceFieldHoldingText", "UPDATE \"^box\" SET \"it\" = 'abc';",
                       "Unexpected text value in column it of table Box", nullptr},
        DamagedRowCase{"ClosureBindTypeUnknown", "UPDATE \":closures\" SET \"+bind^type\" = 'Bogus';",
                       " where a value of type Item belongs (a damaged row)", nullptr},
        DamagedRowCase{"ObjectIdWithTextAfterItsDigits",
                       "UPDATE \"+^globals\" SET \"+value\" = \"+value\" || 'x' WHERE \"+name\" = 'ObjectId';",
                       "Unexpected text value in column +value of table +Globals", nullptr},
        DamagedRowCase{"ObjectIdBelowTheIdsInUse",
                       "UPDATE \"+^globals\" SET \"+value\" = '5' WHERE \"+name\" = 'ObjectId';",
                       "The stored ObjectId 5 is not above object id ", nullptr},
        DamagedRowCase{"InstanceIdCounterAtAnIdInUse",
                       "UPDATE \"+^globals\" SET \"+value\" = '2' WHERE \"+name\" = 'NextMThreadID';",
                       "The stored NextMThreadID 2 is not above instance id 2, which the store holds (a damaged row)",
                       nullptr},
        DamagedRowCase{"ContextIdCounterAtAContextInUse",
                       "UPDATE \"+^globals\" SET \"+value\" = '1' WHERE \"+name\" = 'ContextId';",
                       "The stored ContextId 1 is not above context id 1, which the store holds (a damaged row)",
                       nullptr},
        // The store's record of the deletions a stop cut short.
        DamagedRowCase{"CutDeletionWithoutAName", VQ_CUT_DELETION("NULL, 0"),
                       "A row of table +CutDeletions holds no name in column +key (a damaged row)", nullptr},
        DamagedRowCase{"CutDeletionNamedByABlob", VQ_CUT_DELETION("x'00ff', 0"),
                       "Unexpected blob value in column +key of table +CutDeletions", nullptr},
        DamagedRowCase{"CutDeletionForcedBySeven", VQ_CUT_DELETION("'Keeper', 7"),
                       "The row of Keeper in table +CutDeletions holds 7 in column +force, where 0 or 1 belongs "
                       "(a damaged row)",
                       nullptr},
        // The store's record of the monitors a stop interrupted.
        DamagedRowCase{"InterruptedMonitorWithoutAName", VQ_INTERRUPTED_MONITOR("NULL"),
                       "A row of table +InterruptedMonitors holds no name in column +key (a damaged row)", nullptr},
        DamagedRowCase{"CodeOfZeroes", "UPDATE \"+^code^source^contents\" SET \"+contents\" = zeroblob(100);",
                       "app.mon holds a NUL byte (a damaged row)", nullptr},
        DamagedRowCase{"CodeNull", "UPDATE \"+^code^source^contents\" SET \"+contents\" = NULL;",
                       "app.mon is empty (a damaged row)", nullptr},
        // Rows that do not fit together.
        DamagedRowCase{"SequenceIndexMovedOutOfItsRange",
                       "UPDATE \"sequence<^box>:^contents\" SET \"+index\" = -1 WHERE \"+index\" = 0;",
                       " has 2 element rows under indexes -1 to 1, not one for each (a damaged row)", nullptr},
        DamagedRowCase{"SequenceIndexMovedFarOff",
                       "UPDATE \"sequence<^box>:^contents\" SET \"+index\" = 1000000000000 WHERE \"+index\" = 1;",
                       " has 2 element rows under indexes 0 to 1000000000000, not one for each (a damaged row)",
                       nullptr},
        DamagedRowCase{"DictionaryKeysMadeEqual",
                       "UPDATE \"^item\" SET \"n\" = 5, \"s\" = 'five1' WHERE \"n\" = 6;",
                       " holds the key Item(5,\"five1\") twice (a damaged row)", nullptr},
        DamagedRowCase{"SpawnedInstanceWithoutItsVariables",
                       "DELETE FROM \"^keeper.^global ^variables\" WHERE \"+m^thread^id\" = 2;",
                       "Instance 2 of monitor Keeper has no row of its variables (a damaged row)", nullptr},
        // Stream queries: their references and the counts that must agree.
        DamagedRowCase{"StreamsUntouched", "SELECT 1;", nullptr, "median 28.5", &kFiguresApplication},
        DamagedRowCase{"GroupAggregateHoldingNothing",
                       "UPDATE \"" VQ_FIGURES_QUERY(4) " group\" SET \"+aggregate 0\" = NULL WHERE \"+key^obj\" = "
                       "(SELECT MIN(\"+key^obj\") FROM \"" VQ_FIGURES_QUERY(4) " group\");",
                       "Aggregate 0 of a group of the stream query ", nullptr, &kFiguresApplication},
        DamagedRowCase{"QueryAggregateOfAnotherType",
                       "UPDATE \"" VQ_FIGURES_QUERY(1) "\" SET \"+aggregate 0\" = " VQ_PERCENTILE_CELL("+dict^obj") ";",
                       " of type dictionary<float,integer> where a value of type com.veloq.aggregates.avg.(float) "
                       "belongs (a damaged row)",
                       nullptr, &kFiguresApplication},
        DamagedRowCase{"JoinedItemOfAnotherType",
                       "UPDATE \"" VQ_FIGURES_QUERY(13) " window left\" SET \"+value\" = " VQ_PERCENTILE_CELL("+dict^obj") ";",
                       " of type dictionary<float,integer> where a value of type Trade belongs (a damaged row)", nullptr,
                       &kFiguresApplication},
        DamagedRowCase{"LocationWindowItemOfAnotherType",
                       "UPDATE \"com.veloq.aggregates.last.(location)[bounded] data\" SET \"+value\" = "
                       VQ_PERCENTILE_CELL("+dict^obj") " WHERE \"+item^id\" = 2;",
                       " of type dictionary<float,integer> where a value of type location belongs (a damaged row)",
                       nullptr, &kFiguresApplication},
        DamagedRowCase{"ChannelToAnotherType",
                       "UPDATE \"com.veloq.^channel\" SET \"+context\" = " VQ_PERCENTILE_CELL("+dict^obj") ";",
                       "The context of a com.veloq.Channel refers to object ", nullptr, &kFiguresApplication},
        DamagedRowCase{"DictionaryKeyWithoutText", "UPDATE \"dictionary<string,integer>:^contents\" SET \"+key\" = NULL;",
                       "A key of the dictionary<string,integer> ", nullptr, &kFiguresApplication},
        DamagedRowCase{"PercentileSortedKeysOfAnotherType",
                       "UPDATE " VQ_PERCENTILE_DATA " SET \"+sorted^keys\" = \"+dict^obj\";",
                       "The sequence of sorted keys of the com.veloq.aggregates.percentile.(float, float) ", nullptr,
                       &kFiguresApplication},
        DamagedRowCase{"PercentileCountsHoldingNothing", "UPDATE " VQ_PERCENTILE_DATA " SET \"+dict^obj\" = 0;",
                       " holds no value of type dictionary<float,integer> (a damaged row)", nullptr,
                       &kFiguresApplication},
        DamagedRowCase{"WindowRowGone",
                       "DELETE FROM \"" VQ_FIGURES_QUERY(1) " window\" WHERE \"+item^id\" = 3;",
                       " of which 3 have a row (a damaged row)", nullptr, &kFiguresApplication},
        DamagedRowCase{"WindowRowOfAnotherQuery",
                       "UPDATE \"" VQ_FIGURES_QUERY(1) " window\" SET \"+query^id\" = 999999 WHERE \"+item^id\" = 3;",
                       " of which 3 have a row (a damaged row)", nullptr, &kFiguresApplication},
        DamagedRowCase{"WindowRowWithoutItsOrdinal",
                       "UPDATE \"" VQ_FIGURES_QUERY(4) " window\" SET \"+retain-order\" = NULL WHERE \"+item^id\" = 4;",
                       " of which 3 have a row (a damaged row)", nullptr, &kFiguresApplication},
        DamagedRowCase{"WindowStartAfterItsEnd",
                       "UPDATE \"" VQ_FIGURES_QUERY(1) "\" SET \"+start\" = 40, \"+end\" = 36;",
                       " holds the items of ordinals 40 to 36 (a damaged row)", nullptr, &kFiguresApplication},
        DamagedRowCase{"QueryRowGone", "DELETE FROM \"" VQ_FIGURES_QUERY(1) "\";",
                       " is read but nothing writes it (a damaged row)", nullptr, &kFiguresApplication},
        DamagedRowCase{"ListenerReadingAFlowOfNoQuery",
                       "UPDATE \"^figures:onload:action<>:3:stream_listener\" SET \"+up 0\" = 99999;",
                       "Stream flow 99999 of instance 1 is read but nothing writes it (a damaged row)", nullptr,
                       &kFiguresApplication},
        DamagedRowCase{"PercentileWindowSizeNegative", "UPDATE " VQ_PERCENTILE_DATA " SET \"+window^size\" = -1;",
                       " holds -1 values (a damaged row)", nullptr, &kFiguresApplication},
        DamagedRowCase{"PercentileCountAboveItsWindow",
                       "UPDATE \"dictionary<float,integer>:^contents\" SET \"+value\" = 1000 WHERE \"+key\" = 30.0;",
                       " counts 1000 copies of a value in a window of 4 (a damaged row)", nullptr,
                       &kFiguresApplication},
        DamagedRowCase{"PercentileCountsBelowItsWindow",
                       "UPDATE \"dictionary<float,integer>:^contents\" SET \"+value\" = 1 WHERE \"+key\" = 30.0;",
                       " counts 3 values in a window of 4 (a damaged row)", nullptr, &kFiguresApplication},
        DamagedRowCase{"PercentileSortedKeysOutOfOrder",
                       "UPDATE \"sequence<float>:^contents\" SET \"+value\" = 50.0 WHERE \"+index\" = 1;"
                       "UPDATE \"sequence<float>:^contents\" SET \"+value\" = 30.0 WHERE \"+index\" = 2;",
                       " has sorted keys that are not its counted values in ascending order (a damaged row)", nullptr,
                       &kFiguresApplication}),
    [](const ::testing::TestParamInfo<DamagedRowCase>& info) { return info.param.name; });

// A recorded cut deletion of a name the store does not hold (a stop records
// only names still there) is said at WARN and its record dropped; the start
// deletes nothing else.
TEST(ServerRecoveryTest, ACutDeletionOfANameTheStoreDoesNotHoldIsSaidAndItsRecordDropped) {
  PersistentApplication app(kKeeperMonitor, "");
  std::ofstream(app.path("go.evt")) << "Go()\n";
  ASSERT_NO_FATAL_FAILURE(packEvents(app, {"go"}));
  ASSERT_NO_FATAL_FAILURE(runFirstLife(app, {}, "loaded"));
  testsupport::runSql(app.storeFile(), VQ_CUT_DELETION("'com.nothere', 0"));
  const unsigned short port = testsupport::freePort();
  ChildProcess second(VQ_ZAVUVIVIVU_PATH, app.argsOn(port));
  ASSERT_TRUE(second.waitForLine(", running", kTimeoutMs)) << dump(second);
  const int said = second.find("com.nothere");
  ASSERT_NE(said, -1) << dump(second);
  EXPECT_NE(second.lines()[static_cast<size_t>(said)].find(" WARN "), std::string::npos) << dump(second);
  EXPECT_EQ(second.find("Deleted "), -1) << dump(second);
  const testsupport::ProgramRun sent =
      testsupport::runProgram(VQ_FEEDTOOL_PATH, {"-p", std::to_string(port), "-c", app.path("go.viz")}, kTimeoutMs);
  ASSERT_EQ(sent.status, 0) << sent.all();
  EXPECT_TRUE(second.waitForLine("child Item(7,\"seven1\")", kTimeoutMs)) << dump(second);
  second.signal(SIGINT);
  ASSERT_EQ(second.waitForExit(kTimeoutMs), 0) << dump(second);
  EXPECT_EQ(testsupport::queryInteger(app.storeFile(), "SELECT count(*) FROM \"+^cut^deletions\""), 0);
}

#undef VQ_CUT_DELETION
#undef VQ_FIRST_OF
#undef VQ_FIGURES_QUERY
#undef VQ_PERCENTILE_DATA
#undef VQ_PERCENTILE_CELL

}  // namespace
}  // namespace com::veloq::zavuvivivu
