#include "engineclient/StringBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace com::veloq {
namespace {

std::string textOf(const StringBuffer& buffer) { return std::string(buffer.data, buffer.size); }

TEST(StringBuffer, FirstAppendTakes256Bytes) {
  StringBuffer buffer;
  buffer << "0123456789";
  EXPECT_EQ(buffer.capacity, 256u);
  EXPECT_EQ(textOf(buffer), "0123456789");
}

TEST(StringBuffer, GrowthDoublesAndKeepsTheText) {
  StringBuffer buffer;
  std::string first(200, 'a');
  std::string second(300, 'b');
  buffer << first.c_str();
  ASSERT_EQ(buffer.capacity, 256u);
  buffer << second.c_str();
  EXPECT_EQ(buffer.capacity, 512u);
  EXPECT_EQ(textOf(buffer), first + second);

  std::string large(5000, 'c');
  buffer << large.c_str();
  EXPECT_EQ(buffer.capacity, 8192u);  // doubled until it fits
  EXPECT_EQ(textOf(buffer), first + second + large);
}

TEST(StringBuffer, EmptyTextAllocatesNothing) {
  StringBuffer buffer;
  buffer << "";
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.capacity, 0u);
  EXPECT_EQ(buffer.size, 0u);
}

TEST(StringBuffer, CharactersChainAndGrowAtTheBoundary) {
  StringBuffer buffer;
  std::string full(256, 'x');
  buffer << full.c_str();
  ASSERT_EQ(buffer.capacity, 256u);
  buffer << 'y' << "z";
  EXPECT_EQ(buffer.capacity, 512u);
  EXPECT_EQ(textOf(buffer), full + "yz");
}

TEST(StringBuffer, TerminatorIsOverwrittenByLaterAppends) {
  StringBuffer buffer;
  buffer << "abc";
  buffer.terminate();
  EXPECT_STREQ(buffer.data, "abc");
  EXPECT_EQ(buffer.size, 3u);
  buffer << "def";
  buffer.terminate();
  EXPECT_STREQ(buffer.data, "abcdef");

  StringBuffer empty;
  empty.terminate();
  EXPECT_STREQ(empty.data, "");
  EXPECT_EQ(empty.capacity, 256u);
}

// Growth moves the text to a new block; text appended from the buffer's own
// block must still be read whole, not from the block growth gave back.
TEST(StringBuffer, OwnTextIsAppendedAcrossGrowth) {
  const struct {
    size_t length;  // of the text first held
    size_t offset;  // where the appended tail of it starts
  } cases[] = {{200, 0}, {255, 100}, {300, 10}, {500, 250}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    StringBuffer buffer;
    std::string first;
    for (size_t i = 0; i < c.length; ++i) first += static_cast<char>('a' + i % 26);
    buffer << first.c_str();
    buffer.terminate();
    uint32_t capacity = buffer.capacity;
    buffer << buffer.data + c.offset;
    EXPECT_GT(buffer.capacity, capacity);
    EXPECT_EQ(textOf(buffer), first + first.substr(c.offset));
  }
}

}  // namespace
}  // namespace com::veloq
