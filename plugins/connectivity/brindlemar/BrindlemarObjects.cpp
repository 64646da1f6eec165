// Objects returned by the platform reshaped for the codec's event types:
// reference lists to id lists, capability fragments renamed, the position
// split into numbers and the rest, measurement fragments gathered or
// flattened, dates to seconds, the tenant id added; and the result event
// that carries one such object.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BrindlemarCodec.h"
#include "MapAccess.h"
#include "connectivity/sdk/MapExtractor.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

using namespace mapaccess;

namespace {

const char* const kSupportedParams[] = {"kzt_SupportedMeasurements", "kzt_SupportedOperations"};
const char* const kResponseDateFields[] = {"time", "creationTime", "lastUpdated", "firstOccurrenceTime"};
constexpr char kPositionSrcKey[] = "kzt_Position";
constexpr char kPositionTargetKey[] = "position";

// Numbers, and texts that read whole as a decimal number (not hexadecimal).
bool isNumeric(const data_t& value) {
  switch (value.type()) {
    case trw_float:
    case trw_integer:
    case trw_decimal: return true;
    case trw_string:
    case trw_borrowed_string: {
      const char* text = get<const char*>(value);
      char* end = nullptr;
      std::strtod(text, &end);
      return *end == '\0' && std::strpbrk(text, "xX") == nullptr;
    }
    default: return false;
  }
}

// A fragment holds at least one series: a map with a "value".
bool isFragment(const data_t& value) {
  if (value.type() != trw_map) return false;
  for (const auto& entry : get<map_t>(value)) {
    if (entry.second.type() == trw_map && has(get<map_t>(entry.second), "value")) return true;
  }
  return false;
}

void convertManagedObject(map_t& object, const std::map<std::string, std::string>& referenceIdFields) {
  for (const auto& [referenceField, idField] : referenceIdFields) {
    if (!has(object, referenceField)) continue;
    data_t references = take(object, referenceField);
    list_t ids;
    for (data_t& element : get<list_t>(get<map_t>(references)[data_t("references")])) {
      ids.push_back(take(get<map_t>(get<map_t>(element)[data_t("managedObject")]), "id"));
    }
    set(object, idField, data_t(std::move(ids)));
  }
  for (const char* name : kSupportedParams) {
    const data_t* value = find(object, name);
    if (value == nullptr || value->type() != trw_list) continue;
    bool allText = true;
    for (const data_t& element : get<list_t>(*value)) allText = allText && isText(element);
    if (!allText) continue;
    const std::string renamed = "s" + std::string(name).substr(std::min<size_t>(5, std::strlen(name)));
    data_t list = take(object, name);
    set(object, renamed, std::move(list));
  }
  if (has(object, kPositionSrcKey)) {
    data_t positionValue = take(object, kPositionSrcKey);
    map_t& position = get<map_t>(positionValue);
    std::vector<data_t> others;
    for (const auto& entry : position) {
      if (!isNumeric(entry.second)) others.push_back(entry.first.copy());
    }
    for (const data_t& key : others) {
      auto it = position.find(key);
      set(object, std::string(kPositionSrcKey) + "." + to_string(key), std::move(it->second));
      position.erase(it);
    }
    set(object, kPositionTargetKey, std::move(positionValue));
  }
}

}  // namespace

void BrindlemarCodec::addTenantId(map_t& object) {
  if (!tenantId.empty()) insert(object, "tenantId", data_t(tenantId));
}

Message BrindlemarCodec::handleResponseHelper(map_t& object, long requestId, const FindResponseEventInfo& info,
                                              const std::string& type, bool addTenant) {
  const bool allDevices = isInfo(info, allDevicesResponseType);
  if (info.elementKey == "managedObject" || allDevices || type == managedObjectType) {
    convertManagedObject(object, referenceIdFields);
  } else if (info.elementKey == "measurement" || type == measurementType ||
             type == measurementFragmentType) {
    map_t fragments;
    std::vector<data_t> names;
    for (const auto& entry : object) {
      if (isFragment(entry.second)) names.push_back(entry.first.copy());
    }
    for (data_t& name : names) {
      auto it = object.find(name);
      data_t fragment = std::move(it->second);
      object.erase(it);
      fragments.maybe_insert(std::pair<data_t, data_t>(std::move(name), std::move(fragment)));
    }
    if (type != measurementFragmentType) {
      insert(object, "measurements", data_t(std::move(fragments)));
    } else if (!fragments.empty() && !get<map_t>(fragments.begin()->second).empty()) {
      auto& first = *fragments.begin();
      map_t& fragment = get<map_t>(first.second);
      auto& firstSeries = *fragment.begin();
      map_t& series = get<map_t>(firstSeries.second);
      for (const char* key : {"unit", "value"}) {
        if (has(series, key)) insert(object, key, take(series, key));
      }
      if (addTenant) addTenantId(series);
      insert(object, "params", data_t(std::move(series)));
      insert(object, "valueFragment", first.first.copy());
      insert(object, "valueSeries", firstSeries.first.copy());
    }
  }
  for (const char* field : kResponseDateFields) convertDateToEpoch(object, field);
  if (addTenant) addTenantId(object);
  if (!type.empty()) return Message();

  const bool tenantOptions = isInfo(info, tenantOptionsResponseType);
  data_t payload;
  if (allDevices || tenantOptions) {
    payload = data_t(std::move(object));
  } else {
    map_t result;
    set(result, "reqId", data_t(requestId));
    set(result, info.elementKey, data_t(std::move(object)));
    payload = data_t(std::move(result));
  }
  map_t metadata;
  if (!tenantOptions) {
    set(metadata, "trw.type", data_t(info.responseType));
    setResultChannel(metadata, info);
  }
  return Message(std::move(payload), std::move(metadata));
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
