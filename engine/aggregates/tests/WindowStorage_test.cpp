// The window storage of the positional aggregates: positions, the three
// forms and the switches between them (with their log lines), n-th lookups
// from either end, and removals of positions that are not present.
#include "aggregates/WindowStorage.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "logging/LoggingService.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/LogLineRecorder.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::esq::details {
namespace {

// The wording must match the log text exactly, because linesSaying compares whole lines; a
// reworded message would make the counts drop to 0.
constexpr const char* kNonFifo = "Non-FIFO window for positional aggregate detected";
constexpr const char* kSparse = "Sparse window for positional aggregate detected";

// A storage whose items are their own positions (as integers), so that a
// lookup names the position it found; 0 is the missing value.
class Window {
 public:
  // Since next_ starts at 1 and a removal never turns it back, the item's value stays equal to the
  // position the storage hands out for it.
  uint64_t add() {
    const ZavuvivivuValue item = ZavuvivivuValue::fromInt(static_cast<int64_t>(next_++));
    return std::visit(visitAdd{&item}, storage);
  }
  // Inclusive, and counted from what was added before: addUpTo(0) on a new window adds nothing.
  void addUpTo(uint64_t last) {
    while (next_ <= last) add();
  }
  void remove(uint64_t position) {
    const ZavuvivivuValue args[] = {ZavuvivivuValue(), ZavuvivivuValue::fromInt(static_cast<int64_t>(position))};
    // The storage goes along by address as well as being visited, since a removal may replace the
    // very form being visited by another.
    std::visit(visitRemove{args, 1, &storage}, storage);
  }
  void removeRange(uint64_t from, uint64_t to) {
    // Both ends are included and positions leave one at a time in ascending order, so a long range
    // can cross a switch of form midway.
    for (uint64_t p = from; p <= to; ++p) remove(p);
  }
  // The direction is a template argument of the visitor, so the runtime value picks between two
  // instantiations.
  int64_t nth(Direction d, int64_t n) const {
    return d == forwards ? visitNth<forwards, traits::IntegerTraits>{n, nullptr}(storage).i
                         : visitNth<backwards, traits::IntegerTraits>{n, nullptr}(storage).i;
  }

  WindowStorage storage;

 private:
  uint64_t next_ = 1;
};

// The stream queries' lines ("<veloq.streams> " + text) at DEBUG.
int linesSaying(testsupport::LogLineRecorder& log, const char* text) {
  int n = 0;
  for (const std::string& line : log.linesAt(logging::LoggingService::DEBUG)) {
    // The comparison adds 1 for a line that matches in full and 0 otherwise.
    n += line == std::string("<veloq.streams> ") + text;
  }
  return n;
}

// A negative n counts from the opposite end: with 1, 2, 4 and 5 present, forwards -1 finds 5 and
// forwards -4 finds 1, while -5 runs off the end and gives 0.
struct Lookup {
  Direction direction;
  int64_t n;
  int64_t position;  // 0: the missing value
};

// The state expected after the adds and then the removes. In the forms with slots, slot i stands
// for position base + i + 1: removing 3, then 1 and 2, from five items moves base to 3 and leaves
// two slots, for 4 and 5.
struct StorageCase {
  const char* name;
  uint64_t adds;                                       // positions 1 .. adds
  std::vector<std::pair<uint64_t, uint64_t>> removes;  // ranges, in order
  std::size_t form;                                    // variant index
  uint64_t base;                                       // Simples, HighDensity: base; LowDensity: lastPosition
  uint64_t slots;                                      // Simples, HighDensity: slot count; LowDensity: entries
  // Slots whose present flag is 0; slots less absent gives the items still held, as in 257 - 241 =
  // 16.
  uint64_t absent;                                     // HighDensity only
  int nonFifoLines;
  int sparseLines;
  std::vector<Lookup> lookups;
};

// These follow the order of the alternatives in the WindowStorage variant, which index() reports;
// reordering the variant means changing them too.
const std::size_t kSimples = 0, kLow = 1, kHigh = 2;

// The sized cases sit on both sides of the switch to the sparse form: of 257 slots, 16 present
// stay dense and 15 do not; of 16385, 4096 stay and 4095 do not; with 256 slots even one item
// stays dense. In the two sparse cases the last removal is the one that crosses the limit.
const StorageCase kCases[] = {
    {"new", 0, {}, kSimples, 0, 0, 0, 0, 0, {{forwards, 0, 0}, {backwards, 0, 0}}},
    {"fifo keeps a queue", 3, {{1, 2}}, kSimples, 2, 1, 0, 0, 0, {{forwards, 0, 3}, {backwards, 0, 3}}},
    {"out of order makes holes",
     5,
     {{3, 3}},
     kHigh,
     0,
     5,
     1,
     1,
     0,
     {{forwards, 2, 4},
      {backwards, 0, 5},
      {forwards, -1, 5},
      {backwards, -1, 1},
      {forwards, -4, 1},
      {forwards, -5, 0},
      {forwards, 4, 0},
      {backwards, 3, 1}}},
    {"leading holes are trimmed", 5, {{3, 3}, {1, 2}}, kHigh, 3, 2, 0, 1, 0, {{forwards, 0, 4}, {backwards, 1, 4}}},
    {"257 slots, 16 present: dense", 257, {{2, 242}}, kHigh, 0, 257, 241, 1, 0, {{forwards, 1, 243}}},
    {"257 slots, 15 present: sparse",
     257,
     {{2, 243}},
     kLow,
     257,
     15,
     0,
     1,
     1,
     {{forwards, 0, 1}, {forwards, 1, 244}, {backwards, 0, 257}, {backwards, 14, 1}, {forwards, 15, 0}}},
    {"256 slots, 1 present: dense", 256, {{2, 256}}, kHigh, 0, 256, 255, 1, 0, {{backwards, 0, 1}}},
    {"16385 slots, 4096 present: dense", 16385, {{2, 12290}}, kHigh, 0, 16385, 12289, 1, 0, {{forwards, 1, 12291}}},
    {"16385 slots, 4095 present: sparse", 16385, {{2, 12291}}, kLow, 16385, 4095, 0, 1, 1, {{forwards, 1, 12292}}},
    {"emptied holes", 3, {{2, 2}, {1, 1}, {3, 3}}, kHigh, 3, 0, 0, 1, 0, {{forwards, 0, 0}}},
    // Positions that are not present change nothing.
    {"never handed out", 5, {{7, 7}}, kSimples, 0, 5, 0, 0, 0, {{forwards, 0, 1}}},
    {"removed twice from holes", 5, {{3, 3}, {3, 3}}, kHigh, 0, 5, 1, 1, 0, {{forwards, 2, 4}}},
    {"removed twice from a queue", 3, {{1, 1}, {1, 1}}, kSimples, 1, 2, 0, 0, 0, {{forwards, 0, 2}}},
    {"at or below base of holes", 5, {{2, 2}, {1, 1}, {1, 2}}, kHigh, 2, 3, 0, 1, 0, {{forwards, 0, 3}}},
    {"zero", 2, {{0, 0}}, kSimples, 0, 2, 0, 0, 0, {{forwards, 0, 1}}},
};

class WindowStorageTest : public ::testing::TestWithParam<StorageCase> {
 protected:
  void SetUp() override { testsupport::initialiseTypesOnce(); }
};

// Each case is checked in three steps: the form and its fields, then the log lines and lookups,
// and last one more add, which must come after the others because it changes the storage.
TEST_P(WindowStorageTest, FormFieldsLogAndLookups) {
  const StorageCase& c = GetParam();
  testsupport::LogLineRecorder log(logging::LoggingService::DEBUG);
  Window w;
  w.addUpTo(c.adds);
  for (auto [from, to] : c.removes) w.removeRange(from, to);

  // A wrong form ends the test here, before std::get would throw on the alternative that is not
  // held.
  ASSERT_EQ(w.storage.index(), c.form);
  if (c.form == kSimples) {
    const Simples& s = std::get<Simples>(w.storage);
    EXPECT_EQ(s.base, c.base);
    EXPECT_EQ(s.values.size(), c.slots);
  } else if (c.form == kHigh) {
    const HighDensity& h = std::get<HighDensity>(w.storage);
    EXPECT_EQ(h.base, c.base);
    EXPECT_EQ(h.values.size(), c.slots);
    EXPECT_EQ(h.presentFlags.size(), c.slots);
    EXPECT_EQ(h.absentCount, c.absent);
    // An emptied window has no slot to look at. Otherwise the front slot must be present, since
    // holes at the front are trimmed by moving base past them.
    if (!h.values.empty()) {
      EXPECT_NE(h.presentFlags[0], 0);
    }
  } else {
    const LowDensity& l = std::get<LowDensity>(w.storage);
    EXPECT_EQ(l.lastPosition, c.base);
    EXPECT_EQ(l.items.size(), c.slots);
  }
  // A sparse case expects one line of each kind: the window first gets holes, and a later removal
  // in the same range makes it sparse.
  EXPECT_EQ(linesSaying(log, kNonFifo), c.nonFifoLines);
  EXPECT_EQ(linesSaying(log, kSparse), c.sparseLines);
  for (const Lookup& l : c.lookups) {
    EXPECT_EQ(w.nth(l.direction, l.n), l.position) << (l.direction == forwards ? "forwards " : "backwards ") << l.n;
  }
  // Numbering goes on from the last position handed out, in every form.
  const uint64_t next = w.add();
  // With slots, the next position is base + slots + 1, so the emptied window with base 3 gives 4;
  // the sparse form continues from lastPosition, 257 to 258.
  EXPECT_EQ(next, c.adds + 1);
  EXPECT_EQ(w.storage.index(), c.form);
  EXPECT_EQ(w.nth(backwards, 0), static_cast<int64_t>(next));
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowStorageTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StorageCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != 0; ++p) {
                             // GoogleTest refuses spaces and punctuation in parameter names, so
                             // "257 slots, 16 present: dense" becomes "257slots16presentdense".
                             // Names must still differ once stripped.
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

TEST(WindowStorageSwitchTest, SparseStaysSparseAndLogsOnce) {
  testsupport::initialiseTypesOnce();
  testsupport::LogLineRecorder log(logging::LoggingService::DEBUG);
  Window w;
  w.addUpTo(257);
  w.removeRange(2, 243);
  ASSERT_EQ(w.storage.index(), kLow);
  // The largest position ever handed out leaves: numbering still goes on
  // above it, and nothing switches again.
  w.remove(257);
  // The largest item held is now 256, so numbering from the items rather than from lastPosition
  // would hand out 257 a second time.
  EXPECT_EQ(w.add(), 258u);
  w.removeRange(244, 256);
  w.remove(1);
  EXPECT_EQ(w.storage.index(), kLow);
  // Item 258 alone is left, and even so the storage does not return to a denser form.
  EXPECT_EQ(std::get<LowDensity>(w.storage).items.size(), 1u);
  EXPECT_EQ(w.nth(forwards, 0), 258);
  EXPECT_EQ(linesSaying(log, kNonFifo), 1);
  EXPECT_EQ(linesSaying(log, kSparse), 1);
}

TEST(WindowStorageSwitchTest, NothingLoggedBelowDebug) {
  testsupport::initialiseTypesOnce();
  testsupport::LogLineRecorder log(logging::LoggingService::INFO);
  Window w;
  w.addUpTo(3);
  w.remove(2);
  // The switch itself must not depend on the log level; the level decides just whether a line is
  // written.
  EXPECT_EQ(w.storage.index(), kHigh);
  EXPECT_TRUE(log.lines().empty());
}

// The walk sees the present items in ascending position in every form, and
// nothing for a primitive value type.
TEST(WindowStorageWalkTest, PresentItemsInPositionOrder) {
  testsupport::initialiseTypesOnce();
  auto walked = [](WindowStorage& storage, ZavuvivivuType* type) {
    std::vector<int64_t> seen;
    auto collect = [&seen](ZavuvivivuType*, ZavuvivivuValue& slot) {
      seen.push_back(slot.i);
      // Returning false lets the walk go on, which the expected lists of three items rely on.
      return false;
    };
    visitVisitor<decltype(collect)>{collect, type}(storage);
    return seen;
  };
  // The walk reads the slots only, so integers stand in for objects here.
  ZavuvivivuType* objects = ZavuvivivuType::stringType;
  // Each window is brought to its form by removals alone: the front item keeps the queue, a middle
  // one makes a hole, and 297 of 300 make it sparse.
  Window simples, dense, sparse;
  simples.addUpTo(4);
  simples.remove(1);
  dense.addUpTo(4);
  dense.remove(3);
  sparse.addUpTo(300);
  sparse.removeRange(2, 298);
  ASSERT_EQ(simples.storage.index(), kSimples);
  ASSERT_EQ(dense.storage.index(), kHigh);
  ASSERT_EQ(sparse.storage.index(), kLow);
  EXPECT_EQ(walked(simples.storage, objects), (std::vector<int64_t>{2, 3, 4}));
  EXPECT_EQ(walked(dense.storage, objects), (std::vector<int64_t>{1, 2, 4}));
  EXPECT_EQ(walked(sparse.storage, objects), (std::vector<int64_t>{1, 299, 300}));
  EXPECT_TRUE(walked(dense.storage, ZavuvivivuType::integerType).empty());
}

TEST(WindowStorageCopyTest, CopiesKeepFormFieldsAndNumbering) {
  testsupport::initialiseTypesOnce();
  Window dense;
  dense.addUpTo(300);
  // Sparse enough to switch, but only a remove switches: a copy keeps the holes.
  dense.remove(2);
  // Makes a second hole by hand at position 6, whose slot keeps its value. The flag and
  // absentCount must change together, here from 1 to 2, because the count has to equal the number
  // of cleared flags.
  std::get<HighDensity>(dense.storage).presentFlags[5] = 0;
  ++std::get<HighDensity>(dense.storage).absentCount;
  WindowStorage copy(dense.storage);
  ASSERT_EQ(copy.index(), kHigh);
  const HighDensity& a = std::get<HighDensity>(dense.storage);
  const HighDensity& b = std::get<HighDensity>(copy);
  EXPECT_EQ(b.base, a.base);
  EXPECT_EQ(b.absentCount, a.absentCount);
  // Equal sizes are required before the loop, which indexes both storages by the length of the
  // first.
  ASSERT_EQ(b.values.size(), a.values.size());
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    EXPECT_EQ(b.presentFlags[i], a.presentFlags[i]);
    EXPECT_EQ(b.values[i].i, a.values[i].i);  // absent slots keep their words
  }
  const ZavuvivivuValue item = ZavuvivivuValue::fromInt(301);
  // The copy is a bare storage without a Window to number its items, so the item is made by hand;
  // base 0 and 300 slots give 301.
  EXPECT_EQ(std::visit(visitAdd{&item}, copy), 301u);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq::details
