// BrindlemarCodec: the codec of the brindlemar-mapper library, between the
// host (events "com.veloq.brindlemar.<Name>") and an HTTP client transport
// that performs REST requests on the Brindlemar IoT platform.
//
// Towards the transport each event becomes a request message: a create or
// update of a stored object (method and path settled, empty and read-only
// fields removed, dates as ISO 8601 text), a measurement gathered with the
// others of its batch into one collection request, one SMS request per
// receiver, an e-mail, or a query (request id, paging defaults). The
// metadata "http" describes the request (method, path, queryString,
// headers, cookies); the codec adds the basic authorization and the
// application key, keeps a copy of what it handed over last (lastRequest)
// and, for a paged query, sends the further pages.
//
// Towards the host each answer is read against lastRequest (one request is
// outstanding at a time): commit confirmations and failures, Error events,
// one result event per returned object (reshaped: id lists, positions,
// measurement fragments, dates in seconds, the tenant id) followed by the
// acknowledgement or completion event, and the gathered tenant options.
//
// Values from events that become segments of a request path (ids, tenant
// option category and key, the SMS sender address) are percent-encoded
// where a path segment may not hold them, so that they never reach another
// resource. Paging stops when the platform does not answer the page asked
// for, or changes its page count.
//
// Configuration (under "BrindlemarCodec"): username and password
// (required), appKey, tenantId, towardsHostChannelPrefix, smsSenderAddress
// ("veloq"), smsSenderName ("Veloq"), maxBatchSize (no limit),
// batchLatencySecsThreshold (50), latencySecsLogThreshold (10),
// latencySecsSlowThreshold (1), genericResponseBodyMap ("body"); any other
// key fails construction. The environment's TZ (else VQ_INT_TZ) picks the
// time zone of request dates; KZT_BASEURL with KZT_MICROSERVICE_ISOLATION
// "MULTI_TENANT" makes the codec multi-tenant (fewer ERROR lines).
//
// Errors: configuration errors are std::runtime_error from the
// constructor; a failing message is dropped with the WARN line "Error while
// transforming message: <what>; <message> will be dropped."; a failing
// query answers the application with an Error event and its
// acknowledgement. Log lines never show the authorization, XSRF token or
// application key (getMessageString).
//
// Thread safety: one thread at a time in each direction, and the two
// directions on one call chain (the transport answers synchronously);
// shutdown may come from any thread.
#ifndef VQ_PLUGINS_BRINDLEMAR_BRINDLEMARCODEC_H
#define VQ_PLUGINS_BRINDLEMAR_BRINDLEMARCODEC_H

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "connectivity/sdk/AbstractCodec.h"
#include "connectivity/sdk/StatusReporter.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

class BrindlemarCodec : public AbstractCodec {
 public:
  // How the results of one request type go back to the host.
  struct FindResponseEventInfo {
    std::string responseType;     // event type of each result
    std::string ackType;          // acknowledgement or completion; "" for none
    std::string responseChannel;  // channel of the results; "" for none
    std::string elementKey;       // field of the result holding the object
  };
  // How events of one type travel together as one collection request.
  struct BatchableEventInfo {
    std::string collectionKey;
    std::string collectionPath;
    std::string collectionContentType;
  };

  static constexpr const char* eventTypePrefix = "com.veloq.brindlemar.";
  static constexpr const char* errorContentType = "application/vnd.com.vorlane.brindlemar.error+json";
  static constexpr const char* measurementCollectionContentType =
      "application/vnd.com.vorlane.brindlemar.measurementcollection+json";
  static constexpr const char* smsAddressScheme = "tel";
  static constexpr int64_t smallPageSizeThreshold = 50;

  explicit BrindlemarCodec(const PluginConstructorParameters::CodecConstructorParameters& params);
  ~BrindlemarCodec() override;

  // From now on nothing more is handed to the transport.
  void shutdown() override;
  void sendBatchTowardsTransport(Message* first, Message* last) override;
  void sendBatchTowardsHost(Message* first, Message* last) override;

  // "Basic " and the Base64 text of username:password.
  static data_t createAuthHeader(const std::string& username, const std::string& password);
  // An SMS address: unchanged when it holds a colon, else "tel:" + address.
  static data_t formatAddress(const std::string& address);

  // Request preparation (both directions' tables are those built at
  // construction).
  bool formatMetadataAndPayload(Message& message, const std::list<std::string>& emptyFieldList,
                                std::string eventType);
  bool lookupHelper(Message& message);
  void convertEpochToISO8601(map_t& map, const std::string& key);
  static void removeEmptyFields(map_t& map, const std::list<std::string>& keys);
  void removeFieldsOnCreate(map_t& map, std::string eventType);
  void removeFieldsOnUpdate(map_t& map, std::string eventType);
  void warnCurrentPageNotConfigured(const map_t& queryString, const Message& message);

  // Requests towards the platform.
  void sendOneMessageTowardsTransport(Message* message, list_t& requestBatch, std::string& batchEventType);
  void copyAndSendToTransport(Message& message, bool addAuthorization);
  bool formatMeasurementMessage(Message& message, std::string type, bool allowUpdate);
  void formatMeasurementFragmentMessage(Message& message, bool allowUpdate);
  void formatAndSendSMS(Message& message);
  void formatAndSendEmail(Message& message);
  void formatTenantRequest(Message& request);

  // Batching and latency statistics.
  void checkBatchMessagesAndSend(list_t&& batch, std::string eventType);
  void eventsBatchRequestComplete();
  void partialBatchRequestComplete();
  void batchRequestComplete();
  std::string getLastRequestDetails();
  std::string getCurrentUTCTime();

  // Answers towards the host.
  void sendOneMessageTowardsHost(Message* message);
  void handleResponse(Message& message, long requestId, const std::string& contentType,
                      const FindResponseEventInfo& info, bool addTenant);
  void sendResponseAckEvent(long requestId, const FindResponseEventInfo& info, const std::string& msg);
  data_t getTowardsHostChannel(data_t channel);
  // The text of message for log lines, credentials left out.
  std::string getMessageString(const Message& message) const;
  Message handleResponseHelper(map_t& object, long requestId, const FindResponseEventInfo& info,
                               const std::string& type, bool addTenant);
  void convertDateToEpoch(map_t& object, const std::string& field);
  void addTenantId(map_t& object);
  void processTenantOptionResponse(const std::string& contentType, std::vector<Message>& results);
  void formatAndSendTenantOptionResponse(long requestId);

  // What the tests look at.
  const Message& getLastRequest() const noexcept { return lastRequest; }
  bool isMultiTenant() const noexcept { return multiTenant; }
  int64_t getMaxBatchSize() const noexcept { return maxBatchSize; }
  const std::string& getSmsSenderName() const noexcept { return smsSenderName; }
  const data_t& getSmsSenderAddress() const noexcept { return smsSenderAddressValue; }
  const data_t& getAuthorizationValue() const noexcept { return authorizationValue; }
  const data_t& getAppKeyValue() const noexcept { return appKeyValue; }
  const FindResponseEventInfo* findInfo(const std::string& requestType) const;
  double getRequestLatencyEWMAShort() const noexcept { return requestLatencyEWMAShort; }
  double getRequestLatencyEWMALong() const noexcept { return requestLatencyEWMALong; }
  bool isNextPageRequested() const noexcept { return nextPageRequested; }
  struct Thresholds {
    int64_t slow, log, batch;
  };
  Thresholds getThresholds() const noexcept {
    return {latencySecsSlowThreshold, latencySecsLogThreshold, batchLatencySecsThreshold};
  }

 protected:
  // The clock of the latency statistics, in seconds; tests drive their own.
  virtual double now() const;

 private:
  struct DateFormats;

  void readConfiguration();
  // Sends one message towards the host.
  void sendTowardsHost(Message&& message);
  // "trw.channel" of a result or acknowledgement for info.
  void setResultChannel(map_t& metadata, const FindResponseEventInfo& info);
  // Whether info is the codec's own info of that response type (infos are
  // told apart by it).
  bool isInfo(const FindResponseEventInfo& info, const std::string& responseType) const;
  // Whether paging goes on after a collection page; sets up the next page.
  bool requestNextPage(const map_t& payload, size_t elementCount);
  void sendQueryError(const Message& message, const FindResponseEventInfo& info, const std::string& what);

  // Tables.
  std::map<std::string, std::list<std::string>> removableEmptyFields;
  std::map<std::string, std::list<std::string>> fieldsRemovedOnUpdate;
  std::map<std::string, std::list<std::string>> fieldsRemovedOnCreate;
  std::map<std::string, FindResponseEventInfo> requestInfoByType;
  std::string allDevicesResponseType;
  std::string currentUserResponseType;
  std::string tenantOptionsResponseType;
  const FindResponseEventInfo emptyInfo;
  std::set<std::string> tenantIdEventTypes;
  std::map<std::string, std::string> referenceIdFields;
  std::map<std::string, BatchableEventInfo> batchableEvents;
  const std::string managedObjectType;
  const std::string measurementType;
  const std::string measurementFragmentType;
  const std::string objectCommittedType;
  const std::string objectCommitFailedType;

  std::unique_ptr<DateFormats> dates;
  std::unique_ptr<StatusReporter::StatusItem> maxLatencyInLastHourMillis;
  std::unique_ptr<StatusReporter::StatusItem> maxLatencyInLastHourDetails;
  std::unique_ptr<StatusReporter::StatusItem> mostRecentSlowRequestDetails;
  std::unique_ptr<StatusReporter::StatusItem> requestLatencyEWMAShortMillis;
  std::unique_ptr<StatusReporter::StatusItem> requestLatencyEWMALongMillis;

  // Options.
  std::string username;
  std::string password;
  std::string appKey;
  std::string tenantId;
  std::string towardsHostChannelPrefix;
  std::string smsSenderAddress;
  std::string smsSenderName;
  int64_t maxBatchSize = 0;
  int64_t batchLatencySecsThreshold = 0;
  int64_t latencySecsLogThreshold = 0;
  int64_t latencySecsSlowThreshold = 0;
  std::string genericResponseBodyMap;

  data_t authorizationValue;
  data_t appKeyValue;
  data_t smsSenderAddressValue;
  const data_t authorizationKey;
  const data_t appKeyHeader;
  bool multiTenant = false;

  // Run-time state.
  Message lastRequest;
  bool nextPageRequested = false;
  bool isGenericRequest = false;
  bool isPaging = false;
  std::atomic<bool> shuttingDown{false};
  std::set<std::string> warnedSourceIds;
  std::string requestedOptionCategory;
  std::string requestedOptionKey;

  // Latency statistics: times in seconds, averages in milliseconds.
  double batchStartTime = 0;
  double requestStartTime = 0;
  double requestSentTime = 0;
  double maxLatencyWindowStart = 0;
  double maxLatencyInLastHour = 0;
  double requestLatencyEWMAShort = 0;
  double requestLatencyEWMALong = 0;
  const double shortWeight = 0.5;
  const double longWeight = 0.1;
  bool longQueryLogged = false;
  int64_t batchRequestSize = 0;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
