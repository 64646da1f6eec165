/*
 * Checks that an exception owns its message through construction, copying and destruction of the
 * original, and that a derived type can be caught by reference as either of its bases.
 */
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace com::veloq {
namespace {

TEST(Exception, KeepsItsOwnCopyOfTheMessage) {
  std::string text = "lock timed out";
  Exception e(text.c_str());
  // A stored pointer into text would now show the new characters or dangle.
  text.assign("overwritten");
  EXPECT_STREQ(e.what(), "lock timed out");
  EXPECT_STREQ(Exception(std::string("from a string")).what(), "from a string");
}

TEST(Exception, NullTextGivesEmptyMessage) { EXPECT_STREQ(Exception(static_cast<const char*>(nullptr)).what(), ""); }

TEST(Exception, CopyKeepsMessageAfterOriginalIsGone) {
  // Held on the heap so that it can be destroyed before the copy's message is read.
  Exception* original = new Exception("copied");
  Exception copy(*original);
  delete original;
  EXPECT_STREQ(copy.what(), "copied");
}

class DerivedException : public Exception {
 public:
  using Exception::Exception;
};

TEST(Exception, DerivedExceptionsAreCaughtAsBaseAndAsStdException) {
  try {
    throw DerivedException("derived");
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "derived");
  }
  try {
    throw DerivedException("seen as std::exception");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "seen as std::exception");
  }
}

}  // namespace
}  // namespace com::veloq
