// Tenant options: the path of a FindTenantOptions query, the options
// gathered over its pages in lastRequest, and the one response event.
#include "BrindlemarCodec.h"
#include "MapAccess.h"
#include "PathSegment.h"
#include "connectivity/convert_to.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

using namespace mapaccess;

namespace {
constexpr char kFetched[] = "alreadyFetchedResponses";

// Leaves no entry behind, so the caller owns the list and must store it again if a later page is
// to add to it; an absent entry gives an empty list.
list_t takeFetched(map_t& requestMetadata) {
  data_t fetched = take(requestMetadata, kFetched);
  return fetched.empty() ? list_t() : std::move(get<list_t>(fetched));
}
}  // namespace

void BrindlemarCodec::formatTenantRequest(Message& request) {
  map_t& http = mapAt(request.getMetadataMap(), "http");
  map_t& queryString = mapAt(http, "queryString");
  std::string path = "/tenant";
  if (convert_to<bool>(at(queryString, "system"))) path += "/system";
  // "system" only selects the path, so it is taken out of the query string: system true, category
  // "a" and key "b" give "/tenant/system/options/a/b".
  erase(queryString, "system");
  path += "/options";
  // Both entries must be present, since typed access to an absent one throws; an empty text means
  // not given. They are kept in members because processTenantOptionResponse reads the answer by
  // them.
  requestedOptionCategory = get<std::string>(at(queryString, "category"));
  requestedOptionKey = get<std::string>(at(queryString, "key"));
  erase(queryString, "category");
  erase(queryString, "key");
  // Category and key are one path segment each: they never reach another resource.
  if (!requestedOptionCategory.empty()) {
    path += "/" + encodePathSegment(requestedOptionCategory);
    // A key without a category stays out of the path; processTenantOptionResponse then picks it
    // out of a returned collection.
    if (!requestedOptionKey.empty()) path += "/" + encodePathSegment(requestedOptionKey);
  }
  set(http, "path", data_t(path));
}

void BrindlemarCodec::processTenantOptionResponse(const std::string& contentType, std::vector<Message>& results) {
  map_t& requestMetadata = lastRequest.getMetadataMap();
  list_t options = takeFetched(requestMetadata);
  if (contentType.find("optioncollection") == std::string::npos) {
    map_t& answer = get<map_t>(results.at(0).getPayload());
    // With a key, the answer is the option itself; a field it lacks is stored as an empty value.
    if (!requestedOptionKey.empty()) {
      map_t option;
      for (const char* key : {"category", "key", "value"}) set(option, key, take(answer, key));
      options.push_back(data_t(std::move(option)));
    } else {
      // Without a key, each field of the answer is one option: {"k": "v"} becomes an option with
      // the requested category, key "k" and value "v".
      for (auto& entry : answer) {
        map_t option;
        set(option, "category", data_t(requestedOptionCategory));
        set(option, "key", entry.first.copy());
        set(option, "value", std::move(entry.second));
        options.push_back(data_t(std::move(option)));
      }
    }
  } else {
    for (Message& result : results) {
      if (!requestedOptionKey.empty()) {
        const data_t* key = find(get<map_t>(result.getPayload()), "key");
        // An entry whose key is missing or not a text counts as no match.
        if (key == nullptr || !isText(*key) || get<std::string>(*key) != requestedOptionKey) continue;
      }
      options.push_back(std::move(result.getPayload()));
    }
  }
  set(requestMetadata, kFetched, data_t(std::move(options)));
}

// Ends the query: the gathered options move into the event, so lastRequest no longer holds them
// afterwards.
void BrindlemarCodec::formatAndSendTenantOptionResponse(long requestId) {
  map_t payload;
  set(payload, "reqId", data_t(requestId));
  set(payload, "options", data_t(takeFetched(lastRequest.getMetadataMap())));
  map_t metadata;
  set(metadata, "trw.type", data_t(std::string(eventTypePrefix) + "FindTenantOptionsResponse"));
  set(metadata, "trw.channel",
      getTowardsHostChannel(data_t(findInfo(std::string(eventTypePrefix) + "FindTenantOptions")->responseChannel)));
  sendTowardsHost(Message(data_t(std::move(payload)), std::move(metadata)));
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
