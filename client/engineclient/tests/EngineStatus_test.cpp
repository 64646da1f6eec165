// The status view's text forms over a stand-in status table: column order,
// widths, absent items, user items and the walk's end.
#include "vqengineclient/EngineStatus.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace com::veloq::engine {
namespace {

// A status handle whose items a test sets; counts what the view asks.
struct StandIn {
  // The sorted map gives the item walk its key order, which the user item tests expect. The table
  // functions return pointers into these strings, so they stay valid only until the items change.
  std::map<std::string, std::string> items;
  int deletes = 0;
  int disposes = 0;
  bool failValues = false;
};

using Position = std::map<std::string, std::string>::const_iterator;

// The handle's object pointer leads back to the test's data, which is how the free functions below
// find their state.
StandIn& standIn(VQ_EngineStatus_Stubs* h) { return *static_cast<StandIn*>(h->object); }

// The walk keeps its position in a heap-allocated cursor. A null cursor starts a new walk;
// reaching the end frees the cursor, resets it to null and returns 0. A walk stopped earlier still
// owns its cursor, which then has to go to disposeIterator.
int nextItem(VQ_EngineStatus_Stubs* h, const char** key, const char** value, void** cursor) {
  auto& items = standIn(h).items;
  if (*cursor == nullptr) *cursor = new Position(items.begin());
  auto* at = static_cast<Position*>(*cursor);
  if (*at == items.end()) {
    delete at;
    *cursor = nullptr;
    return 0;
  }
  *key = (*at)->first.c_str();
  *value = (*at)->second.c_str();
  // Advances after key and value were read, so the cursor is already on the next item when the
  // caller gets this one.
  ++*at;
  return 1;
}
// An absent item gives null, which the caller can tell apart from an item whose text is empty.
const char* textValue(VQ_EngineStatus_Stubs* h, const char* key) {
  auto& items = standIn(h).items;
  auto it = items.find(key);
  return it == items.end() ? nullptr : it->second.c_str();
}
// An absent item reads as 0. The value keeps its full 64 bits, so any narrowing seen in the output
// happened in the view and not here.
uint64_t intValue(VQ_EngineStatus_Stubs* h, const char* key) {
  if (standIn(h).failValues) {
    // A failing library call saves its exception for the view, as a
    // failing slot does, and the slot answers its default.
    VQ_EngineInit(nullptr);
    return 0;
  }
  const char* text = textValue(h, key);
  return text == nullptr ? 0 : std::strtoull(text, nullptr, 10);
}
// Only counts. The fixture owns the handle, and freeing it here would break the tests that create
// several views on it.
void deleteStatus(VQ_EngineStatus_Stubs* h) { standIn(h).deletes++; }
void disposeIterator(VQ_EngineStatus_Stubs* h, void* cursor) {
  standIn(h).disposes++;
  delete static_cast<Position*>(cursor);
}

engineStatus_Functions makeTable() {
  engineStatus_Functions table{};
  table.getNextStatusItem = nextItem;
  table.getStatusValue = textValue;
  table.getStatusIntValue = intValue;
  table.deleteStatus = deleteStatus;
  table.disposeIterator = disposeIterator;
  return table;
}
const engineStatus_Functions kTable = makeTable();

// getline reports no empty field after a final separator, so the row "a,b," would give two parts.
// The extra step adds the third, which keeps the column count right when the last value is empty.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

class EngineStatusTest : public ::testing::Test {
 protected:
  // Each call makes a new view on the same handle, and each view deletes the handle when it is
  // destroyed. The delete counter therefore rises once per call, which matters to a test that
  // checks it.
  EngineStatus status() { return EngineStatus(&handle_); }
  void setAll(const std::map<std::string, std::string>& items) { data_.items = items; }

  StandIn data_;
  VQ_EngineStatus_Stubs handle_{&data_, &kTable};
};

// The order is the rule under test: the index of a key is its column in the raw row.
const char* const kKeys[] = {"uptime", "numContexts", "numMonitors", "numProcesses", "numJavaApplications",
                             "numListeners", "numSubListeners", "numEventTypes", "numQueuedInput", "numReceived",
                             "numQueuedFastTrack", "numFastTracked", "numConsumers", "numOutEventsQueued",
                             "numEmits", "numOutEventsSent", "persistenceNumSnapshots",
                             "persistenceLastSnapshotTime", "persistenceSnapshotWaitTimeEwmaMillis",
                             "persistenceCommitTimeEwmaMillis", "persistenceLastSnapshotRowsChangedEwma",
                             "numProcessed", "mostBackedUpInputContext", "mostBackedUpICQueueSize",
                             "slowestReceiver", "slowestReceiverQueueSize"};

// Each item's value is its own column number, so two exchanged columns appear as two wrong
// numbers. For example, numContexts is the second key and must print 2 in the second column.
TEST_F(EngineStatusTest, RawRowHasTheTwentySixValuesInColumnOrderUnderTheHeadingsTwentySixNames) {
  for (size_t i = 0; i < std::size(kKeys); ++i) data_.items[kKeys[i]] = std::to_string(i + 1);
  const std::vector<std::string> row = split(status().getStandardStatusValuesRaw(), ',');
  ASSERT_EQ(row.size(), 26u);
  for (size_t i = 0; i < row.size(); ++i) EXPECT_EQ(row[i], std::to_string(i + 1)) << kKeys[i];
  const std::vector<std::string> heading = split(EngineStatus::getRawHeader(), ',');
  ASSERT_EQ(heading.size(), 26u);
  // Each value under its own name: the persistence columns between the
  // sent events and the processed ones, as in the row.
  EXPECT_EQ(heading[15], "# Sent output events");
  EXPECT_EQ(heading[16], "# Persistent snapshots");
  EXPECT_EQ(heading[20], "Last persistent snapshot rows changed (EWMA)");
  EXPECT_EQ(heading[21], "# Processed events");
  EXPECT_EQ(heading.back(), "Slowest receiver queue");
}

// Labels with their colon are padded to 46 characters: "Uptime(ms):" has 11, so 35 spaces follow.
// The longest one checked has 45 and keeps a single space, and its value is empty because the item
// is absent.
TEST_F(EngineStatusTest, ReadableTextHasTwentySevenLabelsPaddedToFortySix) {
  setAll({{"numReceived", "7"}, {"numProcessed", "6"}, {"slowestReceiver", "r1"}});
  const std::string text = status().getStandardStatusValues();
  ASSERT_EQ(text.back(), '\n');
  // The final newline is cut off first, since split would count an empty 28th line after it.
  const std::vector<std::string> lines = split(text.substr(0, text.size() - 1), '\n');
  ASSERT_EQ(lines.size(), 27u);
  EXPECT_EQ(lines[0], std::string("Uptime(ms):") + std::string(46 - 11, ' ') + "0");
  EXPECT_EQ(lines[9].substr(46), "7");
  EXPECT_EQ(lines[10].rfind("Events processed:", 0), 0u);
  EXPECT_EQ(lines[10].substr(46), "6");
  EXPECT_EQ(lines[22], "Last persistent snapshot rows changed (EWMA): ");
  EXPECT_EQ(lines[25].substr(46), "r1");
  std::ostringstream streamed;
  streamed << status();
  EXPECT_EQ(streamed.str(), text);
}

// 4294967296 is 2 to the power of 32, so its low 32 bits are all 0. The uptime column prints it in
// full, while the context count wraps to 0.
TEST_F(EngineStatusTest, ThirtyTwoBitCountsKeepTheLowBitsWhileSixtyFourBitCountsPrintInFull) {
  setAll({{"numContexts", "4294967296"}, {"uptime", "4294967296"}});
  const std::vector<std::string> row = split(status().getStandardStatusValuesRaw(), ',');
  EXPECT_EQ(row[0], "4294967296");
  EXPECT_EQ(row[1], "0");
}

// The comma inside the receiver name is not escaped, so the 26 values split into 27 parts and the
// columns after it move by one. Code that reads a row by position has to allow for this.
TEST_F(EngineStatusTest, AbsentTextItemsPrintEmptyAndCommasInTextsStayUnquoted) {
  setAll({{"slowestReceiver", "a,b"}});
  const std::vector<std::string> row = split(status().getStandardStatusValuesRaw(), ',');
  ASSERT_EQ(row.size(), 27u);
  EXPECT_EQ(row[16], "");
  EXPECT_EQ(row[22], "");
  EXPECT_EQ(row[24], "a");
  EXPECT_EQ(row[25], "b");
}

// The marker may stand anywhere in the key, so "my-user-x" counts as a user item, while uptime
// does not and appears only in its standard column. The readable form pads these labels to 32
// characters: "my-user-x:" has 10, so 22 spaces follow.
TEST_F(EngineStatusTest, UserItemsFollowInKeyOrderWhereverTheirKeyHoldsTheMarker) {
  setAll({{"user-zeta", "1"}, {"my-user-x", "2"}, {"user-alpha", "3"}, {"uptime", "5"}});
  EXPECT_EQ(status().getRawHeaderAll(), EngineStatus::getRawHeader() + ",my-user-x,user-alpha,user-zeta");
  EXPECT_EQ(status().getAllStatusValuesRaw(), status().getStandardStatusValuesRaw() + ",2,3,1");
  const std::string all = status().getAllStatusValues();
  const std::string extra = all.substr(status().getStandardStatusValues().size());
  EXPECT_EQ(extra, std::string("my-user-x:") + std::string(22, ' ') + "2\n" + "user-alpha:" +
                       std::string(21, ' ') + "3\n" + "user-zeta:" + std::string(22, ' ') + "1\n");
}

// The boundary of the padding: 5 + 26 characters and the colon fill all 32, leaving no space
// before the value.
TEST_F(EngineStatusTest, AUserKeyOfThirtyTwoCharactersWithItsColonIsFollowedDirectlyByItsValue) {
  const std::string key = "user-" + std::string(26, 'k');  // 31 characters, 32 with the colon
  setAll({{key, "v"}});
  const std::string all = status().getAllStatusValues();
  EXPECT_NE(all.find(key + ":v\n"), std::string::npos);
}

TEST_F(EngineStatusTest, WithoutUserItemsTheAllFormsEqualTheStandardForms) {
  setAll({{"uptime", "1"}, {"numContexts", "2"}});
  EXPECT_EQ(status().getRawHeaderAll(), EngineStatus::getRawHeader());
  EXPECT_EQ(status().getAllStatusValuesRaw(), status().getStandardStatusValuesRaw());
  EXPECT_EQ(status().getAllStatusValues(), status().getStandardStatusValues());
}

// The empty key sorts first, so the walk stops before it reaches user-a, which is missing from the
// header. The cursor had not reached the end and freed itself, so the view must dispose of it,
// exactly once.
TEST_F(EngineStatusTest, AnEmptyKeyEndsTheWalkAndItsCursorIsDisposed) {
  setAll({{"", "x"}, {"user-a", "1"}});
  EXPECT_EQ(status().getRawHeaderAll(), EngineStatus::getRawHeader());
  EXPECT_EQ(data_.disposes, 1);
}

TEST_F(EngineStatusTest, AFailureSavedByASlotIsRethrownByTheView) {
  data_.failValues = true;
  try {
    (void)status().getStandardStatusValuesRaw();
    FAIL() << "no exception";
  } catch (const EngineException& e) {
    // The library's own text, whatever its state.
    EXPECT_STRNE(e.what(), "");
  }
  // Rethrowing also empties the slot; otherwise the next call that checks it would report this
  // failure again.
  EXPECT_EQ(VQ_CheckException(), 0);
}

// Both views are destroyed at the end of the block, but the moved-from one has given its handle
// away. A count of 2 would mean a double delete.
TEST_F(EngineStatusTest, DestroyingTheViewDeletesItsHandleOnce) {
  {
    EngineStatus first = status();
    EngineStatus moved(std::move(first));
  }
  EXPECT_EQ(data_.deletes, 1);
}

// A view with a null handle behaves like a status without items: counts print 0, texts print
// empty, and no user columns follow the 26 standard ones.
TEST_F(EngineStatusTest, AViewWithoutAHandlePrintsZerosAndEmptyTexts) {
  EngineStatus empty(nullptr);
  const std::vector<std::string> row = split(empty.getAllStatusValuesRaw(), ',');
  ASSERT_EQ(row.size(), 26u);
  EXPECT_EQ(row[0], "0");
  EXPECT_EQ(row[16], "");
}

}  // namespace
}  // namespace com::veloq::engine
