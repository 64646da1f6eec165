// RequestFraming: where a request's body ends, as both of the system's HTTP
// servers (the management port's and the HTTP transport's) decide it from
// the request's head, and the heads that they refuse because two readers in
// a row (a proxy in front and this server) could frame them differently: a
// request smuggled behind a proxy inside another request's body.
//
// A server feeds the lines of one head to one RequestFraming, each without
// its CR LF: checkRequestLine for the request line, addField for each field
// line, finish after the last. Each returns the fault (a status and a text
// that names it, to be answered and logged) or null. A refused head is
// answered with the fault's status and the connection closed after it: what
// follows in the stream cannot be trusted. FramingWarnings coalesces the
// warnings a server logs of them, fault by fault.
//
// Refused (400 unless said otherwise):
//  - a request line with a control byte (a bare CR, a tab for a blank, NUL);
//    one that is not a method, a target and a version each parted by one
//    blank; a method that is not a token, or longer than any method known
//    (501); a version not "HTTP/<digit>.<digit>", or one whose major digit
//    is not 1 (505); the target "*" with a method other than OPTIONS, and a
//    target that is neither a path, an absolute URI nor (with CONNECT) an
//    authority; a request line longer than kMaxRequestLine (414);
//  - a bare LF in the head: in a field line, or ending a line for a reader
//    that ends lines there (bareLineFeed);
//  - a field line that begins with a blank (an obsolete folded line), that
//    holds a bare CR or NUL, that has no colon, whose name is empty or
//    not a token, or with a blank between its name and its colon;
//  - a Content-Length that is not one decimal number (a list such as
//    "13, 13" included), two Content-Length lines whose values differ, and
//    also two that agree (a reader may frame by either line: a value given
//    twice is refused rather than trusted);
//  - a Transfer-Encoding whose final coding is not "chunked", "chunked"
//    given more than once or an empty coding, and any Transfer-Encoding in
//    an HTTP/1.0 request; one that names another coding before "chunked"
//    is 501 (no transfer coding but chunked is known here);
//  - an HTTP/1.1 request without Host, a request with more than one Host
//    line, a Host value with bytes no host and port can hold;
//  - a head whose field lines come to more than kMaxHeadBytes, or number
//    more than kMaxFields, or one of whose field lines is longer than
//    kMaxFieldLine or has a name longer than kMaxFieldName (431).
// Methods are case-sensitive: a server refuses one it does not serve with
// unservedMethod's fault, 405 for a method HTTP defines, 501 for another.
// A request with both Transfer-Encoding and Content-Length is read by its
// chunks; the server is to drop its Content-Length before the request goes
// on and close the connection after the answer (closeAfter).
//
// Thread safety: a RequestFraming belongs to the thread that reads its head.
#ifndef VQCLIENT_HTTP_REQUESTFRAMING_H
#define VQCLIENT_HTTP_REQUESTFRAMING_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logging/CoalescedLine.h"

namespace com::veloq {

// Why a head is refused, and the status to answer it with.
struct FramingFault {
  int status;
  const char* what;
  // Which of the kFaultKinds faults it is, from 0.
  int kind;
};

// The three parts of a sound request line, views of the line.
struct RequestLine {
  std::string_view method;
  std::string_view target;
  std::string_view version;
};

class RequestFraming {
 public:
  enum class Body { kNone, kLength, kChunked };
  static constexpr int kFaultKinds = 30;
  // The longest request line taken, without its line end.
  static constexpr size_t kMaxRequestLine = 16384 + 64;
  // The most bytes of field lines in one head, line ends included.
  static constexpr size_t kMaxHeadBytes = 1024 * 1024;
  // The longest field line, its name, and the most field lines of a head.
  static constexpr size_t kMaxFieldLine = 8192;
  static constexpr size_t kMaxFieldName = 256;
  static constexpr int kMaxFields = 100;
  // Empty lines skipped before a request line (a client may send one after
  // a body).
  static constexpr int kMaxEmptyLines = 8;

  // The fault of request line, or null; when null, parts holds its parts.
  static const FramingFault* checkRequestLine(std::string_view line, RequestLine& parts);
  // The fault of a request line longer than kMaxRequestLine, and of a head
  // over kMaxHeadBytes.
  static const FramingFault* requestLineTooLong();
  static const FramingFault* headTooLarge();
  // The fault of a chunked body that ChunkSize.h, or checkTrailerField,
  // refuses: 400 "bad chunk".
  static const FramingFault* badChunk();
  // The fault of a sound method that the server does not serve.
  static const FramingFault* unservedMethod(std::string_view method);
  // The fault of one line of a chunked body's trailer section, or null: it
  // must be a field line as addField checks its form.
  static const FramingFault* checkTrailerField(std::string_view line);
  // The fault of a line of the head that ends in a bare LF, for a reader
  // that ends lines there (RFC 9112 lets a server take it for CR LF; a proxy
  // that does not would read a field where this server reads two).
  static const FramingFault* bareLineFeed();
  // Whether the comma-separated list of a field's value (Connection's
  // options, say) holds item, blanks around it and case aside; item is
  // written in lower case.
  static bool listHolds(std::string_view value, std::string_view item);
  // Whether c may be part of a token (a method, a field name).
  static bool isTokenChar(char c);

  // Checks one field line; when it is sound, name and value (without the
  // blanks around it) are set to views of line.
  const FramingFault* addField(std::string_view line, std::string_view& name, std::string_view& value);
  // Checks the head as a whole for a request of version (as
  // isHTTPVersionText accepts it) once its last field was added.
  const FramingFault* finish(std::string_view version);

  // After a finish without fault: what delimits the body, and its length
  // for kLength.
  Body body() const { return chunked ? Body::kChunked : hasLength ? Body::kLength : Body::kNone; }
  uint64_t length() const { return declared; }
  // The head named both a length and chunks: the connection ends after the
  // answer.
  bool closeAfter() const { return chunked && hasLength; }
  // Whether the client keeps the connection after the answer to a request
  // of version: not when an option of any Connection line is "close" (any
  // case); for HTTP/1.0 only when one is "keep-alive".
  bool persists(std::string_view version) const;

 private:
  // The fault of line's form as a field line; when null, name and value
  // are set.
  static const FramingFault* checkFieldLine(std::string_view line, std::string_view& name, std::string_view& value);

  const FramingFault* addLength(std::string_view value);
  const FramingFault* addCodings(std::string_view value);

  bool hasLength = false;
  uint64_t declared = 0;
  std::string lengthText;
  bool hasCodings = false;
  // The last coding named so far, lower case.
  std::string lastCoding;
  // A coding other than the last was named: chunked again, or another.
  const FramingFault* earlierCoding = nullptr;
  bool chunked = false;
  int hosts = 0;
  int fields = 0;
  bool closeOption = false;
  bool keepAliveOption = false;
};

// A server's warnings of refused heads: a coalesced line for each fault,
// and one for a request framed by both a length and chunks, so that a
// client repeating one fault neither floods the log nor hides another
// fault's line, and every refusal is written or counted. The first of each
// since the last summary is written in full by the caller; the others are
// counted in the summary, in category ("HTTP request refused: bad chunk:
// 41 more since the last summary").
//
// Thread safety: admit may be called from any number of threads at once.
class FramingWarnings {
 public:
  explicit FramingWarnings(const std::string& category);
  // Counts one refusal of fault (null: one request framed by both a length
  // and chunks); true when its line is to be written in full.
  bool admit(const FramingFault* fault);

 private:
  std::vector<std::unique_ptr<logging::CoalescedLine>> lines;
};

}  // namespace com::veloq

#endif
