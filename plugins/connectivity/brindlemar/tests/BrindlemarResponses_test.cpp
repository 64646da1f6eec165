// The path towards the host: answers read against the last request, result
// events and acknowledgements, paging (and its end when the platform does
// not move on), returned objects reshaped, tenant options gathered, and
// the latency statistics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BrindlemarCodec.h"
#include "BrindlemarHarness.h"
#include "connectivity/get.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

using namespace com::veloq::zavuvivivu::testsupport;
using Texts = std::vector<std::string>;

// With a collection type the elements of the list in the body are taken one by one. Single objects
// below are answered as application/json instead.
constexpr char kCollection[] = "application/vnd.com.vorlane.brindlemar.alarmcollection+json";
// Marks the body as an error of the platform. What follows depends on the request too: a commit
// that requires a response is confirmed with the body, while a query is completed with an error
// text.
constexpr char kError[] = "application/vnd.com.vorlane.brindlemar.error+json";

bool contains(const Texts& lines, const std::string& part) {
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

std::string meta(const Message& m, std::initializer_list<const char*> path) { return text(at(m.getMetadataMap(), path)); }
// A payload that is no map gives a readable text instead of a failing get, so a wrong event shows
// up as a plain mismatch in the expectation.
std::string field(const Message& m, std::initializer_list<const char*> path) {
  return m.getPayload().type() == trw_map ? text(at(get<map_t>(m.getPayload()), path)) : "(not a map)";
}

// Takes the answer by value and returns it, so calls can be nested to set several entries. The
// answer must already have an http map.
Message withHttp(Message answer, const char* key, const char* value) {
  get<map_t>(answer.getMetadataMap()[data_t("http")])[data_t(key)] = data_t(value);
  return answer;
}

// Both extra texts are pasted in as they are and must begin with a comma. extraQuery lands inside
// queryString; extraMetadata comes after the two braces that close queryString and http, beside
// the http entry.
Message findAlarm(long reqId, const std::string& extraQuery = "", const std::string& extraMetadata = "") {
  return event("FindAlarm", "",
               R"({"http": {"method": "GET", "path": "/alarm/alarms", "queryString": {"reqId": )" + std::to_string(reqId) + extraQuery +
                   "}}" + extraMetadata + "}");
}

// Builds one page with the ids a0, a1 and so on. The count matters as much as the statistics:
// compared with the pageSize of the query it decides whether the page is full and another one may
// follow.
std::string alarms(int count, long currentPage, long totalPages) {
  std::string list;
  for (int i = 0; i < count; ++i) list += std::string(i ? "," : "") + R"({"id": "a)" + std::to_string(i) + "\"}";
  return R"({"alarms": [)" + list + R"(], "statistics": {"currentPage": )" + std::to_string(currentPage) +
         R"(, "totalPages": )" + std::to_string(totalPages) + "}}";
}

// When a response is required, the body comes back as ObjectCommitted for 201 and also for 422
// with an error type, and the latter is not logged as an error. The event takes its requestId and
// channel from the request, its map is named after the request's type, and the time becomes
// seconds: the start of 2020 is 1577836800.
TEST(BrindlemarResponses, ACommitAnswerConfirmsTheObjectConverted) {
  for (long status : {201L, 422L}) {
    BrindlemarHarness h;
    // Answers are queued before the send, because the harness replies while the request is being
    // handed over.
    h.answerNext(answer(status, status == 201 ? "application/json" : kError,
                        R"({"id": "9", "time": "2020-01-01T00:00:00.000Z"})"));
    h.send(event("Alarm", R"({"text": "x"})",
                 R"({"http": {"path": "/alarm/alarms"}, "requiresResponse": true, "responseChannel": "c1", "requestId": 7})"));
    ASSERT_EQ(h.eventTypes(), (Texts{"ObjectCommitted"})) << status;
    const Message& e = h.events()[0];
    EXPECT_EQ(meta(e, {"requiresResponse"}), "true");
    EXPECT_EQ(meta(e, {"requestId"}), "7");
    EXPECT_EQ(meta(e, {"trw.channel"}), "c1");
    EXPECT_DOUBLE_EQ(get<double>(at(get<map_t>(e.getPayload()), {"time"})), 1577836800.0);
    EXPECT_STREQ(get<map_t>(e.getPayload()).name(), "com.veloq.brindlemar.Alarm");
    EXPECT_TRUE(h.log.at(TRW_LOG_ERROR).empty()) << status;
  }
}

// Without a content type the status decides. A failure becomes ObjectCommitFailed with the
// platform's body when a response was required, and otherwise an Error event made from status and
// reason. A 204 is a success with nothing to tell, so it gives no event even when a response was
// required.
TEST(BrindlemarResponses, AnswersWithoutContentTypeFollowTheirStatus) {
  const struct {
    long status;
    const char* reason;
    const char* metadata;  // of an Alarm create
    Texts events;
    const char* message;  // of the Error event
  } cases[] = {
      {404, "Not Found", R"(, "requiresResponse": true, "requestId": 2)", {"ObjectCommitFailed"}, ""},
      {404, "Not Found", "", {"Error"}, "statusCode : 404 statusReason : Not Found"},
      {503, "Service Unavailable", "", {"Error"}, "statusCode : 503 statusReason : Service Unavailable"},
      {204, "No Content", "", {}, ""},
      {204, "No Content", R"(, "requiresResponse": true)", {}, ""},
  };
  for (const auto& c : cases) {
    BrindlemarHarness h;
    h.answerNext(withHttp(answer(c.status, "", R"({"detail": "d"})"), "statusReason", c.reason));
    h.send(event("Alarm", R"({"text": "x"})", std::string(R"({"http": {"path": "/alarm/alarms"})") + c.metadata + "}"));
    EXPECT_EQ(h.eventTypes(), c.events) << c.status << c.metadata;
    // Only the rows that expect an Error event have a message; the failed commit is checked by its
    // detail and requestId below.
    if (*c.message != '\0') {
      EXPECT_EQ(field(h.events()[0], {"message"}), c.message);
    }
    if (c.events == Texts{"ObjectCommitFailed"}) {
      EXPECT_EQ(field(h.events()[0], {"detail"}), "d");
      EXPECT_EQ(meta(h.events()[0], {"requestId"}), "2");
    }
  }
}

// A query has a caller waiting for its end, so unlike a commit it gets an acknowledgement even for
// an empty 204.
TEST(BrindlemarResponses, AQueryAnsweredWithoutContentTypeIsStillAcknowledged) {
  BrindlemarHarness h;
  h.answerNext(answer(204, "", ""));
  h.send(findAlarm(3, "", R"(, "requiresResponse": true)"));
  ASSERT_EQ(h.eventTypes(), (Texts{"FindAlarmResponseAck"}));
  // The acknowledgement of a success holds only the reqId. A msg is present just when something
  // went wrong.
  EXPECT_EQ(text(h.events()[0].getPayload()), "{reqId:3}");
  EXPECT_EQ(meta(h.events()[0], {"trw.channel"}), "brindlemar.findalarm.response");
  // A failure of the platform answers the waiting query too.
  BrindlemarHarness failed;
  // The inner call sets the reason and the outer one the message, which is added to the error text
  // after "Error : ".
  failed.answerNext(withHttp(withHttp(answer(503, "", ""), "statusReason", "Service Unavailable"), "message", "down"));
  failed.send(findAlarm(4));
  EXPECT_EQ(failed.eventTypes(), (Texts{"Error", "FindAlarmResponseAck"}));
  EXPECT_EQ(field(failed.events()[0], {"message"}), "statusCode : 503 statusReason : Service Unavailable Error : down");
  // The Error event carries the reqId of the query as requestId in its payload, so the failure can
  // be matched to the query before the acknowledgement arrives.
  EXPECT_EQ(field(failed.events()[0], {"requestId"}), "4");
}

// Each element becomes its own event, and the acknowledgement comes last to mark the end. The
// element 5 is no map, so it is left out with a warning and the objects around it still get
// through. The channel prefix is put in front just as configured, its slash included.
TEST(BrindlemarResponses, ACollectionBecomesOneResultPerObjectThenTheAcknowledgement) {
  BrindlemarHarness h("{username: u, password: p, towardsHostChannelPrefix: tenantA/}");
  h.answerNext(answer(200, kCollection, R"({"alarms": [{"id": "1"}, 5, {"id": "2"}]})", 6));
  h.send(findAlarm(6, R"(, "pageSize": "3")"));
  EXPECT_EQ(h.eventTypes(), (Texts{"FindAlarmResponse", "FindAlarmResponse", "FindAlarmResponseAck"}));
  EXPECT_EQ(field(h.events()[1], {"alarm", "id"}), "2");
  EXPECT_EQ(field(h.events()[1], {"reqId"}), "6");
  for (const Message& e : h.events()) EXPECT_EQ(meta(e, {"trw.channel"}), "tenantA/brindlemar.findalarm.response");
  EXPECT_TRUE(contains(h.log.at(TRW_LOG_WARN), "Error while transforming response element: "));
  // Three elements, the one left out included, fill the page of three.
  EXPECT_TRUE(contains(h.log.at(TRW_LOG_ERROR), "Got no statistics from brindlemar"));
}

// Each answer triggers the request for the next page until the last is reached. Three pages of two
// alarms give six results and a single acknowledgement at the very end; one after each page would
// tell the caller too early that the query is complete.
TEST(BrindlemarResponses, AllPagesAreFetchedOneAfterTheOther) {
  BrindlemarHarness h;
  for (long page = 1; page <= 3; ++page) h.answerNext(answer(200, kCollection, alarms(2, page, 3), 5));
  h.send(findAlarm(5, R"(, "pageSize": "2")"));
  ASSERT_EQ(h.requests().size(), 3u);
  // The total is asked for only once. It is then kept in the metadata of the later requests, which
  // is why the last one still knows totalPages 3 and the second can ask without totals.
  EXPECT_EQ(meta(h.requests()[0], {"http", "queryString", "withTotalPages"}), "true");
  EXPECT_EQ(meta(h.requests()[1], {"http", "queryString", "currentPage"}), "2");
  EXPECT_EQ(meta(h.requests()[1], {"http", "queryString", "withTotalPages"}), "false");
  EXPECT_EQ(meta(h.requests()[2], {"http", "queryString", "currentPage"}), "3");
  EXPECT_EQ(meta(h.codec().getLastRequest(), {"totalPages"}), "3");
  EXPECT_EQ(h.eventTypes(), (Texts{"FindAlarmResponse", "FindAlarmResponse", "FindAlarmResponse", "FindAlarmResponse",
                                   "FindAlarmResponse", "FindAlarmResponse", "FindAlarmResponseAck"}));
  EXPECT_FALSE(h.codec().isNextPageRequested());
}

// Paging goes on only while the answers agree with what was asked. In the first row page 1 comes
// again instead of page 2. In the second the page is right, but the total has changed from 3 to 4.
// Both end the query, as a platform that does so for ever would otherwise never let it finish.
TEST(BrindlemarResponses, PagingStopsWhenThePlatformDoesNotMoveOn) {
  const struct {
    const char* second;  // the answer to the request for page 2
    const char* logged;
  } cases[] = {
      {R"({"alarms": [{"id": "x"}, {"id": "y"}], "statistics": {"currentPage": 1, "totalPages": 3}})",
       "Paging stopped: asked for page 2 but got page 1"},
      {R"({"alarms": [{"id": "x"}, {"id": "y"}], "statistics": {"currentPage": 2, "totalPages": 4}})",
       "Paging stopped: asked for page 2 but got page 2"},
  };
  for (const auto& c : cases) {
    BrindlemarHarness h;
    h.answerNext(answer(200, kCollection, alarms(2, 1, 3), 5));
    // The platform would go on answering so for ever.
    for (int i = 0; i < 5; ++i) h.answerNext(answer(200, kCollection, c.second, 5));
    h.send(findAlarm(5, R"(, "pageSize": "2")"));
    // Five more answers are waiting, so a codec that goes on asking would be seen here as more
    // than two requests.
    EXPECT_EQ(h.requests().size(), 2u) << c.logged;
    EXPECT_TRUE(contains(h.log.at(TRW_LOG_ERROR), c.logged)) << c.logged;
    EXPECT_EQ(h.eventTypes().back(), "FindAlarmResponseAck");
    // The objects of the second page are still passed on: two results for each page and the
    // acknowledgement make five.
    EXPECT_EQ(h.eventTypes().size(), 5u);
  }
}

// One alarm for a pageSize of 2 means the end of the data, so the claim of nine pages is ignored
// and no second request is made.
TEST(BrindlemarResponses, AShortPageEndsPagingWhateverTheStatisticsSay) {
  BrindlemarHarness h;
  h.answerNext(answer(200, kCollection, alarms(1, 1, 9), 5));
  h.send(findAlarm(5, R"(, "pageSize": "2")"));
  EXPECT_EQ(h.requests().size(), 1u);
  EXPECT_EQ(h.eventTypes(), (Texts{"FindAlarmResponse", "FindAlarmResponseAck"}));
}

// An error body must end the query as well. The acknowledgement carries the error with the method,
// path and parameters of the failed request, while the answer is passed on without its other
// fields: "error" is gone.
TEST(BrindlemarResponses, ErrorBodiesCompleteTheQuery) {
  BrindlemarHarness h;
  h.answerNext(answer(400, kError, R"({"message": "bad query", "error": "x"})", 2));
  h.send(event("FindOperation", "", R"({"http": {"method": "GET", "path": "/devicecontrol/operations", "queryString": {"reqId": 2}}})"));
  // The answer itself goes on, holding only the platform's message.
  ASSERT_EQ(h.eventTypes(), (Texts{"(null)", "FindOperationResponseAck"}));
  EXPECT_EQ(text(h.events()[0].getPayload()), "{message:bad query}");
  const std::string msg = field(h.events()[1], {"msg"});
  // Searching backwards from position 0 can only match at the very start, so this checks that the
  // text begins with the phrase.
  EXPECT_EQ(msg.rfind("Error received: ", 0), 0u) << msg;
  EXPECT_NE(msg.find("  while performing GET /devicecontrol/operations, params: "), std::string::npos) << msg;
  EXPECT_TRUE(contains(h.log.at(TRW_LOG_ERROR), "Error: Error received: "));

  BrindlemarHarness user;
  user.answerNext(answer(401, kError, R"({"message": "no"})", 3));
  user.send(event("GetCurrentUser", "", R"({"http": {"method": "GET", "path": "/user/currentUser", "queryString": {"reqId": 3}}})"));
  ASSERT_EQ(user.events().size(), 2u);
  // A current-user query is completed differently: a failure event of its own type with reqId and
  // message comes first, then the answer itself, and no acknowledgement. Its channel says
  // findcurrentuser although the type says GetCurrentUser.
  EXPECT_EQ(meta(user.events()[0], {"trw.type"}), "com.veloq.brindlemar.GetCurrentUserResponseFailed");
  EXPECT_EQ(meta(user.events()[0], {"trw.channel"}), "brindlemar.findcurrentuser.response");
  EXPECT_EQ(field(user.events()[0], {"reqId"}), "3");
  EXPECT_EQ(field(user.events()[0], {"message"}), "no");
  EXPECT_EQ(text(user.events()[1].getPayload()), "{message:no}");
}

// The acknowledgement is sent before the body is transformed, so the query is complete even though
// the missing body then makes the transformation fail. That failure is only a warning and gives no
// event of its own.
TEST(BrindlemarResponses, AQueryAnswerWithoutBodyIsAcknowledgedThenDropped) {
  BrindlemarHarness h;
  h.answerNext(answer(200, "application/json", "", 4));
  h.send(findAlarm(4));
  EXPECT_EQ(h.eventTypes(), (Texts{"FindAlarmResponseAck"}));
  EXPECT_TRUE(contains(h.log.at(TRW_LOG_WARN), "Error while transforming message: Get from empty"));
}

// Devices arrive as plain ManagedObject events, not wrapped with a reqId, and a completion event
// takes the place of the acknowledgement. Both go to the responseChannel of the request. Without
// one they have no channel at all, and the default response channel of other queries is not used.
TEST(BrindlemarResponses, AllDevicesGoOnTheRequestsChannelOrWithoutOne) {
  for (const char* channel : {"", "devices"}) {
    BrindlemarHarness h;
    h.answerNext(answer(200, "application/vnd.com.vorlane.brindlemar.managedobjectcollection+json",
                        R"({"managedObjects": [{"id": "1", "childDevices": {"references": []}}]})", 1));
    std::string metadata = R"({"http": {"method": "GET", "path": "/inventory/managedObjects", "queryString": {"reqId": 1}})";
    // The empty channel stands for a request without the entry, so nothing is added; an entry with
    // an empty text would be another case.
    if (*channel != '\0') metadata += std::string(R"(, "responseChannel": ")") + channel + "\"";
    h.send(event("RequestAllDevices", "", metadata + "}"));
    ASSERT_EQ(h.eventTypes(), (Texts{"ManagedObject", "RequestAllDevicesComplete"})) << channel;
    EXPECT_EQ(text(h.events()[0].getPayload()), "{id:1,childDeviceIds:[]}");
    for (const Message& e : h.events()) EXPECT_EQ(meta(e, {"trw.channel"}), *channel ? channel : "(null)");
  }
}

// A measurement that requires no response goes out in a collection, so nobody waits for its answer
// and a success is skipped with a debug line. An error is logged and passed on as an event, since
// it would otherwise go unnoticed.
TEST(BrindlemarResponses, AnswersToBatchesAreSkippedUnlessTheyAreErrors) {
  BrindlemarHarness h;
  h.answerNext(answer(201, "application/json", R"({"ok": true})"));
  h.send(event("Measurement", R"({"type": "m"})", R"({"http": {"path": "/measurement/measurements"}})"));
  EXPECT_TRUE(h.events().empty());
  EXPECT_TRUE(contains(h.log.at(TRW_LOG_DEBUG), "Skipping ["));
  h.answerNext(answer(422, kError, R"({"message": "bad"})"));
  h.send(event("Measurement", R"({"type": "m"})", R"({"http": {"path": "/measurement/measurements"}})"));
  EXPECT_EQ(h.events().size(), 1u);
  EXPECT_TRUE(contains(h.log.at(TRW_LOG_ERROR), "Error received: {message:bad}"));
  // The error body does not say which request it belongs to, so a second line names the method and
  // path taken from the last request.
  EXPECT_TRUE(contains(h.log.at(TRW_LOG_INFO), "Received error while performing POST /measurement/measurements"));
}

// The request, its answer and the lines about both must show neither the token, the cookie, the
// password header nor the application key. The search covers all levels, because debug lines print
// whole messages.
TEST(BrindlemarResponses, ReceivedLinesLeaveCredentialsOut) {
  BrindlemarHarness h("{username: u, password: p, appKey: K}");
  h.answerNext(answer(200, "application/json", R"({"id": "1"})", 1));
  h.send(event("GetCurrentUser", "",
               R"({"http": {"method": "GET", "path": "/user/currentUser", "queryString": {"reqId": 1},
                   "headers": {"X-XSRF-TOKEN": "tok"}, "cookies": {"authorization": "cookie-secret"}}})"));
  // Without a request there would be little in the log and the search below would pass while
  // proving nothing.
  ASSERT_FALSE(h.requests().empty());
  for (const std::string& line : h.log.all()) {
    for (const char* secret : {"tok", "cookie-secret", "Basic dTpw", ":K,"}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in " << line;
    }
  }
}

// Returned objects, converted as a result of the request type given.
map_t converted(BrindlemarHarness& h, const char* requestType, const std::string& object, const std::string& type = "") {
  data_t value = json(object);
  // The second argument is the reqId that appears in the result. The last one is false only for
  // GetCurrentUser.
  Message result = h.codec().handleResponseHelper(get<map_t>(value), 1, *h.codec().findInfo(requestType), type,
                                                  std::string(requestType) != "com.veloq.brindlemar.GetCurrentUser");
  // With a type given, the object is reshaped in place, so the result is taken from value itself.
  // Without one it is in the payload of the returned message, wrapped under a name such as "alarm"
  // beside the reqId.
  if (!type.empty()) return std::move(get<map_t>(value));
  return std::move(get<map_t>(result.getPayload()));
}

// Lists of references shrink to lists of ids, and an empty list stays as an empty one. The
// operations are all texts and move to supportedOperations; the measurements contain a number, so
// that list keeps its old name. Position entries that are numbers or decimal texts form the
// position, while "high", true and "0x1A" are kept under flat names such as "kzt_Position.alt".
TEST(BrindlemarObjects, ManagedObjectsGetIdListsCapabilitiesAndAPosition) {
  BrindlemarHarness h;
  map_t result = converted(h, "com.veloq.brindlemar.FindManagedObject",
                           R"({"childDevices": {"references": [{"managedObject": {"id": "11"}}, {"managedObject": {"id": "12"}}]},
                               "deviceParents": {"references": []},
                               "kzt_SupportedOperations": ["a", "b"], "kzt_SupportedMeasurements": ["a", 1],
                               "kzt_Position": {"lat": 51.5, "lng": "-0.12", "alt": "high", "acc": true, "h": "0x1A", "e": ""}})");
  const map_t& object = get<map_t>(at(result, {"managedObject"}));
  EXPECT_EQ(text(at(object, {"childDeviceIds"})), "[11,12]");
  EXPECT_EQ(text(at(object, {"deviceParentIds"})), "[]");
  // The original structure is removed once its ids are taken, so a host does not see the same
  // relation twice.
  EXPECT_EQ(at(object, {"childDevices"}).type(), trw_empty);
  EXPECT_EQ(text(at(object, {"supportedOperations"})), "[a,b]");
  EXPECT_EQ(text(at(object, {"kzt_SupportedMeasurements"})), "[a,1]");
  const map_t& position = get<map_t>(at(object, {"position"}));
  EXPECT_EQ(position.size(), 3u);  // lat, lng and the empty text
  EXPECT_EQ(text(at(position, {"lng"})), "-0.12");
  EXPECT_EQ(text(at(object, {"kzt_Position.alt"})), "high");
  EXPECT_EQ(text(at(object, {"kzt_Position.acc"})), "true");
  EXPECT_EQ(text(at(object, {"kzt_Position.h"})), "0x1A");
  EXPECT_EQ(text(at(result, {"reqId"})), "1");
}

// The same object is reshaped in two ways. As a Measurement its fragments move below
// "measurements", while known fields such as source stay at the top. As a MeasurementFragment the
// single series is flattened into value, unit, valueFragment and valueSeries, and what has no
// field there goes into params, the tenantId included.
TEST(BrindlemarObjects, MeasurementFragmentsAreGatheredOrFlattened) {
  BrindlemarHarness h("{username: u, password: p, tenantId: t1}");
  const std::string measurement =
      R"({"kzt_Temperature": {"T": {"value": 21.5, "unit": "C", "q": 1}}, "source": {"id": "1"}, "time": "2020-01-01T00:00:00.000Z"})";
  map_t result = converted(h, "com.veloq.brindlemar.FindMeasurement", measurement);
  const map_t& object = get<map_t>(at(result, {"measurement"}));
  EXPECT_EQ(text(at(object, {"measurements", "kzt_Temperature", "T", "unit"})), "C");
  EXPECT_EQ(text(at(object, {"source", "id"})), "1");
  EXPECT_DOUBLE_EQ(get<double>(at(object, {"time"})), 1577836800.0);
  EXPECT_EQ(text(at(object, {"tenantId"})), "t1");

  // The type passed in decides the shape: the request type is FindAlarm here, yet a flattened
  // fragment comes out.
  map_t fragment =
      converted(h, "com.veloq.brindlemar.FindAlarm", measurement, "com.veloq.brindlemar.MeasurementFragment");
  EXPECT_EQ(text(at(fragment, {"value"})), "2.15E1");
  EXPECT_EQ(text(at(fragment, {"unit"})), "C");
  EXPECT_EQ(text(at(fragment, {"valueFragment"})), "kzt_Temperature");
  EXPECT_EQ(text(at(fragment, {"valueSeries"})), "T");
  EXPECT_EQ(text(at(fragment, {"params", "q"})), "1");
  EXPECT_EQ(text(at(fragment, {"params", "tenantId"})), "t1");
}

// The offset is taken into account: 02:00:00.500 at +02:00 is midnight UTC and a half, hence
// 1577836800.5. A date that cannot be read becomes 0.0 with a debug line, so one bad field does
// not cost the whole object. Numbers are refused here, although requests accept them in the other
// direction.
TEST(BrindlemarObjects, DatesBecomeSecondsOrZero) {
  BrindlemarHarness h;
  const struct {
    const char* value;
    double seconds;
    const char* logged;
  } cases[] = {
      {R"("2020-01-01T00:00:00.000Z")", 1577836800.0, ""},
      {R"("2020-01-01T02:00:00.500+02:00")", 1577836800.5, ""},
      {R"("yesterday")", 0.0, "Failed to parse field 'time' with value yesterday: error code"},
      {"5", 0.0, "Failed to parse field 'time' with type integer and value 5: Can only parse strings"},
  };
  for (const auto& c : cases) {
    // The rows share one harness, so the log is cleared to keep an earlier failure from satisfying
    // a later row.
    h.log.clear();
    map_t result = converted(h, "com.veloq.brindlemar.FindAlarm", std::string(R"({"time": )") + c.value + "}");
    EXPECT_DOUBLE_EQ(get<double>(at(result, {"alarm", "time"})), c.seconds) << c.value;
    if (*c.logged != '\0') {
      EXPECT_TRUE(contains(h.log.at(TRW_LOG_DEBUG), c.logged)) << c.value;
    }
  }
}

// A tenantId in the object wins over the configured one. With none configured the field is absent,
// not present with an empty text.
TEST(BrindlemarObjects, TheTenantIdIsAddedUnlessPresentOrUnset) {
  BrindlemarHarness tenant("{username: u, password: p, tenantId: t1}");
  EXPECT_EQ(text(at(converted(tenant, "com.veloq.brindlemar.FindAlarm", "{}"), {"alarm", "tenantId"})), "t1");
  EXPECT_EQ(text(at(converted(tenant, "com.veloq.brindlemar.FindAlarm", R"({"tenantId": "own"})"), {"alarm", "tenantId"})),
            "own");
  BrindlemarHarness none;
  EXPECT_EQ(text(at(converted(none, "com.veloq.brindlemar.FindAlarm", "{}"), {"alarm", "tenantId"})), "(null)");
}

// No path is given, since the codec builds it from these parameters. "system" is always included
// because the query fails without it. extraQuery must begin with a comma, and the three closing
// braces end the query string, http and the metadata.
Message tenantQuery(const char* category, const char* key, const std::string& extraQuery = "") {
  return event("FindTenantOptions", "",
               std::string(R"({"http": {"method": "GET", "queryString": {"reqId": 9, "system": false, "category": ")") +
                   category + R"(", "key": ")" + key + "\"" + extraQuery + "}}}");
}

// Tenant options come back as one event holding the whole list, with no acknowledgement after it.
// With a category the body is a plain map, and each of its entries becomes an option with that
// category added. With a key alone all options are fetched and filtered, so the "j" entries
// disappear.
TEST(BrindlemarTenantOptions, OptionsAreGatheredIntoOneResponse) {
  {
    BrindlemarHarness h("{username: u, password: p, towardsHostChannelPrefix: p/}");
    h.answerNext(answer(200, "application/vnd.com.vorlane.brindlemar.option+json", R"({"a": "1", "b": "2"})", 9));
    h.send(tenantQuery("c", ""));
    ASSERT_EQ(h.eventTypes(), (Texts{"FindTenantOptionsResponse"}));
    EXPECT_EQ(meta(h.events()[0], {"trw.channel"}), "p/brindlemar.findtenant.response");
    EXPECT_EQ(field(h.events()[0], {"reqId"}), "9");
    const list_t& options = get<list_t>(at(get<map_t>(h.events()[0].getPayload()), {"options"}));
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(text(at(get<map_t>(options[0]), {"category"})), "c");
  }
  {
    BrindlemarHarness h;
    const char* type = "application/vnd.com.vorlane.brindlemar.optioncollection+json";
    h.answerNext(answer(200, type, R"({"options": [{"key": "k", "value": "1"}, {"key": "j"}], "statistics": {"currentPage": 1, "totalPages": 3}})", 9));
    // The later answers leave out totalPages, and paging goes on with the total of 3 from the
    // first one. A missing total is thus not taken for a changed one.
    h.answerNext(answer(200, type, R"({"options": [{"key": "k", "value": "2"}, {"key": "j"}], "statistics": {"currentPage": 2}})", 9));
    h.answerNext(answer(200, type, R"({"options": [{"key": "k", "value": "3"}], "statistics": {"currentPage": 3}})", 9));
    h.send(tenantQuery("", "k", R"(, "pageSize": "2")"));
    EXPECT_EQ(h.requests().size(), 3u);
    ASSERT_EQ(h.eventTypes(), (Texts{"FindTenantOptionsResponse"}));
    // The event is held back until the third page is in. Its values stand in page order, and the
    // same key may occur several times.
    EXPECT_EQ(text(at(get<map_t>(h.events()[0].getPayload()), {"options"})), "[{key:k,value:1},{key:k,value:2},{key:k,value:3}]");
  }
  {
    BrindlemarHarness h;
    h.answerNext(answer(200, "application/vnd.com.vorlane.brindlemar.optioncollection+json", R"({"options": []})", 9));
    h.send(tenantQuery("", ""));
    ASSERT_EQ(h.events().size(), 1u);
    // Finding nothing is still an answer: the waiting caller gets an empty list, not silence.
    EXPECT_EQ(field(h.events()[0], {"options"}), "[]");
  }
}

// The first latency sets both averages to 200 ms. With the next one of 400 ms the short average
// moves half of the way, 200 + 200 / 2 = 300, and the long one a tenth, 200 + 200 / 10 = 220. The
// maximum simply takes the larger value.
TEST(BrindlemarLatency, AveragesMaximaAndSlowRequestsArePublished) {
  BrindlemarHarness h;
  h.answerNext(answer(200, "application/json", R"({"id": "1"})", 1), 0.2);
  h.send(findAlarm(1));
  // The allowance of 1 is for truncation: a latency just below 200 ms is published as 199.
  EXPECT_NEAR(std::stol(h.status(".requestLatencyEWMAShortMillis")), 200, 1);
  EXPECT_NEAR(std::stol(h.status(".requestLatencyEWMALongMillis")), 200, 1);
  EXPECT_NEAR(std::stol(h.status(".maxLatencyInLastHourMillis")), 200, 1);
  h.answerNext(answer(200, "application/json", R"({"id": "1"})", 2), 0.4);
  h.send(findAlarm(2));
  EXPECT_NEAR(h.codec().getRequestLatencyEWMAShort(), 300, 1e-6);
  EXPECT_NEAR(h.codec().getRequestLatencyEWMALong(), 220, 1e-6);
  // Published truncated to whole milliseconds.
  EXPECT_NEAR(std::stol(h.status(".requestLatencyEWMAShortMillis")), 300, 1);
  EXPECT_NEAR(std::stol(h.status(".requestLatencyEWMALongMillis")), 220, 1);
  EXPECT_NEAR(std::stol(h.status(".maxLatencyInLastHourMillis")), 400, 1);
  const std::string details = h.status(".maxLatencyInLastHourDetails");
  EXPECT_NE(details.find("Z\tGET\t/alarm/alarms?"), std::string::npos) << details;
  // Neither 0.2 s nor 0.4 s for a single page counts as slow, so the text is still empty before
  // the paged query.
  EXPECT_EQ(h.status(".mostRecentSlowRequestDetails"), "");
  // Slow by its pages: 0.3 s times 5 pages is above 1 s.
  h.answerNext(answer(200, kCollection, alarms(2, 1, 5), 3), 0.3);
  // One alarm on a page of two ends the paging here, so two answers are enough although the
  // statistics promise five pages.
  h.answerNext(answer(200, kCollection, alarms(1, 2, 5), 3), 0.3);
  h.send(findAlarm(3, R"(, "pageSize": "2")"));
  EXPECT_NE(h.status(".mostRecentSlowRequestDetails").find("\tGET\t/alarm/alarms?"), std::string::npos);
}

// The query of 12 seconds is above the default limit and is named in a warning. The text after the
// question mark varies and is left out of the expectation.
TEST(BrindlemarLatency, LongQueriesAndBatchesAreWarnedAboutOnce) {
  BrindlemarHarness h;
  h.answerNext(answer(200, "application/json", R"({"id": "1"})", 1), 12);
  std::vector<Message> batch;
  batch.push_back(findAlarm(1));
  h.send(std::move(batch));
  EXPECT_TRUE(contains(h.log.at(TRW_LOG_WARN), "Long running query: GET\t/alarm/alarms?"));
  // Without clearing, lines from the first query would still be there when the second one is
  // checked.
  h.log.clear();
  // A batch of 60 seconds after a long query is not reported again; alone it is.
  h.answerNext(answer(200, "application/json", R"({"id": "1"})", 1), 60);
  h.send(findAlarm(1));
  EXPECT_FALSE(contains(h.log.at(TRW_LOG_WARN), "Long running batch"));
  // A threshold of 0 turns the warning about long queries off instead of making it apply to each
  // query. The 60 seconds are then reported as a long batch, since no query warning has covered
  // them.
  BrindlemarHarness quick("{username: u, password: p, latencySecsLogThreshold: 0}");
  quick.answerNext(answer(200, "application/json", R"({"id": "1"})", 1), 60);
  quick.send(findAlarm(1));
  EXPECT_TRUE(contains(quick.log.at(TRW_LOG_WARN), "Long running batch: GET\t/alarm/alarms?"));
  EXPECT_FALSE(contains(quick.log.at(TRW_LOG_WARN), "Long running query"));
}

// The limit applies to the path alone: of its 151 characters the slash and 99 others remain, while
// the method and the tab come on top. No answer is queued, so the details are already there once
// the request is sent.
TEST(BrindlemarLatency, RequestDetailsAreCutToAHundredCharacters) {
  BrindlemarHarness h;
  h.send(event("Alarm", R"({"text": "x"})", std::string(R"({"http": {"path": "/)") + std::string(150, 'p') + "\"}}"));
  EXPECT_EQ(h.codec().getLastRequestDetails(), "POST\t/" + std::string(99, 'p'));
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
