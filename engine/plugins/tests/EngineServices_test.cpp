// The services a ROZ plug-in is handed, where they differ from the engine
// call they forward to.
#include "plugins/EngineServices.h"

#include <gtest/gtest.h>

#include "testsupport/FakeZavuvivivu.h"

namespace com::veloq::zavuvivivu {
namespace {

TEST(EngineServicesTest, DeletingNoStatusItemDoesNothing) {
  // The engine's fake throws on any item call: a null item must not reach it.
  testsupport::FakeZavuvivivu engine;
  EngineServices services(engine);
  EXPECT_NO_THROW(services.deleteUserStatusItem(nullptr));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
