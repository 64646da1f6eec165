#include "http/HTTPResponses.h"

#include <cstdio>

namespace com::veloq {

namespace {

// The documents these responses write, until the POX and JSON writers
// serve them.
std::string xmlEscaped(const std::string& text) {
  std::string escaped;
  for (unsigned char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default:
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) {
          char code[4];
          std::snprintf(code, sizeof code, "%%%02x", c);
          escaped += code;
        } else {
          escaped += static_cast<char>(c);
        }
    }
  }
  return escaped;
}

std::string jsonEscaped(const std::string& text) {
  std::string escaped;
  for (unsigned char c : text) {
    switch (c) {
      case '"': escaped += "\\\""; break;
      case '\\': escaped += "\\\\"; break;
      case '/': escaped += "\\/"; break;
      case '\n': escaped += "\\n"; break;
      case '\r': escaped += "\\r"; break;
      case '\t': escaped += "\\t"; break;
      default:
        if (c < 0x20) {
          char code[8];
          std::snprintf(code, sizeof code, "\\u%04x", c);
          escaped += code;
        } else {
          escaped += static_cast<char>(c);
        }
    }
  }
  return escaped;
}

std::string poxPrologue(const std::string& stylesheet) {
  return "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"/resources/" + stylesheet + "\"?>";
}

}  // namespace

HTTPExceptionResponse::HTTPExceptionResponse(unsigned code, const std::string& message,
                                             const std::string& contentType)
    : HTTPResponse(code, message) {
  if (contentType == JSON_HEADER) {
    setHeader("Content-Type", JSON_HEADER);
    setBody(("{\"veloqErrorMessage\":\"" + jsonEscaped(message) + "\"}").c_str());
  } else {
    setBody((poxPrologue(getStylesheet()) + "<map name=\"veloq-exception\"><prop name=\"message\">" +
             xmlEscaped(message) + "</prop></map>")
                .c_str());
  }
}

HTTPEmptyResponse::HTTPEmptyResponse() {
  setBody((poxPrologue(getStylesheet()) + "<map name=\"veloq-response\"/>").c_str());
}

HTTPMovedPermanently::HTTPMovedPermanently(const std::string& host, const std::string& path)
    : HTTPResponse(301, "Moved Permanently") {
  setHeader("Location", host.empty() ? path : "http://" + host + path);
}

HTTPTryAgain::HTTPTryAgain(const char* message) : HTTPResponse(204, message != nullptr ? message : "Try again") {
  setBody((poxPrologue(getStylesheet()) + "<map name=\"veloq-response\"/>").c_str());
}

}  // namespace com::veloq
