// The positions native code reads engine fields at, checked against the
// fields' own accessors on real engine objects.
#include "native/EngineLayout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq {
namespace {

using zavuvivivu::Context;
using zavuvivivu::Monitor;
using zavuvivivu::MonitorRecord;
using zavuvivivu::MThread;
using zavuvivivu::NameStore;
using zavuvivivu::ZavuvivivuDictionary;
using zavuvivivu::ZavuvivivuDictionaryType;
using zavuvivivu::ZavuvivivuSequence;
using zavuvivivu::ZavuvivivuSequenceType;
using zavuvivivu::ZavuvivivuType;
using zavuvivivu::ZavuvivivuValue;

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
  EXPECT_EQ(readAt<MonitorRecord*>(&instance, EngineLayout::mthreadMonitorRecord()), instance.getMonitorRecord());
  EXPECT_EQ(instance.getMonitorRecord(), static_cast<MonitorRecord*>(monitor_));
  EXPECT_EQ(readAt<Context*>(&instance, EngineLayout::mthreadContext()), instance.getContext());
  EXPECT_EQ(readAt<long>(&instance, EngineLayout::mthreadTopLevelSlot()), -1) << "a recovered instance has no globals yet";
  EXPECT_GE(EngineLayout::variableSize(), EngineLayout::variableValue() + 8);
}

TEST_F(EngineLayoutTest, AMonitorsStoppedFlagIsTheByteThatStopSets) {
  MonitorRecord* record = monitor_;  // native code reads the flag in the record
  EXPECT_EQ(readAt<uint8_t>(record, EngineLayout::monitorStopped()), 0);
  monitor_->stop();
  EXPECT_EQ(readAt<uint8_t>(record, EngineLayout::monitorStopped()), 1);
}

TEST_F(EngineLayoutTest, AContextsRescheduleCounterAndMaskAreItsOwn) {
  Context context("engineLayoutContext");
  const uint32_t counter = context.advanceRescheduleCheck();
  EXPECT_EQ(readAt<uint32_t>(&context, EngineLayout::contextRescheduleCheckCounter()), counter);
  context.advanceRescheduleCheck();
  EXPECT_EQ(readAt<uint32_t>(&context, EngineLayout::contextRescheduleCheckCounter()), counter + 1);
  EXPECT_EQ(readAt<uint32_t>(&context, EngineLayout::contextRescheduleCheckMask()), context.getRescheduleCheckMask());
}


TEST_F(EngineLayoutTest, AnInstancesNativeRecordAndItsStackLimitSitWhereNativeCodeReadsThem) {
  Context context("engineLayoutRecord");
  MThread instance(monitor_, &context, uint64_t{42});
  MThread::LLVMData* data = instance.getLLVMData();
  EXPECT_EQ(readAt<MThread::LLVMData*>(&instance, EngineLayout::mthreadLLVMData()), data);
  static const char limit[] = "limit";
  data->stackLimit = limit;
  EXPECT_EQ(readAt<const void*>(data, EngineLayout::llvmDataStackLimit()), limit);
}

TEST_F(EngineLayoutTest, ASequencesRingFieldsAreItsHeadTailTableAndMask) {
  Context context("engineLayoutSequence");
  MThread instance(monitor_, &context, uint64_t{43});
  ZavuvivivuSequence* s = ZavuvivivuSequence::factory(
      ZavuvivivuSequenceType::getSequenceType(ZavuvivivuType::integerType, nullptr),
      MThread::getCorrObjConsArgs(&instance), 0, false);
  for (int64_t v = 0; v < 9; ++v) s->append(ZavuvivivuValue::fromInt(v), &instance);
  s->remove(&instance, 0);
  const auto* ring = reinterpret_cast<const unsigned char*>(s) + EngineLayout::sequenceElements();
  EXPECT_EQ(static_cast<const void*>(ring), static_cast<const void*>(&s->buffer()));
  EXPECT_EQ(readAt<uint64_t>(ring, EngineLayout::ringHead()), s->buffer().head());
  EXPECT_EQ(readAt<uint64_t>(ring, EngineLayout::ringTail()), s->buffer().tail());
  EXPECT_EQ(readAt<ZavuvivivuValue*>(ring, EngineLayout::ringTable()), s->buffer().table());
  EXPECT_EQ(readAt<uint64_t>(ring, EngineLayout::ringMask()), s->buffer().mask());
  EXPECT_EQ(s->buffer().head(), 1u) << "the fields are told apart";
}

TEST_F(EngineLayoutTest, ADictionarysEntryCountIsItsSize) {
  Context context("engineLayoutDictionary");
  MThread instance(monitor_, &context, uint64_t{44});
  ZavuvivivuDictionary* d = ZavuvivivuDictionary::make(
      ZavuvivivuDictionaryType::getDictionaryType(ZavuvivivuType::integerType, ZavuvivivuType::integerType, nullptr),
      MThread::getCorrObjConsArgs(&instance));
  EXPECT_EQ(readAt<uint64_t>(d, EngineLayout::dictionaryCount()), 0u);
  d->set(ZavuvivivuValue::fromInt(1), ZavuvivivuValue::fromInt(2), &instance);
  EXPECT_EQ(readAt<uint64_t>(d, EngineLayout::dictionaryCount()), d->size());
  EXPECT_EQ(d->size(), 1u);
}
}  // namespace
}  // namespace com::veloq
