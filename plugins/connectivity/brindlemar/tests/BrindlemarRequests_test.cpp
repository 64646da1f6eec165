// The path towards the platform: preparation of create, update and query
// requests, dates, credentials, batching of measurements, SMS and e-mail
// bodies, tenant-option paths, and the error handling of queries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BrindlemarCodec.h"
#include "BrindlemarHarness.h"
#include "CodecHarness.h"
#include "connectivity/get.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

using namespace com::veloq::zavuvivivu::testsupport;
using Texts = std::vector<std::string>;

// User u and password p give the header value "Basic dTpw" that many tests expect, since dTpw is
// the Base64 form of "u:p". Tests that need further settings repeat both keys in their own
// configuration text.
constexpr char kUtc[] = "{username: u, password: p}";

// Looks for a part of a line, not a whole one, so callers can leave out the varying rest of a log
// line. An empty list gives false, so an expectation of true also fails when nothing was logged.
bool contains(const Texts& lines, const std::string& part) {
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

// Follows the path through nested metadata maps and renders the value as text. A missing entry
// reads "(null)", which is how tests below state that a header or query parameter is absent.
std::string meta(const Message& m, std::initializer_list<const char*> path) { return text(at(m.getMetadataMap(), path)); }
std::string body(const Message& m) { return text(m.getPayload()); }

// Runs with TZ=UTC, so that request dates read in UTC.
class BrindlemarRequests : public ::testing::Test {
 protected:
  // The old value is copied into a string before setenv, because the pointer from getenv may no
  // longer hold it afterwards. Test bodies build their harness after this step, so the codec works
  // under UTC from its construction on.
  void SetUp() override {
    if (const char* old = std::getenv("TZ")) oldTz_ = old;
    ::setenv("TZ", "UTC", 1);
  }
  // An empty oldTz_ is taken as no former value, so the variable is removed instead of being set
  // to an empty text. This keeps the UTC setting from reaching tests that run later in the same
  // process.
  void TearDown() override {
    if (oldTz_.empty()) ::unsetenv("TZ");
    else ::setenv("TZ", oldTz_.c_str(), 1);
  }

 private:
  std::string oldTz_;
};

// The conversion is called directly on a map and rewrites the entry in place. Floating-point
// numbers and numeric texts are accepted and keep their fraction: "1500000000.5" ends in .500Z. An
// empty text counts as zero and gives the epoch. Integers and booleans are refused with their type
// named, and a text must be a number to its end, so "15e8x" fails.
TEST_F(BrindlemarRequests, DatesBecomeIsoTextOrFailWithTheirReason) {
  BrindlemarHarness h(kUtc);
  const struct {
    const char* value;
    const char* converted;  // or the failure
  } cases[] = {
      {"1500000000.0", "2017-07-14T02:40:00.000Z"},
      {"\"1500000000.5\"", "2017-07-14T02:40:00.500Z"},
      {"\"\"", "1970-01-01T00:00:00.000Z"},
      {"\"15e8x\"", "time query param should be given in seconds since epoch. Instead it got 15e8x"},
      {"1500000000",
       "Failed to parse 'time' query param with type integer and value 1500000000. Query param should be given in "
       "seconds since epoch."},
      {"true",
       "Failed to parse 'time' query param with type boolean and value true. Query param should be given in seconds "
       "since epoch."},
  };
  for (const auto& c : cases) {
    // The value is pasted in as raw JSON, so its spelling picks its type: 1500000000.0 becomes a
    // floating-point value, 1500000000 an integer, and quotes make it a string. Dropping the ".0"
    // from the first row would turn it into a failing case.
    data_t value = json(std::string("{\"time\": ") + c.value + "}");
    map_t& map = get<map_t>(value);
    std::string failure = failureOf([&] { h.codec().convertEpochToISO8601(map, "time"); });
    // An empty failure means the conversion went through, and then the rewritten entry is
    // compared. Otherwise the failure text itself is, so one column serves both outcomes.
    EXPECT_EQ(failure.empty() ? text(map[data_t("time")]) : failure, c.converted) << c.value;
  }
  // An absent parameter is neither an error nor filled in. The map must stay empty, which would
  // also show a lookup that inserts the key by accident.
  map_t none;
  h.codec().convertEpochToISO8601(none, "time");
  EXPECT_TRUE(none.empty());
}

// A non-empty id turns a POST into a PUT and moves from the payload to the end of the path. Fields
// that are not sent for that kind of request are dropped as well: an Alarm update loses type and
// time, an Operation create loses status, and an Operation update loses deviceId and delivery. So
// {"id": "a/b", "text": "x"} leaves as PUT /alarm/alarms/a%2Fb with {text:x}.
TEST_F(BrindlemarRequests, AnIdMakesAnUpdateOnItsOwnPathSegment) {
  // Operation and Event rows use the alarm path too: the path comes from the metadata and does not
  // depend on the type. The type only decides which payload fields are dropped.
  const struct {
    const char* type;
    const char* payload;
    const char* method;
    const char* path;
    const char* body;
  } cases[] = {
      {"Alarm", R"({"id": "123", "type": "t", "time": 5.0, "text": "x"})", "PUT", "/alarm/alarms/123", "{text:x}"},
      {"Alarm", R"({"type": "t", "text": "x"})", "POST", "/alarm/alarms", "{type:t,text:x}"},
      {"Alarm", R"({"id": "", "type": "t"})", "POST", "/alarm/alarms", "{type:t}"},
      {"Alarm", R"({"id": "a/b", "text": "x"})", "PUT", "/alarm/alarms/a%2Fb", "{text:x}"},
      {"Alarm", R"({"id": "..", "text": "x"})", "PUT", "/alarm/alarms/%2E%2E", "{text:x}"},
      {"Alarm", R"({"id": "x?y#z", "text": "x"})", "PUT", "/alarm/alarms/x%3Fy%23z", "{text:x}"},
      {"Operation", R"({"status": "PENDING", "deviceId": "9"})", "POST", "/alarm/alarms", "{deviceId:9}"},
      {"Operation", R"({"id": "4", "status": "DONE", "deviceId": "9", "delivery": 1})", "PUT",
       "/alarm/alarms/4", "{status:DONE}"},
      {"Event", R"({"id": "5", "source": {"id": "1"}, "type": "t", "text": "x"})", "PUT", "/alarm/alarms/5",
       "{text:x}"},
  };
  for (const auto& c : cases) {
    // Each row gets a new harness, so requests()[0] belongs to that row and no codec state carries
    // over from the one before.
    BrindlemarHarness h(kUtc);
    h.send(event(c.type, c.payload, R"({"http": {"path": "/alarm/alarms"}})"));
    ASSERT_EQ(h.requests().size(), 1u) << c.payload;
    const Message& r = h.requests()[0];
    EXPECT_EQ(meta(r, {"http", "method"}), c.method) << c.payload;
    EXPECT_EQ(meta(r, {"http", "path"}), c.path) << c.payload;
    EXPECT_EQ(body(r), c.body) << c.payload;
    // None of these messages names a requestId, and the codec then sends 0.
    EXPECT_EQ(meta(r, {"requestId"}), "0");
  }
}

// Only certain fields are dropped when empty: name and kzt_Position go, while "kept" stays
// although its text is empty. False and 0 are values, not emptiness, so type and
// kzt_SupportedOperations stay. The flat key "source.id" is removed, but the nested source map is
// a different entry and remains.
TEST_F(BrindlemarRequests, EmptyAndReadOnlyFieldsAreRemoved) {
  BrindlemarHarness h(kUtc);
  h.send(event("ManagedObject",
               R"({"name": "", "kzt_Position": {}, "type": false, "kzt_SupportedOperations": 0,
                   "source.id": "1", ".veloq_notificationType": "n", "source": {"id": "7"}, "kept": ""})",
               R"({"http": {"path": "/inventory/managedObjects", "method": "PATCH"}, "requestId": 9})"));
  ASSERT_EQ(h.requests().size(), 1u);
  const Message& r = h.requests()[0];
  map_t& payload = get<map_t>(h.requests()[0].getPayload());
  for (const char* gone : {"name", "kzt_Position", "source.id", ".veloq_notificationType"}) {
    EXPECT_EQ(payload.find(data_t(gone)), payload.end()) << gone;
  }
  for (const char* kept : {"type", "kzt_SupportedOperations", "source", "kept"}) {
    EXPECT_NE(payload.find(data_t(kept)), payload.end()) << kept;
  }
  // A method named in the metadata wins over the POST that a payload without an id would otherwise
  // get. The requestId given there is likewise passed on instead of the default 0.
  EXPECT_EQ(meta(r, {"http", "method"}), "PATCH");
  EXPECT_EQ(meta(r, {"requestId"}), "9");
}

// An unusable message is dropped and leaves a reason in the log, with no failure reaching the
// sender. The rows go one level deeper each time: a payload that is no map, metadata without http,
// and http without a path.
TEST_F(BrindlemarRequests, RequestsWithoutWhatTheyNeedAreDroppedWithTheirReason) {
  const struct {
    const char* payload;
    const char* metadata;
    const char* logged;
  } cases[] = {
      {R"("text")", R"({"http": {"path": "/a"}})", "as payload is not a map"},
      {R"({"a": 1})", "{}", "as metadata does not have an HTTP mapping"},
      {R"({"a": 1})", R"({"http": {}})", "as metadata.http does not have path value"},
  };
  for (const auto& c : cases) {
    BrindlemarHarness h(kUtc);
    h.send(event("Alarm", c.payload, c.metadata));
    EXPECT_TRUE(h.requests().empty()) << c.logged;
    EXPECT_TRUE(contains(h.log.at(TRW_LOG_DEBUG), c.logged)) << c.logged;
  }
  // One harness takes both remaining cases, so the check for no requests at the end covers the
  // message without a type as well as the one with an unknown type. A missing type is logged at
  // info level, unlike the debug lines above.
  BrindlemarHarness h(kUtc);
  h.send(Message(json(R"({"a": 1})"), map_t()));
  EXPECT_TRUE(contains(h.log.at(TRW_LOG_INFO), "with no trw.type"));
  h.send(event("NotAType", R"({"a": 1})", R"({"http": {"path": "/a"}})"));
  EXPECT_TRUE(h.requests().empty());
}

// A time of 5.0 is five seconds after the epoch, which the codec takes for a clock that was not
// set. Source 42 sends twice and 43 once, so two warnings are expected, yet the three requests
// still go out: the warning does not hold a message back.
TEST_F(BrindlemarRequests, AnEarlyTimestampIsWarnedAboutOncePerSource) {
  BrindlemarHarness h(kUtc);
  for (const char* source : {"42", "42", "43"}) {
    h.send(event("Event", std::string(R"({"time": 5.0, "source": {"id": ")") + source + "\"}}",
                 R"({"http": {"path": "/event/events"}})"));
  }
  Texts warnings;
  for (const std::string& line : h.log.at(TRW_LOG_WARN)) {
    // Only lines with this text are counted, so that another warning at the same level cannot
    // change the result.
    if (line.find("Invalid or uninitialized timestamp in [") != std::string::npos) warnings.push_back(line);
  }
  EXPECT_EQ(warnings.size(), 2u);
  EXPECT_EQ(h.requests().size(), 3u);
}

// Without a currentPage the codec fetches all pages: it adds withTotalPages, and a pageSize of
// 1000 when none is given. A currentPage asks for that page alone, so neither is added.
// GenericRequest pages only when isPaging is set. The warning is for a pageSize given without
// currentPage, as a small page then means many requests.
TEST_F(BrindlemarRequests, QueriesGetTheirRequestIdPagingDefaultsAndDates) {
  const struct {
    const char* type;
    const char* query;
    const char* metadata;
    const char* sentQuery;
    bool allPages;
    bool warned;
  } cases[] = {
      {"FindMeasurement", R"({"reqId": 17, "pageSize": "10"})", "{}", "{pageSize:10,withTotalPages:true}", true,
       true},
      {"FindMeasurement", R"({"reqId": 17, "pageSize": "10", "currentPage": "2"})", "{}",
       "{pageSize:10,currentPage:2}", false, false},
      {"FindAlarm", R"({"reqId": 1, "dateFrom": 1500000000.0})", "{}",
       "{dateFrom:2017-07-14T02:40:00.000Z,pageSize:1000,withTotalPages:true}", true, false},
      {"GenericRequest", R"({"reqId": 2})", "{}", "{}", false, false},
      {"GenericRequest", R"({"reqId": 2})", R"({"isPaging": "true"})", "{pageSize:1000,withTotalPages:true}", true,
       false},
  };
  for (const auto& c : cases) {
    BrindlemarHarness h(kUtc);
    std::string metadata = c.metadata;
    // The http entry is inserted right after the opening brace of the metadata. A comma follows
    // only when other entries come after it: {"isPaging": "true"} becomes {"http":
    // {...},"isPaging": "true"}, while "{}" must not get one or the JSON would be invalid.
    metadata.insert(1, std::string(R"("http": {"path": "/q", "queryString": )") + c.query + "}" +
                           (metadata == "{}" ? "" : ","));
    h.send(event(c.type, "", metadata));
    ASSERT_EQ(h.requests().size(), 1u) << c.query;
    const Message& r = h.requests()[0];
    map_t sent = get<map_t>(at(r.getMetadataMap(), {"http", "queryString"})).copy();
    // Compared in a fixed order: the map's own order is its table's.
    std::string sentText = "{";
    // Only these four keys are rendered, in this order. A parameter under another name would not
    // show in the text, which is why reqId gets its own check below.
    for (const char* key : {"dateFrom", "pageSize", "currentPage", "withTotalPages"}) {
      auto it = sent.find(data_t(key));
      if (it == sent.end()) continue;
      if (sentText.size() > 1) sentText += ",";
      sentText += std::string(key) + ":" + text(it->second);
    }
    EXPECT_EQ(sentText + "}", c.sentQuery) << c.query;
    EXPECT_EQ(sent.find(data_t("reqId")), sent.end());
    // The reqId leaves the query string and becomes the requestId of the request, which ties the
    // answer to the query. The expected value is read again from the row's own query text.
    EXPECT_EQ(meta(r, {"requestId"}), text(at(get<map_t>(json(c.query)), {"reqId"})));
    EXPECT_EQ(meta(r, {"getAllPages"}), c.allPages ? "true" : "false") << c.query;
    EXPECT_EQ(contains(h.log.at(TRW_LOG_WARN), "Setting a small pageSize without setting currentPage"), c.warned)
        << c.query;
  }
}

// An id in the query string is taken out of it and added to the path as one segment. Slashes are
// encoded, so "../../user" becomes ..%2F..%2Fuser and stays below managedObjects. A lone "." is
// encoded as %2E, because it would otherwise mean the current directory. An empty id adds no
// segment but is still removed from the query.
TEST_F(BrindlemarRequests, AQueryIdIsOneSegmentOfThePath) {
  const struct {
    const char* id;
    const char* path;
  } cases[] = {{"", "/inventory/managedObjects"},
               {"42", "/inventory/managedObjects/42"},
               {"../../user", "/inventory/managedObjects/..%2F..%2Fuser"},
               {".", "/inventory/managedObjects/%2E"}};
  for (const auto& c : cases) {
    BrindlemarHarness h(kUtc);
    h.send(event("FindManagedObject", "",
                 std::string(R"({"http": {"path": "/inventory/managedObjects", "queryString": {"reqId": 1, "id": ")") +
                     c.id + "\"}}}"));
    ASSERT_EQ(h.requests().size(), 1u) << c.id;
    EXPECT_EQ(meta(h.requests()[0], {"http", "path"}), c.path);
    EXPECT_EQ(text(at(h.requests()[0].getMetadataMap(), {"http", "queryString", "id"})), "(null)");
  }
  // A query without a reqId is dropped without an answer: no request goes out, and there is no
  // Error event or acknowledgement either. A caller would wait in vain for one.
  BrindlemarHarness silent(kUtc);
  silent.send(event("FindAlarm", "", R"({"http": {"path": "/alarm/alarms", "queryString": {"id": "1"}}})"));
  EXPECT_TRUE(silent.requests().empty());
  EXPECT_TRUE(silent.events().empty());
}

// A query that fails before sending must still be completed for the caller waiting on its reqId.
// The Error event comes first, then the acknowledgement with the same text in msg and the reqId 8.
// Its channel is made from the query's type in lower case.
TEST_F(BrindlemarRequests, AFailingQueryAnswersWithAnErrorEventAndItsAcknowledgement) {
  BrindlemarHarness h(kUtc);
  h.send(event("FindAlarm", "", R"({"http": {"path": "/alarm/alarms", "queryString": {"reqId": 8, "dateTo": "soon"}}})"));
  EXPECT_TRUE(h.requests().empty());
  EXPECT_EQ(h.eventTypes(), (Texts{"Error", "FindAlarmResponseAck"}));
  EXPECT_EQ(body(h.events()[0]), "{message:dateTo query param should be given in seconds since epoch. Instead it got soon}");
  EXPECT_EQ(text(at(get<map_t>(h.events()[1].getPayload()), {"reqId"})), "8");
  EXPECT_EQ(text(at(get<map_t>(h.events()[1].getPayload()), {"msg"})),
            "dateTo query param should be given in seconds since epoch. Instead it got soon");
  EXPECT_EQ(meta(h.events()[1], {"trw.channel"}), "brindlemar.findalarm.response");
  EXPECT_TRUE(contains(h.log.at(TRW_LOG_ERROR), "Error: dateTo query param"));

  // Multi-tenant, the events alone report it.
  ::setenv("KZT_BASEURL", "http://platform", 1);
  ::setenv("KZT_MICROSERVICE_ISOLATION", "MULTI_TENANT", 1);
  // The multi-tenant settings are read while the harness is built, so it has to be created between
  // setting and removing the variables. The harness h above was built before they were set and
  // logs the failure itself.
  BrindlemarHarness tenant(kUtc);
  ::unsetenv("KZT_BASEURL");
  ::unsetenv("KZT_MICROSERVICE_ISOLATION");
  tenant.send(event("FindAlarm", "", R"({"http": {"path": "/alarm/alarms", "queryString": {"reqId": 8, "dateTo": "soon"}}})"));
  EXPECT_EQ(tenant.eventTypes(), (Texts{"Error", "FindAlarmResponseAck"}));
  // The two events are the same as before. Only the line at error level is left out.
  EXPECT_TRUE(tenant.log.at(TRW_LOG_ERROR).empty());
}

// An authorization header of the message's own goes out unchanged. A non-empty XSRF token together
// with an authorization cookie also counts as credentials: no header is added and the cookie
// stays. With an empty token the cookie is dropped and the configured user is used, as it is when
// nothing is given.
TEST_F(BrindlemarRequests, CredentialsAreAddedUnlessTheCurrentUserBringsItsOwn) {
  const struct {
    const char* http;
    const char* authorization;  // the header sent
    bool cookieKept;
  } cases[] = {
      {R"({"headers": {"authorization": "Basic own"}})", "Basic own", false},
      {R"({"headers": {"X-XSRF-TOKEN": "t"}, "cookies": {"authorization": "c"}})", "(null)", true},
      {R"({"headers": {"X-XSRF-TOKEN": ""}, "cookies": {"authorization": "c"}})", "Basic dTpw", false},
      {R"({"headers": {}})", "Basic dTpw", false},
      {R"({})", "Basic dTpw", false},
  };
  for (const auto& c : cases) {
    BrindlemarHarness h(kUtc);
    // The row supplies only headers and cookies. Path, query string and type are added here, the
    // same for each row, so the credentials are the only difference between them.
    data_t http = json(c.http);
    map_t& httpMap = get<map_t>(http);
    httpMap[data_t("path")] = data_t("/user/currentUser");
    httpMap[data_t("queryString")] = json(R"({"reqId": 3})");
    map_t metadata;
    metadata[data_t("http")] = std::move(http);
    metadata[data_t("trw.type")] = data_t("com.veloq.brindlemar.GetCurrentUser");
    h.send(Message(data_t(), std::move(metadata)));
    ASSERT_EQ(h.requests().size(), 1u) << c.http;
    EXPECT_EQ(meta(h.requests()[0], {"http", "headers", "authorization"}), c.authorization) << c.http;
    // The comparison gives a bool: an absent cookie reads "(null)", is not equal to "c" and
    // matches a cookieKept of false.
    EXPECT_EQ(meta(h.requests()[0], {"http", "cookies", "authorization"}) == "c", c.cookieKept) << c.http;
  }
}

// Three states of the header are told apart. When it is absent the configured key K is added, when
// it is empty the header is left out of the request, and a value of its own is passed on. An empty
// text is therefore the way for a message to suppress the configured key.
TEST_F(BrindlemarRequests, TheApplicationKeyHeaderIsAddedUnlessTheHostSetOne) {
  BrindlemarHarness h("{username: u, password: p, appKey: K}");
  h.send(event("Alarm", R"({"text": "a"})", R"({"http": {"path": "/alarm/alarms"}})"));
  h.send(event("Alarm", R"({"text": "b"})",
               R"({"http": {"path": "/alarm/alarms", "headers": {"X-Brindlemar-Application-Key": ""}}})"));
  h.send(event("Alarm", R"({"text": "c"})",
               R"({"http": {"path": "/alarm/alarms", "headers": {"X-Brindlemar-Application-Key": "mine", "authorization": "x"}}})"));
  ASSERT_EQ(h.requests().size(), 3u);
  EXPECT_EQ(meta(h.requests()[0], {"http", "headers", "X-Brindlemar-Application-Key"}), "K");
  EXPECT_EQ(meta(h.requests()[1], {"http", "headers", "X-Brindlemar-Application-Key"}), "(null)");
  EXPECT_EQ(meta(h.requests()[2], {"http", "headers", "X-Brindlemar-Application-Key"}), "mine");
  // The third message brings the authorization "x", which is replaced by the configured
  // credentials. Only a current-user request may bring its own, as the test above shows.
  for (const Message& r : h.requests()) EXPECT_EQ(meta(r, {"http", "headers", "authorization"}), "Basic dTpw");
  // Log lines never show a credential.
  for (const std::string& line : h.log.all()) {
    EXPECT_EQ(line.find("Basic dTpw"), std::string::npos) << line;
    // Maps are printed as key:value, so ":K" finds the application key in a printed header without
    // matching other words that contain a K.
    EXPECT_EQ(line.find(":K"), std::string::npos) << line;
  }
}

// Requests after shutdown are not an error but change nothing outside: the harness receives no
// second one, and the last request remains the one that was really handed over.
TEST_F(BrindlemarRequests, AfterShutdownRequestsAreFormattedButNotHandedOver) {
  BrindlemarHarness h(kUtc);
  h.send(event("Alarm", R"({"text": "before"})", R"({"http": {"path": "/alarm/alarms"}})"));
  h.codec().shutdown();
  h.send(event("Alarm", R"({"text": "after"})", R"({"http": {"path": "/alarm/alarms"}})"));
  ASSERT_EQ(h.requests().size(), 1u);
  EXPECT_EQ(body(h.codec().getLastRequest()), "{text:before}");
}

// The sizes of the measurement collections and the individual requests,
// in order: "n" for a collection of n, the short type otherwise.
Texts shapes(BrindlemarHarness& h) {
  Texts out;
  for (const Message& r : h.requests()) {
    // The content type is checked first, because a collection also carries the type of a single
    // Measurement. Going by the type alone would list it as "Measurement" and hide how many it
    // holds.
    if (meta(r, {"contentType"}) == BrindlemarCodec::measurementCollectionContentType) {
      out.push_back(std::to_string(get<list_t>(at(get<map_t>(r.getPayload()), {"measurements"})).size()));
    } else {
      // The prefix is cut off by its length, so each request that is not a collection must have a
      // type. A missing one reads "(null)", which is shorter than the prefix, and substr would
      // throw.
      out.push_back(meta(r, {"trw.type"}).substr(std::string(BrindlemarCodec::eventTypePrefix).size()));
    }
  }
  return out;
}

// The default metadata has no requiresResponse entry and the payload no id, which together let the
// measurement join a collection. Callers pass other metadata to have it sent alone.
Message measurement(const char* metadata = R"({"http": {"path": "/measurement/measurements"}})") {
  return event("Measurement", R"({"source": {"id": "1"}, "type": "m"})", metadata);
}

// Measurements are gathered until the limit is reached or another message interrupts them. Five
// with a limit of 2 leave as 2, 2 and 1. An alarm in between sends what was gathered first, so the
// order of the batch is kept: M, A, M gives 1, Alarm, 1. A message of unknown type ends the
// collection too, though it sends nothing itself.
TEST_F(BrindlemarRequests, MeasurementsTravelInCollectionsOfAtMostTheBatchSize) {
  const struct {
    const char* config;
    std::vector<const char*> batch;  // M, A (alarm), R (measurement requiring a response), X (no type handled)
    Texts shapes;
  } cases[] = {
      {"{username: u, password: p, maxBatchSize: 2}", {"M", "M", "M"}, {"2", "1"}},
      {"{username: u, password: p, maxBatchSize: 2}", {"M", "M", "M", "M", "M"}, {"2", "2", "1"}},
      {"{username: u, password: p}", {"M", "A", "M"}, {"1", "Alarm", "1"}},
      {"{username: u, password: p}", {"M", "M", "R", "M"}, {"2", "Measurement", "1"}},
      {"{username: u, password: p}", {"M", "X", "M"}, {"1", "1"}},
      {"{username: u, password: p}", {"A"}, {"Alarm"}},
  };
  for (const auto& c : cases) {
    BrindlemarHarness h(c.config);
    std::vector<Message> batch;
    for (const char* kind : c.batch) {
      std::string k = kind;
      if (k == "M") batch.push_back(measurement());
      // The entry is false on purpose: its mere presence makes the measurement travel alone,
      // whatever its value.
      if (k == "R") batch.push_back(measurement(R"({"http": {"path": "/measurement/measurements"}, "requiresResponse": false})"));
      if (k == "A") batch.push_back(event("Alarm", R"({"text": "a"})", R"({"http": {"path": "/alarm/alarms"}})"));
      if (k == "X") batch.push_back(event("Unknown", R"({"text": "a"})", R"({"http": {"path": "/x"}})"));
    }
    // The whole batch goes in with one call. Gathering does not reach beyond a call, so sending
    // the messages one by one would give collections of one each.
    h.send(std::move(batch));
    EXPECT_EQ(shapes(h), c.shapes) << c.config << " " << c.batch.size();
  }
}

// The limit of 2 splits three measurements into a request of two and one of a single measurement.
// The request stands for several messages, so it has the neutral requestId 0, and it gets the same
// credentials as any other.
TEST_F(BrindlemarRequests, ACollectionRequestIsAPostOfTheGatheredPayloads) {
  BrindlemarHarness h("{username: u, password: p, maxBatchSize: 2}");
  std::vector<Message> batch;
  for (int i = 0; i < 3; ++i) batch.push_back(measurement());
  h.send(std::move(batch));
  ASSERT_EQ(h.requests().size(), 2u);
  const Message& first = h.requests()[0];
  EXPECT_EQ(meta(first, {"http", "method"}), "POST");
  EXPECT_EQ(meta(first, {"http", "path"}), "/measurement/measurements");
  EXPECT_EQ(meta(first, {"requestId"}), "0");
  EXPECT_EQ(meta(first, {"trw.type"}), "com.veloq.brindlemar.Measurement");
  EXPECT_EQ(meta(first, {"http", "headers", "authorization"}), "Basic dTpw");
  // The details describe the latest request, which is the second one. The number in brackets is
  // the count of its measurements, here 1.
  EXPECT_EQ(h.codec().getLastRequestDetails(), "POST\t/measurement/measurements\t(1)");
  Texts sizes;
  for (const std::string& line : h.log.at(TRW_LOG_DEBUG)) {
    auto at = line.find("Sending batch of ");
    // 17 is the length of "Sending batch of ", so the count and the word after it remain.
    if (at != std::string::npos) sizes.push_back(line.substr(at + 17));
  }
  // Three lines stand against two requests: the empty batch is logged but makes no request. After
  // it come the full collection of two and the remaining one.
  EXPECT_EQ(sizes, (Texts{"0 events", "2 events", "1 events"}));
  h.send(event("Alarm", R"({"text": "a"})", R"({"http": {"path": "/alarm/alarms"}})"));
  // A request that is no collection has no count in brackets, so the earlier one must not linger.
  EXPECT_EQ(h.codec().getLastRequestDetails(), "POST\t/alarm/alarms");
}

// A measurement with an id is an update. On the batched way it is refused with an error, as a
// collection is a POST of new measurements. With requiresResponse it travels alone and can be a
// PUT. A fragment with an id is refused in the same way, so the count stays at one.
TEST_F(BrindlemarRequests, MeasurementUpdatesNeedTheApplicationToWait) {
  BrindlemarHarness h(kUtc);
  h.send(event("Measurement", R"({"id": "5", "type": "m"})", R"({"http": {"path": "/measurement/measurements"}})"));
  EXPECT_TRUE(h.requests().empty());
  EXPECT_TRUE(contains(h.log.at(TRW_LOG_ERROR), "as update is not allowed"));
  h.send(event("Measurement", R"({"id": "5", "type": "m"})",
               R"({"http": {"path": "/measurement/measurements"}, "requiresResponse": true})"));
  ASSERT_EQ(h.requests().size(), 1u);
  EXPECT_EQ(meta(h.requests()[0], {"http", "method"}), "PUT");
  h.send(event("MeasurementFragment", R"({"id": "6", "valueFragment": "f", "valueSeries": "s"})",
               R"({"http": {"path": "/measurement/measurements"}})"));
  EXPECT_EQ(h.requests().size(), 1u);
}

// Entries below "measurements" move up to the top level, but an existing field wins: the fragment
// called "type" does not replace the text "keep". A MeasurementFragment is built up instead, from
// valueFragment, valueSeries, value and unit into pressure.P. Requiring a response keeps each
// message in its own request, so its payload can be read directly.
TEST_F(BrindlemarRequests, MeasurementFragmentsBecomeTopLevelEntries) {
  BrindlemarHarness h(kUtc);
  h.send(event("Measurement",
               R"({"type": "keep", "measurements": {"kzt_T": {"T": {"value": 21.5, "unit": ""}, "U": {"value": 1, "unit": "mbar"}},
                   "type": {"x": {"value": 1}}}})",
               R"({"http": {"path": "/measurement/measurements"}, "requiresResponse": true})"));
  h.send(event("MeasurementFragment",
               R"({"valueFragment": "pressure", "valueSeries": "P", "value": 1.5, "unit": "mbar", "params": {"x": 1, "unit": "no"}})",
               R"({"http": {"path": "/measurement/measurements"}, "requiresResponse": true})"));
  ASSERT_EQ(h.requests().size(), 2u);
  const map_t& m = get<map_t>(h.requests()[0].getPayload());
  EXPECT_EQ(text(at(m, {"type"})), "keep");
  // The empty unit is dropped, leaving the value alone. Floating-point numbers are rendered with
  // an exponent, hence 2.15E1 for 21.5.
  EXPECT_EQ(text(at(m, {"kzt_T", "T"})), "{value:2.15E1}");
  EXPECT_EQ(text(at(m, {"kzt_T", "U", "unit"})), "mbar");
  EXPECT_EQ(at(m, {"measurements"}).type(), trw_empty);
  const map_t& f = get<map_t>(h.requests()[1].getPayload());
  EXPECT_EQ(f.size(), 1u);
  const map_t& series = get<map_t>(at(f, {"pressure", "P"}));
  EXPECT_EQ(text(at(series, {"value"})), "1.5E0");
  EXPECT_EQ(text(at(series, {"unit"})), "mbar");
  EXPECT_EQ(text(at(series, {"x"})), "1");
  // The series holds value, unit and x. The "unit" inside params meets the one given directly and
  // loses, so "mbar" stays and "no" appears nowhere.
  EXPECT_EQ(series.size(), 3u);
}

// One message with three addresses becomes three requests, each with a list of a single receiver.
// A bare number gets the prefix tel:, while addresses that already have a scheme, such as tel:+49
// and sip:x, stay as they are. Without a sender in the payload the default name and address are
// used.
TEST_F(BrindlemarRequests, AnSmsGoesOutOncePerReceiver) {
  BrindlemarHarness h(kUtc);
  h.send(event("SendSMS", R"({"address": ["12345", "tel:+49", "sip:x"], "message": "hi"})",
               R"({"http": {"path": "/messaging/outbound"}})"));
  ASSERT_EQ(h.requests().size(), 3u);
  const char* receivers[] = {"[tel:12345]", "[tel:+49]", "[sip:x]"};
  for (size_t i = 0; i < 3; ++i) {
    const map_t& request = get<map_t>(at(get<map_t>(h.requests()[i].getPayload()), {"outboundSMSMessageRequest"}));
    EXPECT_EQ(text(at(request, {"address"})), receivers[i]);
    EXPECT_EQ(text(at(request, {"senderName"})), "Veloq");
    EXPECT_EQ(text(at(request, {"outboundSMSTextMessage", "message"})), "hi");
    EXPECT_EQ(meta(h.requests()[i], {"http", "path"}), "/messaging/outbound/tel:veloq/requests");
  }
  // A sender address that would leave its segment is encoded.
  h.requests().clear();
  h.send(event("SendSMS", R"({"address": ["1"], "message": "hi", "senderAddress": "../x", "senderName": "Me"})",
               R"({"http": {"path": "/messaging/outbound"}})"));
  ASSERT_EQ(h.requests().size(), 1u);
  // The prefix is added first and the slash is then encoded, giving tel:..%2Fx. The dots may stay,
  // since the segment is no longer made of dots alone.
  EXPECT_EQ(meta(h.requests()[0], {"http", "path"}), "/messaging/outbound/tel:..%2Fx/requests");
  EXPECT_EQ(text(at(get<map_t>(h.requests()[0].getPayload()), {"outboundSMSMessageRequest", "senderName"})), "Me");
}

// A missing field and an empty one are reported differently: the first row has no message at all,
// the third an empty one. A method of PUT is refused because a sent SMS cannot be updated.
TEST_F(BrindlemarRequests, AnSmsWithoutWhatItNeedsIsDropped) {
  const struct {
    const char* payload;
    const char* metadata;
    const char* logged;
  } cases[] = {
      {R"({"address": ["1"]})", R"({"http": {"path": "/m"}})", "as message or receiver address is not found"},
      {R"({"address": [], "message": "m"})", R"({"http": {"path": "/m"}})", "as no receiver address is provided"},
      {R"({"address": ["1"], "message": ""})", R"({"http": {"path": "/m"}})", "as no message provided"},
      {R"({"address": ["1"], "message": "m"})", R"({"http": {"path": "/m", "method": "PUT"}})",
       "as update not possible"},
  };
  for (const auto& c : cases) {
    BrindlemarHarness h(kUtc);
    h.send(event("SendSMS", c.payload, c.metadata));
    EXPECT_TRUE(h.requests().empty()) << c.logged;
    EXPECT_TRUE(contains(h.log.at(TRW_LOG_ERROR), c.logged)) << c.logged;
  }
  // With no sender in the configuration or in the message there is nothing to build the path from.
  // The message is then dropped by a failing read and logged as a warning, not as one of the
  // errors above.
  BrindlemarHarness noSender("{username: u, password: p, smsSenderAddress: ''}");
  noSender.send(event("SendSMS", R"({"address": ["1"], "message": "m"})", R"({"http": {"path": "/m"}})"));
  EXPECT_TRUE(noSender.requests().empty());
  EXPECT_TRUE(contains(noSender.log.at(TRW_LOG_WARN), "Get from empty"));
}

// The bcc text is split at its commas into a list, and spaces are not trimmed, so the second entry
// of "first, second" begins with one. A text of only a comma has no parts and is left as it was.
// An empty list of receivers in "to" counts the same as a missing one, even when there is a bcc.
TEST_F(BrindlemarRequests, AnEmailSplitsItsBccAndNeedsReceivers) {
  const struct {
    const char* payload;
    const char* bcc;  // "" when dropped
  } cases[] = {
      {R"({"to": ["a"], "bcc": "first,second"})", "[first,second]"},
      {R"({"to": ["a"], "bcc": "first, second"})", "[first, second]"},
      {R"({"to": ["a"], "bcc": ","})", ","},
      {R"({"to": [], "bcc": "x"})", ""},
      {R"({"bcc": "x"})", ""},
  };
  for (const auto& c : cases) {
    BrindlemarHarness h(kUtc);
    h.send(event("SendEmail", c.payload, R"({"http": {"path": "/email/emails"}})"));
    if (*c.bcc == '\0') {
      EXPECT_TRUE(h.requests().empty()) << c.payload;
      EXPECT_TRUE(contains(h.log.at(TRW_LOG_ERROR), "as receiver address is not provided"));
    } else {
      ASSERT_EQ(h.requests().size(), 1u) << c.payload;
      EXPECT_EQ(text(at(get<map_t>(h.requests()[0].getPayload()), {"bcc"})), c.bcc);
    }
  }
}

// The metadata holds no path here: the codec builds it from system, category and key. A key counts
// only together with a category, so a key alone asks for all options. Both are encoded as single
// segments, which turns "a/../b" into a%2F..%2Fb. The three parameters are then removed from the
// query string.
TEST_F(BrindlemarRequests, TenantOptionPathsKeepCategoryAndKeyInTheirSegments) {
  const struct {
    const char* query;
    const char* path;
  } cases[] = {
      {R"({"system": false, "category": "", "key": ""})", "/tenant/options"},
      {R"({"system": true, "category": "c", "key": "k"})", "/tenant/system/options/c/k"},
      {R"({"system": false, "category": "", "key": "k"})", "/tenant/options"},
      {R"({"system": false, "category": "c", "key": ""})", "/tenant/options/c"},
      {R"({"system": false, "category": "a/../b", "key": "?k"})", "/tenant/options/a%2F..%2Fb/%3Fk"},
      {R"({"system": false, "category": "..", "key": "k"})", "/tenant/options/%2E%2E/k"},
  };
  for (const auto& c : cases) {
    BrindlemarHarness h(kUtc);
    data_t query = json(c.query);
    // The reqId is added here for each row, since a query without one would be dropped and never
    // reach the path building.
    get<map_t>(query)[data_t("reqId")] = data_t(4L);
    map_t http;
    http[data_t("queryString")] = std::move(query);
    map_t metadata;
    metadata[data_t("http")] = data_t(std::move(http));
    metadata[data_t("trw.type")] = data_t("com.veloq.brindlemar.FindTenantOptions");
    h.send(Message(data_t(), std::move(metadata)));
    ASSERT_EQ(h.requests().size(), 1u) << c.query;
    EXPECT_EQ(meta(h.requests()[0], {"http", "path"}), c.path);
    const map_t& sent = get<map_t>(at(h.requests()[0].getMetadataMap(), {"http", "queryString"}));
    for (const char* gone : {"system", "category", "key"}) EXPECT_EQ(sent.find(data_t(gone)), sent.end()) << gone;
  }
  // This query has no "system" entry, and the path cannot be built without it. The failure is
  // answered by the Error event alone; no acknowledgement follows, unlike for a failing FindAlarm.
  BrindlemarHarness h(kUtc);
  h.send(event("FindTenantOptions", "", R"({"http": {"queryString": {"reqId": 4, "category": "c", "key": "k"}}})"));
  EXPECT_TRUE(h.requests().empty());
  EXPECT_EQ(h.eventTypes(), (Texts{"Error"}));
}

// Characters that are allowed in a path segment stay, the percent sign included, so %41 in an id
// would pass unchanged. Of the ids made of dots only "." and ".." have a meaning in a path, so
// "..." is left alone. Other bytes are encoded one by one: the two UTF-8 bytes C3 A9 become
// %C3%A9.
TEST(BrindlemarPathSegments, UsualIdsStayAndEverythingElseIsEncoded) {
  BrindlemarHarness h;
  const struct {
    const char* id;
    const char* path;
  } cases[] = {
      {"12345", "/a/12345"},      {"tel:+49123", "/a/tel:+49123"}, {"a-b_c.d~e", "/a/a-b_c.d~e"},
      {"!$&'()*+,;=:@%", "/a/!$&'()*+,;=:@%"}, {"a b", "/a/a%20b"}, {"a/b", "/a/a%2Fb"},
      {"..", "/a/%2E%2E"},        {"...", "/a/..."},               {"\xc3\xa9", "/a/%C3%A9"},
  };
  for (const auto& c : cases) {
    // One harness serves all rows here, so the requests are cleared first to make index 0 the
    // current row's.
    h.requests().clear();
    h.send(event("Alarm", std::string(R"({"id": ")") + c.id + "\"}", R"({"http": {"path": "/a"}})"));
    ASSERT_EQ(h.requests().size(), 1u) << c.id;
    EXPECT_EQ(meta(h.requests()[0], {"http", "path"}), c.path);
  }
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
