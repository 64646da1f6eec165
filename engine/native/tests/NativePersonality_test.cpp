// The personality routine over real native frames: NativeFrames.ll, compiled
// position-independent into this program, holds three action-like functions
// with eplPersonality as personality; C++ frames of this file sit between
// and above them:
//
//   nativeOuter -> nativeMiddle -> passThroughFrame (C++) -> nativeInner -> raiseFromTest (C++)
//
// Raises whose walk must reach the end of the stack (probes, uncaught ROZ
// exceptions) run on a plain thread of their own, whose stack ends without
// any C++ catch-all frame, as a runner's coroutine stack does.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "execution/LLVMStackTrace.h"
#include "execution/MThread.h"
#include "native/NativeExceptions.h"
#include "native/tests/NativeFrames.h"
#include "runtime/MethodRuntimeError.h"
#include "testsupport/InterpreterHarness.h"
#include "testsupport/LogLineRecorder.h"

using com::veloq::NativeExceptionBlock;
using com::veloq::VeloqException_t;
using com::veloq::zavuvivivu::MThread;
using com::veloq::zavuvivivu::ZavuvivivuAction;
using com::veloq::zavuvivivu::ZavuvivivuEPLException;

// What raiseFromTest does when nativeInner calls it.
enum class Raise { kNothing, kProbe, kROZException, kCxxException };

namespace {
Raise raiseMode = Raise::kNothing;
ZavuvivivuEPLException* raisedValue = nullptr;
std::vector<int> padsEntered;
int passThroughCleanups = 0;

struct CleanupCounter {
  ~CleanupCounter() { ++passThroughCleanups; }
};
}  // namespace

extern "C" {
void raiseFromTest(MThread* thread) {
  switch (raiseMode) {
    case Raise::kNothing: break;
    case Raise::kProbe: com::veloq::probeNativeStack(thread); break;
    case Raise::kROZException: com::veloq::raiseNativeException(raisedValue); break;
    case Raise::kCxxException:
      throw com::veloq::zavuvivivu::MethodRuntimeError("engine failure", "IllegalArgumentException");
  }
}

// A C++ frame with a destructor between two native frames.
void passThroughFrame(MThread* thread) {
  CleanupCounter counter;
  nativeInner(thread);
}

void landingPadEntered(int which) { padsEntered.push_back(which); }
}  // extern "C"

namespace com::veloq {
namespace {

// Runs work on a thread of its own and waits for it.
void onPlainThread(const std::function<void()>& work) {
  pthread_t thread;
  auto* copy = new std::function<void()>(work);
  ASSERT_EQ(0, pthread_create(
                   &thread, nullptr,
                   [](void* arg) -> void* {
                     auto* w = static_cast<std::function<void()>*>(arg);
                     (*w)();
                     delete w;
                     return nullptr;
                   },
                   copy));
  pthread_join(thread, nullptr);
}

class NativePersonalityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    trace(innerRecord_, 3, 30);
    trace(middleRecord_, 2, 20);
    trace(outerRecord_, 1, 10);
    catchRecord_.kind = VeloqException_t::kCatch;
    catchRecord_.value = 1;
    innerTrace = &innerRecord_;
    middleTrace = &middleRecord_;
    outerTrace = &outerRecord_;
    outerCatch = &catchRecord_;
    raiseMode = Raise::kNothing;
    raisedValue = nullptr;
    padsEntered.clear();
    passThroughCleanups = 0;
  }

  static ZavuvivivuAction* fakeAction(int n) { return reinterpret_cast<ZavuvivivuAction*>(0x1000 * n); }
  static void trace(VeloqException_t& record, int action, int line) {
    record.kind = VeloqException_t::kStackTrace;
    record.action = fakeAction(action);
    record.line = line;
  }
  std::vector<std::pair<ZavuvivivuAction*, int>> recorded() {
    std::vector<std::pair<ZavuvivivuAction*, int>> entries;
    LLVMStackTrace* trace = harness_.instance->getLLVMStackTrace();
    for (std::size_t i = 0; i < trace->size(); ++i) entries.emplace_back(trace->entry(i).action, trace->entry(i).line);
    return entries;
  }

  zavuvivivu::testsupport::InterpreterHarness harness_;
  VeloqException_t innerRecord_{}, middleRecord_{}, outerRecord_{}, catchRecord_{};
};

TEST_F(NativePersonalityTest, AProbeRecordsEveryStackTraceClauseInnermostFirstAndIsNeverCaught) {
  zavuvivivu::testsupport::LogLineRecorder log(logging::LoggingService::DEBUG);
  raiseMode = Raise::kProbe;
  int64_t selector = -1;
  MThread* instance = harness_.instance.get();
  onPlainThread([&] {
    ZavuvivivuEPLException* out = nullptr;
    selector = nativeOuter(instance, &out);
  });
  EXPECT_EQ(0, selector);
  EXPECT_EQ((std::vector<std::pair<ZavuvivivuAction*, int>>{{fakeAction(3), 30}, {fakeAction(2), 20}, {fakeAction(1), 10}}),
            recorded());
  EXPECT_TRUE(padsEntered.empty());
  EXPECT_TRUE(log.has("Saw line no 30"));
  EXPECT_TRUE(log.has("Throwing getstack"));
  EXPECT_TRUE(log.has("Got 5 from throwing getstack"));
  // The class's fourth byte is a zero, which ends the printed text.
  bool classLogged = false;
  for (const std::string& line : log.lines()) classLogged |= line.rfind("Exception class is vqz", 0) == 0;
  EXPECT_TRUE(classLogged);
}

TEST_F(NativePersonalityTest, AnROZExceptionLandsInTheFrameWithACatchClauseWithTheClausesPosition) {
  auto* value = reinterpret_cast<ZavuvivivuEPLException*>(0x4242);
  raiseMode = Raise::kROZException;
  raisedValue = value;
  ZavuvivivuEPLException* out = nullptr;
  // The stack-trace clause comes first in the outer landing pad, so the
  // catch clause is the second.
  EXPECT_EQ(2, nativeOuter(harness_.instance.get(), &out));
  EXPECT_EQ(value, out);
  // Only the catching pad ran; the C++ frame's clean-up ran on the way.
  EXPECT_EQ(std::vector<int>{1}, padsEntered);
  EXPECT_EQ(1, passThroughCleanups);
}

TEST_F(NativePersonalityTest, ACatchClauseFirstInItsPadGivesPositionOne) {
  // Swapping what the two globals name puts the catch record first.
  outerTrace = &catchRecord_;
  outerCatch = &outerRecord_;
  raiseMode = Raise::kROZException;
  raisedValue = reinterpret_cast<ZavuvivivuEPLException*>(0x4343);
  ZavuvivivuEPLException* out = nullptr;
  EXPECT_EQ(1, nativeOuter(harness_.instance.get(), &out));
  EXPECT_EQ(raisedValue, out);
}

TEST_F(NativePersonalityTest, AnROZExceptionThatNoFrameCatchesComesBackToTheRaise) {
  outerCatch = &outerRecord_;  // no catch clause left anywhere
  raiseMode = Raise::kROZException;
  raisedValue = reinterpret_cast<ZavuvivivuEPLException*>(0x4444);
  int64_t selector = -1;
  MThread* instance = harness_.instance.get();
  onPlainThread([&] {
    ZavuvivivuEPLException* out = nullptr;
    selector = nativeOuter(instance, &out);
  });
  // raiseNativeException returned (the block freed) and the frames went on.
  EXPECT_EQ(0, selector);
  EXPECT_TRUE(padsEntered.empty());
  EXPECT_EQ(1, passThroughCleanups);
}

TEST_F(NativePersonalityTest, EngineExceptionsPassNativeFramesWithoutEnteringTheirLandingPads) {
  raiseMode = Raise::kCxxException;
  ZavuvivivuEPLException* out = nullptr;
  try {
    nativeOuter(harness_.instance.get(), &out);
    FAIL() << "the engine's exception did not arrive";
  } catch (const zavuvivivu::MethodRuntimeError& e) {
    EXPECT_STREQ("engine failure", e.what());
  }
  EXPECT_TRUE(padsEntered.empty());
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(1, passThroughCleanups);
}

TEST_F(NativePersonalityTest, FramesWithoutLandingPadsRecordNothing) {
  raiseMode = Raise::kProbe;
  MThread* instance = harness_.instance.get();
  onPlainThread([&] { nativeWithoutPads(instance); });
  EXPECT_TRUE(recorded().empty());
}

}  // namespace
}  // namespace com::veloq
