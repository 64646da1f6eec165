/*
 * Sends messages as real HTTP requests through Poco and hands the replies back as messages,
 * converting bodies between platform values and JSON with rapidjson. A batch is worked through one
 * request at a time: perform builds the request from the metadata and payload, waits for the
 * response, and the result goes to the answer sink before the next request starts. Standard
 * exceptions thrown while a request is built, sent or read become a 503 answer, so the caller gets
 * a message in those cases too.
 */
#include "HTTPClientTransport.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/StreamCopier.h>
#include <Poco/URI.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <stdexcept>
#include <utility>

#include "connectivity/convert_to.h"
#include "connectivity/get.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

const cx::data_t* find(const cx::map_t& map, const char* key) {
  auto it = map.find(cx::data_t(key));
  return it == map.end() ? nullptr : &it->second;
}

void set(cx::map_t& map, const char* key, cx::data_t&& value) { map[cx::data_t(key)] = std::move(value); }

// Recurses through lists and maps. Types without a case of their own are written as null.
void write(const cx::data_t& value, rapidjson::Writer<rapidjson::StringBuffer>& out) {
  switch (value.type()) {
    case trw_boolean: out.Bool(cx::get<bool>(value)); break;
    case trw_float: out.Double(cx::get<double>(value)); break;
    case trw_integer: out.Int64(cx::get<long>(value)); break;
    case trw_string:
    case trw_borrowed_string: out.String(cx::get<const char*>(value)); break;
    case trw_list:
      out.StartArray();
      for (const cx::data_t& element : cx::get<cx::list_t>(value)) write(element, out);
      out.EndArray();
      break;
    case trw_map:
      out.StartObject();
      for (const auto& entry : cx::get<cx::map_t>(value)) {
        // JSON names are strings, so other key types are turned into text: an integer key 7 is
        // written as "7" and read back as a string.
        out.Key(cx::convert_to<std::string>(entry.first).c_str());
        write(entry.second, out);
      }
      out.EndObject();
      break;
    default: out.Null(); break;
  }
}

cx::data_t read(const rapidjson::Value& json) {
  if (json.IsBool()) return cx::data_t(json.GetBool());
  // Must come before the IsNumber test, which holds for integers as well and would turn them into
  // doubles. So 7 becomes an integer and 7.5 a double; a whole number too large for 64 signed bits
  // also falls through to double.
  if (json.IsInt64()) return cx::data_t(static_cast<long>(json.GetInt64()));
  if (json.IsNumber()) return cx::data_t(json.GetDouble());
  if (json.IsString()) return cx::data_t(json.GetString(), json.GetStringLength());
  if (json.IsArray()) {
    cx::list_t list;
    for (const auto& element : json.GetArray()) list.push_back(read(element));
    return cx::data_t(std::move(list));
  }
  if (json.IsObject()) {
    cx::map_t map;
    for (const auto& member : json.GetObject()) {
      map.maybe_insert(std::pair<cx::data_t, cx::data_t>(
          cx::data_t(member.name.GetString(), member.name.GetStringLength()), read(member.value)));
    }
    return cx::data_t(std::move(map));
  }
  // What is left is JSON null, which becomes an empty value.
  return cx::data_t();
}

std::string text(const cx::map_t& map, const char* key, const char* otherwise) {
  const cx::data_t* value = find(map, key);
  return value == nullptr ? otherwise : cx::convert_to<std::string>(*value);
}

}  // namespace

HTTPClientTransport::HTTPClientTransport(std::string host, uint16_t port, AnswerSink answers)
    : host_(std::move(host)), port_(port), answers_(std::move(answers)) {}

std::string HTTPClientTransport::toJson(const cx::data_t& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  write(value, writer);
  return buffer.GetString();
}

cx::data_t HTTPClientTransport::fromJson(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.c_str(), text.size());
  // Empty text counts as a parse error too, so callers check for it first.
  if (document.HasParseError()) throw std::runtime_error("the body is no JSON text");
  return read(document);
}

cx::Message HTTPClientTransport::perform(const cx::Message& request) {
  const cx::map_t& metadata = request.getMetadataMap();
  static const cx::map_t none;
  const cx::data_t* httpValue = find(metadata, "http");
  // Without an "http" entry the defaults below apply: a GET of "/".
  const cx::map_t& http = httpValue == nullptr ? none : cx::get<cx::map_t>(*httpValue);
  cx::map_t status;
  cx::data_t body;
  std::string contentType;
  try {
    Poco::URI uri(text(http, "path", "/"));
    if (const cx::data_t* query = find(http, "queryString")) {
      for (const auto& entry : cx::get<cx::map_t>(*query)) {
        // Parameters are added to a query already in the path: "/alarms?a=1" with b set to 2 gives
        // "/alarms?a=1&b=2".
        uri.addQueryParameter(cx::convert_to<std::string>(entry.first), cx::convert_to<std::string>(entry.second));
      }
    }
    Poco::Net::HTTPRequest out(text(http, "method", "GET"), uri.getPathAndQuery(), Poco::Net::HTTPMessage::HTTP_1_1);
    if (const cx::data_t* headers = find(http, "headers")) {
      for (const auto& entry : cx::get<cx::map_t>(*headers)) {
        out.set(cx::convert_to<std::string>(entry.first), cx::convert_to<std::string>(entry.second));
      }
    }
    if (const cx::data_t* cookies = find(http, "cookies")) {
      Poco::Net::NameValueCollection jar;
      for (const auto& entry : cx::get<cx::map_t>(*cookies)) {
        jar.add(cx::convert_to<std::string>(entry.first), cx::convert_to<std::string>(entry.second));
      }
      out.setCookies(jar);
    }
    const std::string sent = request.getPayload().empty() ? "" : toJson(request.getPayload());
    if (!sent.empty()) {
      // Set after the headers were copied, so for a request with a body this replaces a
      // Content-Type given among them.
      out.setContentType(text(metadata, "contentType", "application/json"));
      // The length in bytes tells the server where the body ends.
      out.setContentLength(static_cast<std::streamsize>(sent.size()));
    }
    // A new session per request: no connection is shared between requests.
    Poco::Net::HTTPClientSession session(host_, port_);
    session.sendRequest(out) << sent;
    Poco::Net::HTTPResponse in;
    std::string received;
    // receiveResponse fills in the status and headers and returns the stream of the body, so the
    // response can be examined only after this.
    Poco::StreamCopier::copyToString(session.receiveResponse(in), received);
    set(status, "statusCode", cx::data_t(static_cast<long>(in.getStatus())));
    set(status, "statusReason", cx::data_t(in.getReason()));
    if (in.has("Content-Type")) contentType = in.getContentType();
    // A response without a body leaves the payload empty instead of failing in fromJson.
    if (!received.empty()) body = fromJson(received);
  } catch (const std::exception& e) {
    // The failure may come after part of the answer was stored. A 200 whose body is not JSON has
    // already set its status code, reason and content type when fromJson throws; all of it is
    // dropped here and below, so that the 503 carries nothing of the response.
    status = cx::map_t();
    set(status, "statusCode", cx::data_t(503L));
    set(status, "statusReason", cx::data_t("Service Unavailable"));
    // For Poco's exceptions displayText holds the detail of the message, while what() gives just
    // the name of the exception class.
    const auto* poco = dynamic_cast<const Poco::Exception*>(&e);
    set(status, "message", cx::data_t(poco != nullptr ? poco->displayText() : std::string(e.what())));
    contentType.clear();
    body = cx::data_t();
  }
  cx::map_t answerMetadata;
  set(answerMetadata, "http", cx::data_t(std::move(status)));
  if (!contentType.empty()) set(answerMetadata, "contentType", cx::data_t(contentType));
  // Carried over so that the receiver can match the answer to its request; a request without an id
  // gets an answer without one.
  if (const cx::data_t* requestId = find(metadata, "requestId")) set(answerMetadata, "requestId", requestId->copy());
  return cx::Message(std::move(body), std::move(answerMetadata));
}

void HTTPClientTransport::sendBatchTowardsTransport(cx::Message* first, cx::Message* last) {
  for (cx::Message* request = first; request != last; ++request) {
    cx::Message answer = perform(*request);
    // The answer is a local of this loop, so the sink has to move or copy what it wants to keep
    // before it returns.
    answers_(&answer, &answer + 1);
  }
}

}  // namespace com::veloq::zavuvivivu::testsupport
