/*
 * Checks the built-in monitor type, which refuses to create, print or parse values and instead
 * carries two static methods and a few string constants. Suite set-up adds the methods once, after
 * which tests find them by name and run them on the fixture's MThread. Their effect is read back
 * from the instance's own subscription count and from ChannelConfiguration for the fixture's
 * context.
 */
#include "types/ZavuvivivuMonitorType.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "connectivity/data_t.h"
#include "execution/ChannelConfiguration.h"
#include "engineclient/StringBuffer.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "testsupport/TestMonitor.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::Thrown;
using testsupport::thrownBy;

// The cast is unchecked. Reading the static pointer on each call avoids caching it before the
// types have been initialised.
ZavuvivivuMonitorType* monitorType() { return static_cast<ZavuvivivuMonitorType*>(ZavuvivivuType::monitorType); }

class MonitorTypeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // What ZavuvivivuType::initialiseTypes does at start-up.
    static bool methodsAdded = false;
    // The type is global, but the suite set-up can run again in one process when tests are
    // repeated. Adding the methods twice would break the constant count checked further down.
    if (!methodsAdded) {
      monitorType()->initialiseMethods();
      methodsAdded = true;
    }
  }

  // The result is null if the name is unknown or belongs to something other than a method. call()
  // uses it without a test, so it must be given existing names.
  ZavuvivivuMethod* method(const char* name) {
    return dynamic_cast<ZavuvivivuMethod*>(monitorType()->getRoutine(name));
  }
  // Calls the static method name with the channel as its one argument.
  void call(const char* name, const char* channel) {
    ZavuvivivuValue arg =
        ZavuvivivuValue::fromObject(ZavuvivivuString::create(channel, MThread::getCorrObjConsArgs(&instance), false));
    // The address of the single value serves as the argument array, which fits methods that take
    // one parameter.
    ZavuvivivuMethod::CallResult r = method(name)->methodImplementation(&instance, &arg);
    // A null first element means the call has completed, even though both methods are flagged as
    // able to block.
    EXPECT_EQ(nullptr, r.first) << name << " finishes at once";
  }

  // The order of these three matters: instance points at the monitor and the context, so it is
  // built last and destroyed first.
  testsupport::TestMonitor m{"monType.M", {}};
  Context context{"monitorTypeTest"};
  MThread instance{m.monitor, &context, false};
};

TEST_F(MonitorTypeTest, IsTheBuiltInTypeMonitorUnderTheRoot) {
  ASSERT_NE(nullptr, monitorType());
  EXPECT_EQ("monitor", monitorType()->getFullName());
  EXPECT_EQ(monitorType(), NameStore::lookup("monitor", false));
}

TEST_F(MonitorTypeTest, SubscribeAndUnsubscribeAreStaticMayBlockMethodsOfOneString) {
  for (const char* name : {"subscribe", "unsubscribe"}) {
    ZavuvivivuMethod* mth = method(name);
    ASSERT_NE(nullptr, mth) << name;
    EXPECT_TRUE(mth->isStatic) << name;
    EXPECT_TRUE(mth->hasSideEffects) << name;
    EXPECT_TRUE(mth->pluginCall) << name << ": the may-block flag";
    EXPECT_EQ(1u, mth->getParamCount()) << name;
    // For subscribe this gives "monitor.subscribe(string)". The std::string at the front is needed
    // because two C strings cannot be joined with a plus sign.
    EXPECT_EQ(std::string("monitor.") + name + "(string)", mth->makeFQName());
  }
}

TEST_F(MonitorTypeTest, MethodsSubscribeAndUnsubscribeTheCallingInstance) {
  call("subscribe", "monType.chan");
  call("subscribe", "monType.chan");
  // Repeated subscriptions add up within the instance, giving 2, while the context still sees a
  // single subscriber.
  EXPECT_EQ(2u, instance.channelSubscriptionCount("monType.chan"));
  EXPECT_EQ(1u, ChannelConfiguration::subscriberCount("monType.chan", &context));
  call("unsubscribe", "monType.chan");
  // Two subscriptions are matched by two unsubscribes, after which the instance no longer counts
  // as a subscriber.
  call("unsubscribe", "monType.chan");
  EXPECT_EQ(0u, ChannelConfiguration::subscriberCount("monType.chan", &context));

  // Nothing subscribed to this channel, so the method throws and the check inside call() is never
  // reached.
  Thrown refused = thrownBy([&] { call("unsubscribe", "x"); });
  EXPECT_EQ("Attempting to unsubscribe to channel \"x\" which we are not subscribed to", refused.message);
  EXPECT_EQ("IllegalStateException", refused.type);
}

TEST_F(MonitorTypeTest, ReasonConstantsAreStringsNamedAsTheirValues) {
  const std::vector<std::string> reasons = {"DIE_CALLED", "NO_LISTENERS", "EPL_DELETED"};
  // After the two methods, which are constants of the type too.
  const unsigned first = 2;
  // The two methods take indexes 0 and 1, so the reasons run from 2 to 4 and the total is 5. A
  // wrong total ends the test here, before the loop could use an index that does not exist.
  ASSERT_EQ(first + reasons.size(), monitorType()->numConstants());
  for (unsigned i = 0; i < reasons.size(); ++i) {
    ZavuvivivuMember* member = monitorType()->getConstantMember(first + i);
    EXPECT_EQ(reasons[i], member->name);
    EXPECT_EQ(ZavuvivivuType::stringType, member->type);
    ZavuvivivuValue value = monitorType()->getConstant(first + i, nullptr);  // the shared value
    EXPECT_EQ(reasons[i], static_cast<ZavuvivivuString*>(value.o)->getText());
  }
}

TEST_F(MonitorTypeTest, ValuesAreRefusedExceptAsData) {
  ZavuvivivuValue out = ZavuvivivuValue::fromInt(3);
  ZavuvivivuType::data_t datum("monitor");
  ZavuvivivuType::DataParseArgs dataArgs(datum, MThread::getCorrObjConsArgs(&instance), false);
  // The functions capture by reference and run inside this test, while out and dataArgs are still
  // alive. Parsing from text and from data gives the same message.
  const std::vector<std::pair<std::string, std::function<void()>>> refusals = {
      {"Cannot create instances of ROZ monitor type",
       [&] { monitorType()->initialise(out, MThread::getCorrObjConsArgs(&instance)); }},
      {"Cannot stringify instances of ROZ monitor type",
       [&] {
         StringBuffer text;
         monitorType()->toString(ZavuvivivuValue(), text, true, nullptr);
       }},
      {"Cannot parse instances of ROZ monitor type", [&] { testsupport::parseText(monitorType(), "monitor"); }},
      {"Cannot parse instances of ROZ monitor type", [&] { monitorType()->parse(out, dataArgs); }},
  };
  for (const auto& [message, run] : refusals) {
    Thrown thrown = thrownBy(run);
    EXPECT_EQ(message, thrown.message);
    EXPECT_EQ("CompilerException", thrown.type) << message;
  }
  // Conversion to data does not throw, even for a value that holds no object.
  EXPECT_EQ(ZavuvivivuType::data_t("This was a monitor"),
            monitorType()->toData(ZavuvivivuValue(), nullptr, ZavuvivivuType::DataSerialiseArgs()));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
