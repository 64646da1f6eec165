#include "types/ZavuvivivuContextType.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "connectivity/map_t.h"
#include "execution/MThread.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/ZavuvivivuContext.h"
#include "vqtl/Hash.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace conn = com::tarnwell::connectivity10_11_1;
using testsupport::printValue;
using testsupport::thrownBy;

class ContextTypeTest : public testing::Test {
 protected:
  ZavuvivivuContextType* type() { return static_cast<ZavuvivivuContextType*>(ZavuvivivuType::contextType); }
  ZavuvivivuValue make(uint64_t id, const char* name, bool receivesInput = false) {
    return ZavuvivivuValue::fromObject(
        ZavuvivivuContextType::create(id, name, receivesInput, MThread::getCorrObjConsArgs(&instance)));
  }
  MThread instance{nullptr, nullptr, false};
};

TEST_F(ContextTypeTest, IdentityIsTheId) {
  ASSERT_NE(type(), nullptr);
  EXPECT_EQ(type()->getFullName(), "context");
  ZavuvivivuValue a = make(4, "a"), sameId = make(4, "other", true), b = make(5, "a");
  EXPECT_TRUE(type()->equalImpl(a, sameId));
  EXPECT_FALSE(type()->equalImpl(a, b));
  EXPECT_EQ(type()->compareImpl(a, b), -1);
  EXPECT_EQ(type()->compareImpl(b, a), 1);
  EXPECT_EQ(type()->compareImpl(a, sameId), 0);
  EXPECT_EQ(type()->hashImpl(a), vqtl::murmurHash64A8(4));
  ZavuvivivuValue fresh;
  type()->initialise(fresh, MThread::getCorrObjConsArgs(&instance));
  EXPECT_FALSE(fresh.o->isSet());
  EXPECT_TRUE(a.o->isSet());
  EXPECT_FALSE(static_cast<ZavuvivivuContext*>(fresh.o)->getContextLive(nullptr)) << "the default names no context";
}

TEST_F(ContextTypeTest, TextIsWrittenButNeverRead) {
  EXPECT_EQ(printValue(type(), make(7, "a\t\"b\"\\", true)), "context(7,\"a\\t\\\"b\\\"\\\\\",true)");
  auto refused = thrownBy([&] { testsupport::parseText(type(), "context(7,\"a\",true)"); });
  EXPECT_EQ(refused.message, "Illegal to try and send a context into a zavuvivivu");
  EXPECT_EQ(refused.type, "OtherInternalException");
}

TEST_F(ContextTypeTest, DataForms) {
  ZavuvivivuType::DataSerialiseArgs plain;
  EXPECT_EQ(conn::get<int64_t>(type()->toData(make(9, "w"), nullptr, plain)), 9);
  ZavuvivivuType::DataSerialiseArgs structured;
  structured.structuredForms = true;
  conn::data_t map = type()->toData(make(9, "w"), nullptr, structured);
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&instance);
  ZavuvivivuType::DataParseArgs read(map, args, false);
  ZavuvivivuValue out;
  EXPECT_EQ(thrownBy([&] { type()->parse(out, read); }).message, "Illegal to try and send a context into a zavuvivivu")
      << "only the engine itself reads contexts";
  read.withinEngine = true;
  type()->parse(out, read);
  EXPECT_TRUE(type()->equalImpl(out, make(9, "")));
  EXPECT_EQ(static_cast<ZavuvivivuContext*>(out.o)->getName(), "w");

  conn::map_t noName;
  noName.maybe_insert(std::pair<conn::data_t, conn::data_t>(conn::data_t("contextId"), conn::data_t(int64_t(1))));
  conn::data_t datum(std::move(noName));
  ZavuvivivuType::DataParseArgs missing(datum, args, false);
  missing.withinEngine = true;
  auto thrown = thrownBy([&] { type()->parse(out, missing); });
  EXPECT_EQ(thrown.message,
            "Unable to parse context: Incoming map does not contain a value for name and missing entries are not "
            "allowed");
  EXPECT_EQ(thrown.type, "ParseException");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
