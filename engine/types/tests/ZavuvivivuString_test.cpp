/*
 * Checks how strings are represented and shared. Short texts lie inside the string object, texts
 * from 16 bytes up use a counted buffer, concatenations are nodes joined on first use, and static
 * strings serve the whole process. The representation decides what copying into another context
 * does: new bytes, a shared buffer or the same object. Strings made here without an owner are
 * given up by hand through del or release, once per holder.
 */
#include "types/ZavuvivivuString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "execution/MThread.h"
#include "platform/Pile.h"
#include "types/ZavuvivivuStringConcat.h"
#include "types/ZavuvivivuStringInline.h"
#include "types/ZavuvivivuStringShared.h"
#include "types/ZavuvivivuStringStatic.h"

namespace com::veloq::zavuvivivu {
namespace {

const CorrObjBaseConstructorArgs& noOwner() { return ZavuvivivuObjectBase::nullArgs; }

// Arguments of an owner in another context (the strings compare contexts
// only by pointer, so any distinct address will do).
CorrObjBaseConstructorArgs otherContext() {
  // Changes a copy, so that the shared nullArgs returned by noOwner() keep their context. The
  // made-up address must never be dereferenced.
  CorrObjBaseConstructorArgs args = ZavuvivivuObjectBase::nullArgs;
  args.context = reinterpret_cast<Context*>(0x1000);
  return args;
}

TEST(ZavuvivivuStringTest, LengthChoosesTheRepresentation) {
  struct Case {
    size_t length;
    int strategy;
    uint64_t capacity;
  };
  // Inline capacity is the length rounded up to a multiple of 8, with a minimum of 8: 8 characters
  // still fit in 8, and 9 need 16. From 16 characters on the text is shared, and the capacity
  // column is not checked.
  const Case cases[] = {{0, 1, 8}, {8, 1, 8}, {9, 1, 16}, {15, 1, 16}, {16, 2, 0}, {100, 2, 0}};
  for (const Case& c : cases) {
    std::string text(c.length, 'x');
    ZavuvivivuString* s = ZavuvivivuString::create(text.c_str(), noOwner(), false);
    EXPECT_EQ(s->allocStrategy(), c.strategy) << c.length;
    if (c.strategy == ZavuvivivuString::kInline) {
      EXPECT_EQ(static_cast<ZavuvivivuStringInline*>(s)->arraySize(), c.capacity) << c.length;
    }
    EXPECT_EQ(text, s->getText());
    EXPECT_EQ(c.length, s->length());
    s->del(nullptr);
  }
}

TEST(ZavuvivivuStringTest, CreateTakesNBytesOfUnterminatedText) {
  // Only the first 3 of the 6 characters are taken, and the new string has to end its text itself.
  ZavuvivivuString* s = ZavuvivivuString::create("abcdef", 3, noOwner(), false);
  EXPECT_STREQ(s->getText(), "abc");
  s->del(nullptr);
}

TEST(ZavuvivivuStringTest, LongTextsShareTheirBufferAcrossContexts) {
  // Sixteen bytes is the shortest length that is shared. The copy is a new string object on the
  // same buffer, so the count goes from 2 to 1 when the source is deleted, and the text stays
  // readable through the copy.
  ZavuvivivuString* source = ZavuvivivuString::create("sixteen bytes!!!", noOwner(), false);
  auto* copy = static_cast<ZavuvivivuString*>(source->copyAcyclic(otherContext()));
  ASSERT_NE(copy, source);
  ASSERT_EQ(copy->allocStrategy(), ZavuvivivuString::kShared);
  SharedStringBuffer* buffer = static_cast<ZavuvivivuStringShared*>(source)->getBuffer();
  EXPECT_EQ(static_cast<ZavuvivivuStringShared*>(copy)->getBuffer(), buffer);
  EXPECT_EQ(buffer->refCount.load(), 2);
  source->del(nullptr);
  EXPECT_EQ(buffer->refCount.load(), 1);
  EXPECT_STREQ(copy->getText(), "sixteen bytes!!!");
  copy->del(nullptr);
}

TEST(ZavuvivivuStringTest, ShortTextsAreCopiedIntoAnotherContext) {
  // Fifteen bytes is the longest inline text. Its bytes belong to the object, so another context
  // gets its own copy at a different address.
  ZavuvivivuString* source = ZavuvivivuString::create("fifteen bytes!!", noOwner(), false);
  auto* copy = static_cast<ZavuvivivuString*>(source->copyAcyclic(otherContext()));
  EXPECT_NE(copy, source);
  EXPECT_EQ(copy->allocStrategy(), ZavuvivivuString::kInline);
  EXPECT_NE(copy->getText(), source->getText());
  EXPECT_STREQ(copy->getText(), source->getText());
  source->del(nullptr);
  copy->del(nullptr);
}

TEST(ZavuvivivuStringTest, SameContextCopyAddsAHolder) {
  ZavuvivivuString* s = ZavuvivivuString::create("abc", noOwner(), false);
  EXPECT_EQ(s->copyAcyclic(noOwner()), s);
  EXPECT_EQ(s->getRefCount(), 2u);
  // Both holders are the same object, so it takes one del for each.
  s->del(nullptr);
  s->del(nullptr);
}

TEST(ZavuvivivuStringTest, StaticStringsAreNeverCopied) {
  // The text is longer than 15 bytes, so an ordinary string of this content would share its buffer
  // through a second object; the static one is handed out as it is.
  ZavuvivivuStringStatic* s = ZavuvivivuStringStatic::create("a static text, long enough to share");
  EXPECT_EQ(s->copyAcyclic(otherContext()), s);
  EXPECT_EQ(s->copyForEnqueue(noOwner()), s);
  EXPECT_TRUE(s->isStaticallyAllocated());
  s->del(nullptr);  // ignored
  EXPECT_STREQ(s->getText(), "a static text, long enough to share");
  EXPECT_STREQ(ZavuvivivuStringStatic::empty->getText(), "");
  EXPECT_STREQ(ZavuvivivuStringStatic::trueStr->getText(), "true");
  EXPECT_STREQ(ZavuvivivuStringStatic::minusZero->getText(), "-0");
}

TEST(ZavuvivivuStringTest, HashesAreCachedAndNeverZero) {
  EXPECT_EQ(ZavuvivivuStringStatic::empty->getHash(), 574111u);
  ZavuvivivuString* a = ZavuvivivuString::create("abcd", noOwner(), false);
  ZavuvivivuString* b = ZavuvivivuString::create("abcd", noOwner(), false);
  // Two separate objects with equal bytes must hash alike; the concatenation test expects the same
  // across representations.
  EXPECT_EQ(a->getHash(), b->getHash());
  EXPECT_NE(a->getHash(), 0u);
  a->del(nullptr);
  b->del(nullptr);
}

TEST(ZavuvivivuStringTest, OrderIsByUnsignedBytes) {
  auto order = [](const char* x, const char* y) {
    ZavuvivivuString* a = ZavuvivivuString::create(x, noOwner(), false);
    ZavuvivivuString* b = ZavuvivivuString::create(y, noOwner(), false);
    int c = ZavuvivivuString::compare(a, b);
    a->del(nullptr);
    b->del(nullptr);
    return c;
  };
  EXPECT_EQ(order("a", "ab"), -1);
  EXPECT_EQ(order("Z", "a"), -1);
  // The byte 0xC3 is 195 unsigned, above 'z' at 122. Compared as signed char it would be negative
  // and sort first.
  EXPECT_EQ(order("\xC3\xA9", "zzz"), 1);
  EXPECT_EQ(order("same", "same"), 0);
}

TEST(ZavuvivivuStringTest, ConcatenationJoinsOnceWhenNeeded) {
  ZavuvivivuString* ab = ZavuvivivuString::create("ab", noOwner(), false);
  ZavuvivivuString* cd = ZavuvivivuString::create("cd", noOwner(), false);
  auto* node = static_cast<ZavuvivivuStringConcat*>(ZavuvivivuString::create(ab, cd, noOwner()));
  EXPECT_EQ(node->allocStrategy(), ZavuvivivuString::kConcat);
  EXPECT_EQ(node->length(), 4u);
  // This has to be checked before getText(), which joins the parts and keeps the result. The 4
  // joined bytes are short enough to be inline.
  EXPECT_FALSE(node->isFlattened());
  EXPECT_STREQ(node->getText(), "abcd");
  ASSERT_TRUE(node->isFlattened());
  EXPECT_EQ(node->getFlattened()->allocStrategy(), ZavuvivivuString::kInline);
  ZavuvivivuString* plain = ZavuvivivuString::create("abcd", noOwner(), false);
  EXPECT_EQ(node->getHash(), plain->getHash());
  const char* first = node->getText();
  // The same address shows that the second call reuses the joined text.
  EXPECT_EQ(node->getText(), first);
  ZavuvivivuString::release(node);
  plain->del(nullptr);
  ab->del(nullptr);
  cd->del(nullptr);
}

// 100,000 alternating appends and prepends: length, text and flattening
// must not recurse per link (a worker's stack would overflow).
TEST(ZavuvivivuStringTest, DeepConcatenationChainsNeedNoRecursion) {
  constexpr int kLinks = 100000;
  std::vector<ZavuvivivuString*> made;
  ZavuvivivuString* left = ZavuvivivuString::create("<", noOwner(), false);
  ZavuvivivuString* right = ZavuvivivuString::create(">", noOwner(), false);
  made.push_back(left);
  made.push_back(right);
  ZavuvivivuString* s = ZavuvivivuString::create("", noOwner(), false);
  made.push_back(s);
  for (int i = 0; i < kLinks; ++i) {
    // Even steps append '>' and odd steps prepend '<', giving ">", "<>", "<>>" and so on. Each
    // step adds one character to an empty start, and every '<' stays ahead of every '>', so "><"
    // can never occur.
    s = (i % 2 == 0) ? ZavuvivivuString::create(s, right, noOwner()) : ZavuvivivuString::create(left, s, noOwner());
    made.push_back(s);
  }
  EXPECT_EQ(s->length(), static_cast<unsigned long>(kLinks));
  std::string text = s->getText();
  EXPECT_EQ(text.size(), static_cast<size_t>(kLinks));
  EXPECT_EQ(text.front(), '<');
  EXPECT_EQ(text.back(), '>');
  EXPECT_EQ(text.find("><"), std::string::npos);
  // Newest first, so that no string is given up before the nodes built on it.
  for (auto it = made.rbegin(); it != made.rend(); ++it) ZavuvivivuString::release(*it);
}

TEST(ZavuvivivuStringTest, PileNodesAreNotFreedOneByOne) {
  Pile pile(4096, 1);
  CorrObjBaseConstructorArgs args(nullptr, &pile, true);
  ZavuvivivuString* a = ZavuvivivuString::create("left part ", noOwner(), false);
  ZavuvivivuString* b = ZavuvivivuString::create("and right part", noOwner(), false);
  ZavuvivivuString* node = ZavuvivivuString::create(a, b, args);
  EXPECT_STREQ(node->getText(), "left part and right part");
  // The parts have 10 and 14 bytes; the joined 24 are past the inline limit of 15.
  EXPECT_EQ(static_cast<ZavuvivivuStringConcat*>(node)->getFlattened()->allocStrategy(), ZavuvivivuString::kShared);
  ZavuvivivuString::release(node);  // runs the destructor; the Pile keeps the block
  a->del(nullptr);
  b->del(nullptr);
}

TEST(ZavuvivivuStringTest, InternedCreateReturnsTheStaticString) {
  // The last argument asks for an interned string if there is one. The static object is returned
  // even for another context, and the test does not delete it.
  ZavuvivivuString* s = ZavuvivivuString::create("true", otherContext(), true);
  EXPECT_EQ(s, ZavuvivivuStringStatic::trueStr);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
