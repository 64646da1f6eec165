/*
 * Places an object and its elements in one block that the caller sizes with allocationSize, fills
 * by placement new, and releases only after calling the destructor by hand.
 */
#include "vqtl/HeadedArray.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <gtest/gtest.h>

namespace {

class Text : public vqtl::HeadedArray<Text, char, vqtl::headed_array_detail::DefaultSize, false> {
 public:
  explicit Text(uint64_t room) : HeadedArray(room) {}
  int tag = 7;
};

class Names : public vqtl::HeadedArray<Names, std::string> {
 public:
  // Elements with constructors are built and destroyed explicitly by the derived class; without
  // the destructor's call, the long string below would leak.
  explicit Names(uint64_t n) : HeadedArray(n) { constructElements(); }
  ~Names() { destroyElements(); }
};

TEST(HeadedArrayTest, ElementsFollowTheObjectInItsBlock) {
  void* block = std::malloc(Text::allocationSize(16));
  Text* t = new (block) Text(16);
  EXPECT_EQ(t->arraySize(), 16u);
  // The offset counts the derived class's own members, so the 15 characters and NUL written next
  // leave tag intact.
  EXPECT_EQ(reinterpret_cast<char*>(t->elements()), static_cast<char*>(block) + sizeof(Text));
  std::strcpy(t->elements(), "fifteen chars..");
  EXPECT_EQ(t->tag, 7);
  EXPECT_STREQ(t->elements(), "fifteen chars..");
  t->~Text();
  std::free(block);
}

TEST(HeadedArrayTest, ConstructedElementsLiveAndDieWithTheObject) {
  void* block = ::operator new(Names::allocationSize(3));
  Names* n = new (block) Names(3);
  n->elements()[2] = std::string(100, 'x');  // a heap text the destructor must free
  EXPECT_TRUE(n->elements()[0].empty());
  n->~Names();
  ::operator delete(block);
}

}  // namespace
