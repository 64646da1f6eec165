// Deleting and killing names through the engine facade: the answers, the
// replay records in pairs, and what goes with a deletion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/MThread.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/InjectionFixture.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/ReplayLogFile.h"
#include "threads/AutoMutex.h"
#include "types/Monitor.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {
namespace {

using Lines = std::vector<std::string>;
using testsupport::ReplayLogFile;

// The tags of the records, with their texts: "SDEL x".
// The records in order, without the running clock's ticks, which may fall
// anywhere between them.
Lines tagged(ReplayLogFile& log) {
  Lines out;
  for (const auto& r : log.recordsBesideClock()) out.push_back(r.tag + " " + r.text);
  return out;
}

class NamesTest : public testsupport::InjectionFixture {
 protected:
  // Injects the package's source; fails the test on an error.
  void inject(const std::string& source) {
    Lines warnings, errors;
    printedBy([&] { engine().injectMonitor(("package " + package_ + ";\n" + source).c_str(), warnings, errors, nullptr); });
    ASSERT_TRUE(errors.empty()) << errors.front();
  }
  void SetUp() override {
    InjectionFixture::SetUp();
    package_ = package();
  }
  std::string package_;
};

TEST_F(NamesTest, DeletingAMissingNameAnswersTheNameStoresMessageAndLeavesTheStartedRecordAlone) {
  ReplayLogFile log;
  EXPECT_EQ(engine().deleteName("no.such.thing"), "Trying to delete non-existent object: no.such.thing");
  EXPECT_EQ(tagged(log), Lines{"SDEL no.such.thing"});
}

TEST_F(NamesTest, AnEventTypeInUseIsRefusedUnlessForced) {
  inject("event E {} monitor M { action onload() { on all E() { } } }");
  ReplayLogFile log;
  std::string refused = engine().deleteName((package_ + ".E").c_str());
  EXPECT_FALSE(refused.empty());
  EXPECT_TRUE(declared(package_ + ".E"));
  recorder().clear();
  EXPECT_EQ(engine().forceDeleteName((package_ + ".E").c_str()), "");
  EXPECT_FALSE(declared(package_ + ".E"));
  EXPECT_TRUE(recorder().has("Deleted " + package_ + ".E"));
  const std::string e = package_ + ".E";
  EXPECT_EQ(tagged(log), (Lines{"SDEL " + e, "SFDL " + e, "FDEL " + e}));
}

TEST_F(NamesTest, AnUnusedNameIsDeletedWithBothRecords) {
  inject("event Unused {}");
  ReplayLogFile log;
  const std::string name = package_ + ".Unused";
  EXPECT_EQ(engine().deleteName(name.c_str()), "");
  EXPECT_FALSE(declared(name));
  EXPECT_EQ(tagged(log), (Lines{"SDEL " + name, "DELE " + name}));
}

TEST_F(NamesTest, KillingAMonitorEndsItsInstancesAndRemovesIt) {
  inject("event E {} monitor M { action onload() { on all E() { } spawn other(); } action other() { on all E() { } } }");
  const uint32_t before = MThread::activeMThreads();
  ASSERT_GE(before, 2u);
  ReplayLogFile log;
  recorder().clear();
  const std::string m = package_ + ".M";
  EXPECT_EQ(engine().killName(m.c_str()), "");
  EXPECT_FALSE(declared(m));
  EXPECT_EQ(MThread::activeMThreads(), before - 2);
  EXPECT_EQ(tagged(log), (Lines{"SKIL " + m, "KILL " + m}));
  EXPECT_TRUE(recorder().has("killing " + m));
  EXPECT_TRUE(recorder().has("Deleted " + m));
  AutoMutex held(&Monitor::stoppingMutex);
  EXPECT_EQ(Monitor::stopping, 0u);
}

// A kill of what is not a monitor deletes it as a plain delete does: an
// event type in use is refused with the delete's reason, and it and the
// monitor that uses it stay; one that nothing uses is deleted.
TEST_F(NamesTest, KillingAnEventTypeInUseIsRefusedAsItsPlainDeleteIs) {
  inject("event E {} event Unused {} monitor M { action onload() { on all E() { } } }");
  const std::string e = package_ + ".E";
  const std::string deleteRefusal = engine().deleteName(e.c_str());
  ASSERT_FALSE(deleteRefusal.empty());
  EXPECT_EQ(engine().killName(e.c_str()), deleteRefusal);
  EXPECT_TRUE(declared(e));
  EXPECT_TRUE(declared(package_ + ".M"));
  EXPECT_EQ(engine().killName((package_ + ".Unused").c_str()), "");
  EXPECT_FALSE(declared(package_ + ".Unused"));
  AutoMutex held(&Monitor::stoppingMutex);
  EXPECT_EQ(Monitor::stopping, 0u);
}

TEST_F(NamesTest, KillingAMissingNameStopsAtTheStopAndWritesNoRecord) {
  ReplayLogFile log;
  EXPECT_EQ(engine().killName("no.such.monitor"), "Trying to kill a non-existent monitor: no.such.monitor");
  EXPECT_TRUE(tagged(log).empty());
  AutoMutex held(&Monitor::stoppingMutex);
  EXPECT_EQ(Monitor::stopping, 0u);
}

// A name that is not UTF-8 is refused after its records, whichever way.
TEST_F(NamesTest, ANameThatIsNotUTF8IsRefusedAfterItsStartedRecord) {
  const char* bad = "bad\xff name";
  {
    NameStore::Locker locked;
    new testsupport::FakeType(bad, NameStore::root);
  }
  ReplayLogFile log;
  EXPECT_EQ(engine().deleteName(bad), "Name is not well-formed UTF-8");
  EXPECT_EQ(engine().forceDeleteName(bad), "Name is not well-formed UTF-8");
  // The stop finds an object that is no monitor and lets the kill go on.
  EXPECT_EQ(engine().killName(bad), "Name is not well-formed UTF-8");
  EXPECT_EQ(tagged(log), (Lines{std::string("SDEL ") + bad, std::string("SFDL ") + bad, std::string("SKIL ") + bad,
                                std::string("KILL ") + bad}));
  EXPECT_TRUE(declared(bad));
  NameStore::deleteObject(true, bad);
}

TEST_F(NamesTest, NoNameAtAllIsTreatedAsTheEmptyName) {
  EXPECT_EQ(engine().deleteName(nullptr), "Trying to delete non-existent object: ");
}

// Once a stop has begun, a deletion ends at its next step, whichever way it
// was asked for, and the answer says how far it got; without a store it
// promises nothing of the next start.
TEST_F(NamesTest, OnceAStopHasBegunADeletionEndsAtItsNextStepSayingHowFarItGot) {
  inject("event E {} monitor M { action onload() { on all E() { } } } monitor N { action onload() { on all E() { } } }");
  struct Uncut {
    ~Uncut() { NameStore::cutDeletionsShort(false); }
  } uncut;
  NameStore::cutDeletionsShort();
  const std::string cut = "The stop cut the deletion of ";
  const std::string deleted = engine().deleteName(package_.c_str());
  EXPECT_EQ(deleted.rfind(cut + package_ + " short: the instances of 0 of its 2 monitors had ended, and 0 of its ", 0),
            0u)
      << deleted;
  EXPECT_NE(deleted.find(" objects were deleted"), std::string::npos) << deleted;
  const std::string killed = engine().killName((package_ + ".M").c_str());
  EXPECT_EQ(killed.rfind(cut + package_ + ".M short: ", 0), 0u) << killed;
  const std::string everything = engine().deleteAllNames();
  EXPECT_EQ(everything.rfind(cut + "everything short: ", 0), 0u) << everything;
  for (const std::string& answer : {deleted, killed, everything}) {
    EXPECT_EQ(answer.find("the store"), std::string::npos) << answer;
  }
  EXPECT_TRUE(declared(package_ + ".M"));
  EXPECT_TRUE(declared(package_ + ".N"));
  NameStore::cutDeletionsShort(false);
  EXPECT_EQ(engine().deleteName(package_.c_str()), "");
  EXPECT_FALSE(declared(package_ + ".N"));
}

// Last: it takes everything deletable with it.
TEST_F(NamesTest, DeletingEverythingIsBracketedByItsRecords) {
  inject("event E {} monitor M { action onload() { on all E() { } } }");
  ReplayLogFile log;
  recorder().clear();
  engine().deleteAllNames();
  EXPECT_FALSE(declared(package_ + ".M"));
  EXPECT_FALSE(declared(package_ + ".E"));
  EXPECT_EQ(tagged(log), (Lines{"SDAL ", "DLAL "}));
  EXPECT_TRUE(recorder().has("deleteAll() called... deleting everything"));
  EXPECT_FALSE(recorder().has(
      "Internal error: Objects managed to sneak into namestore during delete all... shouldn't happen"));
  // Once more on the emptied engine.
  engine().deleteAllNames();
  EXPECT_EQ(tagged(log), (Lines{"SDAL ", "DLAL ", "SDAL ", "DLAL "}));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
