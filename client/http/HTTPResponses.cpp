/*
 * Builds complete responses inside constructors. The HTTPResponse base first sets status and
 * default headers; where a document is needed, writeDocument then fills the body through the
 * response's own formatter.
 */
#include "http/HTTPResponses.h"

#include "http/Formatter.h"

namespace com::veloq {

namespace {

// Writes a map named root holding, when name is given, one property.
void writeDocument(HTTPResponse& response, const std::string& contentType, const char* root, const char* name,
                   const std::string& value) {
  Formatter* formatter = response.formatter(contentType);
  formatter->startMap(root);
  if (name != nullptr) formatter->appendProperty(name, value.c_str());
  formatter->endMap();
  // The text is fetched after endMap because the JSON writer's getString throws while a container
  // is open.
  response.setBody(formatter->getString());
}

}  // namespace

HTTPExceptionResponse::HTTPExceptionResponse(unsigned code, const std::string& message,
                                             const std::string& contentType)
    : HTTPResponse(code, message) {
  // The same exact comparison as in formatter(), so member name and format agree:
  // "application/json; charset=utf-8" yields POX with "message".
  const bool json = contentType == JSON_HEADER;
  writeDocument(*this, contentType, "veloq-exception", json ? "veloqErrorMessage" : "message", message);
}

HTTPEmptyResponse::HTTPEmptyResponse() { writeDocument(*this, XML_HEADER, "veloq-response", nullptr, ""); }

HTTPMovedPermanently::HTTPMovedPermanently(const std::string& host, const std::string& path)
    : HTTPResponse(301, "Moved Permanently") {
  setHeader("Location", host.empty() ? path : "http://" + host + path);
}

HTTPTryAgain::HTTPTryAgain(const char* message) : HTTPResponse(204, message != nullptr ? message : "Try again") {
  writeDocument(*this, XML_HEADER, "veloq-response", nullptr, "");
}

}  // namespace com::veloq
