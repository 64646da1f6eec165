// The compiled-code cache of LLVMModule: platform identity, the cache
// directory and its index, and reuse of object files across compilations.
#include <dlfcn.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "NativeTestIR.h"
#include "types/CodeSource.h"
#include "native/LLVMModule.h"
#include "native/Mangler.h"
#include "sqlite/Database.h"
#include "sqlite/Statement.h"
#include "sqlite/tests/HotJournal.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/ScratchDirectory.h"
#include "types/NameStore.h"

namespace com::veloq {
namespace {

using logging::LoggingService;
using nativetest::LogCapture;
using zavuvivivu::testsupport::filesIn;
using zavuvivivu::testsupport::ScratchDirectory;

void writeFile(const std::string& path, const std::string& content, mode_t mode = 0644) {
  std::ofstream(path) << content;
  ::chmod(path.c_str(), mode);
}

// --- platform identity ---

struct IdentityCase {
  const char* label;
  std::optional<std::string> lsbOutput;     // a program printing this, or none
  std::optional<std::string> redhatRelease;  // the file's content, or none
  std::optional<std::string> unameOutput;
  std::string osver;                        // empty: identification fails
};

class PlatformIdentityTest : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(PlatformIdentityTest, FallsBackFromLsbReleaseToRedhatReleaseToUname) {
  const IdentityCase& c = GetParam();
  ScratchDirectory dir("llvmcache_identity");
  const std::string cpuinfo = dir.path() + "/cpuinfo";
  writeFile(cpuinfo, "processor\t: 0\nmodel name\t: Fake CPU @ 3.00GHz\nmodel name\t: Second\n");
  const std::string lsb = dir.path() + "/lsb_release";
  const std::string redhat = dir.path() + "/redhat-release";
  const std::string uname = dir.path() + "/uname";
  if (c.lsbOutput) writeFile(lsb, "#!/bin/sh\nprintf '%s' '" + *c.lsbOutput + "'\n", 0755);
  if (c.redhatRelease) writeFile(redhat, *c.redhatRelease);
  if (c.unameOutput) writeFile(uname, "#!/bin/sh\n[ \"$1\" = -srm ] && printf '%s' '" + *c.unameOutput + "'\n", 0755);
  LogCapture log;
  if (c.osver.empty()) {
    try {
      LLVMModule::identifyPlatform(cpuinfo, lsb, redhat, uname);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ("Could not find lsb_release, /etc/redhat-release or uname, unable to identify platform", e.what());
    }
    return;
  }
  LLVMModule::identifyPlatform(cpuinfo, lsb, redhat, uname);
  EXPECT_EQ("Fake CPU @ 3.00GHz", LLVMModule::cpuid);
  EXPECT_EQ(c.osver, LLVMModule::osver);
  EXPECT_EQ(1u, log.startingWith("Compiled code identified with (" + LLVMModule::cacheVersion() +
                                 ", Fake CPU @ 3.00GHz, " + c.osver + ")")
                    .size());
}

INSTANTIATE_TEST_SUITE_P(
    Sources, PlatformIdentityTest,
    ::testing::Values(IdentityCase{"lsb", "  Fake Linux 12 \n", "Red Hat 9", "Linux 6 x86_64", "Fake Linux 12"},
                      IdentityCase{"silentLsb", "", "Red Hat Enterprise 9.2\nsecond line\n", "Linux", "Red Hat Enterprise 9.2"},
                      IdentityCase{"redhat", std::nullopt, " Red Hat 8 ", "Linux", "Red Hat 8"},
                      IdentityCase{"emptyRedhat", std::nullopt, "\n", "Linux 6.1 x86_64\n", "Linux 6.1 x86_64"},
                      IdentityCase{"uname", std::nullopt, std::nullopt, "Linux 6.1 x86_64", "Linux 6.1 x86_64"},
                      IdentityCase{"nothing", std::nullopt, std::nullopt, std::nullopt, ""}),
    [](const ::testing::TestParamInfo<IdentityCase>& info) { return std::string(info.param.label); });

TEST(PlatformIdentityCpuTest, NoModelNameLeavesTheCpuEmpty) {
  ScratchDirectory dir("llvmcache_cpu");
  writeFile(dir.path() + "/cpuinfo", "processor\t: 0\nmodel\t: 85\n");
  writeFile(dir.path() + "/uname", "#!/bin/sh\necho Linux\n", 0755);
  LLVMModule::identifyPlatform(dir.path() + "/cpuinfo", dir.path() + "/none", dir.path() + "/none",
                               dir.path() + "/uname");
  EXPECT_EQ("", LLVMModule::cpuid);
  EXPECT_EQ("Linux", LLVMModule::osver);
}

// --- the cache directory and its index ---

class CacheDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LLVMModule::cpuid = "Fake CPU";
    LLVMModule::osver = "Fake OS";
  }
  void TearDown() override {
    LLVMModule::closeCache();
    LLVMModule::cacheDir.clear();
  }
  void expectOpenFails(const std::string& message) {
    try {
      LLVMModule::openCache();
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(message, e.what());
    }
    EXPECT_EQ(nullptr, LLVMModule::db);
  }
  ScratchDirectory scratch_{"llvmcache_dir"};
};

TEST_F(CacheDirectoryTest, AMissingDirectoryIsMadePrivateWithItsIndex) {
  LLVMModule::cacheDir = scratch_.path() + "/cache";
  LogCapture log;
  LLVMModule::openCache();
  struct stat st {};
  ASSERT_EQ(0, ::stat(LLVMModule::cacheDir.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 07777);
  ASSERT_NE(nullptr, LLVMModule::db);
  SQLite::Statement tables(*LLVMModule::db, "SELECT sql FROM sqlite_master WHERE name='llvmcache'");
  ASSERT_EQ(SQLITE_ROW, tables.step());
  EXPECT_STREQ(
      "CREATE TABLE llvmcache (version TEXT, CPUid TEXT, OSversion TEXT, hash TEXT, name TEXT, filename TEXT, "
      "PRIMARY KEY (version, CPUid, OSversion, hash, name))",
      tables.columnText(0).text);
  EXPECT_EQ(1u, log.startingWith("Using cache directory " + LLVMModule::cacheDir + " for compiled code").size());
}

TEST_F(CacheDirectoryTest, AnExistingPrivateDirectoryIsUsedAsItIs) {
  LLVMModule::cacheDir = scratch_.path();
  ::chmod(scratch_.path().c_str(), 0750);
  LLVMModule::openCache();
  EXPECT_NE(nullptr, LLVMModule::db);
}

// Object files from the directory are linked into the engine: a directory
// that others could write into is refused, naming it.
TEST_F(CacheDirectoryTest, ADirectoryOthersCanWriteIsRefused) {
  LLVMModule::cacheDir = scratch_.path();
  for (mode_t mode : {0770, 0703, 0777}) {
    ::chmod(scratch_.path().c_str(), mode);
    expectOpenFails("LLVM cache directory " + scratch_.path() + " is writable by its group or by others");
  }
  ::chmod(scratch_.path().c_str(), 0700);
}

TEST_F(CacheDirectoryTest, ADirectoryOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a directory away needs root";
  LLVMModule::cacheDir = scratch_.path() + "/theirs";
  ASSERT_EQ(0, ::mkdir(LLVMModule::cacheDir.c_str(), 0700));
  ASSERT_EQ(0, ::chown(LLVMModule::cacheDir.c_str(), 65534, 65534));
  expectOpenFails("LLVM cache directory " + LLVMModule::cacheDir + " is not owned by the user running the engine");
}

// A link, even to a folder of ours, is refused and called a link.
TEST_F(CacheDirectoryTest, ALinkOrAFileIsNotADirectory) {
  const std::string real = scratch_.path() + "/real";
  ASSERT_EQ(0, ::mkdir(real.c_str(), 0700));
  LLVMModule::cacheDir = scratch_.path() + "/link";
  ASSERT_EQ(0, ::symlink(real.c_str(), LLVMModule::cacheDir.c_str()));
  expectOpenFails("LLVM cache directory " + LLVMModule::cacheDir + " is a link, not a directory: give the folder itself");
  LLVMModule::cacheDir = scratch_.path() + "/file";
  writeFile(LLVMModule::cacheDir, "x");
  expectOpenFails("LLVM cache directory " + LLVMModule::cacheDir + " is not a directory");
}

// A cache is a cache: a folder the file system will not let the server
// make (or write) leaves the code to be compiled without it, with one WARN
// that names the folder and the system's reason, and the start goes on.
// sysfs and procfs refuse a new folder to root as well, as a read-only
// file system does; so does a path that runs through a regular file.
TEST_F(CacheDirectoryTest, AFolderThatCannotBeWrittenLeavesTheCodeCompiledWithoutIt) {
  struct Case {
    std::string folder;
    std::string why;
  };
  std::vector<Case> cases;
  writeFile(scratch_.path() + "/file", "x");
  for (const std::string& folder : std::vector<std::string>{"/sys/vq-cache", "/proc/vq-cache", scratch_.path() + "/file/cache"}) {
    ASSERT_NE(0, ::mkdir(folder.c_str(), 0700)) << folder;
    cases.push_back({folder, std::string("it could not be made: ") + std::strerror(errno)});
  }
  const std::string closed = scratch_.path() + "/closed";
  ASSERT_EQ(0, ::mkdir(closed.c_str(), 0500));
  // Root writes whatever the modes say.
  if (::geteuid() != 0) cases.push_back({closed, "its folder cannot be written: Permission denied"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    LLVMModule::cacheDir = c.folder;
    LogCapture log;
    LLVMModule::openCache();
    EXPECT_EQ(nullptr, LLVMModule::db);
    EXPECT_EQ("", LLVMModule::cacheDir);
    EXPECT_EQ(std::vector<std::string>{"The compiled-code cache " + c.folder + " cannot be used (" + c.why +
                                       "): code is compiled at each injection without it, and nothing is kept for "
                                       "the next start"},
              log.at(LoggingService::WARN));
    EXPECT_TRUE(log.at(LoggingService::FATAL).empty());
  }
  EXPECT_TRUE(filesIn(closed).empty());
}

// An index that SQLite makes but cannot write (no room for its first page:
// here a file size limit of 0, which fails its writes with EFBIG as a full
// disk does) leaves the start without the cache, and no empty llvm.db
// behind, which would stay there for ever.
TEST_F(CacheDirectoryTest, AnIndexThatCannotBeWrittenIsNotLeftBehindEmpty) {
  LLVMModule::cacheDir = scratch_.path() + "/cache";
  rlimit before {};
  ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &before));
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(0, ::sigaction(SIGXFSZ, &ignore, &previous));
  rlimit none = before;
  none.rlim_cur = 0;
  ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &none));
  LogCapture log;
  LLVMModule::openCache();
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(nullptr, LLVMModule::db);
  const std::vector<std::string> warnings = log.at(LoggingService::WARN);
  ASSERT_EQ(1u, warnings.size()) << ::testing::PrintToString(warnings);
  EXPECT_EQ(0u, warnings[0].rfind("The compiled-code cache " + scratch_.path() + "/cache cannot be used (", 0))
      << warnings[0];
  EXPECT_EQ(std::vector<std::string>{}, filesIn(scratch_.path() + "/cache"));
}

TEST_F(CacheDirectoryTest, AnUnknownPlatformCannotKeepACache) {
  LLVMModule::cacheDir = scratch_.path();
  LLVMModule::osver.clear();
  expectOpenFails("Could not determine the operating system version in any way so cannot initialise the cache");
  LLVMModule::osver = "Fake OS";
  LLVMModule::cpuid.clear();
  expectOpenFails("Could not determine the CPU version so cannot initialise the cache");
}

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A damaged index holds nothing that cannot be made again: it is set aside
// (renamed, with its journal, never deleted or replaced) and a new one made,
// with a warning naming both; the start goes on.
TEST_F(CacheDirectoryTest, ADamagedIndexIsSetAsideAndANewOneMade) {
  LLVMModule::cacheDir = scratch_.path();
  const std::string index = scratch_.path() + "/llvm.db";
  const std::string garbage(4096, 'x');
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    writeFile(index, garbage, 0600);
    writeFile(index + "-journal", "journal of the damaged index", 0600);
    LogCapture log;
    LLVMModule::openCache();
    ASSERT_NE(nullptr, LLVMModule::db);
    const std::string aside = index + ".damaged-" + std::to_string(n);
    EXPECT_EQ(garbage, contentOf(aside));
    EXPECT_EQ("journal of the damaged index", contentOf(aside + "-journal"));
    const std::vector<std::string> warnings = log.at(LoggingService::WARN);
    ASSERT_EQ(1u, warnings.size());
    EXPECT_EQ("The compiled-code cache index " + index + " is damaged (it is not an SQLite database): set "
              "aside as " + aside + "; a new index is made and code is compiled again as it is injected",
              warnings[0]);
    SQLite::Statement tables(*LLVMModule::db, "SELECT count(*) FROM sqlite_master WHERE name='llvmcache'");
    ASSERT_EQ(SQLITE_ROW, tables.step());
    EXPECT_EQ(1, tables.columnInt64(0));
    LLVMModule::closeCache();
  }
}

// An index whose pages SQLite finds damaged, its header intact, is set
// aside as well.
TEST_F(CacheDirectoryTest, AnIndexWithDamagedPagesIsSetAside) {
  LLVMModule::cacheDir = scratch_.path();
  const std::string index = scratch_.path() + "/llvm.db";
  {
    SQLite::Database made(index.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    SQLite::Statement(made, "CREATE TABLE filler (n INTEGER PRIMARY KEY, text TEXT)").step();
    SQLite::Statement(made, "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 2000) "
                            "INSERT INTO filler SELECT n, printf('%0100d', n) FROM c")
        .step();
  }
  {
    std::fstream file(index, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(3 * 4096);
    const std::string scribble(8192, '\x5a');
    file.write(scribble.data(), static_cast<std::streamsize>(scribble.size()));
  }
  LogCapture log;
  LLVMModule::openCache();
  ASSERT_NE(nullptr, LLVMModule::db);
  const std::vector<std::string> warnings = log.at(LoggingService::WARN);
  ASSERT_EQ(1u, warnings.size());
  EXPECT_EQ(0u, warnings[0].rfind("The compiled-code cache index " + index + " is damaged (SQLite ", 0)) << warnings[0];
  EXPECT_NE(std::string::npos, warnings[0].find("): set aside as " + index + ".damaged-1; a new index is made"))
      << warnings[0];
  struct stat st {};
  EXPECT_EQ(0, ::stat((index + ".damaged-1").c_str(), &st));
}

// What is not a plain file of ours is left where it is, and the start stops
// as before: a link could lead to any file.
TEST_F(CacheDirectoryTest, ADamagedIndexThatIsALinkIsLeftAlone) {
  LLVMModule::cacheDir = scratch_.path();
  const std::string target = scratch_.path() + "/elsewhere";
  writeFile(target, std::string(4096, 'x'), 0600);
  ASSERT_EQ(0, ::symlink(target.c_str(), (scratch_.path() + "/llvm.db").c_str()));
  LogCapture log;
  EXPECT_THROW(LLVMModule::openCache(), std::runtime_error);
  EXPECT_EQ(nullptr, LLVMModule::db);
  struct stat st {};
  EXPECT_EQ(0, ::lstat((scratch_.path() + "/llvm.db").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(std::string(4096, 'x'), contentOf(target));
  EXPECT_EQ(1u, log.startingWith("Failed to open compiled runtime cache database").size());
}

// Every entry under dir as lstat finds it, links not followed: its kind,
// owner and mode, and a link's text or a file's bytes.
std::map<std::string, std::string> treeOf(const std::string& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string path = entry.path().string();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    std::string image = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " ";
    if (S_ISLNK(st.st_mode)) {
      image += "-> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (S_ISREG(st.st_mode)) {
      image += contentOf(path);
    }
    tree[path] = image;
  }
  return tree;
}

// An index of the cache's own tables, committed, at path.
void makeIndex(const std::string& path) {
  SQLite::Database made(path.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  SQLite::Statement(made, "CREATE TABLE llvmcache (version TEXT, CPUid TEXT, OSversion TEXT, hash TEXT, name TEXT, "
                          "filename TEXT, PRIMARY KEY (version, CPUid, OSversion, hash, name))")
      .step();
  SQLite::Statement(made, "INSERT INTO llvmcache VALUES ('v', 'c', 'o', 'h', 'n', 'f')").step();
}

// The cache's index and its journal are plain files of the server user's
// own: one that is a link (dangling, to another cache's index, to a file
// outside the cache), a hard link (another name of a file that may lie
// anywhere: SQLite would rewrite it), another kind of file or another
// user's file is
// neither followed nor used, and the start stops naming it, with every
// file as it was and nothing made where a link leads.
TEST_F(CacheDirectoryTest, AnIndexOrJournalThatIsNotAPlainFileOfOursStopsTheStartUntouched) {
  struct Case {
    const char* name;
    const char* file;  // "llvm.db" or "llvm.db-journal", as it is made
    const char* what;  // what the refusal says it is
    void (*make)(const std::string& file, const std::string& outside);
    bool asRoot;  // giving a file away needs root
  };
  const Case cases[] = {
      {"index a dangling link out of the cache", "llvm.db", "a symbolic link to ",
       [](const std::string& file, const std::string& outside) {
         ASSERT_EQ(0, ::symlink((outside + "/made.db").c_str(), file.c_str()));
       },
       false},
      {"index a link to another cache's index", "llvm.db", "a symbolic link to ",
       [](const std::string& file, const std::string& outside) {
         makeIndex(outside + "/llvm.db");
         ASSERT_EQ(0, ::symlink((outside + "/llvm.db").c_str(), file.c_str()));
       },
       false},
      {"index a link to a file out of the cache", "llvm.db", "a symbolic link to ",
       [](const std::string& file, const std::string& outside) {
         writeFile(outside + "/notes.txt", "not the cache's", 0600);
         ASSERT_EQ(0, ::symlink((outside + "/notes.txt").c_str(), file.c_str()));
       },
       false},
      {"index a hard link to a file out of the cache", "llvm.db", "a hard link (one of 2 names of one file",
       [](const std::string& file, const std::string& outside) {
         makeIndex(outside + "/victim.db");
         ASSERT_EQ(0, ::link((outside + "/victim.db").c_str(), file.c_str()));
       },
       false},
      {"journal a hard link to a file out of the cache", "llvm.db-journal", "a hard link (one of 2 names of one file",
       [](const std::string& file, const std::string& outside) {
         makeIndex(file.substr(0, file.size() - 8));
         writeFile(outside + "/notes.txt", "not the cache's", 0600);
         ASSERT_EQ(0, ::link((outside + "/notes.txt").c_str(), file.c_str()));
       },
       false},
      {"index a FIFO", "llvm.db", "a FIFO",
       [](const std::string& file, const std::string&) { ASSERT_EQ(0, ::mkfifo(file.c_str(), 0600)); }, false},
      {"journal a dangling link out of the cache", "llvm.db-journal", "a symbolic link to ",
       [](const std::string& file, const std::string& outside) {
         makeIndex(file.substr(0, file.size() - 8));
         ASSERT_EQ(0, ::symlink((outside + "/made-journal").c_str(), file.c_str()));
       },
       false},
      {"journal a link to a file out of the cache", "llvm.db-journal", "a symbolic link to ",
       [](const std::string& file, const std::string& outside) {
         makeIndex(file.substr(0, file.size() - 8));
         writeFile(outside + "/notes.txt", "not the cache's", 0600);
         ASSERT_EQ(0, ::symlink((outside + "/notes.txt").c_str(), file.c_str()));
       },
       false},
      {"index of another user", "llvm.db", "a file of user 65534",
       [](const std::string& file, const std::string&) {
         makeIndex(file);
         ASSERT_EQ(0, ::chown(file.c_str(), 65534, 65534));
       },
       true},
      {"journal of another user", "llvm.db-journal", "a file of user 65534",
       [](const std::string& file, const std::string&) {
         makeIndex(file.substr(0, file.size() - 8));
         writeFile(file, "", 0600);
         ASSERT_EQ(0, ::chown(file.c_str(), 65534, 65534));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.asRoot && ::geteuid() != 0) continue;
    ScratchDirectory scratch("llvmcache_refused");
    LLVMModule::cacheDir = scratch.path() + "/cache";
    const std::string outside = scratch.path() + "/outside";
    ASSERT_EQ(0, ::mkdir(LLVMModule::cacheDir.c_str(), 0700));
    ASSERT_EQ(0, ::mkdir(outside.c_str(), 0700));
    const std::string file = LLVMModule::cacheDir + "/" + c.file;
    c.make(file, outside);
    const std::map<std::string, std::string> before = treeOf(scratch.path());
    LogCapture log;
    std::string error = "(opened)";
    try {
      LLVMModule::openCache();
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    const std::string said = std::string("the cache's ") + (std::string(c.file) == "llvm.db" ? "index " : "journal ") +
                             file + " is " + c.what;
    EXPECT_EQ(0u, error.rfind(said, 0)) << error;
    EXPECT_NE(std::string::npos, error.find(", which the server neither follows nor uses")) << error;
    EXPECT_EQ(nullptr, LLVMModule::db);
    EXPECT_EQ(std::vector<std::string>{"Failed to open compiled runtime cache database"}, log.at(LoggingService::FATAL));
    EXPECT_TRUE(treeOf(scratch.path()) == before) << "a file was changed, made or removed";
    LLVMModule::closeCache();
  }
}

// Only the index and its journal are looked at without following links: a
// cache folder reached through a linked parent folder is the user's path,
// and serves as any other.
TEST_F(CacheDirectoryTest, ACacheFolderUnderALinkedParentServesAsAnyOther) {
  ASSERT_EQ(0, ::mkdir((scratch_.path() + "/real").c_str(), 0700));
  ASSERT_EQ(0, ::symlink((scratch_.path() + "/real").c_str(), (scratch_.path() + "/linked").c_str()));
  LLVMModule::cacheDir = scratch_.path() + "/linked/cache";
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    LogCapture log;
    LLVMModule::openCache();
    ASSERT_NE(nullptr, LLVMModule::db);
    EXPECT_EQ(std::vector<std::string>{}, log.at(LoggingService::WARN));
    LLVMModule::closeCache();
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(scratch_.path() + "/real/cache/llvm.db"));
}

// An index with damaged pages is set aside with whatever journal lies
// beside it (bytes kept, nothing deleted) and a new one made, with one
// warning: a hot journal that SQLite would drop (12 bytes of junk) or that
// was not made on the index, as well as one that is not hot (empty, or of
// zeros). The index's own hot journal is played back first, and an index
// that it leaves whole is used.
TEST_F(CacheDirectoryTest, ADamagedIndexIsSetAsideWithWhateverJournalLiesBesideIt) {
  LLVMModule::cacheDir = scratch_.path();
  const std::string index = scratch_.path() + "/llvm.db";
  const std::string journal = index + "-journal";
  auto fill = [&] {
    std::filesystem::remove(index);
    SQLite::Database made(index.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    SQLite::Statement(made, "CREATE TABLE filler (n INTEGER PRIMARY KEY, text TEXT)").step();
    SQLite::Statement(made, "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 2000) "
                            "INSERT INTO filler SELECT n, printf('%0100d', n) FROM c")
        .step();
  };
  auto scribble = [&] {
    std::fstream file(index, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(3 * 4096);
    const std::string bytes(8192, '\x5a');
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  struct Case {
    const char* name;
    std::function<void()> journal;  // lays the journal beside the damaged index
    std::string why;                // the warning's reason begins so
  };
  const std::string notMadeOnIt = "its hot journal " + journal + " was not made on it: ";
  const Case cases[] = {
      {"12 bytes of junk", [&] { SQLite::hotjournal::writeFile(journal, "junk journal"); },
       "its hot journal " + journal + " is damaged: it does not begin with the magic number d9d505f920a163d7"},
      {"another database's hot journal",
       [&] { SQLite::hotjournal::putAnotherDatabasesJournal(index, "PRAGMA page_size = 1024; CREATE TABLE t(x)"); },
       notMadeOnIt},
      {"an empty journal", [&] { SQLite::hotjournal::writeFile(journal, ""); }, "SQLite "},
      {"a journal of zeros", [&] { SQLite::hotjournal::writeFile(journal, std::string(4616, '\0')); }, "SQLite "},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill();
    scribble();
    c.journal();
    const std::string damaged = contentOf(index);
    const std::string journalBytes = contentOf(journal);
    LogCapture log;
    LLVMModule::openCache();
    ASSERT_NE(nullptr, LLVMModule::db);
    const std::string aside = index + ".damaged-" + std::to_string(++n);
    const std::vector<std::string> warnings = log.at(LoggingService::WARN);
    ASSERT_EQ(1u, warnings.size()) << (warnings.empty() ? "" : warnings.back());
    EXPECT_EQ(0u, warnings[0].rfind("The compiled-code cache index " + index + " is damaged (" + c.why, 0))
        << warnings[0];
    EXPECT_NE(std::string::npos, warnings[0].find("): set aside as " + aside + "; a new index is made")) << warnings[0];
    EXPECT_TRUE(contentOf(aside) == damaged) << "the index was changed";
    EXPECT_TRUE(contentOf(aside + "-journal") == journalBytes) << "the journal was changed";
    SQLite::Statement tables(*LLVMModule::db, "SELECT count(*) FROM sqlite_master WHERE name='llvmcache'");
    ASSERT_EQ(SQLITE_ROW, tables.step());
    EXPECT_EQ(1, tables.columnInt64(0));
    LLVMModule::closeCache();
  }

  // The index's own hot journal, of a writer that died mid-transaction.
  fill();
  SQLite::hotjournal::dieInTransaction(index, SQLite::hotjournal::kGrowingTransaction);
  LogCapture log;
  LLVMModule::openCache();
  ASSERT_NE(nullptr, LLVMModule::db);
  EXPECT_EQ(std::vector<std::string>{}, log.at(LoggingService::WARN));
  SQLite::Statement rows(*LLVMModule::db, "SELECT count(*) FROM filler");
  ASSERT_EQ(SQLITE_ROW, rows.step());
  EXPECT_EQ(2000, rows.columnInt64(0)) << "the index as its last commit left it";
  EXPECT_FALSE(std::filesystem::exists(index + ".damaged-" + std::to_string(n + 1)));
}

TEST(CacheHashTest, IsTheSha3OfTheSource) {
  EXPECT_EQ("3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532",
            LLVMModule::cacheHash("x", "abc", 3, nullptr));
}

// --- reuse of object files ---

class CompiledCodeCacheTest : public CacheDirectoryTest {
 protected:
  static void SetUpTestSuite() { nativetest::initialiseOnce(); }
  void SetUp() override {
    CacheDirectoryTest::SetUp();
    LLVMModule::cacheDir = scratch_.path() + "/cache";
    LLVMModule::openCache();
  }

  // Compiles a two-stream module pair for Shop, from source, whose normal
  // function answers value and whose profiling function value + 100;
  // returns what the loaded normal function answers (and, in profiling,
  // what the profiling one answers).
  int64_t compileShop(const std::string& source, int64_t value, int64_t* profilingAnswer = nullptr) {
    LLVMModule module("Shop");
    nativetest::defineConstant(*module.getModule(com::veloq::kNormalStream), "answerNormal", value);
    nativetest::defineConstant(*module.getModule(com::veloq::kProfilingStream), "answerProfiling", value + 100);
    void* library = LLVMModule::compileToDLL("Shop", {module.getModule(com::veloq::kNormalStream), module.getModule(com::veloq::kProfilingStream)}, source.data(),
                                             source.size(), nullptr, std::to_string(++builds_), {});
    auto* answer = reinterpret_cast<int64_t (*)()>(::dlsym(library, "answerNormal"));
    auto* profiling = reinterpret_cast<int64_t (*)()>(::dlsym(library, "answerProfiling"));
    EXPECT_NE(nullptr, answer);
    EXPECT_NE(nullptr, profiling);
    const int64_t result = answer != nullptr ? answer() : -1;
    if (profilingAnswer != nullptr) *profilingAnswer = profiling != nullptr ? profiling() : -1;
    ::dlclose(library);
    return result;
  }
  std::vector<std::string> cachedFiles(const std::string& key) {
    std::vector<std::string> files;
    SQLite::Statement rows(*LLVMModule::db, "SELECT filename FROM llvmcache WHERE name=?");
    rows.bindCopy(1, SQLite::StringRef(key));
    while (rows.step() == SQLITE_ROW) files.emplace_back(rows.columnText(0).text);
    return files;
  }
  std::vector<std::string> reasons(LogCapture& log) { return log.startingWith("Recompiling Shop because"); }

  unsigned builds_ = 0;
};

TEST_F(CompiledCodeCacheTest, TheSecondCompilationOfASourceUsesTheCachedObjects) {
  LogCapture log;
  EXPECT_EQ(7, compileShop("monitor Shop {}", 7));
  EXPECT_EQ(2u, reasons(log).size());
  EXPECT_EQ("Recompiling Shop because could not find cached copy (Not found)", reasons(log)[0]);
  ASSERT_EQ(1u, cachedFiles("Shop.0").size());
  ASSERT_EQ(1u, cachedFiles("Shop.1").size());
  EXPECT_EQ(0u, cachedFiles("Shop.0")[0].rfind("1Shop.normal.o.", 0)) << cachedFiles("Shop.0")[0];

  log.clear();
  // The modules compiled now would answer 8: the cached objects answer 7.
  int64_t profiling = 0;
  EXPECT_EQ(7, compileShop("monitor Shop {}", 8, &profiling));
  EXPECT_EQ(107, profiling);
  EXPECT_EQ(1u, log.startingWith("Using cached compiled code for Shop.0").size());
  EXPECT_EQ(1u, log.startingWith("Using cached compiled code for Shop.1").size());
  EXPECT_TRUE(reasons(log).empty());
  // Libraries ("<name>.so.XXXXXX") are never kept: only the objects and the
  // index. An object's random suffix may itself begin with "so".
  for (const std::string& file : filesIn(LLVMModule::cacheDir)) EXPECT_EQ(std::string::npos, file.find(".so."));
}

TEST_F(CompiledCodeCacheTest, AChangedSourceIsRecompiledBesideTheOldRow) {
  compileShop("monitor Shop {}", 1);
  LogCapture log;
  EXPECT_EQ(2, compileShop("monitor Shop { }", 2));
  ASSERT_EQ(2u, reasons(log).size());
  EXPECT_EQ("Recompiling Shop because could not find cached copy (File/Dependency change)", reasons(log)[0]);
  EXPECT_TRUE(log.contains("Found matching cache line for Shop.0 with hash"));
  EXPECT_EQ(2u, cachedFiles("Shop.0").size());
}

TEST_F(CompiledCodeCacheTest, ADeletedObjectIsRecompiledAndItsRowReplaced) {
  compileShop("monitor Shop {}", 1);
  const std::string old = cachedFiles("Shop.0")[0];
  ASSERT_EQ(0, ::unlink((LLVMModule::cacheDir + "/" + old).c_str()));
  LogCapture log;
  int64_t profiling = 0;
  EXPECT_EQ(3, compileShop("monitor Shop {}", 3, &profiling));
  EXPECT_EQ(101, profiling);  // still the cached profiling object
  EXPECT_EQ("Recompiling Shop because could not find cached copy (Cache file removed)", reasons(log).at(0));
  EXPECT_EQ(1u, log.startingWith("Using cached compiled code for Shop.1").size());
  ASSERT_EQ(1u, cachedFiles("Shop.0").size());
  EXPECT_NE(old, cachedFiles("Shop.0")[0]);
}

// An object file whose bytes no longer have their recorded digest is never
// linked.
TEST_F(CompiledCodeCacheTest, AnAlteredObjectIsNotLinked) {
  compileShop("monitor Shop {}", 1);
  const std::string path = LLVMModule::cacheDir + "/" + cachedFiles("Shop.0")[0];
  {
    std::fstream object(path, std::ios::in | std::ios::out | std::ios::binary);
    object.seekp(64);
    object.put('\x5a');
  }
  LogCapture log;
  EXPECT_EQ(4, compileShop("monitor Shop {}", 4));
  EXPECT_EQ("Recompiling Shop because could not find cached copy (Cache file removed)", reasons(log).at(0));
}

// A write into the cache that fails (here the folder is gone from under
// the open index, and a file lies in its place) leaves the module compiled
// and linked outside it, with one WARN naming the cache and the reason;
// nothing is recorded, and the next compilation tries the cache again.
TEST_F(CompiledCodeCacheTest, AnObjectTheCacheCannotTakeIsCompiledAndLinkedWithoutIt) {
  const std::string folder = LLVMModule::cacheDir;
  const std::string moved = folder + ".moved";
  ASSERT_EQ(0, ::rename(folder.c_str(), moved.c_str()));
  writeFile(folder, "in the folder's place");
  LogCapture log;
  int64_t profiling = 0;
  EXPECT_EQ(6, compileShop("monitor Shop {}", 6, &profiling));
  EXPECT_EQ(106, profiling);
  const std::vector<std::string> warnings = log.at(LoggingService::WARN);
  ASSERT_EQ(1u, warnings.size()) << ::testing::PrintToString(warnings);
  EXPECT_EQ(0u, warnings[0].rfind("The compiled-code cache " + folder + " could not be written (Could not create "
                                  "temporary file: " + folder + "/1Shop.normal.o.",
                                  0))
      << warnings[0];
  // Compiled with no type, as the maths module is at each start.
  EXPECT_NE(std::string::npos, warnings[0].find(": Not a directory): Shop is compiled and runs without it, and is "
                                                "compiled again at the next start"))
      << warnings[0];
  EXPECT_TRUE(cachedFiles("Shop.0").empty());
  EXPECT_TRUE(cachedFiles("Shop.1").empty());
  EXPECT_EQ(std::vector<std::string>{"llvm.db"}, filesIn(moved));

  ASSERT_EQ(0, ::unlink(folder.c_str()));
  ASSERT_EQ(0, ::rename(moved.c_str(), folder.c_str()));
  log.clear();
  EXPECT_EQ(7, compileShop("monitor Shop {}", 7));
  EXPECT_TRUE(log.at(LoggingService::WARN).empty());
  EXPECT_EQ(1u, cachedFiles("Shop.0").size());
}

// Two servers that compile one source at once each write their objects and
// record them, the later row replacing the earlier: the object that the
// replaced row named goes with it (its server holds it open, and links it
// whole), so the folder keeps only the files the index names.
TEST_F(CompiledCodeCacheTest, ARowRecordedOverAnotherLeavesOnlyTheObjectsTheIndexNames) {
  compileShop("monitor Shop {}", 1);
  const std::string first = cachedFiles("Shop.0").at(0);
  std::string hash;
  {
    SQLite::Statement row(*LLVMModule::db, "SELECT hash FROM llvmcache WHERE name='Shop.0'");
    ASSERT_EQ(SQLITE_ROW, row.step());
    hash = row.columnText(0).text;
  }
  // The other server's object of the same source, written and recorded
  // after this one's.
  const std::string theirs = LLVMModule::cacheDir + "/1Shop.normal.o.theirs";
  writeFile(theirs, "their object", 0600);
  EXPECT_EQ("", LLVMModule::cacheRecord("Shop.0", hash, theirs, "their object"));
  EXPECT_EQ(std::vector<std::string>{"1Shop.normal.o.theirs"}, cachedFiles("Shop.0"));
  std::vector<std::string> named{"llvm.db"};
  {
    SQLite::Statement rows(*LLVMModule::db, "SELECT filename FROM llvmcache");
    while (rows.step() == SQLITE_ROW) named.emplace_back(rows.columnText(0).text);
  }
  std::vector<std::string> files = filesIn(LLVMModule::cacheDir);
  std::sort(files.begin(), files.end());
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, files) << "the replaced " << first;
  SQLite::Statement digests(*LLVMModule::db, "SELECT count(*) FROM llvmcachedigest WHERE filename=?");
  digests.bindCopy(1, SQLite::StringRef(first));
  ASSERT_EQ(SQLITE_ROW, digests.step());
  EXPECT_EQ(0, digests.columnInt64(0)) << "the replaced object's digest";
}

// An index overwritten while the server runs (another program's file put
// in its place) cannot be read: the compilation that finds it so runs
// without the cache and says so once, whatever number of modules and
// lookups it has.
TEST_F(CompiledCodeCacheTest, AnIndexThatCannotBeReadGivesOneWarningPerCompilation) {
  compileShop("monitor Shop {}", 1);
  {
    std::fstream index(LLVMModule::cacheDir + "/llvm.db", std::ios::in | std::ios::out | std::ios::binary);
    const std::string scribble(8192, 'x');
    index.write(scribble.data(), static_cast<std::streamsize>(scribble.size()));
  }
  for (int compilation = 0; compilation < 2; ++compilation) {
    SCOPED_TRACE(compilation);
    LogCapture log;
    EXPECT_EQ(2, compileShop("monitor Shop { }", 2));
    const std::vector<std::string> warnings = log.at(LoggingService::WARN);
    ASSERT_EQ(1u, warnings.size()) << ::testing::PrintToString(warnings);
    EXPECT_EQ(0u, warnings[0].rfind("The compiled-code cache " + LLVMModule::cacheDir + " could not be read (", 0))
        << warnings[0];
    EXPECT_NE(std::string::npos, warnings[0].find("): Shop is compiled and runs without it, and is compiled again at "
                                                  "the next start"))
        << warnings[0];
  }
}

TEST_F(CompiledCodeCacheTest, ACacheFromAnotherPlatformIsReportedAsSuch) {
  compileShop("monitor Shop {}", 1);
  LLVMModule::closeCache();
  LLVMModule::cpuid = "Another CPU";
  LLVMModule::openCache();
  LogCapture log;
  EXPECT_EQ(5, compileShop("monitor Shop {}", 5));
  EXPECT_EQ("Recompiling Shop because could not find cached copy (Platform change)", reasons(log).at(0));
  EXPECT_TRUE(log.contains("Found matching cache line for Shop.0 with platform (" + LLVMModule::cacheVersion() +
                           ", Fake CPU, Fake OS)"));
}

// The hash covers the texts of the dependencies that have native modules,
// in the order of their names.
TEST(CacheDependencyHashTest, DependenciesSourcesJoinTheHashByName) {
  zavuvivivu::NameStore::makingBuiltins = false;
  zavuvivivu::NameStore::Locker locked;
  using zavuvivivu::CodeSource;
  using zavuvivivu::testsupport::FakeType;
  auto* user = new FakeType("hash.User", zavuvivivu::NameStore::root);
  auto* beta = new FakeType("hash.Beta", zavuvivivu::NameStore::root);
  auto* alpha = new FakeType("hash.Alpha", zavuvivivu::NameStore::root);
  auto* plain = new FakeType("hash.Plain", zavuvivivu::NameStore::root);
  struct Source {
    FakeType* type;
    const char* text;
  } sources[] = {{beta, "beta"}, {alpha, "alpha"}, {plain, "plain"}};
  for (const Source& s : sources) s.type->setSource(new CodeSource(CodeSource::VUZEZEZOVUVER, "f.mon", s.text));
  beta->setLLVMModule(new LLVMModule("hash.Beta"));
  alpha->setLLVMModule(new LLVMModule("hash.Alpha"));
  for (FakeType* dependency : {beta, alpha, plain, user}) user->dependencies().add(dependency);

  const std::string hash = LLVMModule::cacheHash("hash.User", "user", 4, user);
  const std::string joined = "user" + std::string("alpha", 6) + std::string("beta", 5);
  EXPECT_EQ(LLVMModule::cacheHash("x", joined.data(), joined.size(), nullptr), hash);
  for (FakeType* dependency : {beta, alpha, plain, user}) user->dependencies().remove(dependency);
  for (FakeType* type : {user, beta, alpha, plain}) delete type;
}

}  // namespace
}  // namespace com::veloq
