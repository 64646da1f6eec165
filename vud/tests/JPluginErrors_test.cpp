// The Java bridge's error translation tables: pure functions, so they run in
// every build, sanitizer builds included.
#include <gtest/gtest.h>

#include <cstdint>

#include "JPlugin.h"

namespace {

using Error = JPluginException::Error;

struct Row {
  int32_t error;
  int32_t transport, codec, mapper;
};

// From JPluginException::Error to the three kinds of code.
constexpr Row kToCodes[] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 4, 1}, {3, 3, 3, 1},
                            {4, 1, 2, 1}, {5, 1, 5, 2}, {6, 1, 1, 3}, {7, 4, 6, 1}};

TEST(JPluginErrorsTest, ErrorsTranslateToTheTransportCodecAndMapperCodes) {
  for (const Row& row : kToCodes) {
    auto error = static_cast<Error>(row.error);
    EXPECT_EQ(JPlugin::getJavaTransportError(error), row.transport) << row.error;
    EXPECT_EQ(JPlugin::getAPITransportError(error), row.transport) << row.error;
    EXPECT_EQ(JPlugin::getJavaCodecError(error), row.codec) << row.error;
    EXPECT_EQ(JPlugin::getAPICodecError(error), row.codec) << row.error;
    EXPECT_EQ(JPlugin::getJavaMapperError(error), row.mapper) << row.error;
  }
}

TEST(JPluginErrorsTest, EveryCodeRoundTripsThroughTheErrorItStandsFor) {
  for (int32_t code = 0; code <= 4; ++code) {
    EXPECT_EQ(JPlugin::getJavaTransportError(JPlugin::getTransportError(code)), code);
    EXPECT_EQ(JPlugin::getAPITransportError(JPlugin::getCppTransportError(code)), code);
  }
  for (int32_t code = 0; code <= 6; ++code) {
    EXPECT_EQ(JPlugin::getJavaCodecError(JPlugin::getCodecError(code)), code);
    EXPECT_EQ(JPlugin::getAPICodecError(JPlugin::getCppCodecError(code)), code);
  }
  for (int32_t code = 0; code <= 3; ++code) EXPECT_EQ(JPlugin::getJavaMapperError(JPlugin::getCppMapperError(code)), code);
  EXPECT_EQ(JPlugin::getTransportError(4), Error::ConfigurationError);
  EXPECT_EQ(JPlugin::getCodecError(6), Error::ConfigurationError);
}

TEST(JPluginErrorsTest, CodesOutsideEveryTableGiveTheGeneralFailure) {
  for (int32_t outside : {-1, 8, 1000}) {
    auto error = static_cast<Error>(outside);
    EXPECT_EQ(JPlugin::getJavaTransportError(error), 1) << outside;
    EXPECT_EQ(JPlugin::getAPICodecError(error), 1) << outside;
    EXPECT_EQ(JPlugin::getJavaMapperError(error), 1) << outside;
  }
  for (int32_t outside : {-1, 5}) EXPECT_EQ(JPlugin::getTransportError(outside), Error::GeneralError) << outside;
  for (int32_t outside : {-1, 7}) EXPECT_EQ(JPlugin::getCodecError(outside), Error::GeneralError) << outside;
  for (int32_t outside : {-1, 4}) EXPECT_EQ(JPlugin::getCppMapperError(outside), Error::GeneralError) << outside;
}

TEST(JPluginErrorsTest, TheExceptionCarriesItsErrorAndText) {
  JPluginException e(Error::ConfigurationError, "className property not set");
  EXPECT_EQ(e.getError(), Error::ConfigurationError);
  EXPECT_STREQ(e.what(), "className property not set");
  const JAPIException& base = e;
  EXPECT_STREQ(base.what(), "className property not set");
}

}  // namespace
