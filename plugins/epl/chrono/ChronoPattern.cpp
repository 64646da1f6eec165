// Compiled patterns: their chunks, parsing, copies, and their rows in the
// persistence table "CompiledPatterns".
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <limits>
#include <stdexcept>

#include "ChronoPlugin.h"

namespace com::veloq::chrono {

namespace {

// Wraps an ICU formatter and its two source texts in a chunk, and answers a parse either from the
// last remembered result or by running the formatter. Compiling checks the zone, creates the
// formatter and hands both on to a new chunk. In a persistent engine recoverState opens the table
// and rebuilds chunks from its rows, and persistState later writes through that same table, so
// recoverState has to run first. Rows are read by position, so the pattern must stay the first
// column and the zone the second in the code that writes, declares and reads them.
constexpr const char* kTable = "CompiledPatterns";

}  // namespace

ChronoPlugin::Pattern::Pattern(const epl::PersistentZavuvivivuInterface& host, Formatter formatter,
                               const char* pattern, const char* timezone)
    : PersistentChunk(host), pattern(pattern), timezone(timezone), formatter_(std::move(formatter)) {}

ChronoPlugin::Pattern::Pattern(const epl::PersistentZavuvivivuInterface& host, uint64_t id, Formatter formatter,
                               const char* pattern, const char* timezone)
    : PersistentChunk(host, id), pattern(pattern), timezone(timezone), formatter_(std::move(formatter)) {}

// The source's ICU object is never shared.
ChronoPlugin::Pattern::Pattern(const Pattern& other)
    : PersistentChunk(other.getZavuvivivu()),
      pattern(other.pattern),
      timezone(other.timezone),
      formatter_(createFormatter(pattern.c_str(), timezone.c_str())) {}

// The formatter goes first; the chunk base then reports the deletion.
ChronoPlugin::Pattern::~Pattern() = default;

// Clearing the flags is enough: the next parse then counts as changed and cannot take the shortcut
// to lastResult_, which keeps its old number.
void ChronoPlugin::Pattern::forget() {
  textCache_.valid = false;
  patternCache_.valid = false;
  timezoneCache_.valid = false;
}

double ChronoPlugin::Pattern::parse(const char* text) {
  ++useCount_;
  bool changed;
  try {
    changed = patternCache_.cacheValue(pattern.c_str());
    // cacheValue stands left of || so that it runs even when changed is already true. Swapped, a
    // new pattern would leave the old text remembered.
    changed = textCache_.cacheValue(text) || changed;
    changed = timezoneCache_.cacheValue(timezone.c_str()) || changed;
  } catch (...) {
    // One argument may already be stored when a later one is refused as too long. Keeping it would
    // let a following call match the new texts and receive the result of the old ones.
    forget();
    throw;
  }
  if (!changed) return lastResult_;
  // Repeated calls are counted but return above, so the rebuild falls on the first changed call
  // once the count passes 10000, which is the 10001st at the earliest.
  if (useCount_ > kRebuildAfter) {
    formatter_ = createFormatter(pattern.c_str(), timezone.c_str());
    useCount_ = 0;
  }
  if (formatter_) {
    UErrorCode status = U_ZERO_ERROR;
    const UDate date = formatter_->parse(icu::UnicodeString(text, "UTF8"), status);
    if (U_SUCCESS(status)) {
      // ICU answers milliseconds: 01:00 on the first day in UTC is 3600000.0 and becomes 3600.0.
      lastResult_ = date / 1000.0;
      return lastResult_;
    }
  }
  // The formatter stays; nothing is remembered.
  forget();
  return std::numeric_limits<double>::quiet_NaN();
}

custom_t<ChronoPlugin::Pattern> ChronoPlugin::compilePatternWithTimeZone(const char* pattern, const char* zone) {
  validateTimeZone(zone);
  // createFormatter leaves the zone unchecked, hence the check before it. A null result is still
  // wrapped, and such a chunk answers NaN.
  Formatter formatter = createFormatter(pattern, zone);
  return custom_t<Pattern>(new Pattern(zavuvivivu, std::move(formatter), pattern, zone));
}

double ChronoPlugin::parseTimeFromPattern(const custom_t<Pattern>& chunk, const char* text) {
  Pattern* compiled = chunk.get();
  if (compiled == nullptr) return std::numeric_limits<double>::quiet_NaN();
  return compiled->parse(text);
}

uint64_t ChronoPlugin::Callbacks::getChunkObjectID(const custom_t<Pattern>& chunk) const {
  if (chunk.get() == nullptr) throw std::runtime_error("The chunk holds no compiled pattern");
  return chunk->getObjectID();
}

void ChronoPlugin::Callbacks::persistState(Pattern** changedFirst, Pattern** changedLast, uint64_t* deletedFirst,
                                           uint64_t* deletedLast) {
  const auto& table = *plugin_->patternTable_;
  for (Pattern** changed = changedFirst; changed != changedLast; ++changed) {
    epl::list_t row;
    row.push_back(data_t((*changed)->pattern.c_str()));
    row.push_back(data_t((*changed)->timezone.c_str()));
    table.updateRow((*changed)->getObjectID(), std::move(row));
  }
  for (uint64_t* deleted = deletedFirst; deleted != deletedLast; ++deleted) table.removeRow(*deleted);
}

void ChronoPlugin::recoverState() {
  epl::list_t names, types;
  for (const char* name : {"pattern", "timezone"}) {
    names.push_back(data_t(name));
    types.push_back(data_t("String"));
  }
  patternTable_.emplace(zavuvivivu.openTable(kTable, std::move(names), std::move(types)));
  Pattern::Recoverer recoverer(zavuvivivu);
  patternTable_->visitAllRows(recoverer);
}

bool ChronoPlugin::Pattern::Recoverer::operator()(uint64_t id, const epl::list_t& row) const {
  // at() throws on a row that is too short, before a chunk exists. The chunk's constructor copies
  // both texts into its own strings.
  const char* pattern = com::tarnwell::connectivity10_11_1::get<const char*>(row.at(0));
  const char* timezone = com::tarnwell::connectivity10_11_1::get<const char*>(row.at(1));
  // The engine keeps the recovered chunk's holder.
  new Pattern(host_, id, createFormatter(pattern, timezone), pattern, timezone);
  return true;
}

}  // namespace com::veloq::chrono

template <>
void* com::tarnwell::connectivity10_11_1::custom_t<com::veloq::chrono::ChronoPlugin::Pattern>::copier(void* object) {
  using com::veloq::chrono::ChronoPlugin;
  // Copying an empty holder gives an empty holder and logs nothing.
  if (object == nullptr) return nullptr;
  try {
    return new ChronoPlugin::Pattern(*static_cast<const ChronoPlugin::Pattern*>(object));
  } catch (const std::exception& e) {
    Logger("plugins.ChronoPlugin").log<TRW_LOG_ERROR>("Failed to copy compiled pattern: %s", e.what());
  } catch (...) {
    Logger("plugins.ChronoPlugin").log<TRW_LOG_ERROR>("Failed to copy compiled pattern: %s", "unknown exception");
  }
  return nullptr;
}
