// Compiled patterns: parsing with their own formatters, copies, refused
// patterns and zones, and their rows in a persistent engine's table.
#include <cmath>
#include <string>

#include "ChronoFixture.h"

namespace com::veloq::chrono::testing {
namespace {

using ChronoPatterns = ChronoFixture;
using Pattern = ChronoPlugin::Pattern;

TEST_F(ChronoPatterns, ACompiledPatternParsesInItsZoneAndRemembersItsLastResult) {
  custom_t<Pattern> tokyo = plugin->compilePatternWithTimeZone("yyyy-MM-dd HH:mm", "Asia/Tokyo");
  custom_t<Pattern> utc = plugin->compilePatternUTC("yyyy-MM-dd HH:mm");
  // Tokyo is nine hours ahead, so 09:00 there is midnight UTC, or 0. The UTC pattern below reads
  // the same text as 9 * 3600 = 32400.
  EXPECT_EQ(plugin->parseTimeFromPattern(tokyo, "1970-01-01 09:00"), 0.0);
  EXPECT_EQ(plugin->parseTimeFromPattern(tokyo, "1970-01-01 09:00"), 0.0);
  EXPECT_EQ(plugin->parseTimeFromPattern(utc, "1970-01-01 09:00"), 32400.0);
  EXPECT_TRUE(std::isnan(plugin->parseTimeFromPattern(tokyo, "nine o'clock")));
  EXPECT_TRUE(std::isnan(plugin->parseTimeFromPattern(tokyo, "nine o'clock"))) << "a failure is not remembered";
  EXPECT_EQ(plugin->parseTimeFromPattern(tokyo, "1970-01-01 10:00"), 3600.0) << "the formatter stays";
  EXPECT_NE(tokyo->getObjectID(), utc->getObjectID());
}

TEST_F(ChronoPatterns, UnreadablePatternsGiveNaNRefusedZonesNoChunkAndTheEmptyChunkNaN) {
  // ICU builds a formatter from any pattern; one whose fields it cannot
  // read back parses nothing, also the second time.
  custom_t<Pattern> unreadable = plugin->compilePatternUTC("jj");
  // Compiling succeeds although the pattern cannot parse; the trouble shows only as NaN from the
  // parses.
  ASSERT_NE(unreadable.get(), nullptr);
  EXPECT_TRUE(std::isnan(plugin->parseTimeFromPattern(unreadable, "1")));
  EXPECT_TRUE(std::isnan(plugin->parseTimeFromPattern(unreadable, "1")));
  EXPECT_EQ(failure([&] { plugin->compilePatternWithTimeZone("HH", "Mars/Olympus"); }),
            "Invalid timezone: Mars/Olympus in chrono plugin");
  // A default-made holder has a null pointer, which is answered before the text is looked at.
  EXPECT_TRUE(std::isnan(plugin->parseTimeFromPattern(custom_t<Pattern>(), "x")));
  // One byte over kMaxArgument. Compiling does not go through the argument caches, so the refusal
  // comes with the first parse.
  const std::string tooLong(4097, 'y');
  custom_t<Pattern> huge = plugin->compilePatternUTC(tooLong.c_str());
  EXPECT_EQ(failure([&] { plugin->parseTimeFromPattern(huge, "1970"); }),
            "Argument too long in chrono plugin: " + tooLong);
}

TEST_F(ChronoPatterns, ACopyHasANewIdAndParsesOnItsOwn) {
  custom_t<Pattern> original = plugin->compilePatternUTC("HH:mm");
  EXPECT_EQ(plugin->parseTimeFromPattern(original, "01:00"), 3600.0);
  custom_t<Pattern> copy = original.copy();
  ASSERT_NE(copy.get(), nullptr);
  EXPECT_NE(copy->getObjectID(), original->getObjectID());
  EXPECT_EQ(copy->pattern, "HH:mm");
  EXPECT_EQ(copy->timezone, "UTC");
  // Each chunk has its own caches, so parsing with the copy must not disturb what the original
  // remembers: 7200 here, still 3600 below.
  EXPECT_EQ(plugin->parseTimeFromPattern(copy, "02:00"), 7200.0);
  EXPECT_EQ(plugin->parseTimeFromPattern(original, "01:00"), 3600.0);
  // A copy the engine refuses answers no object, logged; nothing throws
  // through the C hook.
  host->failAll = true;
  custom_t<Pattern> refused = original.copy();
  // Switched back at once, because the chunks still alive report their deletion to this host
  // later.
  host->failAll = false;
  EXPECT_EQ(refused.get(), nullptr);
  bool logged = false;
  // The comparison binds tighter than |=, so one matching line sets the flag for good.
  for (const std::string& line : log.messages("ERROR")) logged |= line == "<plugins.ChronoPlugin> Failed to copy compiled pattern: Failed to mark chunk created";
  EXPECT_TRUE(logged);
  // The refused copy behaves like any empty chunk.
  EXPECT_TRUE(std::isnan(plugin->parseTimeFromPattern(refused, "01:00")));
}

TEST_F(ChronoPatterns, APersistentEngineKeepsOneRowPerLivePatternAndRecoversThemUnderTheirIds) {
  // SetUp made a host that is not persistent, for which the plug-in registers no persistence
  // callbacks; this one has exactly one set.
  make(true);
  ASSERT_EQ(host->persistenceHandlers.size(), 1u);
  const auto& handler = host->persistenceHandlers.front();
  custom_t<Pattern> kept = plugin->compilePatternWithTimeZone("yyyy-MM-dd", "Asia/Tokyo");
  custom_t<Pattern> dropped = plugin->compilePatternUTC("HH");
  // The ids are saved now because the chunk behind droppedId is destroyed before its id is handed
  // over.
  const uint64_t keptId = kept->getObjectID(), droppedId = dropped->getObjectID();
  void* changed[] = {kept.get(), dropped.get()};
  // Ranges are half open, so changed + 2 ends two entries, and two null pointers make an empty
  // range.
  ASSERT_TRUE(handler.persistState(handler.data, changed, changed + 2, nullptr, nullptr));
  EXPECT_EQ(host->rows.size(), 2u);
  dropped = custom_t<Pattern>();
  uint64_t deleted[] = {droppedId};
  ASSERT_TRUE(handler.persistState(handler.data, nullptr, nullptr, deleted, deleted + 1));
  ASSERT_EQ(host->rows.size(), 1u);
  EXPECT_EQ(host->rows.at(keptId), (std::vector<std::string>{"yyyy-MM-dd", "Asia/Tokyo"}));
  uint64_t id = 0;
  // This views the holder in its C form, as the engine would pass it; kept remains the owner.
  trw_underlying_custom_t raw = reinterpret_cast<const trw_underlying_custom_t&>(kept);
  ASSERT_TRUE(handler.chunkId(handler.data, raw, &id));
  EXPECT_EQ(id, keptId);

  // A restart: the plug-in reads the rows back before it serves a call.
  kept = custom_t<Pattern>();
  // kept was emptied first because make() destroys the old host, to which a dying chunk reports.
  make(true, true);
  ASSERT_EQ(host->recoveredChunks.count(keptId), 1u);
  const auto& recovered = reinterpret_cast<const custom_t<Pattern>&>(host->recoveredChunks.at(keptId));
  ASSERT_NE(recovered.get(), nullptr);
  EXPECT_EQ(recovered->getObjectID(), keptId);
  EXPECT_EQ(recovered->timezone, "Asia/Tokyo");
  // Midnight on 2 January in Tokyo is 15:00 UTC on the first day: 15 * 3600 = 54000.
  EXPECT_EQ(plugin->parseTimeFromPattern(recovered, "1970-01-02"), 54000.0);
}

// The engine visits every row whatever its visitor answers: a damaged row
// is left behind and the others come back.
TEST_F(ChronoPatterns, ADamagedRowIsSkippedAndARefusingEngineLeavesNoPluginObject) {
  // Rows are placed on the present host, and make() copies them to the next. Reading the missing
  // second column throws in the recoverer, so id 5 gets no chunk while id 6 does.
  host->rows[5] = {"HH"};  // one column short
  host->rows[6] = {"HH", "UTC"};
  make(true, true);
  EXPECT_EQ(host->recoveredChunks.count(5), 0u);
  EXPECT_EQ(host->recoveredChunks.count(6), 1u);
  EXPECT_EQ(failure([&] { make(true, true, true); }), "Failed to register ThreadEndedHandler");
  // make() drops the old plug-in first and assigns the new one only after its constructor returns,
  // so a throw leaves the pointer null.
  EXPECT_EQ(plugin, nullptr);
}

}  // namespace
}  // namespace com::veloq::chrono::testing
