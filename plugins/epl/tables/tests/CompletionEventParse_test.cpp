// Alone in its program: it registers an event type in the engine's name
// store. The completion text must read back through the engine's own event
// parser with every field as the job gave it.
#include <gtest/gtest.h>

#include <string>

#include "JobTestSupport.h"
#include "events/EventParser.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::storage_plugin {
namespace {

namespace zv = com::veloq::zavuvivivu;

class CompletionEventParseTest : public testing::JobHostTest {
 protected:
  static void SetUpTestSuite() {
    zv::NameStore::makingBuiltins = false;
    zv::EventParser::init();
    zv::NameStore::Locker locked;
    auto* type = new zv::ZavuvivivuEventType("com.veloq.zizuzurizir.Finished", zv::NameStore::root);
    type->addMember(new zv::ZavuvivivuMember("id", zv::ZavuvivivuType::integerType));
    type->addMember(new zv::ZavuvivivuMember("success", zv::ZavuvivivuType::boolType));
    type->addMember(new zv::ZavuvivivuMember("message", zv::ZavuvivivuType::stringType));
    type->activate();
  }
};

TEST_F(CompletionEventParseTest, MessageReadsBackIdentical) {
  for (const char* message : {"prepare(\"s\") completed", "quote\" backslash\\ tab\t newline\n end", ""}) {
    host.sentEvents.clear();
    testing::FunctionJob job([message] { return std::string(message); });
    subscribeAs(1, job);
    job.run();
    std::string text = host.sentTexts().at(0);
    zv::NameStoreReadLock lock(false, false);
    auto* event = static_cast<zv::ZavuvivivuEvent*>(
        zv::EventParser::parse(0, "chan", text.c_str(), lock, false, true, false, nullptr, nullptr, nullptr));
    ASSERT_NE(event, nullptr) << text;
    EXPECT_EQ(event->slot(0).i, job.getId());
    EXPECT_TRUE(event->slot(1).asBool());
    EXPECT_STREQ(static_cast<zv::ZavuvivivuString*>(event->slot(2).o)->v_getText(), message) << text;
    event->deepDelete();
  }
}

}  // namespace
}  // namespace com::veloq::storage_plugin
