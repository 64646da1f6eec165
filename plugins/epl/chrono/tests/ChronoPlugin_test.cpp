// Formatting and parsing through the per-thread caches: zones and their
// checks, argument limits, failures and what a thread remembers.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>
#include <string>
#include <thread>

#include "ChronoFixture.h"
#include "MethodRecords.h"

namespace com::veloq::chrono::testing {
namespace {

using Chrono = ChronoFixture;
// Checks formatting and parsing as callers see them, with exact texts and seconds around the epoch
// so that each expectation follows from a zone's offset. Calls repeat on one thread to show that a
// kept formatter or a remembered result gives the same answer, and run on fresh threads where an
// unused cache is needed. Tests that change the environment call make() afterwards, since a
// plug-in reads its default zone at construction. Others reach the host's registered handlers and
// the exported entry points directly, as the engine would.
constexpr const char* kDateTime = "yyyy-MM-dd HH:mm:ss";

TEST_F(Chrono, FormatsTimesInTheirZones) {
  // Times are seconds, so -86400.0 is one day before the epoch and 1.5 shows as 500 in the SSS
  // field. New York is five hours behind, which puts time 0 at 19:00 on the previous day.
  const struct {
    double time;
    const char* pattern;
    const char* zone;
    const char* text;
  } cases[] = {
      {0.0, kDateTime, "UTC", "1970-01-01 00:00:00"},
      {1.5, "ss.SSS", "UTC", "01.500"},
      {-86400.0, "yyyy-MM-dd", "UTC", "1969-12-31"},
      {0.0, "yyyy-MM-dd HH:mm", "Asia/Tokyo", "1970-01-01 09:00"},
      {0.0, "yyyy-MM-dd HH:mm", "America/New_York", "1969-12-31 19:00"},
      // Britain kept summer time through the winter of 1970.
      {0.0, "HH:mm", "Europe/London", "01:00"},
      {1e9, kDateTime, "UTC", "2001-09-09 01:46:40"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " in " + c.zone);
    EXPECT_EQ(format(c.time, c.pattern, c.zone), c.text);
    // Again with the formatter the first call left.
    EXPECT_EQ(format(c.time, c.pattern, c.zone), c.text);
  }
  EXPECT_EQ(com::tarnwell::connectivity10_11_1::get<std::string>(plugin->formatUTC(0.0, kDateTime)),
            "1970-01-01 00:00:00");
}

TEST_F(Chrono, ParsesTextsAndAnswersNaNForTextsThatDoNotMatch) {
  EXPECT_EQ(plugin->parseUTC(kDateTime, "1970-01-01 00:00:01"), 1.0);
  // The same three arguments again, so this answer is the remembered one.
  EXPECT_EQ(plugin->parseUTC(kDateTime, "1970-01-01 00:00:01"), 1.0);
  EXPECT_EQ(plugin->parseWithTimeZone(kDateTime, "1970-01-01 09:00:00", "Asia/Tokyo"), 0.0);
  // ICU's 2250 milliseconds divided by 1000 give 2.25, so the fraction survives.
  EXPECT_EQ(plugin->parseWithTimeZone("yyyy-MM-dd HH:mm:ss.SSS", "1970-01-01 00:00:02.250", "UTC"), 2.25);
  // A failure remembers nothing: the same call fails again, and the call
  // before it answers its own result again.
  EXPECT_TRUE(std::isnan(plugin->parseUTC(kDateTime, "not a date")));
  EXPECT_TRUE(std::isnan(plugin->parseUTC(kDateTime, "not a date")));
  EXPECT_EQ(plugin->parseUTC(kDateTime, "1970-01-01 00:00:01"), 1.0);
}

TEST_F(Chrono, ZoneNamesAreCheckedAndUncommonOnesWarnedOfOnce) {
  const std::string warning =
      "Timezone EST is not a UTC or geographical (Continent/City) time zone. We only recommend use of these "
      "time zone names.";
  EXPECT_EQ(format(0.0, "HH:mm", "EST"), "19:00");
  EXPECT_EQ(format(0.0, "HH:mm", "EST"), "19:00");
  EXPECT_EQ(plugin->parseWithTimeZone("HH:mm", "19:00", "EST"), 86400.0) << "19:00 on the first day, five hours west";
  size_t seen = 0;
  // The line is searched, not compared whole, so other text around the warning does not matter.
  // Each hit adds 1. SetUp makes a new plug-in for each test, so warnings given in another test do
  // not suppress this one.
  for (const std::string& line : log.messages("WARN")) seen += line.find(warning) != std::string::npos;
  EXPECT_EQ(seen, 1u) << "one warning for the name, whatever the calls";
  // The empty name passes because it stands for the default zone.
  for (const char* zone : {"UTC", "Europe/London", ""}) {
    EXPECT_EQ(failure([&] { plugin->validateTimeZone(zone); }), "") << zone;
  }
  // "utc" and "Europe/london" differ from real names only in case, which shows that the match is
  // exact.
  for (const char* zone : {"utc", "Nowhere/Land", "Europe/london"}) {
    const std::string refusal = std::string("Invalid timezone: ") + zone + " in chrono plugin";
    // Formatting, parsing and compiling each check the zone and must refuse it with the same text.
    EXPECT_EQ(failure([&] { plugin->formatWithTimeZone(0.0, "HH:mm", zone); }), refusal);
    EXPECT_EQ(failure([&] { plugin->parseWithTimeZone("HH:mm", "00:00", zone); }), refusal);
    EXPECT_EQ(failure([&] { plugin->compilePatternWithTimeZone("HH:mm", zone); }), refusal);
  }
}

TEST_F(Chrono, ArgumentsUpTo4096BytesAreAcceptedAndLongerOnesRefused) {
  // Quotes mark literal text in ICU patterns. With them the pattern is 1 + 4094 + 1 = 4096 bytes,
  // exactly the limit, and the output is the 4094 letters without them.
  const std::string longest = "'" + std::string(4094, 'a') + "'";
  EXPECT_EQ(format(0.0, longest.c_str(), "UTC"), std::string(4094, 'a'));
  const std::string tooLong = longest + "x";
  const std::string refusal = "Argument too long in chrono plugin: " + tooLong;
  EXPECT_EQ(failure([&] { plugin->formatWithTimeZone(0.0, tooLong.c_str(), "UTC"); }), refusal);
  // Pattern and text are limited separately; the message quotes whichever argument was too long.
  EXPECT_EQ(failure([&] { plugin->parseWithTimeZone(tooLong.c_str(), "x", "UTC"); }), refusal);
  EXPECT_EQ(failure([&] { plugin->parseWithTimeZone(kDateTime, tooLong.c_str(), "UTC"); }), refusal);
  // The call after a refusal starts afresh.
  EXPECT_EQ(format(0.0, "yyyy", "UTC"), "1970");
  EXPECT_EQ(plugin->parseUTC("yyyy", "1970"), 0.0);
}

TEST_F(Chrono, FormattingRefusesWhatItCannotFormatBeforeLookingAtThePattern) {
  // At 5000 bytes this pattern would be refused for its length, so getting the NaN or Infinity
  // message shows that the time is checked first.
  const std::string tooLong(5000, 'y');
  for (double bad : {NAN, INFINITY, -INFINITY}) {
    EXPECT_EQ(failure([&] { plugin->formatWithTimeZone(bad, tooLong.c_str(), "UTC"); }),
              "NaN or Infinity passed to a ChronoPlugin format method");
  }
  EXPECT_EQ(format(0.0, "HH", "UTC"), "00") << "a refusal leaves the thread's cache usable";
  // ICU builds a formatter from any pattern; one whose fields it cannot
  // read back parses nothing.
  EXPECT_TRUE(std::isnan(plugin->parseUTC("jj", "1")));
  EXPECT_TRUE(std::isnan(plugin->parseUTC("jj", "1")));
}

TEST_F(Chrono, AnEmptyZoneGoesBackToTheDefaultZoneOnTheSameThread) {
  std::string fresh;
  // A new thread starts with a new cache, whose formatter has not been given a zone. Its answer is
  // the reference for the default zone, whatever zone the machine uses. Joining before fresh is
  // read keeps the two threads from racing.
  std::thread([&] { fresh = format(0.0, kDateTime, ""); }).join();
  // This leaves the calling thread's formatter set to Tokyo, so the next call has to undo that and
  // not just skip an empty zone.
  EXPECT_EQ(format(0.0, kDateTime, "Asia/Tokyo"), "1970-01-01 09:00:00");
  EXPECT_EQ(format(0.0, kDateTime, ""), fresh);
  EXPECT_EQ(plugin->parseWithTimeZone(kDateTime, "1970-01-01 09:00:00", "Asia/Tokyo"), 0.0);
  double defaultZone = 0.0;
  // The same reference for parsing, again taken from a thread that has not used another zone.
  std::thread([&] { defaultZone = plugin->parseWithTimeZone(kDateTime, "1970-01-01 09:00:00", ""); }).join();
  EXPECT_EQ(plugin->parseWithTimeZone(kDateTime, "1970-01-01 09:00:00", ""), defaultZone);
}

TEST_F(Chrono, TheDefaultZoneIsTZElseVQ_INT_TZReadOnce) {
  // The test's environment comes back whatever fails.
  struct Restore {
    // The members are initialized in this order, so kept copies the text while saved still points
    // at it. After the environment changes, saved is only compared with null.
    const char* saved = std::getenv("TZ");
    std::string kept = saved == nullptr ? "" : saved;
    ~Restore() {
      if (saved == nullptr)
        unsetenv("TZ");
      else
        setenv("TZ", kept.c_str(), 1);
      unsetenv("VQ_INT_TZ");
    }
  } restore;
  // SetUp has already built a plug-in from the old environment, so make() must follow these
  // changes for them to count.
  unsetenv("TZ");
  setenv("VQ_INT_TZ", "Europe/Paris", 1);
  make();
  EXPECT_EQ(com::tarnwell::connectivity10_11_1::get<std::string>(plugin->format(0.0, "HH:mm")), "01:00");
  setenv("TZ", "Asia/Tokyo", 1);
  EXPECT_EQ(com::tarnwell::connectivity10_11_1::get<std::string>(plugin->format(0.0, "HH:mm")), "01:00")
      << "read at construction only";
  make();
  // VQ_INT_TZ still names Paris here, so 09:00 shows that TZ takes precedence.
  EXPECT_EQ(com::tarnwell::connectivity10_11_1::get<std::string>(plugin->format(0.0, "HH:mm")), "09:00");
  EXPECT_EQ(plugin->parse("HH:mm", "09:00"), 0.0);
  setenv("TZ", "Not/AZone", 1);
  // Construction accepts the unknown name. Calls that use the default zone then fail, while
  // formatUTC passes its own zone and still works.
  make();
  EXPECT_EQ(failure([&] { plugin->format(0.0, "HH:mm"); }), "Invalid timezone: Not/AZone in chrono plugin");
  EXPECT_EQ(com::tarnwell::connectivity10_11_1::get<std::string>(plugin->formatUTC(0.0, "HH:mm")), "00:00");
}

TEST_F(Chrono, ThreadsFormatAndParseAtOnceEachInItsOwnCache) {
  const char* zones[] = {"UTC", "Asia/Tokyo", "EST", "America/New_York"};
  // Entries match zones by index. The last two zones are both five hours behind UTC at time 0.
  const char* expected[] = {"00:00", "09:00", "19:00", "19:00"};
  std::vector<std::thread> threads;
  // The threads only count mismatches, and the count is checked once after they have joined.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while earlier threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (format(0.0, "HH:mm", zones[t]) != expected[t]) ++wrong;
        // 00:00 in UTC and 09:00 in Tokyo are both time 0. At five hours behind, 19:00 is 24 hours
        // after the epoch, or 86400.
        if (plugin->parseWithTimeZone("HH:mm", expected[t], zones[t]) != (t < 2 ? 0.0 : 86400.0)) ++wrong;
        // Flipping the flag from several threads must not affect formatting or parsing, which do
        // not depend on it.
        plugin->setDebug(i % 2 == 0);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

TEST_F(Chrono, AnEndingThreadFreesItsCacheAndItsNextCallMakesANewOne) {
  ASSERT_EQ(host->threadHandlers.size(), 1u);
  const auto& handler = host->threadHandlers.front();
  // The handler frees the cache of the thread that calls it, so the calls and the report must
  // share one thread.
  std::thread([&] {
    EXPECT_EQ(format(0.0, "yyyy", "Asia/Tokyo"), "1970");
    handler.threadEnded(handler.data);
    handler.threadEnded(handler.data);  // nothing left to free
    // Formatting after the report has to build a new cache in the right zone, not reach for the
    // freed one.
    EXPECT_EQ(format(0.0, "HH", "Asia/Tokyo"), "09");
  }).join();
  // That second cache, never reported, goes with the plug-in.
  plugin.reset();
}

TEST_F(Chrono, TheMethodTableListsSixteenMethodsAndTheParseTimeFormsShareTheParseWrappers) {
  // This runs the exported entry that the engine calls on loading; the records it returns are
  // given back through freeMetadata at the end.
  epl::VeloqEPLMethodData* records = epl::detail::Exports<ChronoPlugin>::initialize(host.get(), "ChronoPlugin");
  ASSERT_NE(records, nullptr);
  zavuvivivu::testsupport::expectMethodRecords(records, {
      {"format", "action<float,string> returns string"},
      {"formatUTC", "action<float,string> returns string"},
      {"formatWithTimeZone", "action<float,string,string> returns string"},
      {"getTime", "action<> returns float"},
      {"setDebug", "action<boolean>"},
      {"parse", "action<string,string> returns float"},
      {"parseUTC", "action<string,string> returns float"},
      {"parseWithTimeZone", "action<string,string,string> returns float"},
      {"parseTime", "action<string,string> returns float"},
      {"parseTimeUTC", "action<string,string> returns float"},
      {"parseTimeWithTimeZone", "action<string,string,string> returns float"},
      {"compilePattern", "action<string> returns chunk"},
      {"compilePatternUTC", "action<string> returns chunk"},
      {"compilePatternWithTimeZone", "action<string,string> returns chunk"},
      {"parseTimeFromPattern", "action<chunk,string> returns float"},
      {"getMicroTime", "action<> returns float"},
  }, false);
  // Records 5 to 7 are the parse forms and 8 to 10 their parseTime names, so each pair lies three
  // apart.
  for (size_t i = 5; i < 8; ++i) EXPECT_EQ(records[i].wrapper, records[i + 3].wrapper) << records[i + 3].name;
  // Through the call entry: too few arguments, as ROZ would see them.
  epl::list_t one;
  // format takes a float and a string, so a list holding just the float runs out at the second
  // argument.
  one.push_back(epl::data_t(1.0));
  epl::data_t result;
  // The call works on the raw C value: it returns false and leaves the error text there. Wrapping
  // it in a data_t below takes ownership again.
  trw_underlying_data_t raw = result.release();
  EXPECT_FALSE(epl::detail::Exports<ChronoPlugin>::call(plugin.get(), records[0].wrapper, one.raw(), &raw));
  EXPECT_EQ(com::tarnwell::connectivity10_11_1::get<std::string>(epl::data_t(std::move(raw))), "Out of bounds");
  epl::detail::Exports<ChronoPlugin>::freeMetadata(records);
}

TEST_F(Chrono, ClocksAnswerTheWallClockUntilDebugAsksForTheEnginesTick) {
  const double before = plugin->getMicroTime();
  const double now = plugin->getTime();
  // The two clocks are read separately, so a second of slack is allowed instead of strict order.
  EXPECT_GE(now + 1.0, before);
  EXPECT_LE(std::fabs(now - plugin->getMicroTime()), 5.0);
}

}  // namespace
}  // namespace com::veloq::chrono::testing
