// The path towards the platform: dispatch of each event (create or update,
// batched measurement, SMS, e-mail, query), the preparation of create,
// update and query requests, credentials, the hand-over to the transport
// and the further pages of a paged query.
#include <array>
#include <stdexcept>

#include "BrindlemarCodec.h"
#include "MapAccess.h"
#include "PathSegment.h"
#include "connectivity/convert_to.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

using namespace mapaccess;

namespace {

const char* const kDateQueryParams[] = {"time", "dateTo", "dateFrom", "createdFrom", "createdTo"};
constexpr double kOneYearSeconds = 31536000.0;

// The keys looked up in every create and update request, made once.
struct RequestKeys {
  const data_t http{"http"};
  const data_t path{"path"};
  const data_t id{"id"};
  const data_t time{"time"};
  const data_t source{"source"};
  const std::array<data_t, 6> alwaysRemovedFields{data_t(".veloq_notificationType"), data_t("source.name"),
                                                  data_t("source.value"), data_t("source.id"),
                                                  data_t("source.self"), data_t("source.type")};
};
const RequestKeys& requestKeys() {
  static const RequestKeys keys;
  return keys;
}

bool isNonEmptyText(const data_t* value) { return value != nullptr && isText(*value) && !isEmptyText(*value); }

}  // namespace

void BrindlemarCodec::sendBatchTowardsTransport(Message* first, Message* last) {
  batchStartTime = now();
  list_t requestBatch;
  std::string batchEventType;
  for (Message* message = first; message != last; ++message) {
    try {
      sendOneMessageTowardsTransport(message, requestBatch, batchEventType);
    } catch (const std::exception& e) {
      logger.log<TRW_LOG_WARN>("Error while transforming message: %s; %s will be dropped.", e.what(),
                               getMessageString(*message).c_str());
    }
  }
  checkBatchMessagesAndSend(std::move(requestBatch), batchEventType);
  eventsBatchRequestComplete();
  longQueryLogged = false;
}

void BrindlemarCodec::sendOneMessageTowardsTransport(Message* message, list_t& requestBatch,
                                                     std::string& batchEventType) {
  map_t& metadata = message->getMetadataMap();
  const data_t* typeValue = find(metadata, "trw.type");
  if (typeValue == nullptr) {
    logger.log<TRW_LOG_INFO>("Dropping [%s] with no trw.type", getMessageString(*message).c_str());
    return;
  }
  const std::string type = get<std::string>(*typeValue);
  isGenericRequest = type == std::string(eventTypePrefix) + "GenericRequest";
  if (isGenericRequest) {
    const data_t* paging = find(metadata, "isPaging");
    isPaging = paging != nullptr && convert_to<bool>(*paging);
  }

  auto removable = removableEmptyFields.find(type);
  if (removable != removableEmptyFields.end() && !isGenericRequest) {
    const bool requiresResponse = has(metadata, "requiresResponse");
    const std::list<std::string>& fields = removable->second;
    const bool measurement = type == measurementType;
    if (!requiresResponse && batchableEvents.count(type) != 0) {
      if (batchEventType != type || static_cast<int64_t>(requestBatch.size()) >= maxBatchSize) {
        checkBatchMessagesAndSend(std::move(requestBatch), batchEventType);
        batchEventType = type;
      }
      if (!formatMetadataAndPayload(*message, fields, type)) return;
      if (measurement && !formatMeasurementMessage(*message, type, false)) {
        logger.log<TRW_LOG_ERROR>("Dropping measurement: [%s] as update is not allowed",
                                  getMessageString(*message).c_str());
        return;
      }
      requestBatch.push_back(std::move(message->getPayload()));
      return;
    }
    checkBatchMessagesAndSend(std::move(requestBatch), batchEventType);
    if (!formatMetadataAndPayload(*message, fields, type)) return;
    requestStartTime = now();
    const std::string shortType = type.substr(std::string(eventTypePrefix).size());
    if (shortType == "SendSMS") {
      formatAndSendSMS(*message);
    } else if (shortType == "SendEmail") {
      formatAndSendEmail(*message);
    } else if (measurement) {
      if (!formatMeasurementMessage(*message, type, requiresResponse)) {
        logger.log<TRW_LOG_ERROR>("Dropping measurement: [%s] as update is not allowed",
                                  getMessageString(*message).c_str());
        return;
      }
      copyAndSendToTransport(*message, true);
    } else if (shortType == "MeasurementFragment") {
      formatMeasurementFragmentMessage(*message, requiresResponse);
    } else {
      copyAndSendToTransport(*message, true);
    }
    return;
  }

  // A query.
  checkBatchMessagesAndSend(std::move(requestBatch), batchEventType);
  const FindResponseEventInfo* info = findInfo(type);
  if (info == nullptr) return;
  try {
    if (!lookupHelper(*message)) return;
    if (isInfo(*info, tenantOptionsResponseType)) formatTenantRequest(*message);
    bool addAuthorization = true;
    if (isInfo(*info, currentUserResponseType)) {
      map_t& http = get<map_t>(*find(metadata, "http"));
      data_t* headersValue = find(http, "headers");
      if (headersValue != nullptr) {
        map_t& headers = get<map_t>(*headersValue);
        data_t* cookiesValue = find(http, "cookies");
        if (isNonEmptyText(find(headers, "authorization"))) {
          addAuthorization = false;
        } else if (cookiesValue != nullptr && !get<map_t>(*cookiesValue).empty()) {
          map_t& cookies = get<map_t>(*cookiesValue);
          if (isNonEmptyText(find(cookies, "authorization")) && isNonEmptyText(find(headers, "X-XSRF-TOKEN"))) {
            addAuthorization = false;
          } else {
            // Half a credential is none: the codec's own replaces it.
            erase(cookies, "authorization");
            erase(headers, "X-XSRF-TOKEN");
          }
        }
      }
    }
    requestStartTime = now();
    copyAndSendToTransport(*message, addAuthorization);
    while (nextPageRequested) {
      if (shuttingDown.load()) break;
      nextPageRequested = false;
      if (logger.isEnabled(TRW_LOG_DEBUG)) {
        logger.log<TRW_LOG_DEBUG>("Formatted message: %s", getMessageString(lastRequest).c_str());
      }
      Message page = lastRequest.copy();
      transportSide->sendBatchTowardsTransport(&page, &page + 1);
    }
  } catch (const std::exception& e) {
    sendQueryError(*message, *info, e.what());
  }
}

void BrindlemarCodec::sendQueryError(const Message& message, const FindResponseEventInfo& info,
                                     const std::string& what) {
  if (!multiTenant) logger.log<TRW_LOG_ERROR>("Error: %s", what.c_str());
  map_t payload;
  set(payload, "message", data_t(what));
  map_t metadata;
  set(metadata, "trw.type", data_t(std::string(eventTypePrefix) + "Error"));
  sendTowardsHost(Message(data_t(std::move(payload)), std::move(metadata)));
  const data_t* requestId = find(message.getMetadataMap(), "requestId");
  if (requestId != nullptr) sendResponseAckEvent(get<long>(*requestId), info, what);
}

void BrindlemarCodec::copyAndSendToTransport(Message& message, bool addAuthorization) {
  if (shuttingDown.load()) return;
  map_t& metadata = message.getMetadataMap();
  if (!has(metadata, "trw.type")) {
    logger.log<TRW_LOG_DEBUG>("Dropping [%s] with no trw.type", getMessageString(message).c_str());
    return;
  }
  if (!appKeyValue.empty()) {
    map_t& http = get<map_t>(insert(metadata, "http", data_t()));
    map_t& headers = mapAt(http, "headers");
    data_t& header = insert(headers, "X-Brindlemar-Application-Key", appKeyValue.copy());
    if (isEmptyText(header)) {
      logger.log<TRW_LOG_DEBUG>("X-Brindlemar-Application-Key is empty so removing it from headers");
      erase(headers, "X-Brindlemar-Application-Key");
    }
  }
  if (addAuthorization) {
    map_t& http = get<map_t>(insert(metadata, "http", data_t()));
    set(mapAt(http, "headers"), "authorization", authorizationValue.copy());
  }
  if (logger.isEnabled(TRW_LOG_DEBUG)) {
    logger.log<TRW_LOG_DEBUG>("Formatted message: %s", getMessageString(message).c_str());
  }
  requestSentTime = now();
  lastRequest = message.copy();
  transportSide->sendBatchTowardsTransport(&message, &message + 1);
}

bool BrindlemarCodec::formatMetadataAndPayload(Message& message, const std::list<std::string>& emptyFieldList,
                                               std::string eventType) {
  if (message.getPayload().type() != trw_map) {
    logger.log<TRW_LOG_DEBUG>("Dropping [%s] as payload is not a map", getMessageString(message).c_str());
    return false;
  }
  const RequestKeys& keys = requestKeys();
  map_t& metadata = message.getMetadataMap();
  data_t* httpValue = find(metadata, keys.http);
  if (httpValue == nullptr) {
    logger.log<TRW_LOG_DEBUG>("Dropping [%s] as metadata does not have an HTTP mapping",
                              getMessageString(message).c_str());
    return false;
  }
  map_t& http = get<map_t>(*httpValue);
  const data_t* pathValue = find(http, keys.path);
  if (pathValue == nullptr) {
    logger.log<TRW_LOG_DEBUG>("Dropping [%s] as metadata.http does not have path value",
                              getMessageString(message).c_str());
    return false;
  }
  const std::string path = get<std::string>(*pathValue);
  map_t& payload = get<map_t>(message.getPayload());
  std::string id;
  if (const data_t* idValue = find(payload, keys.id)) {
    id = get<std::string>(*idValue);
    erase(payload, keys.id);
  }
  for (const data_t& field : keys.alwaysRemovedFields) erase(payload, field);
  if (!emptyFieldList.empty()) removeEmptyFields(payload, emptyFieldList);
  for (const char* name : kDateQueryParams) {
    if (name == kDateQueryParams[0]) {
      const data_t* time = find(payload, keys.time);
      const data_t* source = find(payload, keys.source);
      if (time != nullptr && source != nullptr) {
        const double seconds = convert_to<double>(*time);
        const data_t* sourceId = find(get<map_t>(*source), keys.id);
        const std::string sourceText = sourceId == nullptr ? "" : convert_to<std::string>(*sourceId);
        if (seconds < kOneYearSeconds && !sourceText.empty() && warnedSourceIds.insert(sourceText).second) {
          logger.log<TRW_LOG_WARN>("Invalid or uninitialized timestamp in [%s]", getMessageString(message).c_str());
        }
      }
    }
    convertEpochToISO8601(payload, name);
  }
  if (!id.empty()) {
    insert(http, "method", data_t("PUT"));
    // The id is one segment: it never reaches another resource.
    set(http, "path", data_t(path + "/" + encodePathSegment(id)));
    removeFieldsOnUpdate(payload, eventType);
  } else {
    removeFieldsOnCreate(payload, eventType);
    insert(http, "method", data_t("POST"));
  }
  insert(metadata, "requestId", data_t(0L));
  return true;
}

bool BrindlemarCodec::lookupHelper(Message& message) {
  map_t& metadata = message.getMetadataMap();
  data_t* httpValue = find(metadata, "http");
  if (httpValue == nullptr) return false;
  map_t& http = get<map_t>(*httpValue);
  data_t* queryValue = find(http, "queryString");
  if (queryValue == nullptr) return false;
  map_t& queryString = get<map_t>(*queryValue);
  if (!has(queryString, "reqId")) return false;
  data_t reqId = take(queryString, "reqId");
  if (const data_t* idValue = find(queryString, "id")) {
    const std::string id = get<std::string>(*idValue);
    erase(queryString, "id");
    if (!id.empty()) {
      const data_t* pathValue = find(http, "path");
      if (pathValue == nullptr) {
        logger.log<TRW_LOG_DEBUG>("Dropping [%s] as metadata.http does not have path value",
                                  getMessageString(message).c_str());
        return false;
      }
      set(http, "path", data_t(get<std::string>(*pathValue) + "/" + encodePathSegment(id)));
    }
  }
  set(metadata, "requestId", std::move(reqId));
  warnCurrentPageNotConfigured(queryString, message);
  bool allPages = false;
  if (!isGenericRequest || isPaging) {
    insert(queryString, "pageSize", data_t("1000"));
    if (!has(queryString, "currentPage")) {
      set(queryString, "withTotalPages", data_t(true));
      allPages = true;
    }
  }
  for (const char* name : kDateQueryParams) convertEpochToISO8601(queryString, name);
  set(metadata, "getAllPages", data_t(allPages));
  return true;
}

void BrindlemarCodec::warnCurrentPageNotConfigured(const map_t& queryString, const Message& message) {
  const data_t* pageSize = find(queryString, "pageSize");
  if (pageSize == nullptr || has(queryString, "currentPage")) return;
  if (convert_to<long>(*pageSize) <= smallPageSizeThreshold) {
    logger.log<TRW_LOG_WARN>(
        "Setting a small pageSize without setting currentPage can result in queries that run very slow. To request "
        "the first n items, you have to set pageSize=n and currentPage=1, message = %s ",
        getMessageString(message).c_str());
  }
}

void BrindlemarCodec::removeEmptyFields(map_t& map, const std::list<std::string>& keys) {
  for (const std::string& key : keys) {
    const data_t* value = find(map, key);
    if (value == nullptr) continue;
    bool empty = false;
    switch (value->type()) {
      case trw_empty: empty = true; break;
      case trw_string:
      case trw_borrowed_string: empty = isEmptyText(*value); break;
      case trw_list: empty = get<list_t>(*value).empty(); break;
      case trw_map: empty = get<map_t>(*value).empty(); break;
      case trw_buffer: empty = get<buffer_t>(*value).size() == 0; break;
      default: break;
    }
    if (empty) erase(map, key);
  }
}

void BrindlemarCodec::removeFieldsOnCreate(map_t& map, std::string eventType) {
  auto it = fieldsRemovedOnCreate.find(eventType);
  if (it == fieldsRemovedOnCreate.end()) return;
  for (const std::string& key : it->second) erase(map, key);
}

void BrindlemarCodec::removeFieldsOnUpdate(map_t& map, std::string eventType) {
  auto it = fieldsRemovedOnUpdate.find(eventType);
  if (it == fieldsRemovedOnUpdate.end()) return;
  for (const std::string& key : it->second) erase(map, key);
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
