// The codec's construction: its tables, options, environment, date
// formatters and status items; its authorization value, SMS address form,
// log text of messages, clock and entry family.
#include "BrindlemarCodec.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <boost/archive/iterators/base64_from_binary.hpp>
#include <boost/archive/iterators/transform_width.hpp>
#include <cstdlib>
#include <limits>

#include "BrindlemarDates.h"
#include "connectivity/LoggableText.h"
#include "connectivity/getConfigOptions.h"
#include "connectivity/sdk/EntryPoints.h"
#include "connectivity/sdk/MapExtractor.h"
#include "platform/Platform.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

constexpr int64_t kNoBatchLimit = std::numeric_limits<int64_t>::max();

std::string full(const char* shortName) { return std::string(BrindlemarCodec::eventTypePrefix) + shortName; }

// The value of an environment variable, and whether it is set.
bool environment(const char* name, std::string& value) {
  const char* text = std::getenv(name);
  if (text == nullptr) return false;
  value = text;
  return true;
}

}  // namespace

BrindlemarCodec::BrindlemarCodec(const PluginConstructorParameters::CodecConstructorParameters& params)
    : AbstractCodec(params),
      removableEmptyFields{
          {full("ManagedObject"),
           {"name", "type", "kzt_Position", "kzt_SupportedMeasurements", "kzt_SupportedOperations"}},
          {full("Alarm"), {"source", "type", "time", "text", "status", "severity"}},
          {full("Event"), {"source", "type", "time", "text"}},
          {full("Operation"), {"deviceId", "status"}},
          {full("Measurement"), {"source"}},
          {full("MeasurementFragment"), {"source"}},
          {full("SendSMS"), {"senderName"}},
          {full("SendEmail"), {"replyTo", "cc", "bcc", "subject", "text"}},
      },
      fieldsRemovedOnUpdate{
          {full("Alarm"), {"type", "time"}},
          {full("Event"), {"source", "type", "time"}},
          {full("Operation"), {"deviceId", "delivery"}},
      },
      fieldsRemovedOnCreate{{full("Operation"), {"status"}}},
      tenantIdEventTypes{full("FindManagedObject"), full("FindMeasurement"), full("FindAlarm"),
                         full("FindEvent"),         full("FindOperation"),   full("ManagedObject"),
                         full("Alarm"),             full("Event"),           full("Operation"),
                         full("Measurement"),       full("MeasurementFragment")},
      referenceIdFields{{"additionParents", "additionParentIds"}, {"assetParents", "assetParentIds"},
                        {"childAdditions", "childAdditionIds"},   {"childAssets", "childAssetIds"},
                        {"childDevices", "childDeviceIds"},       {"deviceParents", "deviceParentIds"}},
      batchableEvents{{full("Measurement"),
                       {"measurements", "/measurement/measurements", measurementCollectionContentType}}},
      managedObjectType(full("ManagedObject")),
      measurementType(full("Measurement")),
      measurementFragmentType(full("MeasurementFragment")),
      objectCommittedType(full("ObjectCommitted")),
      objectCommitFailedType(full("ObjectCommitFailed")),
      dates(std::make_unique<DateFormats>()),
      authorizationValue(""),
      authorizationKey("authorization"),
      appKeyHeader("X-Brindlemar-Application-Key") {
  // Formatters first, then the status items (which need the host), then the
  // GMT formatter; their failures are reported once the options are read.
  dates->timeFormatter = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(kTimePattern),
                                                                 icu::Locale::getEnglish(), dates->timeStatus);
  const std::string prefix = chainId + "." + pluginName;
  maxLatencyInLastHourMillis = statusReporter->createStatusItem(prefix + ".maxLatencyInLastHourMillis", 0);
  maxLatencyInLastHourDetails =
      std::make_unique<StatusReporter::StatusItem>(params.connectivity, prefix + ".maxLatencyInLastHourDetails", "", 0);
  mostRecentSlowRequestDetails = std::make_unique<StatusReporter::StatusItem>(
      params.connectivity, prefix + ".mostRecentSlowRequestDetails", "", 0);
  requestLatencyEWMAShortMillis = statusReporter->createStatusItem(prefix + ".requestLatencyEWMAShortMillis", 0);
  requestLatencyEWMALongMillis = statusReporter->createStatusItem(prefix + ".requestLatencyEWMALongMillis", 0);
  dates->utcTimeFormatter = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(kUTCPattern),
                                                                    icu::Locale::getEnglish(), dates->utcStatus);

  logger.log<TRW_LOG_DEBUG>("config: %s", com::veloq::loggableText(data_t(config.copy())).c_str());
  readConfiguration();

  if (U_FAILURE(dates->timeStatus)) {
    logger.log<TRW_LOG_ERROR>("Time formatter initialization failed with status code %d",
                              static_cast<int>(dates->timeStatus));
  }
  std::string zoneId;
  if (environment("TZ", zoneId) || environment("VQ_INT_TZ", zoneId)) {
    dates->timeStatus = U_ZERO_ERROR;
    icu::TimeZone* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId));
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone, dates->timeStatus));
    if (U_FAILURE(dates->timeStatus) || !calendar) {
      logger.log<TRW_LOG_ERROR>("Failed to parse time zone: %s", zoneId.c_str());
    } else {
      dates->timeFormatter->adoptCalendar(calendar.release());
    }
  }
  if (U_FAILURE(dates->utcStatus)) {
    logger.log<TRW_LOG_ERROR>("UTC Time formatter initialization failed with status code %d",
                              static_cast<int>(dates->utcStatus));
  }
  dates->utcStatus = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> gmt(icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), dates->utcStatus));
  if (U_FAILURE(dates->utcStatus) || !gmt) {
    logger.log<TRW_LOG_ERROR>("Failed to initialize calendar with GMT timezone: %s", zoneId.c_str());
  } else {
    dates->utcTimeFormatter->adoptCalendar(gmt.release());
  }

  authorizationValue = createAuthHeader(username, password);
  if (!appKey.empty()) appKeyValue = data_t(appKey);
  if (!smsSenderAddress.empty()) smsSenderAddressValue = formatAddress(smsSenderAddress);
  std::string baseUrl;
  std::string isolation;
  multiTenant = environment("KZT_BASEURL", baseUrl) && environment("KZT_MICROSERVICE_ISOLATION", isolation) &&
                isolation == "MULTI_TENANT";
}

void BrindlemarCodec::readConfiguration() {
  long batch = 0, batchSecs = 0, logSecs = 0, slowSecs = 0;
  std::tie(username, password, appKey, tenantId, towardsHostChannelPrefix, smsSenderAddress, smsSenderName, batch,
           batchSecs, logSecs, slowSecs, genericResponseBodyMap) =
      getConfigOptions<std::string, std::string, std::string, std::string, std::string, std::string, std::string,
                       long, long, long, long, std::string>(
          "BrindlemarCodec", config,
          {"username", "password", "appKey", "tenantId", "towardsHostChannelPrefix", "smsSenderAddress",
           "smsSenderName", "maxBatchSize", "batchLatencySecsThreshold", "latencySecsLogThreshold",
           "latencySecsSlowThreshold", "genericResponseBodyMap"},
          {true, true, false, false, false, false, false, false, false, false, false, false},
          {"", "", "", "", "", "veloq", "Veloq", kNoBatchLimit, 50, 10, 1, "body"});
  maxBatchSize = batch <= 0 ? kNoBatchLimit : batch;
  logger.log<TRW_LOG_INFO>("Brindlemar transport is batching measurements with a maximum batch size of %ld",
                           static_cast<long>(maxBatchSize));
  latencySecsSlowThreshold = slowSecs < 0 ? 1 : slowSecs;
  latencySecsLogThreshold = logSecs < 0 ? 10 : logSecs;
  batchLatencySecsThreshold = batchSecs < 0 ? 50 : batchSecs;
  logger.log<TRW_LOG_DEBUG>("Latency Slow Threshold: %ld, Latency Log Threshold: %ld, Latency Batch Threshold: %ld",
                            static_cast<long>(latencySecsSlowThreshold), static_cast<long>(latencySecsLogThreshold),
                            static_cast<long>(batchLatencySecsThreshold));

  const std::string channelPrefix = "brindlemar.";
  requestInfoByType = {
      {full("FindManagedObject"),
       {full("FindManagedObjectResponse"), full("FindManagedObjectResponseAck"), channelPrefix + "finddevice.response",
        "managedObject"}},
      {full("FindMeasurement"),
       {full("FindMeasurementResponse"), full("FindMeasurementResponseAck"),
        channelPrefix + "findmeasurement.response", "measurement"}},
      {full("FindAlarm"),
       {full("FindAlarmResponse"), full("FindAlarmResponseAck"), channelPrefix + "findalarm.response", "alarm"}},
      {full("FindEvent"),
       {full("FindEventResponse"), full("FindEventResponseAck"), channelPrefix + "findevent.response", "evt"}},
      {full("FindOperation"),
       {full("FindOperationResponse"), full("FindOperationResponseAck"), channelPrefix + "findoperation.response",
        "operation"}},
      {full("RequestAllDevices"), {full("ManagedObject"), full("RequestAllDevicesComplete"), "", ""}},
      {full("GetCurrentUser"), {full("GetCurrentUserResponse"), "", channelPrefix + "findcurrentuser.response", "user"}},
      {full("GenericRequest"),
       {full("GenericResponse"), full("GenericResponseComplete"), channelPrefix + "generic.response",
        genericResponseBodyMap}},
      {full("FindTenantOptions"), {full("TenantOptions"), "", channelPrefix + "findtenant.response", ""}},
  };
  allDevicesResponseType = findInfo(full("RequestAllDevices"))->responseType;
  currentUserResponseType = findInfo(full("GetCurrentUser"))->responseType;
  tenantOptionsResponseType = findInfo(full("FindTenantOptions"))->responseType;
}

BrindlemarCodec::~BrindlemarCodec() = default;

void BrindlemarCodec::shutdown() { shuttingDown.exchange(true); }

const BrindlemarCodec::FindResponseEventInfo* BrindlemarCodec::findInfo(const std::string& requestType) const {
  auto it = requestInfoByType.find(requestType);
  return it == requestInfoByType.end() ? nullptr : &it->second;
}

bool BrindlemarCodec::isInfo(const FindResponseEventInfo& info, const std::string& responseType) const {
  return info.responseType == responseType;
}

data_t BrindlemarCodec::createAuthHeader(const std::string& username, const std::string& password) {
  using namespace boost::archive::iterators;
  using Base64 = base64_from_binary<transform_width<std::string::const_iterator, 6, 8>>;
  const std::string joined = username + ":" + password;
  std::string text(Base64(joined.begin()), Base64(joined.end()));
  text.append((3 - joined.size() % 3) % 3, '=');
  return data_t("Basic " + text);
}

data_t BrindlemarCodec::formatAddress(const std::string& address) {
  if (address.find(':') != std::string::npos) return data_t(address);
  return data_t(std::string(smsAddressScheme) + ":" + address);
}

std::string BrindlemarCodec::getMessageString(const Message& message) const {
  // The metadata carries the headers and cookies, whose credentials stay out.
  return com::veloq::loggableText(data_t(message.getMetadataMap().copy())) + " / " + to_string(message.getPayload());
}

double BrindlemarCodec::now() const { return ::Platform::relativeHighResTimeFloat(); }

std::string BrindlemarCodec::getCurrentUTCTime() {
  icu::UnicodeString text;
  dates->utcStatus = U_ZERO_ERROR;
  dates->utcTimeFormatter->format(icu::Calendar::getNow(), text, nullptr, dates->utcStatus);
  if (U_FAILURE(dates->utcStatus)) {
    logger.log<TRW_LOG_ERROR>("Unable to format time");
    return "";
  }
  return utf8Of(text);
}

TRW_EXPORT_CODEC(BrindlemarCodec)

}  // namespace com::tarnwell::connectivity10_11_1::plugins
