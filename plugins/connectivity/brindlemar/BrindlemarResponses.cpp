// The path towards the host: each answer of the platform, read against the
// request handed over last, becomes commit confirmations or failures, Error
// events, result events with their acknowledgement, or the next page of a
// paged query.
#include <stdexcept>
#include <string>

#include "BrindlemarCodec.h"
#include "MapAccess.h"
#include "connectivity/convert_to.h"
#include "connectivity/sdk/MapExtractor.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

using namespace mapaccess;

namespace {
bool isStatusError(long status) { return status >= 400 && status <= 599; }

std::string queryStringText(const map_t& http) {
  const data_t* queryString = find(http, "queryString");
  return queryString == nullptr ? "" : to_string(*queryString);
}
}  // namespace

void BrindlemarCodec::sendTowardsHost(Message&& message) {
  Message sent(std::move(message));
  hostSide->sendBatchTowardsHost(&sent, &sent + 1);
}

data_t BrindlemarCodec::getTowardsHostChannel(data_t channel) {
  if (towardsHostChannelPrefix.empty()) return channel;
  return data_t(towardsHostChannelPrefix + get<std::string>(channel));
}

void BrindlemarCodec::setResultChannel(map_t& metadata, const FindResponseEventInfo& info) {
  if (!isInfo(info, allDevicesResponseType)) {
    set(metadata, "trw.channel", getTowardsHostChannel(data_t(info.responseChannel)));
  } else if (const data_t* channel = find(lastRequest.getMetadataMap(), "responseChannel")) {
    // Without a "responseChannel" of their request, all-devices results
    // and their completion go without a channel.
    set(metadata, "trw.channel", getTowardsHostChannel(channel->copy()));
  }
}

void BrindlemarCodec::sendBatchTowardsHost(Message* first, Message* last) {
  for (Message* message = first; message != last; ++message) {
    try {
      sendOneMessageTowardsHost(message);
    } catch (const std::exception& e) {
      logger.log<TRW_LOG_WARN>("Error while transforming message: %s; %s will be dropped.", e.what(),
                               getMessageString(*message).c_str());
    }
  }
  if (!nextPageRequested) batchRequestComplete();
}

void BrindlemarCodec::sendOneMessageTowardsHost(Message* message) {
  partialBatchRequestComplete();
  if (logger.isEnabled(TRW_LOG_DEBUG)) {
    logger.log<TRW_LOG_DEBUG>("Received: %s", getMessageString(*message).c_str());
  }
  const map_t& requestMetadata = lastRequest.getMetadataMap();
  const bool requiresResponse = has(requestMetadata, "requiresResponse");
  const data_t* responseChannel = find(requestMetadata, "responseChannel");
  map_t& metadata = message->getMetadataMap();
  if (requiresResponse && responseChannel != nullptr) {
    insert(metadata, "trw.channel", getTowardsHostChannel(responseChannel->copy()));
  }
  const long status = get<long>(at(get<map_t>(at(metadata, "http")), "statusCode"));
  const data_t* contentTypeValue = find(metadata, "contentType");
  if (contentTypeValue == nullptr) {
    const data_t* requestId = find(requestMetadata, "requestId");
    if (status >= 400 && status <= 499 && requiresResponse) {
      insert(metadata, "trw.type", data_t(objectCommitFailedType));
      insert(metadata, "requiresResponse", data_t(true));
      if (requestId != nullptr) insert(metadata, "requestId", requestId->copy());
      hostSide->sendBatchTowardsHost(message, message + 1);
      return;
    }
    const data_t* typeValue = find(requestMetadata, "trw.type");
    if (!isStatusError(status)) {
      if (!requiresResponse) {
        logger.log<TRW_LOG_DEBUG>(
            "Dropping [%s] because of missing content-type header and the request did not require any response",
            getMessageString(*message).c_str());
        return;
      }
      if (typeValue == nullptr) return;
      const long id = requestId == nullptr ? -1 : get<long>(*requestId);
      const FindResponseEventInfo* info = findInfo(get<std::string>(*typeValue));
      if (id == -1 || info == nullptr) {
        logger.log<TRW_LOG_DEBUG>("Dropping [%s] because of missing content-type header and doesn't need a response back",
                                  getMessageString(*message).c_str());
      } else {
        logger.log<TRW_LOG_DEBUG>("Dropping [%s] because of missing content-type header but and Ack will be sent",
                                  getMessageString(*message).c_str());
        sendResponseAckEvent(id, *info, "");
      }
      return;
    }
    // A platform failure without a body the application could read.
    insert(metadata, "trw.type", data_t(std::string(eventTypePrefix) + "Error"));
    map_t payload;
    if (requestId != nullptr) insert(payload, "requestId", requestId->copy());
    const map_t& http = get<map_t>(at(metadata, "http"));
    std::string text = "statusCode : " + std::to_string(status);
    if (const data_t* reason = find(http, "statusReason")) text += " statusReason : " + convert_to<std::string>(*reason);
    if (const data_t* detail = find(http, "message")) text += " Error : " + convert_to<std::string>(*detail);
    insert(payload, "message", data_t(text));
    message->setPayload(data_t(std::move(payload)));
    const long id = requestId == nullptr ? -1 : get<long>(*requestId);
    const FindResponseEventInfo* info = typeValue == nullptr ? nullptr : findInfo(get<std::string>(*typeValue));
    hostSide->sendBatchTowardsHost(message, message + 1);
    if (info != nullptr && id != -1) sendResponseAckEvent(id, *info, "");
    return;
  }

  const std::string contentType = get<std::string>(*contentTypeValue);
  const data_t* typeValue = find(requestMetadata, "trw.type");
  if (typeValue == nullptr) return;
  const std::string requestType = get<std::string>(*typeValue);
  if ((contentType == errorContentType || isStatusError(status)) && !requiresResponse && !multiTenant) {
    logger.log<TRW_LOG_ERROR>("Error received: %s", to_string(message->getPayload()).c_str());
    const map_t& http = get<map_t>(at(requestMetadata, "http"));
    logger.log<TRW_LOG_INFO>("Received error while performing %s %s, params: %s, payload: %s",
                             get<std::string>(at(http, "method")).c_str(), get<std::string>(at(http, "path")).c_str(),
                             queryStringText(http).c_str(), to_string(lastRequest.getPayload()).c_str());
  }
  const bool addTenant = tenantIdEventTypes.count(requestType) != 0;
  if (const FindResponseEventInfo* info = findInfo(requestType)) {
    const data_t* requestId = find(metadata, "requestId");
    if (requestId != nullptr) handleResponse(*message, get<long>(*requestId), contentType, *info, addTenant);
    return;
  }
  if (!requiresResponse) {
    if (removableEmptyFields.count(requestType) != 0 && contentType != errorContentType) {
      logger.log<TRW_LOG_DEBUG>("Skipping [%s] with contentType %s", getMessageString(*message).c_str(),
                                contentType.c_str());
      return;
    }
    hostSide->sendBatchTowardsHost(message, message + 1);
    return;
  }
  // The application waits for the platform's confirmation of its object.
  insert(metadata, "trw.type", data_t(objectCommittedType));
  insert(metadata, "requiresResponse", data_t(true));
  if (const data_t* requestId = find(requestMetadata, "requestId")) insert(metadata, "requestId", requestId->copy());
  map_t& payload = get<map_t>(message->getPayload());
  payload.set_name(requestType.c_str());
  handleResponseHelper(payload, 0, emptyInfo, requestType, addTenant);
  hostSide->sendBatchTowardsHost(message, message + 1);
}

void BrindlemarCodec::handleResponse(Message& message, long requestId, const std::string& contentType,
                                     const FindResponseEventInfo& info, bool addTenant) {
  if (message.getPayload().type() != trw_map) sendResponseAckEvent(requestId, info, "");
  map_t& payload = get<map_t>(message.getPayload());
  const data_t* allPagesValue = find(lastRequest.getMetadataMap(), "getAllPages");
  const bool getAllPages = allPagesValue != nullptr && get<bool>(*allPagesValue);
  std::string errorText;
  std::vector<Message> results;
  bool collection = false;
  size_t elementCount = 0;
  if (contentType == errorContentType) {
    if (isInfo(info, allDevicesResponseType) && has(payload, "message")) {
      errorText = convert_to<std::string>(*find(payload, "message"));
      results.push_back(std::move(message));
    } else if (isInfo(info, currentUserResponseType)) {
      map_t failedPayload = payload.copy();
      insert(failedPayload, "reqId", data_t(requestId));
      map_t failedMetadata;
      set(failedMetadata, "trw.type", data_t(std::string(eventTypePrefix) + "GetCurrentUserResponseFailed"));
      set(failedMetadata, "trw.channel", getTowardsHostChannel(data_t(info.responseChannel)));
      results.emplace_back(data_t(std::move(failedPayload)), std::move(failedMetadata));
      results.push_back(std::move(message));
    } else {
      const map_t& http = get<map_t>(at(lastRequest.getMetadataMap(), "http"));
      errorText = "Error received: " + to_string(message.getPayload()) + "  while performing " +
                  get<std::string>(at(http, "method")) + " " + get<std::string>(at(http, "path")) +
                  ", params: " + queryStringText(http) + ", payload: " + to_string(lastRequest.getPayload());
      const data_t* platformMessage = find(payload, "message");
      map_t replaced;
      set(replaced, "message", data_t(platformMessage != nullptr ? convert_to<std::string>(*platformMessage) : errorText));
      message.setPayload(data_t(std::move(replaced)));
      results.push_back(std::move(message));
    }
  } else if (contentType.find("collection") != std::string::npos) {
    collection = true;
    for (auto& entry : payload) {
      if (entry.second.type() != trw_list) continue;
      list_t& elements = get<list_t>(entry.second);
      elementCount = elements.size();
      for (data_t& element : elements) {
        try {
          results.push_back(handleResponseHelper(get<map_t>(element), requestId, info, "", addTenant));
        } catch (const std::exception& e) {
          logger.log<TRW_LOG_WARN>("Error while transforming response element: %s; %s will be dropped.", e.what(),
                                   to_string(element).c_str());
        }
      }
      break;
    }
  } else {
    results.push_back(handleResponseHelper(payload, requestId, info, "", addTenant));
  }

  if (isInfo(info, tenantOptionsResponseType)) {
    processTenantOptionResponse(contentType, results);
  } else {
    hostSide->sendBatchTowardsHost(results.data(), results.data() + results.size());
  }
  if (collection && getAllPages && !shuttingDown.load() && requestNextPage(payload, elementCount)) return;

  if (isInfo(info, tenantOptionsResponseType)) formatAndSendTenantOptionResponse(requestId);
  if (!errorText.empty() && !multiTenant) logger.log<TRW_LOG_ERROR>("Error: %s", errorText.c_str());
  sendResponseAckEvent(requestId, info, errorText);
}

bool BrindlemarCodec::requestNextPage(const map_t& payload, size_t elementCount) {
  map_t& requestMetadata = lastRequest.getMetadataMap();
  map_t& queryString = get<map_t>(get<map_t>(requestMetadata[data_t("http")])[data_t("queryString")]);
  const long long pageSize = std::stoll(get<std::string>(at(queryString, "pageSize")));
  if (static_cast<long long>(elementCount) < pageSize) return false;
  const data_t* statisticsValue = find(payload, "statistics");
  if (statisticsValue == nullptr) {
    logger.log<TRW_LOG_ERROR>("Got no statistics from brindlemar");
    return false;
  }
  const map_t& statistics = get<map_t>(*statisticsValue);
  const data_t* reportedTotal = find(statistics, "totalPages");
  bool totalChanged = false;
  long totalPages = 0;
  if (const data_t* stored = find(requestMetadata, "totalPages")) {
    totalPages = get<long>(*stored);
    totalChanged = reportedTotal != nullptr && get<long>(*reportedTotal) != totalPages;
  } else {
    totalPages = get<long>(at(statistics, "totalPages"));
    set(requestMetadata, "totalPages", data_t(totalPages));
    set(queryString, "withTotalPages", data_t(false));
  }
  const long currentPage = get<long>(at(statistics, "currentPage"));
  const data_t* askedValue = find(queryString, "currentPage");
  const long askedPage = askedValue == nullptr ? 1 : convert_to<long>(*askedValue);
  // A platform that does not move on, or whose page count moves, would
  // keep the query going for ever.
  if (currentPage != askedPage || totalChanged) {
    logger.log<TRW_LOG_ERROR>("Paging stopped: asked for page %ld but got page %ld", askedPage, currentPage);
    return false;
  }
  if (totalPages <= currentPage) return false;
  set(queryString, "currentPage", data_t(currentPage + 1));
  nextPageRequested = true;
  return true;
}

void BrindlemarCodec::sendResponseAckEvent(long requestId, const FindResponseEventInfo& info, const std::string& msg) {
  // An acknowledgement without a type could reach no application.
  if (info.ackType.empty()) return;
  map_t payload;
  set(payload, "reqId", data_t(requestId));
  if (!msg.empty()) set(payload, "msg", data_t(msg));
  map_t metadata;
  set(metadata, "trw.type", data_t(info.ackType));
  setResultChannel(metadata, info);
  sendTowardsHost(Message(data_t(std::move(payload)), std::move(metadata)));
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
