// The positions native code reads engine fields at, checked against the
// fields' own accessors on real engine objects.
#include "native/EngineLayout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/Monitor.h"
#include "types/NameStore.h"

namespace com::veloq {
namespace {

using zavuvivivu::Context;
using zavuvivivu::Monitor;
using zavuvivivu::MThread;
using zavuvivivu::NameStore;

template <class T>
T readAt(const void* object, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(object) + offset, sizeof(value));
  return value;
}

class EngineLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static unsigned made = 0;
    NameStore::Locker locked;
    monitor_ = new Monitor(("layout.M" + std::to_string(++made)).c_str());
  }
  void TearDown() override {
    NameStore::Locker locked;
    delete monitor_;
  }

  Monitor* monitor_ = nullptr;
};

TEST_F(EngineLayoutTest, AnInstancesMonitorContextAndGlobalsIndexSitWhereNativeCodeReadsThem) {
  Context context("engineLayoutInstance");
  MThread instance(monitor_, &context, uint64_t{41});
  EXPECT_EQ(readAt<Monitor*>(&instance, EngineLayout::mthreadMonitor()), instance.getMonitor());
  EXPECT_EQ(readAt<Context*>(&instance, EngineLayout::mthreadContext()), instance.getContext());
  EXPECT_EQ(readAt<long>(&instance, EngineLayout::mthreadTopLevelSlot()), -1) << "a recovered instance has no globals yet";
  EXPECT_GE(EngineLayout::variableSize(), EngineLayout::variableValue() + 8);
}

TEST_F(EngineLayoutTest, AMonitorsStoppedFlagIsTheByteThatStopSets) {
  EXPECT_EQ(readAt<uint8_t>(monitor_, EngineLayout::monitorStopped()), 0);
  monitor_->stop();
  EXPECT_EQ(readAt<uint8_t>(monitor_, EngineLayout::monitorStopped()), 1);
}

TEST_F(EngineLayoutTest, AContextsRescheduleCounterAndMaskAreItsOwn) {
  Context context("engineLayoutContext");
  const uint32_t counter = context.advanceRescheduleCheck();
  EXPECT_EQ(readAt<uint32_t>(&context, EngineLayout::contextRescheduleCheckCounter()), counter);
  context.advanceRescheduleCheck();
  EXPECT_EQ(readAt<uint32_t>(&context, EngineLayout::contextRescheduleCheckCounter()), counter + 1);
  EXPECT_EQ(readAt<uint32_t>(&context, EngineLayout::contextRescheduleCheckMask()), context.getRescheduleCheckMask());
}

}  // namespace
}  // namespace com::veloq
