// Dates between the two sides: seconds since the epoch from ROZ become ISO
// 8601 text in requests; the platform's ISO 8601 texts become seconds in
// the objects it returns.
#include "BrindlemarDates.h"

#include <unicode/timezone.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "MapAccess.h"
#include "connectivity/sdk/MapExtractor.h"
#include "platform/Platform.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_utf8.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

using mapaccess::isText;

namespace {
const char* kindName(const data_t& value) {
  unsigned tag = value.type();
  return tag <= 10 ? data_t::type_names[tag] : "Unknown";
}
// Dates of the form the platform writes and the codec's pattern gives
// ("2017-07-14T04:40:00.000+02:00", "...Z"), between 1970 and 9999, are
// converted here with the formatter's zone rules; the formatter itself is
// slow for them and serves every other case. Both give the same result.
constexpr int64_t kDayMillis = 86400000;
constexpr double kYear10000Millis = 253402300800000.0;

// Days since 1970-01-01 of a Gregorian date, and back.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = y / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
void civilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}
int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

bool formatQuickly(double millis, const icu::TimeZone& zone, std::string& text) {
  if (!(millis >= 0 && millis < kYear10000Millis)) return false;
  UErrorCode status = U_ZERO_ERROR;
  int32_t raw = 0;
  int32_t dst = 0;
  zone.getOffset(millis, false, raw, dst, status);
  const int64_t offset = static_cast<int64_t>(raw) + dst;
  if (U_FAILURE(status) || offset % 60000 != 0) return false;
  const int64_t local = static_cast<int64_t>(std::floor(millis)) + offset;
  if (local < 0 || static_cast<double>(local) >= kYear10000Millis) return false;
  int year = 0, month = 0, day = 0;
  civilFromDays(local / kDayMillis, year, month, day);
  const int64_t inDay = local % kDayMillis;
  char out[40];
  int length = std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", year, month, day,
                             static_cast<int>(inDay / 3600000), static_cast<int>(inDay / 60000 % 60),
                             static_cast<int>(inDay / 1000 % 60), static_cast<int>(inDay % 1000));
  if (offset == 0) {
    std::snprintf(out + length, sizeof out - length, "Z");
  } else {
    const int64_t minutes = (offset < 0 ? -offset : offset) / 60000;
    std::snprintf(out + length, sizeof out - length, "%c%02d:%02d", offset < 0 ? '-' : '+',
                  static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
  }
  text = out;
  return true;
}

// The number of the digits at text[at, at + count), or -1.
int digits(const char* text, int at, int count) {
  int value = 0;
  for (int i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool parseQuickly(const char* text, double& millis) {
  const size_t length = std::strlen(text);
  if (length != 24 && length != 29) return false;
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' || text[19] != '.') {
    return false;
  }
  const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  const int milli = digits(text, 20, 3);
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || milli < 0) {
    return false;
  }
  int64_t offset = 0;
  if (length == 24) {
    if (text[23] != 'Z') return false;
  } else {
    const int offsetHours = digits(text, 24, 2), offsetMinutes = digits(text, 27, 2);
    if ((text[23] != '+' && text[23] != '-') || text[26] != ':' || offsetHours < 0 || offsetHours > 23 ||
        offsetMinutes < 0 || offsetMinutes > 59) {
      return false;
    }
    offset = (text[23] == '-' ? -1 : 1) * (offsetHours * 60 + offsetMinutes) * int64_t{60000};
  }
  const int64_t local = daysFromCivil(year, month, day) * kDayMillis + hour * int64_t{3600000} +
                        minute * int64_t{60000} + second * int64_t{1000} + milli;
  if (local - offset < 0) return false;
  millis = static_cast<double>(local - offset);
  return true;
}
}  // namespace

std::string utf8Of(const icu::UnicodeString& text) {
  icu::UnicodeString terminated(text);
  char* utf8 = vq_getUTF8(reinterpret_cast<const uint16_t*>(terminated.getTerminatedBuffer()));
  if (utf8 == nullptr) return "";
  std::string result(utf8);
  vq_free(utf8);
  return result;
}

void BrindlemarCodec::convertEpochToISO8601(map_t& map, const std::string& key) {
  data_t* value = mapaccess::find(map, key);
  if (value == nullptr) return;
  double seconds = 0;
  if (isText(*value)) {
    const char* text = get<const char*>(*value);
    const char* end = text;
    seconds = ::Platform::char8ToFloat64(text, &end);
    if (*end != '\0') {
      throw std::runtime_error(key + " query param should be given in seconds since epoch. Instead it got " + text);
    }
  } else if (value->type() == trw_float) {
    seconds = get<double>(*value);
  } else {
    throw std::runtime_error("Failed to parse '" + key + "' query param with type " + kindName(*value) +
                             " and value " + to_string(*value) +
                             ". Query param should be given in seconds since epoch.");
  }
  std::string text;
  if (formatQuickly(seconds * 1000.0, dates->timeFormatter->getTimeZone(), text)) {
    *value = data_t(text);
    return;
  }
  icu::UnicodeString formatted;
  dates->timeStatus = U_ZERO_ERROR;
  dates->timeFormatter->format(seconds * 1000.0, formatted, nullptr, dates->timeStatus);
  // A formatter that fails leaves the value as it came.
  if (U_SUCCESS(dates->timeStatus)) *value = data_t(utf8Of(formatted));
}

void BrindlemarCodec::convertDateToEpoch(map_t& object, const std::string& field) {
  data_t* value = mapaccess::find(object, field);
  if (value == nullptr) return;
  const bool debug = logger.isEnabled(TRW_LOG_DEBUG);
  double seconds = 0.0;
  try {
    double quick = 0;
    if (isText(*value) && parseQuickly(get<const char*>(*value), quick)) {
      seconds = quick / 1000.0;
    } else if (isText(*value)) {
      dates->timeStatus = U_ZERO_ERROR;
      UDate parsed =
          dates->timeFormatter->parse(icu::UnicodeString::fromUTF8(get<const char*>(*value)), dates->timeStatus);
      if (U_SUCCESS(dates->timeStatus)) {
        seconds = parsed / 1000.0;
      } else if (debug) {
        logger.log<TRW_LOG_DEBUG>("Failed to parse field '%s' with value %s: error code %d", field.c_str(),
                                  to_string(*value).c_str(), static_cast<int>(dates->timeStatus));
      }
    } else if (debug) {
      logger.log<TRW_LOG_DEBUG>("Failed to parse field '%s' with type %s and value %s: Can only parse strings",
                                field.c_str(), kindName(*value), to_string(*value).c_str());
    }
  } catch (const std::exception& e) {
    seconds = 0.0;
    if (debug) {
      logger.log<TRW_LOG_DEBUG>("Failed to parse field '%s' with type %s and value %s: Caught exception: %s",
                                field.c_str(), kindName(*value), to_string(*value).c_str(), e.what());
    }
  }
  *value = data_t(seconds);
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
