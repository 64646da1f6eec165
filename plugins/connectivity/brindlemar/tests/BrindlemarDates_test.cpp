// Dates both ways give, in every zone, what the ICU formatter of the
// codec's pattern gives, also where the codec converts without it.
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "BrindlemarCodec.h"
#include "BrindlemarHarness.h"
#include "connectivity/get.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

using namespace com::veloq::zavuvivivu::testsupport;

// The codec's pattern on zone, as ICU alone formats and parses it.
class IcuDates {
 public:
  // Builds the reference formatter. "XXX" writes a zero offset as "Z" and others with a colon,
  // such as "+02:00".
  explicit IcuDates(const std::string& zone) {
    UErrorCode status = U_ZERO_ERROR;
    format_ = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"yyyy-MM-dd'T'HH:mm:ss.SSSXXX"),
                                                      icu::Locale::getEnglish(), status);
    // The formatter takes ownership of the zone, so it is not deleted here.
    format_->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    EXPECT_TRUE(U_SUCCESS(status));
  }
  std::string format(double millis) {
    icu::UnicodeString text;
    format_->format(millis, text);
    std::string utf8;
    return text.toUTF8String(utf8);
  }
  // The seconds the codec reads from text: 0 when ICU cannot parse it.
  double seconds(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    double millis = format_->parse(icu::UnicodeString::fromUTF8(text), status);
    return U_SUCCESS(status) ? millis / 1000.0 : 0.0;
  }

 private:
  std::unique_ptr<icu::SimpleDateFormat> format_;
};

TEST(BrindlemarDates, EveryZoneAndInstantReadsAsIcuWritesIt) {
  // The fixed seed gives the same instants on each run, so a failure can be repeated.
  std::mt19937_64 random(93);
  std::uniform_real_distribution<double> instants(-2e12, 2.6e14);  // from 1906 to beyond 10000
  for (const char* zone : {"UTC", "Europe/Berlin", "Asia/Kolkata", "America/St_Johns", "Pacific/Chatham",
                           "Australia/Lord_Howe", "Africa/Monrovia"}) {
    const char* old = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer; afterwards "old" is only compared
    // with null.
    const std::string kept = old == nullptr ? "" : old;
    ::setenv("TZ", zone, 1);
    // TZ names the zone only while the codec is built and is restored at once, so the conversions
    // below must use the zone the codec took at construction.
    BrindlemarHarness h;
    if (old == nullptr) ::unsetenv("TZ");
    else ::setenv("TZ", kept.c_str(), 1);
    IcuDates icu(zone);
    for (int i = 0; i < 2000; ++i) {
      // Whole and fractional milliseconds, and the zone changes' edges.
      double millis = i % 2 == 0 ? std::floor(instants(random)) : instants(random);
      map_t request;
      request[data_t("time")] = data_t(millis / 1000.0);
      h.codec().convertEpochToISO8601(request, "time");
      const std::string text = get<std::string>(request[data_t("time")]);
      // Dividing and multiplying by 1000 repeats the rounding of the value's way through seconds.
      // ICU given the plain millis could differ in the last bit and so land on a neighbouring
      // millisecond.
      ASSERT_EQ(text, icu.format(millis / 1000.0 * 1000.0)) << zone << " " << millis;

      map_t returned;
      returned[data_t("time")] = data_t(text);
      h.codec().convertDateToEpoch(returned, "time");
      // Compared with ICU's reading of the same text, not with the original instant, whose
      // fraction of a millisecond the text has already lost.
      ASSERT_DOUBLE_EQ(get<double>(returned[data_t("time")]), icu.seconds(text)) << zone << " " << text;
    }
  }
}

TEST(BrindlemarDates, TextsBesideTheUsualFormAreLeftToIcu) {
  BrindlemarHarness h;
  IcuDates icu("UTC");
  // The texts include a day the month lacks, single-digit fields, an offset without colon, an
  // instant before 1970, hour 24, no offset at all, a negative half-hour offset and a leading
  // sign. The expected value comes from ICU, so the test also holds for texts it refuses, which
  // read as 0.
  for (const char* text : {"2020-02-30T00:00:00.000Z", "2020-1-1T00:00:00.000Z", "2020-01-01T00:00:00.000+0200",
                           "1969-12-31T23:59:59.999Z", "2020-01-01T24:00:00.000Z", "2020-01-01T00:00:00.000",
                           "2020-01-01T00:00:00.000-00:30", "+2020-01-01T00:00:00.000Z"}) {
    map_t returned;
    returned[data_t("time")] = data_t(text);
    h.codec().convertDateToEpoch(returned, "time");
    EXPECT_DOUBLE_EQ(get<double>(returned[data_t("time")]), icu.seconds(text)) << text;
  }
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
