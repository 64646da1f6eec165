// The conversion core: argument caches, the per-thread caches, the zone
// check, the formatter builder, formatting and parsing.
#include <unicode/calendar.h>
#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "ChronoPlugin.h"
#include "threads/AutoMutex.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq::chrono {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

icu::UnicodeString utf8(const char* text) { return icu::UnicodeString(text, "UTF8"); }

// A calendar in zone (empty: the default zone) with the default locale, or
// null.
icu::Calendar* calendarFor(const char* zone) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Calendar* calendar = nullptr;
  if (*zone == '\0') {
    calendar = icu::Calendar::createInstance(status);
  } else {
    icu::TimeZone* timeZone = icu::TimeZone::createTimeZone(icu::UnicodeString(zone));
    if (timeZone == nullptr) return nullptr;
    calendar = icu::Calendar::createInstance(timeZone, icu::Locale::getDefault(), status);  // adopts the zone
  }
  if (U_FAILURE(status)) {
    delete calendar;
    return nullptr;
  }
  return calendar;
}

}  // namespace

bool ChronoPlugin::StringArgCache::cacheValue(const char* arg) {
  const size_t length = std::strlen(arg);
  if (valid && length <= kMaxArgument && std::memcmp(value, arg, length + 1) == 0) return false;
  if (length > kMaxArgument) {
    valid = false;
    throw std::runtime_error(std::string("Argument too long in chrono plugin: ") + arg);
  }
  std::memcpy(value, arg, length + 1);
  valid = true;
  return true;
}

ChronoPlugin::ChronoCache::ChronoCache() = default;
ChronoPlugin::ChronoCache::~ChronoCache() = default;

ChronoPlugin::ChronoCache& ChronoPlugin::getCache() {
  if (ChronoCache* cache = threadCaches_.get()) return *cache;
  auto cache = std::make_unique<ChronoCache>();
  AutoMutex lock(&tzWarnMutex_);
  allCaches_.insert(cache.get());
  threadCaches_.set(cache.get());
  return *cache.release();
}

void ChronoPlugin::freeCache(ChronoCache* cache) {
  {
    AutoMutex lock(&tzWarnMutex_);
    allCaches_.erase(cache);
  }
  delete cache;  // the parser, then the formatter
}

void ChronoPlugin::ThreadEnded::threadEnded() {
  ChronoCache* cache = plugin_->threadCaches_.get();
  plugin_->threadCaches_.set(nullptr);
  if (cache != nullptr) plugin_->freeCache(cache);
}

void ChronoPlugin::validateTimeZone(const char* zone) {
  if (zone == nullptr || *zone == '\0') return;
  if (std::strncmp(zone, "UTC", 3) != 0 && std::strchr(zone, '/') == nullptr) {
    bool first;
    {
      AutoMutex lock(&tzWarnMutex_);
      first = warnedTimeZones_.insert(zone).second;
    }
    // Written without the lock: every new thread's first call takes it.
    if (first) {
      logger.log<TRW_LOG_WARN>(
          "Timezone %s is not a UTC or geographical (Continent/City) time zone. We only recommend use of these time "
          "zone names.",
          zone);
    }
  }
  const icu::UnicodeString name(zone);
  std::unique_ptr<icu::TimeZone> timeZone(icu::TimeZone::createTimeZone(name));
  icu::UnicodeString id;
  if (timeZone == nullptr || timeZone->getID(id) != name) {
    throw std::runtime_error(std::string("Invalid timezone: ") + zone + " in chrono plugin");
  }
}

ChronoPlugin::Formatter ChronoPlugin::createFormatter(const char* pattern, const char* zone) {
  UErrorCode status = U_ZERO_ERROR;
  Formatter formatter = std::make_unique<icu::SimpleDateFormat>(utf8(pattern), status);
  if (U_FAILURE(status)) return nullptr;
  if (zone == nullptr || *zone == '\0') return formatter;
  icu::Calendar* calendar = calendarFor(zone);
  if (calendar == nullptr) return nullptr;
  formatter->adoptCalendar(calendar);
  return formatter;
}

data_t ChronoPlugin::formatWithTimeZone(double time, const char* pattern, const char* zone) {
  ChronoCache& cache = getCache();
  ++cache.formatCount;
  if (!std::isfinite(time)) throw std::runtime_error("NaN or Infinity passed to a ChronoPlugin format method");
  const bool newPattern = cache.formatPattern.cacheValue(pattern);
  // A build or calendar failure forgets the pattern and the zone: the next
  // call starts afresh.
  auto fail = [&cache](const std::string& message) {
    cache.formatPattern.valid = false;
    cache.formatTimeZone.valid = false;
    throw std::runtime_error(message);
  };
  if (cache.formatCount > kRebuildAfter || !cache.formatter || newPattern) {
    UErrorCode status = U_ZERO_ERROR;
    cache.formatter = std::make_unique<icu::SimpleDateFormat>(utf8(pattern), status);
    cache.formatTimeZone.valid = false;
    cache.formatCount = 0;
    if (U_FAILURE(status)) {
      cache.formatter.reset();
      fail(std::string("ChronoPlugin::format failed to parse time format: ") + pattern);
    }
  }
  if (*zone != '\0') {
    validateTimeZone(zone);
    if (cache.formatTimeZone.cacheValue(zone)) {
      icu::Calendar* calendar = calendarFor(zone);
      if (calendar == nullptr) fail(std::string("ChronoPlugin::format failed to parse time zone: ") + zone);
      cache.formatter->adoptCalendar(calendar);
    }
  } else if (cache.formatTimeZone.valid) {
    icu::Calendar* calendar = calendarFor("");
    if (calendar == nullptr) fail("ChronoPlugin::format failed to parse time zone: ");
    cache.formatter->adoptCalendar(calendar);
    cache.formatTimeZone.valid = false;
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out;
  cache.formatter->format(icu::Formattable(time * 1000.0), out, status);
  // The message is made only for a failure: a call that formats allocates no text for it.
  auto failed = [pattern] {
    return std::runtime_error(std::string("ChronoPlugin::format failed to format time from format: ") + pattern);
  };
  if (U_FAILURE(status) || out.isBogus()) throw failed();
  char* text = vq_getUTF8(reinterpret_cast<const uint16_t*>(out.getTerminatedBuffer()));
  if (text == nullptr) throw failed();
  data_t result(static_cast<const char*>(text));
  vq_free(text);
  return result;
}

double ChronoPlugin::parseWithTimeZone(const char* pattern, const char* text, const char* zone) {
  ChronoCache& cache = getCache();
  ++cache.parseCount;
  auto forget = [&cache] {
    cache.parsePattern.valid = false;
    cache.parseText.valid = false;
    cache.parseTimeZone.valid = false;
  };
  auto failure = [&cache, &forget] {
    forget();
    cache.parser.reset();
    return kNaN;
  };
  bool newPattern, newText, newZone;
  try {
    newPattern = cache.parsePattern.cacheValue(pattern);
    newText = cache.parseText.cacheValue(text);
    newZone = cache.parseTimeZone.cacheValue(zone);
  } catch (...) {
    // Never answer an earlier call's result to an identical next call.
    forget();
    throw;
  }
  if (!newPattern && !newText && !newZone) return cache.lastParseResult;
  bool applyZone = newZone;
  if (cache.parseCount > kRebuildAfter || newPattern || !cache.parser) {
    UErrorCode status = U_ZERO_ERROR;
    cache.parser = std::make_unique<icu::SimpleDateFormat>(utf8(pattern), status);
    cache.parseCount = 0;
    if (U_FAILURE(status)) return failure();
    applyZone = true;
  }
  if (applyZone) {
    try {
      validateTimeZone(zone);
    } catch (...) {
      forget();
      throw;
    }
    icu::Calendar* calendar = calendarFor(zone);
    if (calendar == nullptr) return failure();
    cache.parser->adoptCalendar(calendar);
  }
  UErrorCode status = U_ZERO_ERROR;
  const UDate date = cache.parser->parse(utf8(text), status);
  if (U_FAILURE(status)) return failure();
  cache.lastParseResult = date / 1000.0;
  return cache.lastParseResult;
}

}  // namespace com::veloq::chrono
