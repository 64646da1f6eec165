/*
 * Records action entries with line numbers in a trace, dumps them for a monitor instance and
 * compares the captured log lines with exact text. The shared fixture builds four owners that
 * differ in kind and source file, with one action each, so that a trace entry leads from action to
 * owner to file name. A dump of a filled trace gives two ERROR lines, the failure and then the
 * stack; an empty trace gives one line. The last tests reach the trace through the instance, which
 * creates it on demand, drops it after a dump and lends its entries to exception values.
 */
#include "execution/LLVMStackTrace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "types/CodeSource.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/InterpreterRuntimeException.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "logging/LoggingService.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/LogLineRecorder.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuEPLException.h"
#include "types/ZavuvivivuSequence.h"

namespace com::veloq {
namespace {

using logging::LoggingService;
using zavuvivivu::CodeSource;
using zavuvivivu::InterpreterRuntimeException;
using zavuvivivu::Monitor;
using zavuvivivu::MThread;
using zavuvivivu::NameStore;
using zavuvivivu::ZavuvivivuAction;
using zavuvivivu::ZavuvivivuEPLException;
using zavuvivivu::ZavuvivivuEventType;
using zavuvivivu::ZavuvivivuType;
using zavuvivivu::ZavuvivivuTypeDependent;
using zavuvivivu::testsupport::FakeType;
using zavuvivivu::testsupport::LogLineRecorder;

// The aggregate owner of the tests (the aggregate layer's own test is not
// linked here).
const ZavuvivivuTypeDependent* aggregateOwner = nullptr;
// The hook is installed as a plain function address, which can carry no state, so the owner to
// compare with has to sit in a namespace variable.
bool isTestAggregate(const ZavuvivivuTypeDependent* owner) { return owner == aggregateOwner; }

// A monitor "trace.Shop" defined in shop.mon, an event type "trace.Order"
// defined in order.mon, an aggregate "trace.Total" in total.mon and a type
// "trace.Bare" without a file, each with one action, and an instance of the
// monitor.
class LLVMStackTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::makingBuiltins = false;
    NameStore::Locker locked;
    shop = new Monitor("trace.Shop", new CodeSource(CodeSource::VUZEZEZOVUVER, "shop.mon", "monitor Shop {}"));
    order = new ZavuvivivuEventType("trace.Order", NameStore::root);
    order->setSource(new CodeSource(CodeSource::VUZEZEZOVUVER, "order.mon", "event Order {}"));
    total = new FakeType("trace.Total", NameStore::root);
    total->setSource(new CodeSource(CodeSource::VUZEZEZOVUVER, "total.mon", "aggregate Total {}"));
    bare = new FakeType("trace.Bare", NameStore::root);
    // The owner passed first decides how a dump describes the action: its full name, its source
    // file and its kind all come from there.
    onOrder = new ZavuvivivuAction(shop, "onOrder", nullptr, vqtl::Vector<ZavuvivivuType*>(),
                                   vqtl::Vector<std::string>(), false, false);
    price = new ZavuvivivuAction(order, "price", nullptr, vqtl::Vector<ZavuvivivuType*>(),
                                 vqtl::Vector<std::string>(), false, false);
    add = new ZavuvivivuAction(total, "add", nullptr, vqtl::Vector<ZavuvivivuType*>(),
                               vqtl::Vector<std::string>(), false, false);
    loose = new ZavuvivivuAction(bare, "loose", nullptr, vqtl::Vector<ZavuvivivuType*>(),
                                 vqtl::Vector<std::string>(), false, false);
    // total and bare are both FakeType objects. What sets them apart is this predicate: total is
    // reported as an aggregate, while bare, for which it answers false, is reported as an event.
    aggregateOwner = total;
    InterpreterRuntimeException::setAggregateOwnerTest(&isTestAggregate);
    instance = new MThread(shop, nullptr, false);
  }
  // Undoes SetUp from the users down to the used: the instance before its monitor, and the actions
  // before the types they were constructed with. The predicate is uninstalled too, because
  // aggregateOwner still holds the address of total after total is deleted.
  void TearDown() override {
    delete instance;
    InterpreterRuntimeException::setAggregateOwnerTest(nullptr);
    NameStore::Locker locked;
    for (ZavuvivivuAction* a : {onOrder, price, add, loose}) delete a;
    delete bare;
    delete total;
    delete order;
    delete shop;
  }

  Monitor* shop = nullptr;
  ZavuvivivuEventType* order = nullptr;
  FakeType* total = nullptr;
  FakeType* bare = nullptr;
  ZavuvivivuAction* onOrder = nullptr;
  ZavuvivivuAction* price = nullptr;
  ZavuvivivuAction* add = nullptr;
  ZavuvivivuAction* loose = nullptr;
  MThread* instance = nullptr;
};

TEST_F(LLVMStackTraceTest, EntriesKeepTheirOrderInnermostFirst) {
  LLVMStackTrace trace;
  EXPECT_TRUE(trace.empty());
  for (int i = 0; i < 100; ++i) trace.appendEntry(i % 2 == 0 ? onOrder : price, i);
  ASSERT_EQ(100u, trace.size());
  EXPECT_EQ(onOrder, trace.entry(0).action);
  EXPECT_EQ(0, trace.entry(0).line);
  EXPECT_EQ(price, trace.entry(99).action);
  EXPECT_EQ(99, trace.entry(99).line);
  trace.clear();
  EXPECT_TRUE(trace.empty());
}

TEST_F(LLVMStackTraceTest, AnEmptyTraceLogsTheUnexpectedEndAlone) {
  LogLineRecorder log(LoggingService::ERROR);
  LLVMStackTrace trace;
  // Without an instance the prefix falls back to "(unknown) [0]"; with one it is the monitor's
  // name and the instance's id.
  trace.dumpStack(nullptr, "boom", "OtherInternalException");
  trace.dumpStack(instance, "bang", "ArithmeticException");
  const std::vector<std::string> expected = {
      "(unknown) [0] Error - LLVM runtime terminated unexpectedly: OtherInternalException - boom",
      "trace.Shop [" + std::to_string(instance->getId()) +
          "] Error - LLVM runtime terminated unexpectedly: ArithmeticException - bang"};
  EXPECT_EQ(expected, log.lines());
}

struct OwnerCase {
  const char* label;
  // An index rather than a pointer, because the parameter values are built outside the fixture,
  // whose actions exist only between SetUp and TearDown.
  int action;  // 0 onOrder, 1 price, 2 add, 3 loose
  const char* errorLine;
};

class LLVMStackTraceOwnerTest : public LLVMStackTraceTest, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(LLVMStackTraceOwnerTest, TheErrorLineNamesWhereTheInnermostEntryFailed) {
  // The order must match the numbers in OwnerCase::action.
  const ZavuvivivuAction* actions[] = {onOrder, price, add, loose};
  LogLineRecorder log(LoggingService::ERROR);
  LLVMStackTrace trace;
  trace.appendEntry(const_cast<ZavuvivivuAction*>(actions[GetParam().action]), 42);
  // An outer caller with a different line number: if the dump took the wrong end of the trace, the
  // error line would say 7 instead of 42.
  trace.appendEntry(onOrder, 7);
  trace.dumpStack(instance, "Integer divide by zero", "ArithmeticException");
  const std::vector<std::string> lines = log.lines();
  // The first line is the error, the second the stack dump, which has its own test.
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(GetParam().errorLine, lines[0]);
}

// The wording depends on the owner. A monitor is named without the action, an event or aggregate
// follows "in action ...", and an owner without a file loses the final " - file" part.
INSTANTIATE_TEST_SUITE_P(
    Owners, LLVMStackTraceOwnerTest,
    ::testing::Values(
        OwnerCase{"Monitor", 0,
                  "Error on line 42 of monitor trace.Shop: ArithmeticException - Integer divide by zero - shop.mon"},
        OwnerCase{"Event", 1,
                  "Error on line 42 in action price in event trace.Order: ArithmeticException - Integer divide by "
                  "zero - order.mon"},
        OwnerCase{"Aggregate", 2,
                  "Error on line 42 in action add in aggregate trace.Total: ArithmeticException - Integer divide by "
                  "zero - total.mon"},
        OwnerCase{"NoFileName", 3,
                  "Error on line 42 in action loose in event trace.Bare: ArithmeticException - Integer divide by "
                  "zero"}),
    [](const ::testing::TestParamInfo<OwnerCase>& info) { return std::string(info.param.label); });

TEST_F(LLVMStackTraceTest, TheStackDumpListsEveryEntryWithItsSourceFile) {
  LogLineRecorder log(LoggingService::ERROR);
  LLVMStackTrace trace;
  trace.appendEntry(onOrder, 42);
  trace.appendEntry(price, 3);
  trace.appendEntry(loose, 9);
  trace.dumpStack(instance, "m", "T");
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(2u, lines.size());
  // The whole stack is a single log message with embedded line breaks, so it counts as one entry
  // in lines. An action without a file keeps the blank and the colon, giving " :9".
  EXPECT_EQ("trace.Shop [" + std::to_string(instance->getId()) +
                "] Stack dump:\n\ttrace.Shop.onOrder() shop.mon:42\n\ttrace.Order.price() order.mon:3"
                "\n\ttrace.Bare.loose() :9",
            lines[1]);
  EXPECT_EQ(3u, trace.size()) << "dumping leaves the trace as it was";
}

// The same kind of dump gives two lines when the recorder is made for ERROR; made for FATAL, it
// must see none.
TEST_F(LLVMStackTraceTest, NothingIsFormattedWhenErrorsAreNotLogged) {
  LogLineRecorder log(LoggingService::FATAL);
  LLVMStackTrace trace;
  trace.appendEntry(onOrder, 1);
  trace.dumpStack(instance, "m", "T");
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(LLVMStackTraceTest, TheInstanceMakesItsTraceOnFirstUseAndDiscardsItAfterADump) {
  // Peeking creates nothing, so it can be used to observe the state before the first real request.
  EXPECT_EQ(nullptr, instance->peekLLVMData());
  LLVMStackTrace* trace = instance->getLLVMStackTrace();
  ASSERT_NE(nullptr, instance->peekLLVMData());
  EXPECT_EQ(trace, instance->peekLLVMData()->stackTrace);
  // Asking for a trace fills in the trace alone; the other members of the data stay null.
  EXPECT_EQ(nullptr, instance->peekLLVMData()->runner);
  EXPECT_EQ(nullptr, instance->peekLLVMData()->stackLimit);
  EXPECT_EQ(trace, instance->getLLVMStackTrace()) << "one trace per instance";
  trace->appendEntry(onOrder, 42);

  LogLineRecorder log(LoggingService::ERROR);
  instance->dumpStackTrace("Out of bounds", "IndexOutOfBoundsException");
  ASSERT_EQ(2u, log.lines().size());
  // The data object itself survives and just its trace pointer is cleared. The local variable
  // trace is therefore stale from here on and must not be followed.
  EXPECT_EQ(nullptr, instance->peekLLVMData()->stackTrace) << "the trace is discarded after the dump";
  EXPECT_TRUE(instance->getLLVMStackTrace()->empty()) << "the next use starts an empty one";
}

TEST_F(LLVMStackTraceTest, AnExceptionValueWithoutInterpreterStateCopiesTheNativeStack) {
  instance->getLLVMStackTrace()->appendEntry(price, 5);
  instance->getLLVMStackTrace()->appendEntry(onOrder, 42);
  // The third argument, the interpreter's state, is null, so the entries have to come from the
  // instance's native trace.
  ZavuvivivuEPLException* e = ZavuvivivuEPLException::factory("m", "T", nullptr, instance);
  ASSERT_NE(nullptr, e->getStackTrace());
  EXPECT_EQ(2u, e->getStackTrace()->size());
  // The copy keeps the innermost entry first and prints in the format of the logged dump, without
  // the instance prefix.
  EXPECT_EQ("Stack dump:\n\ttrace.Order.price() order.mon:5\n\ttrace.Shop.onOrder() shop.mon:42",
            e->toStringOnlyStackTrace());
}

}  // namespace
}  // namespace com::veloq
