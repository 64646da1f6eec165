// Initialisation files and event streams through the engine facade: the
// inject path by file ending, the logging of a file's problems and the
// single failure that names the first.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "execution/ChannelConfiguration.h"
#include "core/ZavuvivivuImplementation.h"
#include "engineclient/EngineException.h"
#include "engineclient/StringBuffer.h"
#include "execution/Executor.h"
#include "logging/LoggingService.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"
#include "transport/MessageTransfer.h"
#include "testsupport/FakeQueue.h"
#include "testsupport/InjectionFixture.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/ReplayLogFile.h"
#include "types/VizPackageWriter.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using Lines = std::vector<std::string>;

// A folder of this test program's own for the files it writes.
class FileFolder {
 public:
  // The process id in the name keeps two runs of this program at the same time apart. Within one
  // run each test has a FileFolder of the same name, one after the other, as the destructor
  // removes the folder with all it holds.
  FileFolder()
      : path_(std::filesystem::temp_directory_path() / ("vq-initfiles-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~FileFolder() { std::filesystem::remove_all(path_); }

  std::string write(const std::string& name, const std::string& bytes) const {
    const std::string file = (path_ / name).string();
    // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file is closed before its path reaches the engine. Binary mode keeps the bytes as given,
    // which the encoding tests depend on.
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  // Gives a name in the folder without creating the file, for the tests of absent files.
  std::string path(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A queue that takes the input of one channel, for the test's life.
class ChannelInput {
 public:
  ChannelInput(const std::string& channel, uint64_t id)
      : queue_("input " + channel, id, 0), subscription_(channel, &queue_, ChannelConfiguration::INPUT) {}
  // Drains the queue while both members still exist, so that executors a test did not look at also
  // have their reference given up.
  ~ChannelInput() { taken(); }

  // The texts of what arrived since the last call, oldest first.
  Lines taken() {
    Lines out;
    // Ends at the first null from take(). The text is copied into out before the reference is
    // dropped, since e may not be used after that.
    while (Executor* e = queue_.take()) {
      StringBuffer text;
      e->toString(text);
      out.emplace_back(text.data, text.size);
      e->decrExecRefCount();
    }
    return out;
  }

 private:
  // The queue must stay declared before the subscription, which holds its address: members are
  // built in this order and destroyed in reverse, so the subscription ends while the queue is
  // still there.
  testsupport::FakeQueue queue_;
  ChannelConfiguration::Subscription subscription_;
};

// Adds a file folder and two helpers to the injection fixture, which supplies the engine, a
// package name, the log recorder and the capture of printed lines.
class InitFileTest : public testsupport::InjectionFixture {
 protected:
  // Declares event E { integer n; } in a package of the test's own; answers
  // the package name.
  std::string withEventType() {
    const std::string p = package();
    Lines warnings, errors;
    // The warnings come before the errors in this call, while injectVIZ further down takes the
    // errors first. Both are lists of strings, so the compiler would not notice a swap.
    engine().injectMonitor(("package " + p + "; event E { integer n; }").c_str(), warnings, errors, nullptr);
    EXPECT_TRUE(errors.empty());
    return p;
  }

  // The message injectFile failed with; empty when it did not throw.
  static std::string failureOf(const std::string& file, const char* encoding = "UTF-8") {
    // Catches std::runtime_error alone, so an exception of another kind escapes and fails the test
    // instead of passing for a message. The three nulls stand where the stopping test passes its
    // running flag, condition and mutex.
    try {
      engine().injectFile(file, encoding, nullptr, nullptr, nullptr);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }

  FileFolder files_;
};

// Refused endings: the file need not exist, its name alone decides.
struct RefusedCase {
  // Becomes the last part of the test's name, so it must be unique in the list and hold only
  // letters, digits and underscores.
  const char* name;
  std::string file;
  std::string error;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in ::testing::Test a
// second time, beside the one that InitFileTest already has.
class RefusedFileTest : public InitFileTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedFileTest, FailsStartUpWithTheEndingsError) {
  const RefusedCase& c = GetParam();
  EXPECT_EQ(failureOf(c.file), "Initialization injection failure " + c.error);
  // Cuts after the last slash or backslash: "dir/x.qry" gives "x.qry" and "dir\s.sdf" gives
  // "s.sdf", while "notes.txt" has neither and is kept whole. The log line starts with this short
  // name, where the exception has its fixed prefix.
  const std::string shortName = c.file.substr(c.file.find_last_of("/\\") == std::string::npos ? 0 : c.file.find_last_of("/\\") + 1);
  EXPECT_TRUE(recorder().has(shortName + ": " + c.error)) << shortName;
}

const std::string kUnrecognised =
    "Filename not recognized as a supported initialize-time injection (should be one of .mon, .evt, .jar or .viz)";

// The two names with capitals in their endings pin down that endings are matched by exact case:
// "APP.MON" is treated like "notes.txt", not like a monitor file.
INSTANTIATE_TEST_SUITE_P(
    Endings, RefusedFileTest,
    ::testing::Values(RefusedCase{"Query", "dir/x.qry", "Query files not supported as initialize-time injections"},
                      RefusedCase{"Scenario", "dir\\s.sdf", "Scenario files not supported as initialize-time injections"},
                      RefusedCase{"UpperCaseMon", "APP.MON", kUnrecognised},
                      RefusedCase{"UpperCaseEvt", "feed.Evt", kUnrecognised},
                      RefusedCase{"Other", "notes.txt", kUnrecognised},
                      RefusedCase{"NoEnding", "monitor", kUnrecognised}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Two characters cannot hold a four-character ending such as ".mon", and the standard library's
// range error becomes the reason given. Only the start is compared; rfind with position 0 is a
// test for a prefix.
TEST_F(InitFileTest, NameShorterThanAnEndingFailsWithTheLibrarysMessage) {
  const std::string failure = failureOf("ab");
  EXPECT_EQ(failure.rfind("Initialization injection failure basic_string::substr", 0), 0u) << failure;
}

// No x.mon is written, yet the reason is the library's complaint about a string built from null
// and not a file that is missing. The comparison stops at "basic_string" because the words after
// it differ between library versions.
TEST_F(InitFileTest, NullEncodingIsAnError) {
  const std::string failure = failureOf("x.mon", nullptr);
  EXPECT_EQ(failure.rfind("Initialization injection failure basic_string", 0), 0u) << failure;
}

TEST_F(InitFileTest, RozFileRunsAndIsConvertedFromItsDeclaredEncoding) {
  const std::string p = package();
  // The byte E9 is é in ISO-8859-1 and is not valid UTF-8 in this place. The expected output has
  // the two UTF-8 bytes C3 A9, so the text must have been converted on its way in.
  const std::string latin1 = "package " + p + "; event E {} monitor M { action onload() { print \"caf\xE9\"; } }";
  const std::string file = files_.write("latin.mon", latin1);
  Lines printed = printedBy([&] { EXPECT_EQ(failureOf(file, "ISO-8859-1"), ""); });
  EXPECT_EQ(printed, Lines{"caf\xC3\xA9"});
  EXPECT_TRUE(declared(p + ".E"));
}

TEST_F(InitFileTest, RozFileWithAByteOrderMarkIsReadAsUtf8) {
  const std::string p = package();
  // The first three bytes are the UTF-8 byte order mark. It has to win over the ISO-8859-1 named
  // in the call: converted from that encoding, C3 A9 would be printed as the four bytes C3 83 C2
  // A9.
  const std::string text = "\xEF\xBB\xBFpackage " + p + "; monitor M { action onload() { print \"caf\xC3\xA9\"; } }";
  const std::string file = files_.write("bom.mon", text);
  Lines printed = printedBy([&] { EXPECT_EQ(failureOf(file, "ISO-8859-1"), ""); });
  EXPECT_EQ(printed, Lines{"caf\xC3\xA9"});
}

TEST_F(InitFileTest, EveryErrorIsLoggedAfterTheWarningsAndTheFirstFailsStartUp) {
  const std::string p = package();
  const std::string file = files_.write(
      "bad.mon", "package " + p +
                     ";\nevent E { integer n; }\nmonitor M {\n  integer a := 1.5;\n  integer b := 2.5;\n"
                     "  action onload() {}\n  action later() { enqueue E(1); }\n}");
  EXPECT_EQ(failureOf(file), "Initialization injection failure Error on line 4: assigning a float to an integer variable");
  Lines lines = recorder().lines();
  // Index of the first recorded line with this start, or -1. A missing error also fails the order
  // checks: with the warning at 0 or later, a first of -1 is not greater.
  auto at = [&](const std::string& start) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind(start, 0) == 0) return static_cast<long>(i);
    }
    return -1L;
  };
  const long warning = at("bad.mon: Warning: ");
  const long first = at("bad.mon: Error on line 4: assigning a float to an integer variable");
  const long second = at("bad.mon: Error on line 5: assigning a float to an integer variable");
  ASSERT_GE(warning, 0);
  EXPECT_LT(warning, first);
  EXPECT_LT(first, second);
  // Exactly two, so the failure thrown at the end adds no ERROR line of its own.
  EXPECT_EQ(recorder().linesAt(LoggingService::ERROR).size(), 2u);
}

TEST_F(InitFileTest, JarWithoutJavaSupportFailsStartUp) {
  // The content is only the signature that opens a zip archive. The reason names the absent Java
  // support and not the archive.
  const std::string file = files_.write("app.jar", "PK\x03\x04");
  EXPECT_EQ(failureOf(file),
            "Initialization injection failure Cannot inject jar because this Zavuvivivu does not have Java application "
            "support enabled");
}

TEST_F(InitFileTest, PackageFileInjectsItsMembers) {
  const std::string p = package();
  const auto bytes = vizPackage({vizMember(vizMemberText(
      "m.mon", "VUZEZEZOVUVER", "package " + p + "; monitor M { action onload() { print \"from package\"; } }"))});
  // The package is built in memory as bytes and written unchanged; the printed line shows that the
  // monitor inside it was loaded and started.
  const std::string file = files_.write("app.viz", std::string(bytes.begin(), bytes.end()));
  Lines printed = printedBy([&] { EXPECT_EQ(failureOf(file), ""); });
  EXPECT_EQ(printed, Lines{"from package"});
}

TEST_F(InitFileTest, PackageFileThatIsNoPackageFails) {
  const std::string file = files_.write("junk.viz", "junk");
  EXPECT_EQ(failureOf(file), "Initialization injection failure Not a VIZ file");
}

TEST_F(InitFileTest, ArchiveBeyondThirtyTwoBitSizesIsRefusedUnread) {
  // Sparse: the size is refused before a byte is read.
  const std::string file = files_.write("huge.viz", "");
  // 1 << 32 is 4294967296, one more than a 32-bit length can hold; injectVIZ takes its length as
  // uint32_t, where this size would become 0.
  std::filesystem::resize_file(file, std::uintmax_t{1} << 32);
  EXPECT_EQ(failureOf(file),
            "Initialization injection failure File " + file + " is too large to inject (4294967296 bytes)");
}

TEST_F(InitFileTest, MissingFilesFailWithTheirPath) {
  const std::string mon = files_.path("absent.mon");
  // The two endings word the same open failure differently, so each needs its own expected text.
  EXPECT_EQ(failureOf(mon), "Initialization injection failure Could not open " + mon + " : No such file or directory");
  const std::string evt = files_.path("absent.evt");
  EXPECT_EQ(failureOf(evt),
            "Initialization injection failure Couldn't open input file '" + evt + "' : No such file or directory");
  // Logged even though the file cannot be opened, so this line in a log does not prove that events
  // were sent.
  EXPECT_TRUE(recorder().has("Sending initialization events from " + evt));
}

TEST_F(InitFileTest, EventFileEventsReachTheirChannelsSentUnderTheFilesShortName) {
  const std::string p = withEventType();
  ChannelInput unnamed("", 9101);
  ChannelInput named("initNamed", 9102);
  testsupport::ReplayLogFile log;
  const std::string file = files_.write(
      "feed.evt", "# prices\n" + p + ".E(1)\n\"initNamed\", " + p + ".E(2)\nInitNoSuchType(1)\n" + p + ".E(3)\n");
  EXPECT_EQ(failureOf(file), "");
  EXPECT_EQ(unnamed.taken(), (Lines{p + ".E(1)", p + ".E(3)"}));
  EXPECT_EQ(named.taken(), Lines{p + ".E(2)"});
  EXPECT_TRUE(recorder().has("Sending initialization events from " + file));
  bool badReported = false;
  for (const std::string& line : recorder().linesAt(LoggingService::WARN)) {
    // One matching line is enough. The text after "due to" is left open.
    badReported |= line.rfind("Failed to parse the event \"InitNoSuchType(1)\" from feed.evt, line 4 due to ", 0) == 0;
  }
  EXPECT_TRUE(badReported);
  const std::string self = std::to_string(message::GetComponentPhysicalID());
  // Only events of named channels are recorded.
  EXPECT_EQ(log.events(), Lines{self + " \"initNamed\"," + p + ".E(2)"});
}

TEST_F(InitFileTest, EventsAfterATimedBatchWaitFromTheStartOfTheFile) {
  const std::string p = withEventType();
  ChannelInput unnamed("", 9111);
  const std::string file = files_.write("timed.evt", "BATCH 200\n" + p + ".E(1)\n");
  const uint64_t start = Platform::sysTime();
  EXPECT_EQ(failureOf(file), "");
  // A lower bound only, so a slow machine cannot fail the test. The clock is read before the call
  // and the batch time counts from the start of the file.
  EXPECT_GE(Platform::sysTime() - start, 200u);
  EXPECT_EQ(unnamed.taken(), Lines{p + ".E(1)"});
}

TEST_F(InitFileTest, ClearingTheRunningFlagStopsAnEventFileDuringItsWait) {
  const std::string p = withEventType();
  ChannelInput unnamed("", 9121);
  const std::string file = files_.write("long.evt", p + ".E(1)\nBATCH 600000\n" + p + ".E(2)\n");
  Mutex mutex("initfile");
  Condition wake(mutex);
  bool running = true;
  std::thread stopper([&] {
    // Gives injectFile time to send E(1) and enter its wait. Without the stop, the 600000 of the
    // batch line would hold the test up for minutes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The flag changes and the signal goes out under the mutex that is handed to injectFile
    // together with them, so a waiter that checks the flag under it cannot miss the change.
    AutoMutex held(&mutex);
    running = false;
    wake.signal();
  });
  engine().injectFile(file, "UTF-8", &running, &wake, &mutex);
  // The thread uses running, wake and mutex by reference, so it must end before they go out of
  // scope.
  stopper.join();
  EXPECT_EQ(unnamed.taken(), Lines{p + ".E(1)"});
}

TEST_F(InitFileTest, PackageEventMembersAreSentUnderTheirShortNameButNotRecordedAgain) {
  const std::string p = withEventType();
  ChannelInput unnamed("", 9131);
  ChannelInput named("initMember", 9132);
  testsupport::ReplayLogFile log;
  // The first member declares F, which the second line of the event member then sends.
  const auto bytes = vizPackage(
      {vizMember(vizMemberText("decl.mon", "VUZEZEZOVUVER", "package " + p + "; event F {}")),
       vizMember(
           vizMemberText("data/feed.evt", "EVENT",
                                      p + ".E(5)\n\"initMember\"," + p + ".F()\nInitMissingType()\n"))});
  Lines errors, warnings;
  // The error names the member by its whole path in the package, while the warning checked below
  // has only "feed.evt".
  engine().injectVIZ(bytes.data(), static_cast<uint32_t>(bytes.size()), errors, warnings, "app.viz");
  // The line of no known type is not taken, and the injection says so.
  EXPECT_EQ(errors, Lines{"[app.viz/data/feed.evt] 1 of 3 event lines was not taken; the first, line 3 "
                          "\"InitMissingType()\": Unable to find event type: InitMissingType"});
  EXPECT_EQ(unnamed.taken(), Lines{p + ".E(5)"});
  EXPECT_EQ(named.taken(), Lines{p + ".F()"});
  std::vector<std::string> tags;
  for (const auto& record : log.recordsBesideClock()) tags.push_back(record.tag);
  // Apart from clock records, one record is all that the injection leaves. The event sent to the
  // named channel adds none, unlike the same kind of event from a plain file.
  EXPECT_EQ(tags, std::vector<std::string>{"CDPF"});
  bool fromMember = false;
  for (const std::string& line : recorder().linesAt(LoggingService::WARN)) {
    fromMember |= line.rfind("Failed to parse the event \"InitMissingType()\" from feed.evt, line 3 due to ", 0) == 0;
  }
  EXPECT_TRUE(fromMember);
}

TEST_F(InitFileTest, UnusableStreamIsRefusedBeforeAnythingIsSent) {
  std::istringstream in("E()\n");
  in.setstate(std::ios_base::failbit);
  // Set after setstate and right before the call, because the reason in the message is the
  // system's text for errno: EBADF reads "Bad file descriptor". The stream still holds a line, so
  // only its failed state can cause the refusal.
  errno = EBADF;
  try {
    engine().injectEvtStream(in, "feed.evt", "UTF-8", nullptr, nullptr, nullptr, false);
    ADD_FAILURE() << "no exception";
  } catch (const EngineException& e) {
    EXPECT_STREQ(e.what(), "Couldn't open input file 'feed.evt' : Bad file descriptor");
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
