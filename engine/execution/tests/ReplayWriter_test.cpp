/*
 * Writes real log files into temporary folders and checks what can be read back, as raw bytes or
 * as parsed records. Some tests use the writer inside ReplayLogFile; those that need a chosen
 * path, database or device construct ReplayWriter themselves with kArgs. Construction alone
 * already writes the version and the header, so these are records 0 and 1 of a first file and a
 * test's own records start at index 2. A record is a four-letter tag, a length of eight
 * hexadecimal digits, the text and a newline; a file name, where given, follows with its own
 * length.
 */
#include "execution/ReplayWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/TemporaryPersistence.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/ReplayLogFile.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using testsupport::LogLineRecorder;
using testsupport::ReplayLogFile;
using Record = ReplayLogFile::Record;

// Shaped like argv, ending in a null pointer. The casts are there because the array holds
// non-const char pointers while string literals are const.
char* const kArgs[] = {const_cast<char*>("zavuvivivu"), const_cast<char*>("-p"), nullptr};

// Byte i is i * 7 modulo 256, so a file starts 00 07 0e 15 1c, which the database test looks for
// in hexadecimal. The stream closes on return, so the caller finds the file at its full size.
std::string fileOf(const std::string& folder, const std::string& name, size_t bytes) {
  std::string path = folder + "/" + name;
  std::ofstream out(path, std::ios::binary);
  for (size_t i = 0; i < bytes; ++i) out.put(static_cast<char>(i * 7));
  return path;
}

TEST(ReplayWriterTest, TheFirstFileStartsWithTheVersionAndTheHeader) {
  ReplayLogFile log(false);
  std::string bytes = log.contents();
  // Sixteen bytes are the whole first record: four for the tag, a space, eight length digits, a
  // space, the one-character version and the newline.
  EXPECT_EQ(bytes.substr(0, 16), "VERS 00000001 5\n");
  auto records = log.records(true);
  // Must be fatal, because records[1] is read next.
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[1].tag, "HEAD");
  const std::string& head = records[1].text;
  EXPECT_NE(head.find("<?xml-stylesheet"), std::string::npos);
  EXPECT_NE(head.find("transform.xslt"), std::string::npos);
  EXPECT_NE(head.find("<header><componentName>zavuvivivu</componentName><version>"), std::string::npos);
  EXPECT_NE(head.find("<replayLogMode>inputLog</replayLogMode><args><arg>zavuvivivu</arg></args>"), std::string::npos);
}

TEST(ReplayWriterTest, TheLogIsPrivateAndSecretEnvironmentValuesAreMasked) {
  // Both variables have to be set before the log is constructed, since the header with the
  // environment is written then. Once it exists they can be removed again without changing the
  // result.
  setenv("VQ_TEST_DB_PASSWORD", "hunter2", 1);
  setenv("VQ_TEST_PLAIN", "visible", 1);
  ReplayLogFile log(false);
  unsetenv("VQ_TEST_DB_PASSWORD");
  unsetenv("VQ_TEST_PLAIN");
  struct stat info;
  ASSERT_EQ(stat(log.writer().currentFileName().c_str(), &info), 0);
  // The mask drops the file type bits of st_mode and leaves the nine permission bits: read and
  // write for the owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::string head = log.records(true)[1].text;
  // Searches the whole header, so the value may not turn up in any other element either.
  EXPECT_EQ(head.find("hunter2"), std::string::npos);
  EXPECT_NE(head.find("<variable>VQ_TEST_DB_PASSWORD=****</variable>"), std::string::npos);
  EXPECT_NE(head.find("<variable>VQ_TEST_PLAIN=visible</variable>"), std::string::npos);
}

TEST(ReplayWriterTest, AnExistingFileOfTheSameNameIsEmptiedAndMadePrivate) {
  std::string folder = std::filesystem::temp_directory_path() / "replaywriter-perm";
  std::filesystem::create_directories(folder);
  std::string path = folder + "/old.log";
  fileOf(folder, "old.log", 100);
  // Starts from a mode that others can read, so 0600 below can only come from the writer changing
  // a file that already existed.
  chmod(path.c_str(), 0644);
  {
    ReplayWriter writer(logging::LogfileName(path, false), false, nullptr, "t", "zavuvivivu", const_cast<char**>(kArgs),
                        false);
  }
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The old content began with the bytes 00 07 0e, so finding the version record at offset 0 shows
  // that nothing was appended behind it.
  std::ifstream in(path, std::ios::binary);
  std::string start(16, '\0');
  in.read(start.data(), 16);
  EXPECT_EQ(start, "VERS 00000001 5\n");
  std::filesystem::remove_all(folder);
}

TEST(ReplayWriterTest, RecordsHaveTheirExactBytes) {
  ReplayLogFile log(false);
  ReplayWriter& w = log.writer();
  const unsigned char package[] = {0x01, 0xab, 0xff};
  // Version and header depend on the environment, so they are cut off by length and only the bytes
  // added by the calls below are compared.
  std::string before = log.contents();
  w.writeEvent(7, "a\"b", "E(1)");
  w.writeVIZ(package, 3, "p.viz");
  w.writeVIZ(package, 1, nullptr);
  w.writeZIvo(package + 2, 1);
  w.writeDeleteAll(true);
  w.writeDeleteAll(false);
  w.writeVuzezezOvuver("monitor m {}", "m.mon");
  w.writeVuzezezOvuver("x", nullptr);
  w.writeTimetick(3, 1.5, true);
  w.writeTimetick(3, 2, false);
  w.writeRecoveryTime(0.25);
  w.writeRandomSeed(42);
  w.writeConnection({5, 6}, "127.0.0.1:99");
  w.writeDisconnection({5, 6}, "127.0.0.1:99");
  w.writeProperties("a=b", "c.properties");
  w.writeDelete("M", true);
  w.writeForceDelete("M", false);
  w.writeKill("M", true);
  w.writeEnqueuedEvent("E(2)");
  // Lengths count the text as written, after escaping: 7 "a\"b",E(1) has 13 characters, hence
  // 0000000d. Binary data counts two digits per byte, so three bytes give 6. A null file name
  // selects another tag (CDPI, MONI) and drops the second length and name. The flag picks between
  // tags too: SDAL or DLAL, TIME or STIM. A fraction below one loses its leading zero, as in .25.
  EXPECT_EQ(log.contents().substr(before.size()),
            "EVNT 0000000d 7 \"a\\\"b\",E(1)\n"
            "CDPF 00000006 01abff 00000005 p.viz\n"
            "CDPI 00000002 01\n"
            "ZIVO 00000002 ff\n"
            "SDAL 00000000 \n"
            "DLAL 00000000 \n"
            "MONF 0000000c monitor m {} 00000005 m.mon\n"
            "MONI 00000001 x\n"
            "TIME 00000005 1.5,3\n"
            "STIM 00000003 2,3\n"
            "RTIM 00000003 .25\n"
            "RAND 00000002 42\n"
            "CONN 00000015 5:6 from 127.0.0.1:99\n"
            "DISC 00000015 5:6 from 127.0.0.1:99\n"
            "PROP 00000003 a=b 0000000c c.properties\n"
            "SDEL 00000001 M\n"
            "FDEL 00000001 M\n"
            "SKIL 00000001 M\n"
            "ENQU 00000004 E(2)\n");
}

TEST(ReplayWriterTest, OneWriteEventsCallWritesOneRecordPerTextTogether) {
  ReplayLogFile log(false);
  // The third text contains a line break. It must come back as one event, so a newline cannot be
  // taken as the end of a record.
  const char* texts[] = {"A(1)", "B(2)", "C(\"\n\")"};
  log.writer().writeEvents(12, "ch", texts, texts + 3);
  EXPECT_EQ(log.events(), (std::vector<std::string>{"12 \"ch\",A(1)", "12 \"ch\",B(2)", "12 \"ch\",C(\"\n\")"}));
}

TEST(ReplayWriterTest, RotationEndsTheOldFileWithTheNameOfTheNext) {
  ReplayLogFile log(false, "in-${ID}.log");
  // Taken before the rotation, because currentFileName() names the new file afterwards and the old
  // one is still to be read.
  std::string first = log.writer().currentFileName();
  log.writer().writeEvent(1, "c", "E()");
  // The names are rotated before the file, so that ${ID} gives the next file another name; the
  // fatal check below stops the test if both were the same.
  logging::LogfileName::rotateNames();
  log.writer().rotateFile();
  std::string second = log.writer().currentFileName();
  ASSERT_NE(second, first);
  log.writer().writeEvent(1, "c", "F()");
  auto old = log.records(true, first);
  ASSERT_FALSE(old.empty());
  EXPECT_EQ(old.back().tag, "NLOG");
  // Cutting at the last slash leaves the folder, so the old file's final record must hold the next
  // file's path in the same folder.
  EXPECT_EQ(old.back().text.substr(0, old.back().text.rfind('/')), log.folder());
  // A rotated file starts directly with the next record.
  auto next = log.records(true, second);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].tag, "EVNT");
  EXPECT_EQ(next[0].text, "1 \"c\",F()");
}

TEST(ReplayWriterTest, ADatabaseIsCopiedInHexadecimalWithItsJournal) {
  testsupport::TemporaryPersistence store;
  std::string folder = std::filesystem::temp_directory_path() / "replaywriter-db";
  std::filesystem::create_directories(folder);
  std::string database = fileOf(folder, "store.db", 20000);
  // The journal is found by its name alone: the database path plus "-journal". Only the database
  // path is passed to the writer.
  fileOf(folder, "store.db-journal", 3);
  ReplayWriter writer(logging::LogfileName(folder + "/in.log", false), true, database.c_str(), "t", "zavuvivivu",
                      const_cast<char**>(kArgs), false);
  // The writer is still open here, so the copies must have reached the file by the time its
  // constructor returns.
  std::ifstream in(folder + "/in.log", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto records = ReplayLogFile::parse(bytes);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[2].tag, "PDBN");
  EXPECT_EQ(records[2].text.size(), 40000u);
  // 20000 bytes become 40000 digits, which is 9c40 in hexadecimal.
  EXPECT_NE(bytes.find("PDBN 00009c40 00070e151c"), std::string::npos);
  EXPECT_EQ(records[3].tag, "PDBJ");
  EXPECT_EQ(records[3].text, "00070e");
  std::filesystem::remove_all(folder);
}

TEST(ReplayWriterTest, ADatabaseTooLargeForTheLengthFieldIsLeftOutNotWrittenCorrupt) {
  testsupport::TemporaryPersistence store;
  std::string folder = std::filesystem::temp_directory_path() / "replaywriter-big";
  std::filesystem::create_directories(folder);
  std::string database = folder + "/big.db";
  // Sparse: 2 GiB and one byte, whose hexadecimal form exceeds 32 bits.
  int fd = open(database.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // Doubling 2147483649 bytes gives 4294967298, two more than 2 to the power 32. Cut to eight
  // hexadecimal digits the length would read 00000002, and a reader would look for the next record
  // in the middle of the data.
  ASSERT_EQ(ftruncate(fd, (off_t{1} << 31) + 1), 0);
  close(fd);
  LogLineRecorder log(LoggingService::DEBUG);
  {
    ReplayWriter writer(logging::LogfileName(folder + "/in.log", false), true, database.c_str(), "t", "zavuvivivu",
                        const_cast<char**>(kArgs), false);
    // Shows that leaving out the copy does not close the log: this event becomes record 2, right
    // after the header.
    writer.writeEvent(1, "c", "E()");
  }
  EXPECT_TRUE(log.has("Input log record PDBN too large (4294967298 bytes), left out"));
  std::ifstream in(folder + "/in.log", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto records = ReplayLogFile::parse(bytes);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].tag, "EVNT");
  std::filesystem::remove_all(folder);
}

TEST(ReplayWriterTest, AFailedWriteClosesTheLogAndLaterRecordsAreDropped) {
  LogLineRecorder log(LoggingService::DEBUG);
  // On Linux /dev/full can be opened, but each write to it fails for lack of space. The version
  // and header written by the constructor therefore already meet the error, and the log is closed
  // before the first event.
  ReplayWriter writer(logging::LogfileName("/dev/full", false), false, nullptr, "t", "zavuvivivu",
                      const_cast<char**>(kArgs), false);
  EXPECT_FALSE(writer.isOpen());
  EXPECT_TRUE(log.has("Unable to write to replay log: No space left on device"));
  // Forgets the lines of the first failure, so the last check sees only what the dropped event
  // causes: no further critical line.
  log.clear();
  writer.writeEvent(1, "c", "E()");
  EXPECT_TRUE(log.linesAt(LoggingService::CRIT).empty());
}

TEST(ReplayWriterTest, AFileThatCannotBeOpenedFailsWithTheReason) {
  std::string folder = std::filesystem::temp_directory_path() / "replaywriter-dir";
  std::filesystem::create_directories(folder + "/taken");
  try {
    // The path names an existing folder, so opening it for writing fails. FAIL() is reached only
    // if the constructor does not throw.
    ReplayWriter writer(logging::LogfileName(folder + "/taken", false), false, nullptr, "t", "zavuvivivu",
                        const_cast<char**>(kArgs), false);
    FAIL() << "opened a folder";
  } catch (const ZavuvivivuException& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to open replay logfile \"" + folder + "/taken\": Is a directory");
    EXPECT_STREQ(e.getType(), "OtherInternalException");
  }
  // A folder that cannot be made, as the log's name asks: named with the system's reason.
  std::ofstream(folder + "/file") << "x";
  try {
    ReplayWriter writer(logging::LogfileName(folder + "/file/sub/in.log", false), false, nullptr, "t", "zavuvivivu",
                        const_cast<char**>(kArgs), false);
    FAIL() << "made a folder under a file";
  } catch (const ZavuvivivuException& e) {
    // The message names both the folder that could not be made and the log file that needed it.
    EXPECT_EQ(std::string(e.what()), "Could not create directory \"" + folder + "/file/sub\" for replay logfile \"" +
                                         folder + "/file/sub/in.log\": Not a directory");
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
