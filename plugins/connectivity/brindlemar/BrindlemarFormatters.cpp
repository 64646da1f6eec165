// The bodies the platform expects for measurements, measurement fragments,
// SMS (one request per receiver) and e-mail.
#include <boost/tokenizer.hpp>

#include "BrindlemarCodec.h"
#include "MapAccess.h"
#include "PathSegment.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

using namespace mapaccess;

namespace {

// A measurement update may only go out when the application waits for it.
bool refusedUpdate(const Message& message, bool allowUpdate) {
  if (allowUpdate) return false;
  const data_t* http = find(message.getMetadataMap(), "http");
  if (http == nullptr || http->type() != trw_map) return false;
  const data_t* method = find(get<map_t>(*http), "method");
  return method != nullptr && isText(*method) && get<std::string>(*method) == "PUT";
}

bool isUpdate(const Message& message) { return refusedUpdate(message, false); }

}  // namespace

bool BrindlemarCodec::formatMeasurementMessage(Message& message, std::string, bool allowUpdate) {
  if (refusedUpdate(message, allowUpdate)) return false;
  map_t& payload = get<map_t>(message.getPayload());
  if (!has(payload, "measurements")) return true;
  data_t measurements = take(payload, "measurements");
  for (auto& fragment : get<map_t>(measurements)) {
    if (fragment.second.type() == trw_map) {
      for (auto& series : get<map_t>(fragment.second)) {
        if (series.second.type() == trw_map) removeEmptyFields(get<map_t>(series.second), {"unit"});
      }
    }
    // A field of the measurement itself wins over a fragment of its name.
    payload.maybe_insert(std::pair<data_t, data_t>(fragment.first.copy(), std::move(fragment.second)));
  }
  return true;
}

void BrindlemarCodec::formatMeasurementFragmentMessage(Message& message, bool allowUpdate) {
  if (refusedUpdate(message, allowUpdate)) return;
  map_t& payload = get<map_t>(message.getPayload());
  removeEmptyFields(payload, {"unit"});
  const std::string fragmentName = get<std::string>(payload[data_t("valueFragment")]);
  erase(payload, "valueFragment");
  map_t series;
  for (const char* key : {"unit", "value"}) {
    if (has(payload, key)) set(series, key, take(payload, key));
  }
  if (has(payload, "params")) {
    data_t params = take(payload, "params");
    for (auto& entry : get<map_t>(params)) {
      series.maybe_insert(std::pair<data_t, data_t>(entry.first.copy(), std::move(entry.second)));
    }
  }
  const std::string seriesName = get<std::string>(payload[data_t("valueSeries")]);
  erase(payload, "valueSeries");
  map_t fragment;
  set(fragment, seriesName, data_t(std::move(series)));
  insert(payload, fragmentName, data_t(std::move(fragment)));
  copyAndSendToTransport(message, true);
}

void BrindlemarCodec::formatAndSendSMS(Message& message) {
  if (isUpdate(message)) {
    logger.log<TRW_LOG_ERROR>("Dropping [%s] as update not possible", getMessageString(message).c_str());
    return;
  }
  map_t& payload = get<map_t>(message.getPayload());
  if (!has(payload, "address") || !has(payload, "message")) {
    logger.log<TRW_LOG_ERROR>("Dropping [%s] as message or receiver address is not found",
                              getMessageString(message).c_str());
    return;
  }
  const list_t& addresses = get<list_t>(*find(payload, "address"));
  if (addresses.empty()) {
    logger.log<TRW_LOG_ERROR>("Dropping [%s] as no receiver address is provided", getMessageString(message).c_str());
    return;
  }
  const data_t* text = find(payload, "message");
  if (isEmptyText(*text)) {
    logger.log<TRW_LOG_ERROR>("Dropping [%s] as no message provided", getMessageString(message).c_str());
    return;
  }
  data_t addressList = take(payload, "address");
  map_t textMessage;
  set(textMessage, "message", take(payload, "message"));
  set(payload, "outboundSMSTextMessage", data_t(std::move(textMessage)));
  std::vector<data_t> receivers;
  for (const data_t& address : get<list_t>(addressList)) receivers.push_back(formatAddress(get<std::string>(address)));
  if (data_t* sender = find(payload, "senderAddress")) {
    *sender = formatAddress(get<std::string>(*sender));
  } else {
    set(payload, "senderAddress", smsSenderAddressValue.copy());
  }
  insert(payload, "senderName", data_t(smsSenderName));
  map_t request;
  for (auto& entry : payload) request.maybe_insert(std::pair<data_t, data_t>(entry.first.copy(), std::move(entry.second)));
  map_t body;
  set(body, "outboundSMSMessageRequest", data_t(std::move(request)));
  message.setPayload(data_t(std::move(body)));

  const std::string path = get<std::string>(*find(get<map_t>(*find(message.getMetadataMap(), "http")), "path"));
  for (data_t& receiver : receivers) {
    Message one = message.copy();
    map_t& smsRequest = get<map_t>(*find(get<map_t>(one.getPayload()), "outboundSMSMessageRequest"));
    // The sender address is one path segment of the request.
    const std::string sender = get<std::string>(*find(smsRequest, "senderAddress"));
    set(get<map_t>(*find(one.getMetadataMap(), "http")), "path",
        data_t(path + "/" + encodePathSegment(sender) + "/requests"));
    list_t only;
    only.push_back(std::move(receiver));
    set(smsRequest, "address", data_t(std::move(only)));
    copyAndSendToTransport(one, true);
  }
}

void BrindlemarCodec::formatAndSendEmail(Message& message) {
  map_t& payload = get<map_t>(message.getPayload());
  const data_t* to = find(payload, "to");
  if (to == nullptr || get<list_t>(*to).empty()) {
    logger.log<TRW_LOG_ERROR>("Dropping [%s] as receiver address is not provided", getMessageString(message).c_str());
    return;
  }
  if (data_t* bcc = find(payload, "bcc")) {
    const std::string text = get<std::string>(*bcc);
    boost::tokenizer<boost::char_separator<char>> pieces(text, boost::char_separator<char>(",", "", boost::drop_empty_tokens));
    list_t list;
    for (const std::string& piece : pieces) list.push_back(data_t(piece));
    if (!list.empty()) *bcc = data_t(std::move(list));
  }
  copyAndSendToTransport(message, true);
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
