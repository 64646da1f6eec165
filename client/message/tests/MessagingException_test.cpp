/*
 * Checks what these exceptions report about themselves: the text, the log level, and whether that
 * level was set explicitly or is the default of 5.
 */
#include "message/MessagingException.h"

#include <gtest/gtest.h>

#include "message/DisconnectionInProgressException.h"
#include "message/InvalidRequestException.h"

namespace com::veloq::message {
namespace {

TEST(MessagingExceptionTest, LevelIsWarnUnlessChosen) {
  MessagingException plain("text");
  EXPECT_STREQ(plain.what(), "text");
  EXPECT_EQ(plain.getLogLevel(), 5);
  EXPECT_FALSE(plain.isLogLevelSet());

  DisconnectionInProgressException quiet("Disconnection in progress");
  EXPECT_EQ(quiet.getLogLevel(), 7);
  EXPECT_TRUE(quiet.isLogLevelSet());
  const MessagingException& base = quiet;
  EXPECT_STREQ(base.what(), "Disconnection in progress");
}

TEST(MessagingExceptionTest, InvalidRequestNamesBothCounts) {
  EXPECT_EQ(transport::InvalidRequestException::generateError(3, 1),
            "Invalid request; expected at least 3 arguments but got 1");
  // The exception appends ": Type mismatch" to the sentence that generateError() builds, so the
  // two texts differ although both name the counts.
  transport::InvalidRequestException e(2, 0);
  EXPECT_STREQ(e.what(), "Invalid request; expected at least 2 arguments but got 0: Type mismatch");
}

}  // namespace
}  // namespace com::veloq::message
