/*
 * Checks the memory layout and ownership of native exception blocks, the zeroed state of new
 * clause records, and the timed throw that reads the exception tables.
 */
#include "native/NativeExceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testsupport/LogLineRecorder.h"

namespace com::veloq {
namespace {

TEST(NativeExceptionBlock, TheClassTagSpellsTheEnginesName) {
  char bytes[8];
  // Takes the most significant byte first, so the result does not depend on the machine's byte
  // order. The tag contains zero bytes, hence memcmp over all eight rather than a string
  // comparison.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((veloqExceptionClass >> (56 - 8 * i)) & 0xff);
  EXPECT_EQ(0, std::memcmp(bytes, "vqz\0llv\0", 8));
}

TEST(NativeExceptionBlock, TheHeaderSitsLastAndLeadsBackToItsBlock) {
  EXPECT_EQ(veloqExceptionFromUnwindOffset + sizeof(_Unwind_Exception), sizeof(NativeExceptionBlock));
  NativeExceptionBlock* block = NativeExceptionBlock::allocate(NativeExceptionBlock::kProbe, nullptr, nullptr);
  EXPECT_EQ(block, NativeExceptionBlock::fromHeader(&block->header));
  EXPECT_EQ(veloqExceptionClass, block->header.exception_class);
  EXPECT_EQ(&deleteExceptionFromBase, block->header.exception_cleanup);
  EXPECT_EQ(0u, block->header.private_1);
  EXPECT_EQ(0u, block->header.private_2);
  EXPECT_EQ(NativeExceptionBlock::kProbe, block->kind);
  // Frees the block through the cleanup function stored in its header; the block must not be
  // touched afterwards.
  deleteExceptionFromBase(_URC_FOREIGN_EXCEPTION_CAUGHT, &block->header);
}

TEST(NativeExceptionBlock, TheCatchPathTakesTheValueAndFreesTheBlock) {
  // An invented address, only compared and never dereferenced. getExceptionImpl frees the block,
  // so the test must not.
  auto* value = reinterpret_cast<zavuvivivu::ZavuvivivuEPLException*>(0x1234);
  NativeExceptionBlock* block = NativeExceptionBlock::allocate(NativeExceptionBlock::kROZException, value, nullptr);
  EXPECT_EQ(value, getExceptionImpl(nullptr, &block->header));
}

TEST(VeloqException, NewClauseRecordsAreZero) {
  std::shared_ptr<VeloqException_t> record = allocateException();
  EXPECT_EQ(0, record->kind);
  EXPECT_EQ(0u, record->value);
  EXPECT_EQ(nullptr, record->action);
  EXPECT_EQ(0, record->line);
}

TEST(ForceReadExceptionTables, ThrowsOnceAndLogsHowLongItTook) {
  // The recorder must exist before the call, or the debug message would not be captured.
  zavuvivivu::testsupport::LogLineRecorder log(logging::LoggingService::DEBUG);
  const unsigned long elapsed = forceReadExceptionTables();
  EXPECT_LT(elapsed, 10000u);
  EXPECT_TRUE(log.has("throwing a single exception took " + std::to_string(elapsed) + " ms"));
}

}  // namespace
}  // namespace com::veloq
