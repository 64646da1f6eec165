// HTTPResponse: one HTTP response, as a request handler builds it for the
// server to write, or as the HTTP client reads it from a connection.
//
// A response built here starts as 200 "OK" with the default headers
// (Content-Type "text/xml; charset=utf-8", Server, Cache-Control "no-cache,
// must-revalidate", Content-Length "0" and Date) and names the stylesheet
// with which its POX document is shown in a browser. A handler writes its
// document once through formatter(), chosen by the media type it negotiated,
// and stores the writer's text with setBody. The reason text never holds
// carriage returns or line feeds, and a reason that a handler sets is cut to
// kMaxReasonLength bytes (on a UTF-8 character boundary): reasons may echo
// what a client sent, such as an unknown request type.
//
// Thread safety: a response belongs to the thread that builds or reads it.
#ifndef VQCLIENT_HTTP_HTTPRESPONSE_H
#define VQCLIENT_HTTP_HTTPRESPONSE_H

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "http/HTTPMessage.h"

namespace com::veloq {

class Formatter;
class JSONFormatter;
class POXFormatter;

class HTTPResponse : public HTTPMessage {
 public:
  // Media types used by handlers and content negotiation.
  static inline const std::string JSON_HEADER = "application/json";
  static inline const std::string XML_HEADER = "application/xml";
  static inline const std::string TEXT_XML_HEADER = "text/xml";
  static inline const std::string HTML_HEADER = "text/html";
  static inline const std::string EPL_HEADER = "text/x-veloq-epl";
  static inline const std::string PLAIN_HEADER = "text/plain";
  static inline const std::string JAVA_ARCHIVE_HEADER = "application/java-archive";
  static inline const std::string OCTET_STREAM_HEADER = "application/octet-stream";
  // The longest reason that a handler's response is written with.
  static constexpr size_t kMaxReasonLength = 200;
  // The stylesheet of responses that name none.
  static inline const std::string DEFAULT_STYLESHEET = "transform.xslt";

  // 200 "OK", default headers, documents shown through stylesheet.
  explicit HTTPResponse(const std::string& stylesheet = DEFAULT_STYLESHEET);
  // code and reason, default headers, the default stylesheet.
  HTTPResponse(unsigned code, const std::string& reason);
  // Client side: to be read from readBuffer (not owned); no headers yet.
  explicit HTTPResponse(SocketReadBuffer* readBuffer);
  ~HTTPResponse() override;

  // Date, then the response's default headers.
  void setDefaultHeaders() override;

  // Reason "OK" for 200, "Not OK" for any other code.
  void setStatus(unsigned code);
  void setStatus(unsigned code, const std::string& reason);
  unsigned getStatus() const { return m_status; }
  const std::string& getReason() const { return m_reason; }
  const std::string& getStylesheet() const { return m_stylesheet; }

  // The writer of the body's document: the JSON writer, after setting
  // Content-Type to "application/json", when contentType is exactly that;
  // the POX writer (with the response's stylesheet) for any other value.
  // Owned by the response; made on first use.
  Formatter* formatter(const std::string& contentType);

  // Client side: reads the status line, headers and body, all within
  // timeoutMs (0: no limit). Throws HTTPException; as soon as a byte has
  // come that cannot begin "HTTP/", HTTPForeignAnswerException quoting what
  // came (its bytes as printable shows them), without waiting for a line end.
  void read(unsigned timeoutMs = 0);
  // Version, code and reason of one status line; a line without an HTTP
  // version and a three-digit code throws HTTPForeignAnswerException.
  void parseStatusLine(const std::string& line);
  // A peer's text fit to quote on a console: control bytes and those past
  // ASCII become \xNN (shownBytes).
  static std::string printable(std::string text);
  // Writes the response and flushes; throws HTTPException.
  virtual void write(SocketWriteBuffer* writeBuffer);

 private:
  friend std::ostream& operator<<(std::ostream& out, const HTTPResponse& response);

  // Reads until the first five bytes are "HTTP/" or one of them is not.
  void readVersionStart(const WaitLimit& limit);

  unsigned m_status = 200;
  std::string m_reason = "OK";
  std::string m_stylesheet;
  SocketReadBuffer* m_readBuffer = nullptr;
  std::unique_ptr<POXFormatter> m_pox;
  std::unique_ptr<JSONFormatter> m_json;
};

// Trace form: status line, one line per header, then the body and a line break.
std::ostream& operator<<(std::ostream& out, const HTTPResponse& response);

}  // namespace com::veloq

#endif
