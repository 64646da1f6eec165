#include "types/MarkObjectValue.h"

#include <gtest/gtest.h>

#include <string>

#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuObjectBaseType.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"

namespace com::veloq::zavuvivivu {
namespace {

ZavuvivivuSequence* sequenceOf(unsigned n) {
  ZavuvivivuSequence* s = ZavuvivivuSequence::factory(ZavuvivivuType::seqIntegerType, ZavuvivivuObjectBase::nullArgs,
                                                      0, false);
  for (unsigned i = 0; i < n; ++i) s->append(ZavuvivivuValue::fromInt(i), nullptr);
  return s;
}

ZavuvivivuDictionary* dictionaryOf(ZavuvivivuDictionaryType* type, unsigned n) {
  ZavuvivivuDictionary* d = ZavuvivivuDictionary::make(type, ZavuvivivuObjectBase::nullArgs);
  for (unsigned i = 0; i < n; ++i) d->add(ZavuvivivuValue::fromInt(i), ZavuvivivuValue::fromInt(i), false, nullptr, false);
  return d;
}

// The verbose-GC report names the largest sequence or dictionary that the
// collection marked, whichever path marked it.
TEST(GCStateTest, MarkingRecordsTheLargestContainer) {
  auto* dictType = ZavuvivivuDictionaryType::getDictionaryType(ZavuvivivuType::integerType,
                                                                ZavuvivivuType::integerType, nullptr);
  ZavuvivivuSequence* small = sequenceOf(2);
  ZavuvivivuSequence* big = sequenceOf(5);
  ZavuvivivuDictionary* dict = dictionaryOf(dictType, 3);
  unsigned long copied = 0;
  unsigned long promoted = 0;
  vqtl::Vector<GCState::PendingMark> pending;
  GCState state(nullptr, nullptr, &copied, &promoted, &pending);
  // Globals and event fields mark a sequence through its type's function.
  const MarkFunction sequenceMark = ZavuvivivuObjectBaseType::markFunctionOf(ZavuvivivuType::seqIntegerType);
  const MarkFunction dictionaryMark = ZavuvivivuObjectBaseType::markFunctionOf(dictType);

  sequenceMark(ZavuvivivuType::seqIntegerType, ZavuvivivuValue::fromObject(small), state);
  EXPECT_EQ(ZavuvivivuType::seqIntegerType->getFullName(), state.largestContainer);
  EXPECT_EQ(2u, state.largestContainerSize);
  dictionaryMark(dictType, ZavuvivivuValue::fromObject(dict), state);
  EXPECT_EQ(dictType->getFullName(), state.largestContainer);
  EXPECT_EQ(3u, state.largestContainerSize);
  markObjectValue(ZavuvivivuType::seqIntegerType, ZavuvivivuValue::fromObject(big), state);
  markObjectValue(ZavuvivivuType::seqIntegerType, ZavuvivivuValue::fromObject(small), state);
  EXPECT_EQ(ZavuvivivuType::seqIntegerType->getFullName(), state.largestContainer);
  EXPECT_EQ(5u, state.largestContainerSize);

  // Nobody reads the report: nothing is searched.
  GCState quiet(nullptr, nullptr, &copied, &promoted, &pending);
  quiet.largestContainerSize = GCState::kNoContainerSearch;
  markObjectValue(ZavuvivivuType::seqIntegerType, ZavuvivivuValue::fromObject(big), quiet);
  EXPECT_EQ(std::string("<unknown>"), quiet.largestContainer);
  EXPECT_EQ(GCState::kNoContainerSearch, quiet.largestContainerSize);

  small->deepDelete();
  big->deepDelete();
  dict->deepDelete();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
