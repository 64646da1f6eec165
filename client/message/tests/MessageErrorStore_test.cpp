/*
 * Checks that error reports are kept per sequence number in the order they were added, and that
 * stored entries hold their own copies of the texts.
 */
#include "message/MessageErrorStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace com::veloq::message {
namespace {

using Level = MessageSenderInterface::ErrorLevel;

TEST(MessageErrorStore, KeepsReportsInOrderPerSequence) {
  MessageErrorStore store;
  store.addError(7, static_cast<Level>(2), "first", false);
  // With true the store takes over the heap copy, so the test does not free it; the literals are
  // passed with false.
  store.addError(7, static_cast<Level>(3), strdup("second"), true);
  store.addError(7, static_cast<Level>(4), nullptr, false);
  store.addError(8, static_cast<Level>(2), "other", false);
  EXPECT_EQ(store.numErrors(7), 3u);
  Level level = static_cast<Level>(0);
  EXPECT_STREQ(store.getError(7, 0, level), "first");
  EXPECT_EQ(level, 2);
  EXPECT_STREQ(store.getError(7, 1, level), "second");
  EXPECT_EQ(level, 3);
  EXPECT_EQ(store.getError(7, 2, level), nullptr);
  EXPECT_EQ(level, 4);
  // A report without text also returns nullptr, so only the untouched 9 shows that these lookups
  // found nothing.
  level = static_cast<Level>(9);
  EXPECT_EQ(store.getError(7, 3, level), nullptr);
  EXPECT_EQ(store.getError(99, 0, level), nullptr);
  EXPECT_EQ(level, 9);

  store.clearErrors(7);
  store.clearErrors(12345);
  EXPECT_EQ(store.numErrors(7), 0u);
  EXPECT_EQ(store.numErrors(8), 1u);
}

TEST(MessageErrorStore, EntriesCopyTheirTexts) {
  char text[] = "mutable";
  MessageErrorStore::ErrorEntry a(static_cast<Level>(1), text, false);
  text[0] = 'X';
  MessageErrorStore::ErrorEntry b(a);
  MessageErrorStore::ErrorEntry c;
  c = b;
  // Self-assignment must not free the text before copying it.
  c = c;
  EXPECT_STREQ(a.text, "mutable");
  EXPECT_NE(b.text, a.text);
  EXPECT_STREQ(c.text, "mutable");
  EXPECT_EQ(c.level, 1);
}

}  // namespace
}  // namespace com::veloq::message
