// The initialisation thread's encodings, its discarding of the list when
// state was recovered, and its status line.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "connectivity/data_t.h"
#include "connectivity/list_t.h"
#include "core/InitInjectThread.h"
#include "logging/LoggingService.h"
#include "testsupport/LogLineRecorder.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using conn_list = InitInjectThread::list_t;

conn_list files(std::initializer_list<const char*> names) {
  conn_list list;
  for (const char* name : names) list.push_back(com::tarnwell::connectivity10_11_1::data_t(name));
  return list;
}

struct EncodingCase {
  const char* given;
  const char* selected;
};

class InitInjectThreadEncodingTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(InitInjectThreadEncodingTest, SelectsTheLocalEncodingOrUtf8WhateverTheCase) {
  IntrusivePtr<InitInjectThread> thread(new InitInjectThread(files({}), GetParam().given));
  EXPECT_EQ(thread->encoding(), GetParam().selected);
}

INSTANTIATE_TEST_SUITE_P(Encodings, InitInjectThreadEncodingTest,
                         ::testing::Values(EncodingCase{"", ""}, EncodingCase{"Local", ""}, EncodingCase{"LOCAL", ""},
                                           EncodingCase{"local", ""}, EncodingCase{"UTF8", "UTF-8"},
                                           EncodingCase{"utf8", "UTF-8"}, EncodingCase{"UTF-8", "UTF-8"},
                                           EncodingCase{"uTf-8", "UTF-8"}));

TEST(InitInjectThreadTest, AnyOtherCharacterSetIsAConfigurationError) {
  for (const char* encoding : {"latin1", "ISO-8859-1", "UTF-16", "utf 8", "Local "}) {
    try {
      InitInjectThread thread(files({"a.mon"}), encoding);
      ADD_FAILURE() << encoding << " accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Configuration error: invalid encoding specified: '") + encoding +
                                           "' must be 'UTF8' or 'Local'");
    }
  }
}

TEST(InitInjectThreadTest, RecoveredStateDiscardsAWaitingListWithOneInfoLine) {
  testsupport::LogLineRecorder log(LoggingService::INFO);
  IntrusivePtr<InitInjectThread> thread(new InitInjectThread(files({"a.mon", "b.mon"}), "UTF8"));
  EXPECT_TRUE(thread->hasPendingEntries());
  thread->haveRecoveredState();
  EXPECT_FALSE(thread->hasPendingEntries());
  thread->haveRecoveredState();
  EXPECT_EQ(log.linesAt(LoggingService::INFO),
            std::vector<std::string>{"Recovered application state, so ignoring zavuvivivu/initialization list."});
  // Nothing waits, so a flush returns at once.
  thread->flush();
}

TEST(InitInjectThreadTest, AnEmptyListIsNotDiscardedAndLogsNothing) {
  testsupport::LogLineRecorder log(LoggingService::DEBUG);
  IntrusivePtr<InitInjectThread> thread(new InitInjectThread(files({}), ""));
  thread->haveRecoveredState();
  thread->logStatus();
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
