// Code injection through the engine facade: ROZ text, VIZ packages and Java
// archives, their problems as text, and their order against other work.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "compiler/RequesterWatch.h"
#include "core/ClientIntake.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "logging/LoggingService.h"
#include "testsupport/Eventually.h"
#include "testsupport/InjectionFixture.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/RecordingPersistenceThread.h"
#include "testsupport/ReplayLogFile.h"
#include "types/VizPackageWriter.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using testsupport::LogLineRecorder;
using Lines = std::vector<std::string>;

// Goes through the fixture's static accessor, so a plain TEST that has no fixture object can reach
// the engine facade as well.
ZavuvivivuImplementation& engine() { return testsupport::InjectionFixture::engine(); }

bool endsWith(const std::string& text, const std::string& end) {
  // The size check has to come first: with a text shorter than end the subtraction would wrap to a
  // huge position, and compare would throw std::out_of_range.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The last line that starts with start (empty when none does).
std::string lastStartingWith(const Lines& lines, const std::string& start) {
  // Walks from the back, so when one test has logged several lines with the same start, the latest
  // one is returned.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    // A search limited to position 0 can match only at the very start, which makes this a prefix
    // test.
    if (it->rfind(start, 0) == 0) return *it;
  }
  // Marks the test as failed but lets it go on. The empty string returned next then fails the
  // caller's own check of the line's end or content too.
  ADD_FAILURE() << "no line starts with " << start;
  return "";
}

// Without a running engine every injection is refused as shutting down.
TEST(InjectWithoutEngineTest, RozAndPackagesAreRefusedAsShuttingDown) {
  // The refusals below depend on there being no main context, so this test has to run before
  // anything in the same process starts the engine. The assertion is fatal because the rest means
  // nothing otherwise.
  ASSERT_EQ(Context::getMainContext(), nullptr);
  // The fixture's recorder would start the engine: this test keeps its own.
  LogLineRecorder log(LoggingService::INFO);
  // The list starts with an entry, so the check below shows that the refusal is appended and does
  // not replace what the caller already had.
  Lines warnings, errors{"earlier"};
  engine().injectMonitor("monitor M {}", warnings, errors, "m.mon");
  EXPECT_EQ(errors, (Lines{"earlier", "Zavuvivivu is shutting down"}));
  EXPECT_TRUE(warnings.empty());
  EXPECT_TRUE(log.has("Internal error injecting vuzezezovuver: Zavuvivivu is shutting down"));

  Lines vizErrors;
  const auto package = vizPackage({vizMember(vizMemberText("a.mon", "VUZEZEZOVUVER", "monitor A {}"))});
  // injectVIZ takes the error list before the warning list, the reverse of injectMonitor. Both
  // lists have the same type, so a swap compiles silently and shows only in the results.
  engine().injectVIZ(package.data(), static_cast<uint32_t>(package.size()), vizErrors, warnings, "p.viz");
  EXPECT_EQ(vizErrors, Lines{"Zavuvivivu is shutting down"});
  // Unlike the ROZ refusal above, the log line for a package names the file and adds that the
  // client was told.
  EXPECT_TRUE(log.has("Error injecting VIZ from file p.viz: Zavuvivivu is shutting down (error reported to client)"));
}

// The tests get package(), printedBy(), declared() and recorder() from the base fixture. The usual
// pattern is to take a package name, inject text under it, and then ask declared() for the
// qualified name.
class InjectTest : public testsupport::InjectionFixture {};

TEST_F(InjectTest, RozTextRunsItsMonitorsAndReportsNothing) {
  const std::string p = package();
  Lines warnings, errors;
  // The injection runs inside printedBy, so what the monitor's onload prints during it can be
  // compared as a list of lines.
  Lines printed = printedBy([&] {
    engine().injectMonitor(
        ("package " + p + "; event E {} monitor M { action onload() { print \"hello\"; } }").c_str(), warnings,
        errors, "hello.mon");
  });
  // The streamed part is evaluated only when the check fails, which means the list is not empty
  // then, so front() is never called on an empty list.
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(printed, Lines{"hello"});
  EXPECT_TRUE(declared(p + ".E"));
}

TEST_F(InjectTest, MissingTextInjectsAnEmptySource) {
  Lines warnings, errors;
  // Both pointers are null. A null text counts as an empty source, which compiles to nothing and
  // gives neither a warning nor an error.
  engine().injectMonitor(nullptr, warnings, errors, nullptr);
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(warnings.empty());
}

TEST_F(InjectTest, CompileErrorsFillTheErrorListAndNothingIsAdded) {
  const std::string p = package();
  // The entry already in the list must still stand first after the compile error has been added.
  Lines warnings, errors{"kept"};
  Lines printed = printedBy([&] {
    engine().injectMonitor(
        ("package " + p + ";\nevent E {}\nmonitor M {\n  integer count := 1.5;\n  action onload() { print \"ran\"; }\n}")
            .c_str(),
        warnings, errors, nullptr);
  });
  EXPECT_EQ(errors, (Lines{"kept", "Error on line 4: assigning a float to an integer variable"}));
  EXPECT_TRUE(printed.empty());
  // Event E is correct in itself, but it shares its source with the faulty monitor. A source goes
  // in whole or not at all, so E must be missing too.
  EXPECT_FALSE(declared(p + ".E"));
}

TEST_F(InjectTest, WarningsAloneLeaveTheMonitorRunning) {
  const std::string p = package();
  Lines warnings, errors;
  Lines printed = printedBy([&] {
    // The deprecated enqueue sits in an action that nothing in the text calls, so the warning
    // comes from compiling the action and not from running it.
    engine().injectMonitor(("package " + p +
                            ";\nevent E { integer n; }\nmonitor M {\n  action onload() { print \"ran\"; }\n"
                            "  action later() { enqueue E(1); }\n}")
                               .c_str(),
                           warnings, errors, "warn.mon");
  });
  EXPECT_TRUE(errors.empty());
  // Fatal, because the next line reads the first element.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("Use of \"enqueue\" is deprecated"), std::string::npos) << warnings[0];
  EXPECT_EQ(printed, Lines{"ran"});
}

TEST_F(InjectTest, PackageMembersAfterAFailingOneAreStillInjected) {
  const std::string p = package();
  const auto bytes = vizPackage({
      vizMember(vizMemberText("one.mon", "VUZEZEZOVUVER", "package " + p + "; event EA {} monitor A { action onload() { print \"A\"; } }")),
      vizMember(vizMemberText("two.mon", "VUZEZEZOVUVER",
                              "package " + p + ";\nevent EB {}\nmonitor B {\n  integer count := 1.5;\n  action onload() {}\n}")),
      vizMember(vizMemberText("three.mon", "VUZEZEZOVUVER", "package " + p + "; event EC {} monitor C { action onload() { print \"C\"; } }")),
  });
  Lines errors, warnings;
  Lines printed = printedBy([&] {
    engine().injectVIZ(bytes.data(), static_cast<uint32_t>(bytes.size()), errors, warnings, "app.viz");
  });
  // A and C in package order, without B: the failure of the second member neither undoes the first
  // nor keeps the third from running.
  EXPECT_EQ(printed, (Lines{"A", "C"}));
  EXPECT_TRUE(declared(p + ".EA"));
  EXPECT_FALSE(declared(p + ".EB"));
  EXPECT_TRUE(declared(p + ".EC"));
  // The answer names the members that went in, which the engine keeps.
  EXPECT_EQ(errors, (Lines{"[app.viz/two.mon] Error on line 4: assigning a float to an integer variable",
                           "The package's other code members were injected all the same: [app.viz/one.mon], "
                           "[app.viz/three.mon]; delete them before injecting the package again, or inject the "
                           "members that failed alone"}));
  EXPECT_TRUE(warnings.empty());

  Lines info = recorder().linesAt(LoggingService::INFO);
  // The closing line says Injected even though a member failed; the ending checked next tells the
  // difference. Only start and end are compared, since the time between them varies.
  const std::string done = lastStartingWith(info, "Injected VIZ from file app.viz (");
  EXPECT_TRUE(endsWith(done, " (ROZ contained errors)")) << done;
  // All three members count as decoded, the failing one included, because decoding a member and
  // compiling its text are separate steps.
  EXPECT_EQ(std::count_if(info.begin(), info.end(),
                          [](const std::string& line) { return line.rfind("Decoded VIZ-packaged file app.viz/", 0) == 0; }),
            3);
}

// An event member's lines that are not taken (a field that does not parse,
// an unknown type, a channel name that does not read) fail the injection,
// counted, with the earliest one's line, text and cause; the other lines go
// in, and the WARN line of each names its line.
TEST_F(InjectTest, AnEventMembersLinesNotTakenFailTheInjectionNamingTheFirst) {
  const std::string p = package();
  Lines warnings, errors;
  // The listener goes in first and prints both fields joined, so an event with "A" and 1 that
  // reaches it shows as the line A1.
  engine().injectMonitor(("package " + p + "; event Tick { string s; integer n; }\n"
                          "monitor Ticks { action onload() { on all Tick() as t { print t.s + t.n.toString(); } } }")
                             .c_str(),
                         warnings, errors, "ticks.mon");
  ASSERT_TRUE(errors.empty()) << errors.front();
  const std::string tick = p + ".Tick";
  const std::string lines = tick + "(\"A\",1)\n" + tick + "(\"A\",oops)\n# a comment\n" + tick + "(\"A\",3)\n" +
                            "\"chan\\q\", " + tick + "(\"B\",1)\n" + p + ".Nope(1)\n";
  const auto bytes = vizPackage({vizMember(vizMemberText("lines.evt", "EVENT", lines))});
  const Lines printed = printedBy([&] {
    engine().injectVIZ(bytes.data(), static_cast<uint32_t>(bytes.size()), errors, warnings, "lines.viz");
  });
  EXPECT_EQ(printed, (Lines{"A1", "A3"}));
  // This list also served the listener's injection and was checked to be empty after it, so the
  // one entry belongs to the package.
  ASSERT_EQ(errors.size(), 1u);
  const std::string said = "[lines.viz/lines.evt] 3 of 5 event lines were not taken; the first, line 2 \"" + tick +
                           "(\"A\",oops)\": Unable to parse an integer";
  // Compared as a prefix, so that anything following the cause in the message does not matter.
  EXPECT_EQ(errors[0].rfind(said, 0), 0u) << errors[0];
  const Lines warned = recorder().linesAt(LoggingService::WARN);
  for (const std::string& line : {"Failed to parse the event \"" + tick + "(\"A\",oops)\" from lines.evt, line 2 due to",
                                  "Failed to parse the event \"" + p + ".Nope(1)\" from lines.evt, line 6 due to"}) {
    EXPECT_NE(std::find_if(warned.begin(), warned.end(), [&](const std::string& w) { return w.rfind(line, 0) == 0; }),
              warned.end())
        << line << "\n" << recorder().text();
  }
  // Event lines left out have an ending of their own in the closing line, different from the one
  // for ROZ errors.
  const std::string done = lastStartingWith(recorder().linesAt(LoggingService::INFO), "Injected VIZ from file lines.viz (");
  EXPECT_TRUE(endsWith(done, " seconds (event lines were not taken)")) << done;

  // One line alone, taken: nothing to say.
  Lines clean;
  const auto one = vizPackage({vizMember(vizMemberText("one.evt", "EVENT", tick + "(\"C\",1)\n"))});
  // Uses a fresh error list, because errors still holds the report of the package before.
  engine().injectVIZ(one.data(), static_cast<uint32_t>(one.size()), clean, warnings, "one.viz");
  EXPECT_TRUE(clean.empty()) << clean.front();
}

// Opens the clients' intake again however a test ends.
struct ReopenedIntake {
  // The intake is state shared by the whole process. Without this, a test that leaves early
  // through a failed ASSERT would keep it closed for the tests that follow.
  ~ReopenedIntake() { ClientIntake::open(); }
};

// Once the server is stopping, a client's package injection takes nothing
// more: one under way stops at its next group of events, which are all
// that run, and says how far it got, in its answer and in the log, where
// it is not called injected; one that begins then injects nothing. An
// injection that is not a client's (the initialisation list's) is whole.
TEST_F(InjectTest, AClientsPackageThatTheStopCutsShortSaysHowFarItGot) {
  // Declared before the other locals, so it is destroyed after them, on an early return as well.
  ReopenedIntake reopened;
  const std::string p = package();
  Lines warnings, errors;
  // The loop of 50 turns gives each Burst some work, which keeps the injection busy while the test
  // closes the intake. Count makes the monitor print its tally, the independent measure of how
  // many events really ran.
  engine().injectMonitor(("package " + p +
                          "; event Burst { integer n; } event Count {}\n"
                          "monitor Taker { integer taken;\n"
                          "  action onload() {\n"
                          "    on all Burst() { taken := taken + 1; integer i := 0; while i < 50 { i := i + 1; } }\n"
                          "    on all Count() { print \"taken \" + taken.toString(); } } }")
                             .c_str(),
                         warnings, errors, "taker.mon");
  ASSERT_TRUE(errors.empty()) << errors.front();
  // Has to be far more than the 1000 events waited for below. With a small number the injection
  // could end before the intake closes, and there would be no cut to report.
  constexpr int kEvents = 200000;
  std::string burst;
  for (int i = 0; i < kEvents; ++i) burst += p + ".Burst(1)\n";
  // Late listens, so that once injected it stays: a monitor whose onload
  // leaves nothing to wait for is unloaded as soon as it has run.
  const std::string lateText = "package " + p + "; event Wake {} monitor Late { action onload() { on all Wake() {} } }";
  // The events come first and the code second, so a cut within member 1 must leave Late
  // undeclared.
  const auto bytes = vizPackage(
      {vizMember(vizMemberText("burst.evt", "EVENT", burst)), vizMember(vizMemberText("late.mon", "VUZEZEZOVUVER", lateText))});

  Lines cut;
  // The counter is static and may already hold the events of earlier tests, so progress is
  // measured as the difference from this value.
  const uint64_t before = ZavuvivivuImplementation::eventsReceived.load();
  // The call returns only once the injection has ended or been cut, so it needs a thread of its
  // own while this one closes the intake in the middle of it.
  std::thread client([&] {
    // Marks the work of this thread as a client's while the object lives. Without the mark the
    // stop does not cut the injection, as the last part of this test shows.
    ClientIntake::Injection serving;
    engine().injectVIZ(bytes.data(), static_cast<uint32_t>(bytes.size()), cut, warnings, "burst.viz");
  });
  // The injection is under way, most of it still to come.
  const bool underWay = testsupport::eventually(
      [&] { return ZavuvivivuImplementation::eventsReceived.load() - before >= 1000; });
  ClientIntake::close();
  // The join comes before the fatal checks: an ASSERT that returned while the thread was still
  // joinable would destroy it in that state and terminate the process.
  client.join();
  ASSERT_TRUE(underWay);
  ASSERT_EQ(cut.size(), 1u);
  std::smatch taken;
  // The whole answer has to match. The group catches the number of events taken, which can differ
  // from run to run and is used in the checks that follow.
  ASSERT_TRUE(std::regex_match(cut[0], taken,
                               std::regex("the server is stopping: the injection was cut short after the first "
                                          "([0-9]+) events of member 1 of 2 \\(burst\\.viz/burst\\.evt\\); "
                                          "nothing after that was injected")))
      << cut[0];
  EXPECT_LT(std::stoi(taken[1]), kEvents);
  // Sent from this thread, which carries no client mark, so it still gets through with the intake
  // closed. If the answer spoke of the first 5000 events, the monitor must print "taken 5000".
  const Lines printed = printedBy([&] { engine().sendEvent({0, 0}, (p + ".Count()").c_str(), ""); });
  EXPECT_EQ(printed, Lines{"taken " + taken[1].str()});
  EXPECT_FALSE(declared(p + ".Late"));
  const std::string logged =
      lastStartingWith(recorder().linesAt(LoggingService::WARN), "VIZ injection from file burst.viz (");
  EXPECT_NE(logged.find(" cut short after "), std::string::npos) << logged;
  // The log line ends with the client's answer word for word, so both give the same number of
  // events.
  EXPECT_TRUE(endsWith(logged, ": " + cut[0] + " (error reported to client)")) << logged;
  const Lines all = recorder().lines();
  // Searches the lines of every level recorded, not INFO alone, since a cut injection must not be
  // called injected anywhere.
  EXPECT_EQ(std::count_if(all.begin(), all.end(),
                          [](const std::string& line) { return line.rfind("Injected VIZ from file burst.viz", 0) == 0; }),
            0)
      << recorder().text();

  const auto late = vizPackage({vizMember(vizMemberText("late.mon", "VUZEZEZOVUVER", lateText))});
  Lines refused;
  // The intake is still closed from above, so this client's injection begins after the stop and is
  // refused before its first member.
  std::thread another([&] {
    ClientIntake::Injection serving;
    engine().injectVIZ(late.data(), static_cast<uint32_t>(late.size()), refused, warnings, "late.viz");
  });
  another.join();
  EXPECT_EQ(refused, Lines{"the server is stopping: the injection was cut short before member 1 of 1 "
                           "(late.viz/late.mon); nothing after that was injected"});
  EXPECT_FALSE(declared(p + ".Late"));

  Lines whole;
  // The same bytes with the intake still closed, but on a thread without the client mark: the
  // package goes in whole and Late is declared at last.
  engine().injectVIZ(late.data(), static_cast<uint32_t>(late.size()), whole, warnings, "list.viz");
  EXPECT_TRUE(whole.empty()) << whole.front();
  EXPECT_TRUE(declared(p + ".Late"));
}

// A stop that begins once a compile has been parsed cuts it at its next
// phase, through the test that asks whether its client still waits: the
// client is told the stop refused it, not that it went away, and nothing
// of it is declared; a package member is named as the stop's cut.
TEST_F(InjectTest, ACompileTheStopCutsAfterItsParseIsTheStopsRefusal) {
  // The same cut is reached by two ways in. The flag chooses injectVIZ or injectMonitor, and the
  // refusal is the complete answer expected, which is worded differently for each.
  struct Case {
    bool packaged;
    const char* refusal;
  };
  const Case cases[] = {
      {false,
       "the server is stopping: it refused the injection, whose compile had not ended when the stop began; nothing "
       "of it was injected"},
      {true,
       "the server is stopping: the injection was cut short before member 1 of 1 (cut.viz/cut.mon); nothing after "
       "that was injected"},
  };
  for (const Case& c : cases) {
    // Lives inside the loop, so the intake closed by the first case is open again before the
    // second one begins.
    ReopenedIntake reopened;
    const std::string p = package();
    const std::string text = "package " + p + "; event E {} monitor Cut { action onload() { on all E() {} } }";
    Lines warnings, errors;
    std::thread client([&] {
      ClientIntake::Injection serving;
      // The parse never asks; the first phase after it finds the stop.
      RequesterWatch::Scope watch([] {
        // Being asked is itself what begins the stop, so it falls at the same point of the compile
        // in each run and does not depend on how threads are timed.
        ClientIntake::close();
        // True says that the requester is gone. Taken alone, that would look like a client that
        // left; because the intake is closed by now, the answer must speak of the stop instead.
        return true;
      });
      if (c.packaged) {
        const auto bytes = vizPackage({vizMember(vizMemberText("cut.mon", "VUZEZEZOVUVER", text))});
        engine().injectVIZ(bytes.data(), static_cast<uint32_t>(bytes.size()), errors, warnings, "cut.viz");
      } else {
        engine().injectMonitor(text.c_str(), warnings, errors, "cut.mon");
      }
    });
    // The client thread writes the lists and this one reads them, so the join has to come between.
    client.join();
    EXPECT_EQ(errors, Lines{c.refusal}) << c.packaged;
    EXPECT_FALSE(declared(p + ".Cut")) << c.packaged;
  }
}

TEST_F(InjectTest, PackageWarningsComeSecondAndArePrefixed) {
  const std::string p = package();
  const auto bytes = vizPackage({vizMember(vizMemberText(
      "w.mon", "VUZEZEZOVUVER",
      "package " + p + "; event E { integer n; } monitor M { action onload() {} action later() { enqueue E(1); } }"))});
  Lines errors, warnings;
  engine().injectVIZ(bytes.data(), static_cast<uint32_t>(bytes.size()), errors, warnings, "pkg/w.viz");
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(warnings.size(), 1u);
  // The prefix repeats the file name as it was given, folder included, followed by the member's
  // name.
  EXPECT_EQ(warnings[0].rfind("[pkg/w.viz/w.mon] ", 0), 0u) << warnings[0];
  const std::string done = lastStartingWith(recorder().linesAt(LoggingService::INFO), "Injected VIZ from file pkg/w.viz (");
  // Warnings add no bracketed remark: the closing line ends right after the time.
  EXPECT_TRUE(endsWith(done, " seconds")) << done;
}

TEST_F(InjectTest, BytesThatAreNoPackageGiveTheDecodersMessageAlone) {
  const std::string junk = "certainly not a package";
  Lines errors, warnings;
  engine().injectVIZ(reinterpret_cast<const unsigned char*>(junk.data()), static_cast<uint32_t>(junk.size()), errors,
                     warnings, "junk.viz");
  // The message stands without a package and member prefix, because no member was ever reached.
  EXPECT_EQ(errors, Lines{"Not a VIZ file"});
  EXPECT_TRUE(recorder().has("Error injecting VIZ from file junk.viz: Not a VIZ file (error reported to client)"));

  Lines unnamed;
  // Only three bytes and no file name. So short an input gets the same message, and the log writes
  // <unknown> in place of the name.
  engine().injectVIZ(reinterpret_cast<const unsigned char*>(junk.data()), 3, unnamed, warnings, nullptr);
  EXPECT_EQ(unnamed, Lines{"Not a VIZ file"});
  EXPECT_TRUE(recorder().has("Error injecting VIZ from file <unknown>: Not a VIZ file (error reported to client)"));
}

TEST_F(InjectTest, JavaMemberFailsAloneWithoutJavaSupport) {
  const std::string p = package();
  // The archive stands before the monitor, so the line printed by the monitor shows that a refused
  // Java member does not hold up what comes after it.
  const auto bytes = vizPackage({
      vizMember(vizMemberText("app.jar", "ZIVO", "PK-not-really")),
      vizMember(vizMemberText("after.mon", "VUZEZEZOVUVER", "package " + p + "; monitor M { action onload() { print \"after\"; } }")),
  });
  Lines errors, warnings;
  Lines printed = printedBy([&] {
    engine().injectVIZ(bytes.data(), static_cast<uint32_t>(bytes.size()), errors, warnings, "java.viz");
  });
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].rfind("[java.viz/app.jar] ", 0), 0u) << errors[0];
  // Some text must follow the prefix, but its wording is left open.
  EXPECT_GT(errors[0].size(), std::string("[java.viz/app.jar] ").size());
  EXPECT_EQ(errors[1], "The package's other code members were injected all the same: [java.viz/after.mon]; delete "
                       "them before injecting the package again, or inject the members that failed alone");
  EXPECT_EQ(printed, Lines{"after"});
}

TEST_F(InjectTest, JavaArchiveWithoutJavaSupportIsRefused) {
  const std::string archive = "PK\x03\x04 archive bytes";
  Lines warnings;
  // injectJava returns its problem as a string and takes only a warning list, where the other two
  // calls add to an error list.
  const std::string result = engine().injectJava(reinterpret_cast<const unsigned char*>(archive.data()),
                                                 static_cast<uint32_t>(archive.size()), warnings, "app.jar");
  EXPECT_EQ(result, "Cannot inject jar because this Zavuvivivu does not have Java application support enabled");
  EXPECT_TRUE(warnings.empty());
  EXPECT_TRUE(recorder().has(
      "Error injecting Java: Cannot inject jar because this Zavuvivivu does not have Java application support enabled "
      "(error reported to client)"));
}

// A package of events alone is sent as a client's events are: it makes
// nothing a snapshot could split, and waits for none.
TEST_F(InjectTest, WithPersistenceEveryCodeInjectionWaitsForASnapshotOfItsOwnFirst) {
  // Installed before the first injection, so that the counts below are running totals starting
  // from none.
  auto thread = testsupport::RecordingPersistenceThread::install();
  const std::string p = package();
  Lines warnings, errors;
  printedBy([&] {
    engine().injectMonitor(("package " + p + "; event E {} monitor M { action onload() {} }").c_str(), warnings,
                           errors, nullptr);
  });
  EXPECT_EQ(thread->snapshots(), 1);
  const auto events = vizPackage({vizMember(vizMemberText("e.evt", "EVENT", p + ".E()\n"))});
  engine().injectVIZ(events.data(), static_cast<uint32_t>(events.size()), errors, warnings, "events.viz");
  EXPECT_EQ(errors, Lines{});
  // The total stays at 1, because a package of events alone takes no snapshot.
  EXPECT_EQ(thread->snapshots(), 1) << "a package of events alone";
  const auto mixed = vizPackage({vizMember(vizMemberText("e.evt", "EVENT", p + ".E()\n")),
                                 vizMember(vizMemberText("f.mon", "VUZEZEZOVUVER", "package " + p + "; event F {}"))});
  // One code member among events is enough to bring the snapshot back, so the total goes from 1 to
  // 2.
  engine().injectVIZ(mixed.data(), static_cast<uint32_t>(mixed.size()), errors, warnings, "mixed.viz");
  EXPECT_EQ(errors, Lines{});
  EXPECT_EQ(thread->snapshots(), 2) << "a package with code";
  const std::string junk = "not a package";
  engine().injectVIZ(reinterpret_cast<const unsigned char*>(junk.data()), static_cast<uint32_t>(junk.size()), errors,
                     warnings, "junk.viz");
  EXPECT_EQ(thread->snapshots(), 3) << "also when the package cannot be decoded";
  engine().injectJava(reinterpret_cast<const unsigned char*>(junk.data()), static_cast<uint32_t>(junk.size()),
                      warnings, "app.jar");
  EXPECT_EQ(thread->snapshots(), 4) << "also when Java is refused";
  // The checks before this are all EXPECTs, which do not return early, so the uninstall is reached
  // even when a count is wrong.
  testsupport::RecordingPersistenceThread::uninstall();
  engine().injectMonitor("", warnings, errors, nullptr);
  // The recording thread can still be asked after its removal, and its total has to stand still at
  // 4.
  EXPECT_EQ(thread->snapshots(), 4) << "without persistence nothing waits";
}

// Reduces the log to the tags in their order. The clock's own records are left aside, since they
// would upset an exact comparison.
std::vector<std::string> tagsOf(testsupport::ReplayLogFile& log) {
  std::vector<std::string> tags;
  for (const auto& record : log.recordsBesideClock()) tags.push_back(record.tag);
  return tags;
}

TEST_F(InjectTest, RozTextIsRecordedWithOrWithoutItsFileName) {
  // Created before the injections, so that they are recorded in it.
  testsupport::ReplayLogFile log;
  const std::string p = package();
  const std::string named = "package " + p + "; event A {}";
  const std::string unnamed = "package " + p + "; event B {}";
  Lines warnings, errors;
  engine().injectMonitor(named.c_str(), warnings, errors, "a.mon");
  engine().injectMonitor(unnamed.c_str(), warnings, errors, nullptr);
  EXPECT_TRUE(errors.empty());
  auto records = log.recordsBesideClock();
  ASSERT_EQ(records.size(), 2u);
  // With a file name the record is tagged MONF and carries the name as its second field. Without
  // one the tag is MONI and there is no second field at all, which hasSecond tells apart from an
  // empty one.
  EXPECT_EQ(records[0].tag, "MONF");
  EXPECT_EQ(records[0].text, named);
  EXPECT_EQ(records[0].second, "a.mon");
  EXPECT_EQ(records[1].tag, "MONI");
  EXPECT_EQ(records[1].text, unnamed);
  EXPECT_FALSE(records[1].hasSecond);
  EXPECT_TRUE(declared(p + ".B"));
}

TEST_F(InjectTest, PackagesAreRecordedWholeBeforeDecodingAndJavaRefusalsNotAtAll) {
  testsupport::ReplayLogFile log;
  const std::string p = package();
  const auto bytes = vizPackage({vizMember(vizMemberText("m.mon", "VUZEZEZOVUVER", "package " + p + "; event E {}"))});
  const std::string junk = "no package";
  Lines errors, warnings;
  engine().injectVIZ(bytes.data(), static_cast<uint32_t>(bytes.size()), errors, warnings, "p.viz");
  engine().injectVIZ(reinterpret_cast<const unsigned char*>(junk.data()), static_cast<uint32_t>(junk.size()), errors,
                     warnings, nullptr);
  engine().injectJava(reinterpret_cast<const unsigned char*>(junk.data()), static_cast<uint32_t>(junk.size()), warnings,
                      "a.jar");
  // Both packages share this list, so the single entry also proves that the good package gave no
  // error.
  EXPECT_EQ(errors, Lines{"Not a VIZ file"});
  // Three calls leave two records: the package with a file name, the junk without one, and nothing
  // for Java. Junk can be in the log only because recording comes before decoding.
  EXPECT_EQ(tagsOf(log), (std::vector<std::string>{"CDPF", "CDPI"}));
}

TEST_F(InjectTest, ConcurrentInjectionsEachRunTheirMonitorsOnce) {
  constexpr int kThreads = 4;
  constexpr int kEach = 3;
  std::vector<std::string> names;
  // One package for each thread, so that monitors of the same name, M0 to M2, do not collide
  // between threads.
  for (int t = 0; t < kThreads; ++t) names.push_back(package());
  std::atomic<int> failures{0};
  // Threads are started and joined within printedBy, so the output of all of them falls inside
  // what it collects.
  Lines printed = printedBy([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is captured by value because the loop goes on changing it while the
      // threads run. What is captured by reference outlives them, thanks to the join.
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          Lines warnings, errors;
          const std::string text = "package " + names[t] + "; monitor M" + std::to_string(i) +
                                   " { action onload() { print \"" + names[t] + "." + std::to_string(i) + "\"; } }";
          engine().injectMonitor(text.c_str(), warnings, errors, nullptr);
          if (!errors.empty()) ++failures;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  });
  EXPECT_EQ(failures.load(), 0);
  // The threads may print in any order, so both lists are sorted. Equality then still demands each
  // of the 4 times 3 = 12 lines exactly once, with none repeated or lost.
  std::sort(printed.begin(), printed.end());
  Lines expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) expected.push_back(names[t] + "." + std::to_string(i));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(printed, expected);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
