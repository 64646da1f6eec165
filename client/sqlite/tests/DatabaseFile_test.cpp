#include "sqlite/DatabaseFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "SqliteTestFiles.h"
#include "Unprivileged.h"

namespace com::veloq::SQLite {
namespace {

namespace fs = std::filesystem;

using DatabaseFileTest = SqliteTestFiles;

// What a path leads to, as the store's check names it.
TEST_F(DatabaseFileTest, SaysWhatAPathLeadsTo) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(path("dir"));
  std::ofstream(path("plain")) << "x";
  fs::create_symlink("/dev/null", path("null"));
  fs::create_symlink(path("absent"), path("dangling"));
  fs::create_symlink("dangling", path("chain"));
  fs::create_symlink("chain", path("chain2"));
  fs::create_symlink("loop", path("loop"));
  fs::create_symlink("loopB", path("loopA"));
  fs::create_symlink(path("loopA"), path("loopB"));
  fs::create_symlink("loopA", path("intoLoop"));
  fs::create_symlink("plain", path("toPlain"));
  const struct {
    std::string path;
    bool exists;
    const char* kind;
    std::string brokenLink;
  } cases[] = {
      {path("plain"), true, "", ""},
      {path("absent"), false, "", ""},
      {path("toPlain"), true, "", ""},
      {path("dangling"), false, "", "a link to " + path("absent") + ", which does not exist"},
      {path("chain2"), false, "",
       "a link to chain, which is a link to dangling, which is a link to " + path("absent") + ", which does not exist"},
      {path("loop"), false, "", "a link in a loop (" + path("loop") + " -> loop), which leads to no file"},
      {path("loopA"), false, "", "a link in a loop (" + path("loopA") + " -> loopB -> " + path("loopA") + "), which leads to no file"},
      {path("intoLoop"), false, "",
       "a link in a loop (" + path("intoLoop") + " -> loopA -> loopB -> " + path("loopA") + "), which leads to no file"},
      {path("null"), true, "a character device", ""},
      {path("dir"), true, "a directory", ""},
      {fifo, true, "a FIFO", ""},
  };
  for (const auto& c : cases) {
    const DatabaseFile file(c.path);
    EXPECT_EQ(file.exists(), c.exists) << c.path;
    EXPECT_EQ(file.notRegular(), c.kind) << c.path;
    EXPECT_EQ(file.brokenLink(), c.brokenLink) << c.path;
  }
}

// The header fields SQLite opens a file by, read from the file; none for a
// file without a whole header.
TEST_F(DatabaseFileTest, ReadsTheHeaderOfAnSQLiteFile) {
  {
    Database db = open("wal.db");
    run(db, "PRAGMA page_size = 1024; PRAGMA journal_mode = WAL; CREATE TABLE t(v)");
  }
  {
    Database db = open("big.db");
    run(db, "PRAGMA page_size = 65536; CREATE TABLE t(v)");
  }
  std::ofstream(path("text.db")) << std::string(200, 'x');
  std::ofstream(path("short.db")) << "SQLite format 3";
  const struct {
    const char* name;
    bool header;
    uint32_t pageSize;
    unsigned writeVersion;
    bool wal;
  } cases[] = {
      {"wal.db", true, 1024, 2, true},
      {"big.db", true, 65536, 1, false},
      {"text.db", false, 0, 0, false},
      {"short.db", false, 0, 0, false},
  };
  for (const auto& c : cases) {
    DatabaseFile file(path(c.name));
    file.readHeader();
    EXPECT_EQ(file.hasHeader(), c.header) << c.name;
    EXPECT_EQ(file.pageSize(), c.pageSize) << c.name;
    EXPECT_EQ(file.writeVersion(), c.writeVersion) << c.name;
    EXPECT_EQ(file.inWalMode(), c.wal) << c.name;
  }
}

// A path is a plain file of this user's own only as it is itself: a link
// is named as a link (where it leads or not), never followed, and so are
// other kinds of files and another user's file; nothing there is no file
// to refuse.
TEST_F(DatabaseFileTest, NamesWhatIsNotAPlainFileOfThisUsersOwn) {
  std::ofstream(path("own")) << "x";
  fs::create_symlink(path("own"), path("link"));
  fs::create_symlink(path("missing"), path("dangling"));
  fs::create_directory(path("dir"));
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  std::ofstream(path("outside")) << "another file";
  fs::create_hard_link(path("outside"), path("hardlink"));
  struct Case {
    const char* name;
    std::string what;
  };
  const Case cases[] = {
      {"own", ""},
      {"missing", ""},
      {"hardlink", "a hard link (one of 2 names of one file, the others elsewhere)"},
      {"link", "a symbolic link to " + path("own")},
      {"dangling", "a symbolic link to " + path("missing")},
      {"dir", "a directory"},
      {"fifo", "a FIFO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(notOwnRegularFile(path(c.name)), c.what);
  }
  if (geteuid() == 0) {
    std::ofstream(path("theirs")) << "x";
    ASSERT_EQ(chown(path("theirs").c_str(), 65534, 65534), 0);
    EXPECT_EQ(notOwnRegularFile(path("theirs")), "a file of user 65534");
  }
}

// setAside renames only the file it was told of: one whose name another
// file has taken since it was looked at (another process set it aside and
// made a new one there) stays, and so does a link, each with its reason.
TEST_F(DatabaseFileTest, SetsAsideOnlyAPlainFileThatThePathStillNames) {
  const std::string store = path("store");
  std::ofstream(store) << "damaged";
  const DatabaseFile looked(store);
  fs::rename(store, path("store.damaged-1"));
  std::ofstream(store) << "new";
  const SetAside replaced = setAside(store, &looked);
  EXPECT_EQ(replaced.name, "");
  EXPECT_EQ(replaced.problem, "another file has taken its name since it was looked at (another process set it "
                              "aside meanwhile)");
  EXPECT_FALSE(fs::exists(path("store.damaged-2")));

  fs::create_symlink(store, path("link"));
  EXPECT_EQ(setAside(path("link")).problem, "it is a symbolic link, and only a plain file is renamed");
  const DatabaseFile now(store);
  EXPECT_EQ(setAside(store, &now).name, path("store.damaged-2"));
}

TEST(WholePagesTest, NamesASizeThatIsNoWholeNumberOfPages) {
  EXPECT_EQ(wholePagesProblem(0, 4096), "");
  EXPECT_EQ(wholePagesProblem(8192, 4096), "");
  EXPECT_EQ(wholePagesProblem(1, 4096), "it is 1 byte long, not a whole number of its 4096-byte pages");
  EXPECT_EQ(wholePagesProblem(8191, 4096), "it is 8191 bytes long, not a whole number of its 4096-byte pages");
  EXPECT_EQ(wholePagesProblem(8191, 0), "") << "no page size, nothing to say";
}

// The first of the file, its journal and its folder that this process (as
// an unprivileged user) may not write; a link is looked at where its file
// lies, and the folder is left out while a journal is there unless asked.
TEST_F(DatabaseFileTest, NamesTheFirstOfFileJournalAndFolderThatMayNotBeWritten) {
  if (!unprivileged::available()) GTEST_SKIP() << "running as root, and the process may not change its ids";
  const std::string folder = path("f");
  const std::string file = folder + "/s.db";
  struct Case {
    const char* name;
    fs::perms filePerms, journalPerms, folderPerms;
    bool journal;
    bool withFolder;
    std::string refused;  // "" for none
  };
  const Case cases[] = {
      {"all writable", fs::perms(0644), fs::perms(0644), fs::perms(0755), true, true, ""},
      {"file", fs::perms(0444), fs::perms(0444), fs::perms(0555), true, true, file},
      {"journal", fs::perms(0644), fs::perms(0444), fs::perms(0555), true, true, file + "-journal"},
      {"folder", fs::perms(0644), fs::perms(0644), fs::perms(0555), true, true, folder},
      {"folder not asked, journal there", fs::perms(0644), fs::perms(0644), fs::perms(0555), true, false, ""},
      {"folder not asked, no journal", fs::perms(0644), fs::perms(0644), fs::perms(0555), false, false, folder},
  };
  ASSERT_TRUE(unprivileged::handOver(path("")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directory(folder);
    std::ofstream(file).close();
    if (c.journal) std::ofstream(file + "-journal").close();
    for (const std::string& p : {folder, file, file + "-journal"}) {
      ASSERT_TRUE(!fs::exists(p) || unprivileged::handOver(p)) << p;
    }
    DatabaseFile::Refusal refusal;
    {
      unprivileged::AsUnprivileged nobody;
      fs::permissions(file, c.filePerms);
      if (c.journal) fs::permissions(file + "-journal", c.journalPerms);
      fs::permissions(folder, c.folderPerms);
      refusal = DatabaseFile(file).unwritable(c.withFolder);
      fs::permissions(folder, fs::perms(0755));
    }
    EXPECT_EQ(refusal.path, c.refused);
    if (!c.refused.empty()) {
      EXPECT_EQ(refusal.text(), c.refused + " cannot be written by this process (Permission denied)");
    }
    fs::remove_all(folder);
  }
  // A link: the file where it lies.
  fs::create_directory(folder);
  std::ofstream(file).close();
  fs::create_symlink(file, path("link.db"));
  EXPECT_EQ(DatabaseFile(path("link.db")).journalPath(), file + "-journal");
  EXPECT_EQ(DatabaseFile(path("link.db")).folder(), folder);
}

}  // namespace
}  // namespace com::veloq::SQLite
