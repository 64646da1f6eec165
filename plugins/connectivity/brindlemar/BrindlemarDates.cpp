// Dates between the two sides: seconds since the epoch from ROZ become ISO
// 8601 text in requests; the platform's ISO 8601 texts become seconds in
// the objects it returns.
#include "BrindlemarDates.h"

#include <stdexcept>

#include "MapAccess.h"
#include "connectivity/sdk/MapExtractor.h"
#include "platform/Platform.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_utf8.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {
const char* kindName(const data_t& value) {
  unsigned tag = value.type();
  return tag <= 10 ? data_t::type_names[tag] : "Unknown";
}
bool isText(const data_t& value) { return value.type() == trw_string || value.type() == trw_borrowed_string; }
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
  icu::UnicodeString formatted;
  dates->timeStatus = U_ZERO_ERROR;
  dates->time->format(seconds * 1000.0, formatted, nullptr, dates->timeStatus);
  // A formatter that fails leaves the value as it came.
  if (U_SUCCESS(dates->timeStatus)) *value = data_t(utf8Of(formatted));
}

void BrindlemarCodec::convertDateToEpoch(map_t& object, const std::string& field) {
  data_t* value = mapaccess::find(object, field);
  if (value == nullptr) return;
  const bool debug = logger.isEnabled(TRW_LOG_DEBUG);
  double seconds = 0.0;
  try {
    if (isText(*value)) {
      dates->timeStatus = U_ZERO_ERROR;
      UDate parsed = dates->time->parse(icu::UnicodeString::fromUTF8(get<const char*>(*value)), dates->timeStatus);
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
