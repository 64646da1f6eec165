#include "types/InternedStrings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "execution/ThreadLocalCache.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuStringStatic.h"

namespace com::veloq::zavuvivivu {
namespace {

InternedStrings& table() { return InternedStrings::instance; }

ZavuvivivuString* lookup(const std::string& text, const CorrObjBaseConstructorArgs& args) {
  return table().getInterned(text.data(), text.size(), args);
}

// Arguments of a context whose snapshot slot is `cache`.
CorrObjBaseConstructorArgs contextArgs(ThreadLocalCache& cache) {
  CorrObjBaseConstructorArgs args = ZavuvivivuObjectBase::nullArgs;
  args.cache = &cache;
  return args;
}

TEST(InternedStringsTest, EngineConstantsAreInterned) {
  EXPECT_EQ(lookup("", ZavuvivivuObjectBase::nullArgs), ZavuvivivuStringStatic::empty);
  EXPECT_EQ(lookup("true", ZavuvivivuObjectBase::nullArgs), ZavuvivivuStringStatic::trueStr);
  EXPECT_EQ(lookup("*", ZavuvivivuObjectBase::nullArgs), ZavuvivivuStringStatic::asteriskStr);
}

TEST(InternedStringsTest, BitmapRejectsUnseenLeadingBytes) {
  EXPECT_FALSE(table().mayBeInterned("\x01zz", 3));
  EXPECT_EQ(lookup("\x01zz", ZavuvivivuObjectBase::nullArgs), nullptr);
  ZavuvivivuStringStatic* high = ZavuvivivuStringStatic::create("\x80\x81 high bytes");
  EXPECT_TRUE(table().mayBeInterned("\x80\x81 high bytes", 14));
  EXPECT_EQ(lookup("\x80\x81 high bytes", ZavuvivivuObjectBase::nullArgs), high);
  // A text that passes the bitmap may still be absent.
  EXPECT_EQ(lookup("\x80\x81 other", ZavuvivivuObjectBase::nullArgs), nullptr);
}

TEST(InternedStringsTest, LookupNeedsNoTerminator) {
  ZavuvivivuStringStatic* s = ZavuvivivuStringStatic::create("prefixed");
  EXPECT_EQ(table().getInterned("prefixed and more", 8, ZavuvivivuObjectBase::nullArgs), s);
}

TEST(InternedStringsTest, FirstEqualTextStays) {
  ZavuvivivuStringStatic* first = ZavuvivivuStringStatic::create("twice interned");
  ZavuvivivuStringStatic* second = ZavuvivivuStringStatic::create("twice interned");
  EXPECT_NE(first, second);
  EXPECT_EQ(lookup("twice interned", ZavuvivivuObjectBase::nullArgs), first);
  ZavuvivivuString::release(second);  // nothing else holds it
}

TEST(InternedStringsTest, ContextsSeeTheirSnapshotUntilInvalidated) {
  table().rebuildSnapshot();
  ThreadLocalCache cache;
  EXPECT_EQ(lookup("ABC-snapshot", contextArgs(cache)), nullptr);  // fills the slot
  ZavuvivivuStringStatic* abc = ZavuvivivuStringStatic::create("ABC-snapshot");
  EXPECT_EQ(lookup("ABC-snapshot", ZavuvivivuObjectBase::nullArgs), abc);
  EXPECT_EQ(lookup("ABC-snapshot", contextArgs(cache)), nullptr);
  table().rebuildSnapshot();
  EXPECT_EQ(lookup("ABC-snapshot", contextArgs(cache)), nullptr);  // still the old snapshot
  cache.clear();
  EXPECT_EQ(lookup("ABC-snapshot", contextArgs(cache)), abc);
  EXPECT_EQ(lookup("", contextArgs(cache)), ZavuvivivuStringStatic::empty);
}

// Lookups with and without snapshots race additions and rebuilds.
TEST(InternedStringsTest, ConcurrentLookupsAdditionsAndRebuilds) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&stop, r] {
      ThreadLocalCache cache;
      unsigned n = 0;
      while (!stop.load()) {
        std::string text = "concurrent " + std::to_string(n++ % 50);
        if (r == 0) {
          lookup(text, ZavuvivivuObjectBase::nullArgs);
        } else {
          lookup(text, contextArgs(cache));
          if (n % 16 == 0) cache.clear();
        }
      }
    });
  }
  for (int i = 0; i < 50; ++i) {
    ZavuvivivuStringStatic::create(("concurrent " + std::to_string(i)).c_str());
    if (i % 10 == 0) table().rebuildSnapshot();
  }
  stop.store(true);
  for (auto& t : readers) t.join();
  ThreadLocalCache fresh;
  table().rebuildSnapshot();
  EXPECT_NE(lookup("concurrent 49", contextArgs(fresh)), nullptr);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
