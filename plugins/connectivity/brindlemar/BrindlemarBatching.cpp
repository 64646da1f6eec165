// Measurement collection requests and the latency statistics around the
// request/answer cycle: the one-hour maximum, the slow-request details, the
// two moving averages and the long-query and long-batch warnings.
#include <Poco/URI.h>

#include "BrindlemarCodec.h"
#include "Charsets.h"
#include "MapAccess.h"
#include "connectivity/convert_to.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

using namespace mapaccess;

namespace {
constexpr double kMaxLatencyWindowSeconds = 3600;
constexpr size_t kDetailsUriLength = 100;

std::string iso88591(const std::string& text) { return std::string(convertToISO88591(text).get()); }

// A moving average seeded by its first sample.
double weighted(double average, double weight, double sample) {
  return average == 0 ? sample : (1 - weight) * average + weight * sample;
}
}  // namespace

void BrindlemarCodec::checkBatchMessagesAndSend(list_t&& batch, std::string eventType) {
  list_t taken(std::move(batch));
  logger.log<TRW_LOG_DEBUG>("Sending batch of %lu events", static_cast<unsigned long>(taken.size()));
  requestStartTime = now();
  auto info = batchableEvents.find(eventType);
  if (taken.empty() || info == batchableEvents.end()) {
    batchRequestSize = 0;
    return;
  }
  batchRequestSize = static_cast<int64_t>(taken.size());
  map_t payload;
  set(payload, info->second.collectionKey, data_t(std::move(taken)));
  map_t http;
  set(http, "path", data_t(info->second.collectionPath));
  set(http, "method", data_t("POST"));
  map_t metadata;
  set(metadata, "http", data_t(std::move(http)));
  set(metadata, "contentType", data_t(info->second.collectionContentType));
  set(metadata, "requestId", data_t(0L));
  set(metadata, "trw.type", data_t(eventType));
  Message request(data_t(std::move(payload)), std::move(metadata));
  copyAndSendToTransport(request, true);
}

void BrindlemarCodec::eventsBatchRequestComplete() {
  if (batchLatencySecsThreshold > 0 && !longQueryLogged &&
      now() - batchStartTime > static_cast<double>(batchLatencySecsThreshold)) {
    logger.log<TRW_LOG_WARN>("Long running batch: %s", getLastRequestDetails().c_str());
  }
}

void BrindlemarCodec::partialBatchRequestComplete() {
  const double at = now();
  const double latency = at - requestStartTime;
  std::string details;
  bool detailsTaken = false;
  if (at - maxLatencyWindowStart > kMaxLatencyWindowSeconds || latency > maxLatencyInLastHour) {
    details = getLastRequestDetails();
    detailsTaken = true;
    maxLatencyInLastHour = latency;
    maxLatencyWindowStart = at;
    maxLatencyInLastHourMillis->setStatus(static_cast<int64_t>(latency * 1000));
    maxLatencyInLastHourDetails->setStatus(getCurrentUTCTime() + "\t" + details);
  }
  const double elapsed = at - requestSentTime;
  const data_t* totalPages = find(lastRequest.getMetadataMap(), "totalPages");
  const double pages = totalPages == nullptr ? 1.0 : static_cast<double>(get<long>(*totalPages));
  if (latencySecsSlowThreshold > 0 && elapsed * pages > static_cast<double>(latencySecsSlowThreshold)) {
    if (!detailsTaken) details = getLastRequestDetails();
    mostRecentSlowRequestDetails->setStatus(getCurrentUTCTime() + "\t" + details);
  }
}

void BrindlemarCodec::batchRequestComplete() {
  const double elapsed = now() - requestStartTime;
  const double sample = elapsed * 1000;
  requestLatencyEWMALong = weighted(requestLatencyEWMALong, longWeight, sample);
  requestLatencyEWMAShort = weighted(requestLatencyEWMAShort, shortWeight, sample);
  requestLatencyEWMALongMillis->setStatus(static_cast<int64_t>(requestLatencyEWMALong));
  requestLatencyEWMAShortMillis->setStatus(static_cast<int64_t>(requestLatencyEWMAShort));
  if (latencySecsLogThreshold > 0 && elapsed > static_cast<double>(latencySecsLogThreshold)) {
    logger.log<TRW_LOG_WARN>("Long running query: %s", getLastRequestDetails().c_str());
    longQueryLogged = true;
  }
}

std::string BrindlemarCodec::getLastRequestDetails() {
  const map_t& http = get<map_t>(at(lastRequest.getMetadataMap(), "http"));
  const std::string method = get<std::string>(at(http, "method"));
  Poco::URI uri(iso88591(get<std::string>(at(http, "path"))));
  const data_t* queryString = find(http, "queryString");
  if (queryString != nullptr && queryString->type() == trw_map) {
    for (const auto& entry : get<map_t>(*queryString)) {
      uri.addQueryParameter(iso88591(convert_to<std::string>(entry.first)),
                            iso88591(convert_to<std::string>(entry.second)));
    }
  }
  std::string details = method + "\t" + uri.toString().substr(0, kDetailsUriLength);
  if (batchRequestSize != 0) details += "\t(" + std::to_string(batchRequestSize) + ")";
  return details;
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
