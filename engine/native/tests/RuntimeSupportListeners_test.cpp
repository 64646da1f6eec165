// Listener and stream helpers refuse with an ROZ exception until native code
// lays out their values; none of them touches its arguments.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "execution/MThread.h"
#include "interpreter/InterpreterRuntimeException.h"
#include "native/RuntimeSupport.h"
#include "testsupport/NativeRun.h"
#include "types/ZavuvivivuValue.h"

namespace com::veloq {
namespace {

using namespace zavuvivivu;

struct Refusal {
  const char* name;
  std::function<void(MThread*)> call;
  const char* message;
};

class RuntimeSupportListenersTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(RuntimeSupportListenersTest, RefusesWithAnROZException) {
  testsupport::NativeRun native;
  try {
    native.run([](MThread* thread) {
      GetParam().call(thread);
      return ZavuvivivuValue();
    });
    FAIL() << "nothing raised";
  } catch (const InterpreterRuntimeExceptionException<ZavuvivivuEPLException*>& e) {
    EXPECT_STREQ(GetParam().message, e.what());
    EXPECT_STREQ("OtherInternalException", e.getType());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Helpers, RuntimeSupportListenersTest,
    ::testing::Values(
        Refusal{"On", [](MThread* t) { anonymousEventExpressionImpl(t, nullptr, 0, nullptr, nullptr); },
                "Event listeners are not available in native code yet"},
        Refusal{"NamedOn", [](MThread* t) { namedEventExpressionImpl(t, nullptr, 0, nullptr, nullptr); },
                "Event listeners are not available in native code yet"},
        Refusal{"LocalNamedOn", [](MThread* t) { localNamedEventExpressionImpl(t, nullptr, 0, nullptr, nullptr, 1); },
                "Event listeners are not available in native code yet"},
        Refusal{"From", [](MThread* t) { anonymousFromImpl(t, nullptr, 0, nullptr, nullptr); },
                "Stream listeners are not available in native code yet"},
        Refusal{"NamedFrom", [](MThread* t) { namedFromImpl(t, nullptr, 0, nullptr, nullptr); },
                "Stream listeners are not available in native code yet"},
        Refusal{"LocalNamedFrom", [](MThread* t) { localNamedFromImpl(t, nullptr, 0, nullptr, nullptr, 1); },
                "Stream listeners are not available in native code yet"},
        Refusal{"Stream", [](MThread* t) { createStreamImpl(t, nullptr, 0, nullptr, nullptr, nullptr); },
                "Streams are not available in native code yet"},
        Refusal{"StreamQuery", [](MThread* t) { createStreamQueryImpl(t, nullptr, 0, nullptr, nullptr); },
                "Stream queries are not available in native code yet"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace com::veloq
