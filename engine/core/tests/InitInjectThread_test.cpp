// The initialisation thread's encodings, what it keeps of the list when
// state was recovered, its join once the list is done, and its status line.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "connectivity/data_t.h"
#include "connectivity/list_t.h"
#include "core/InitInjectThread.h"
#include "execution/RecoveredGlobals.h"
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

// What a recovered store records of the list of the run that wrote it.
struct StoredListCase {
  const char* name;
  std::optional<int64_t> injected;
  std::optional<int64_t> finished;
  bool pending;  // whether entries of a three-entry list are left to run
  const char* line;
};

class InitInjectThreadStoredListTest : public ::testing::TestWithParam<StoredListCase> {
 protected:
  void TearDown() override { RecoveredGlobals::clear(); }
};

TEST_P(InitInjectThreadStoredListTest, RecoveredStateSkipsWhatTheStoreHolds) {
  RecoveredGlobals::clear();
  if (GetParam().injected) RecoveredGlobals::keep(InitInjectThread::kInjectedGlobal, *GetParam().injected);
  if (GetParam().finished) RecoveredGlobals::keep(InitInjectThread::kFinishedGlobal, *GetParam().finished);
  testsupport::LogLineRecorder log(LoggingService::INFO);
  IntrusivePtr<InitInjectThread> thread(new InitInjectThread(files({"a.mon", "b.mon", "c.evt"}), ""));
  thread->haveRecoveredState();
  EXPECT_EQ(thread->hasPendingEntries(), GetParam().pending);
  EXPECT_EQ(log.linesAt(LoggingService::INFO), std::vector<std::string>{GetParam().line});
}

const char* const kIgnoring = "Recovered application state, so ignoring zavuvivivu/initialization list.";

INSTANTIATE_TEST_SUITE_P(
    Records, InitInjectThreadStoredListTest,
    ::testing::Values(
        // Killed before the first file: the store holds only the engine's own state.
        StoredListCase{"NoneInjected", 0, 0, true,
                       "Recovered application state holds 0 of the 3 files of zavuvivivu/initialization list, so "
                       "injecting the rest."},
        StoredListCase{"TwoInjected", 2, 0, true,
                       "Recovered application state holds 2 of the 3 files of zavuvivivu/initialization list, so "
                       "injecting the rest."},
        StoredListCase{"Finished", 3, 1, false, kIgnoring},
        // A list that ran with no entries, or one that has since grown.
        StoredListCase{"FinishedShorterList", 1, 1, false, kIgnoring},
        // A store written by an engine that kept no record.
        StoredListCase{"NoRecord", std::nullopt, std::nullopt, false, kIgnoring},
        // A list since shortened below what the store holds.
        StoredListCase{"AllOfAShorterListInjected", 3, 0, false, kIgnoring},
        StoredListCase{"ADamagedCount", -1, 0, false, kIgnoring}),
    [](const ::testing::TestParamInfo<StoredListCase>& info) { return info.param.name; });

// The process may end without the engine's release (a fatal error's
// immediate exit): the thread is joined once its list is done, not left
// ended and unjoined until a stop() that may never come.
TEST(InitInjectThreadTest, AThreadWhoseListIsDoneIsJoinedWithoutAStop) {
  IntrusivePtr<InitInjectThread> thread(new InitInjectThread(files({"a.mon"}), ""));
  thread->haveRecoveredState();
  thread->start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (thread->started() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_FALSE(thread->started()) << "still unjoined after its list was done";
  EXPECT_EQ(thread->stop(), nullptr) << "nothing left for a stop to join";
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
