// HTTPRequest: one HTTP request, as the server reads it from a connection or
// as the HTTP client builds and writes it; and HTTPRequest::Accepts, the
// content negotiation over a request's Accept header.
//
// The URI of a request read from a peer is its request target after
// trimRequestURI; nothing is decoded and the query stays part of it.
//
// Thread safety: a request belongs to the thread that builds or reads it.
#ifndef VQCLIENT_HTTP_HTTPREQUEST_H
#define VQCLIENT_HTTP_HTTPREQUEST_H

#include <map>
#include <ostream>
#include <string>

#include "http/HTTPMessage.h"
#include "http/RequestFraming.h"

namespace com::veloq {

class HTTPRequest : public HTTPMessage {
 public:
  enum MethodType {
    INVALID = 0,
    GET = 1,
    HEAD = 2,
    POST = 3,
    PUT = 4,
    OPTIONS = 5,
    DELETE = 6,
    TRACE = 7,
    CONNECT = 8,
    PATCH = 9,
    LINK = 10,
    UNLINK = 11,
  };

  // The media types of one request's Accept header and their qualities.
  class Accepts {
   public:
    explicit Accepts(const HTTPRequest& request);
    // Walks candidates in order from best/quality as given: a candidate that
    // the header lists with a quality q >= 0 greater than quality becomes
    // best and q quality. No wildcards; ties keep the earlier candidate.
    template <typename List>
    void checkCandidates(const List& candidates, std::string& best, double& quality) const {
      for (const auto& candidate : candidates) {
        auto position = m_qualities.find(candidate);
        if (position == m_qualities.end()) continue;
        if (position->second >= 0 && position->second > quality) {
          best = candidate;
          quality = position->second;
        }
      }
    }
    const std::map<std::string, double>& qualities() const { return m_qualities; }

   private:
    std::map<std::string, double> m_qualities;
  };

  // Client side: HTTP/1.1, GET, empty URI, the default headers.
  HTTPRequest();
  // Server side: to be read from readBuffer (not owned); nothing read yet.
  HTTPRequest(SocketReadBuffer* readBuffer, const std::string& remoteHost, int remotePort);

  // Date, then User-Agent, Accept "text/xml,application/xml" and
  // Accept-Charset "utf-8".
  void setDefaultHeaders() override;

  // Waits without limit for the first byte of a request; from then on the
  // request line, headers and body must all arrive within timeoutMs (0: no
  // limit). Up to RequestFraming::kMaxEmptyLines empty lines before the
  // request line are skipped. The head, its lines and its framing are
  // checked as RequestFraming.h gives them, each line as soon as its LF
  // arrives: a fault is thrown as HTTPFramingException; a request framed by
  // both a length and chunks is read by its chunks, without its
  // Content-Length, and closeAfter is set. Throws HTTPException.
  void read(unsigned timeoutMs = 0);
  // What read() does, without waiting: takes what the socket has received
  // (SocketReadBuffer::takeArrived) and reads as far as it goes; true once
  // the request is whole, false when more of it is to come, to be read by
  // the next call once it has arrived. Checks and throws as read() does,
  // never a time-out: its caller bounds the wait. Memory grows only with
  // the bytes that have come. The read buffer must hold a whole request
  // line (RequestFraming::kMaxRequestLine + 2 bytes).
  bool readArrived();
  // The bytes of the peer's that the request holds: its head's fields and
  // its body so far.
  uint64_t heldBytes() const { return m_headerBytes + getBodyLength(); }
  // Whether the request's head (request line and fields) has been read.
  bool headRead() const { return m_stage == Stage::kBody || m_stage == Stage::kWhole; }
  // The connection is to end after this request's answer.
  bool closeAfter() const { return m_closeAfter; }
  // Whether the client keeps the connection for another request after this
  // one's answer, as RequestFraming::persists gives it from the options of
  // all its Connection lines. An HTTP/1.0 client without "keep-alive" reads
  // the answer to the connection's end.
  bool persists() const { return m_persists; }
  // The method of a request read from a peer, as its request line gives it
  // (one that has no MethodType too).
  const std::string& getMethodName() const { return m_methodName; }
  // Method, target and version of one request line "<method> <target>
  // HTTP/<digit>.<digit>"; throws HTTPException: 400 for a line without
  // both blanks or with a malformed version, 505 for a major version other
  // than 1.
  void parseRequestLine(const std::string& line);
  // Writes the request and flushes; throws HTTPException.
  void write(SocketWriteBuffer* writeBuffer) const;

  MethodType getMethodType() const { return m_method; }
  void setMethodType(MethodType method) { m_method = method; }
  void setMethodType(const char* name) { m_method = stringToMethodType(name); }
  const std::string& getURI() const { return m_uri; }
  void setURI(const std::string& uri) { m_uri = uri; }
  void setHostHeader(const char* host) { setHeader("Host", host); }
  const std::string& getRemoteHost() const { return m_remoteHost; }
  int getRemotePort() const { return m_remotePort; }

  // Exact, case-sensitive; INVALID for any name not in the table.
  static MethodType stringToMethodType(const char* name);
  static const char* methodTypeToString(MethodType method);
  // The URI of a request target: after the first "//", from the next '/' to
  // the end (the whole target when no '/' follows); a target without "//"
  // unchanged.
  static std::string trimRequestURI(const std::string& target);

  // The product banner of User-Agent and Server.
  static const char* productBanner();

 private:
  friend std::ostream& operator<<(std::ostream& out, const HTTPRequest& request);

  enum class Stage { kRequestLine, kFields, kBody, kWhole };
  // Reads of the request what the read buffer holds, each line once it is
  // buffered whole (SocketReadBuffer::holdsLine), so that no step waits
  // unless a full buffer holds a line's start only, when it waits within
  // limit; true once the request is whole.
  bool readBuffered(const WaitLimit& limit);
  // After the head's empty line: checks the framing as a whole.
  void finishHead();

  Stage m_stage = Stage::kRequestLine;
  int m_emptyLines = 0;
  uint64_t m_headerBytes = 0;
  RequestFraming m_framing;
  BodyProgress m_bodyProgress;
  MethodType m_method = GET;
  std::string m_uri;
  SocketReadBuffer* m_readBuffer = nullptr;
  std::string m_remoteHost;
  int m_remotePort = 0;
  bool m_closeAfter = false;
  bool m_persists = true;
  std::string m_methodName;
};

// Trace form: request line, one line per header, then the body.
std::ostream& operator<<(std::ostream& out, const HTTPRequest& request);

}  // namespace com::veloq

#endif
