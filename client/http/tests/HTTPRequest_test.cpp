/*
 * Feeds raw bytes to HTTPRequest through an in-memory socket and checks what it reads, refuses and
 * writes. A read goes from MemorySocket through SocketReadBuffer into HTTPRequest::read(), and a
 * refusal comes back as an HTTPException whose text and status are compared with tables. Bytes
 * left in the buffer after one request are the start of the next, so several tests read a second
 * request from the same buffer to prove that the first took exactly its share. Other tests cover
 * chunk sizes, target trimming, method names, the written form, Accept negotiation and the body
 * limit from the environment.
 */
#include "http/HTTPRequest.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../../threads/tests/ProcessLogCapture.h"
#include "MemorySocket.h"
#include "http/ChunkSize.h"
#include "http/HTTPException.h"
#include "http/RequestFraming.h"
#include "net/SocketReadBuffer.h"
#include "net/SocketWriteBuffer.h"

namespace com::veloq {
namespace {

using testing::MemorySocket;

struct Read {
  std::string error;  // empty when the request was read
  // 0 both for a request that was read and for a peer that closed too early, where there is nobody
  // to answer; the error text tells the two apart.
  unsigned status = 0;
};

// Reads one request from bytes into request.
Read readRequest(const std::string& bytes, HTTPRequest*& request, MemorySocket& socket, SocketReadBuffer& buffer) {
  socket.add(bytes);
  // Allocated before the read and handed back through the reference even when the read fails, so
  // the caller deletes it in both cases.
  request = new HTTPRequest(&buffer, "127.0.0.1", 4321);
  try {
    request->read(5000);
  } catch (const HTTPException& e) {
    return {e.what(), e.status()};
  }
  return {};
}

class HTTPRequestTest : public ::testing::Test {
 protected:
  // Deleting is harmless when a test never called read(), as the pointer starts out null.
  ~HTTPRequestTest() override { delete request; }
  // Meant for one call per test: a second would overwrite the pointer to the first request.
  Read read(const std::string& bytes) { return readRequest(bytes, request, socket, buffer); }
  MemorySocket socket;
  // Takes the address of socket, which therefore has to stay declared above it.
  SocketReadBuffer buffer{&socket, 131072};
  HTTPRequest* request = nullptr;
};

TEST_F(HTTPRequestTest, RequestLineAndTrimmedHeaderValues) {
  ASSERT_EQ(read("GET /ping HTTP/1.1\r\nHost: x\r\nX-Thing:   a b  \r\n\r\n").error, "");
  EXPECT_EQ(request->getMethodType(), HTTPRequest::GET);
  EXPECT_EQ(request->getURI(), "/ping");
  EXPECT_EQ(request->getVersion(), "HTTP/1.1");
  // Blanks around the value are dropped and the one inside is kept. Names are stored in lower case
  // and looked up without regard to case.
  EXPECT_EQ(request->getHeader("x-thing"), "a b");
  EXPECT_EQ(request->getHeader("X-THING"), "a b");
  EXPECT_EQ(request->getHeaderNames(), (std::vector<std::string>{"host", "x-thing"}));
  EXPECT_EQ(request->getBodyLength(), 0u);
}

TEST_F(HTTPRequestTest, MalformedRequestsFailWithTheirTexts) {
  struct Case {
    std::string bytes;
    const char* error;
    unsigned status;
  };
  // Status 0 marks input that ends too soon. HTTP/9.9 is well formed but unsupported, so 505,
  // while HTTP/1.10 breaks the one-digit form, so 400. In the chunk rows, a size of 2 followed by
  // "abc" fails because "c" stands where the line end belongs, and 8000000000000000 is 2^63, one
  // past the largest size taken. Content-Length 104857601 is one byte over the limit, and the
  // 23-digit value must be refused as too large without wrapping round. These rows need a body
  // limit of 104857600 to be in force.
  const Case cases[] = {
      // A request line is refused once it is longer than any taken, without
      // reading the rest of it; a field line past the head's limit too.
      {"GET /" + std::string(HTTPMessage::kMaxLineLength, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
       "request target too long", 414},
      {"GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(HTTPMessage::kMaxHeaderBytes, 'h') + "\r\n\r\n",
       "Request header fields too large", 431},
      // A server's request line is checked as RequestFraming gives it.
      {"GET /ping FTP/1.0\r\n\r\n", "malformed HTTP version", 400},
      {"GET /ping\r\n\r\n", "malformed request line", 400},
      {"GET\r\n\r\n", "malformed request line", 400},
      // Empty lines before a request line are skipped, a few of them.
      {"\r\n\r\n", "Connection closed by peer", 0},
      {"\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nGET / HTTP/1.1\r\n\r\n", "malformed request line", 400},
      {"GET /ping HTTP/9.9\r\n\r\n", "HTTP version not supported", 505},
      {"GET /ping HTTP/2.0\r\n\r\n", "HTTP version not supported", 505},
      {"GET /ping HTTP/1.10\r\n\r\n", "malformed HTTP version", 400},
      {"GET /ping HTTP/1.1\nHost: x\n\n", "bare LF in the request head", 400},
      {"GET /ping HTTP/1.1\r\nHost: x\n\n", "bare LF in the request head", 400},
      {"\nGET /ping HTTP/1.1\r\nHost: x\r\n\r\n", "bare LF in the request head", 400},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n13 \r\n", "bad chunk", 400},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nbogus\r\n\r\n", "bad chunk", 400},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nPOST / HTTP/1.1\r\n", "bad chunk",
       400},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n", "bad chunk", 400},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n-1\r\nab\r\n0\r\n\r\n", "bad chunk", 400},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n8000000000000000\r\nab\r\n0\r\n\r\n", "bad chunk", 400},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n", "bad chunk", 400},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n", "Transfer-Encoding whose final coding is not chunked", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nNoColon\r\n\r\n", "header field line without a colon", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nBad Name: x\r\n\r\n", "malformed header field name", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\n: x\r\n\r\n", "malformed header field name", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nBad\tName: x\r\n\r\n", "malformed header field name", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nBad\x01Name: x\r\n\r\n", "malformed header field name", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", "Content-Length that is not one decimal number", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5x\r\n\r\nabcde", "Content-Length that is not one decimal number", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length:\r\n\r\n", "Content-Length that is not one decimal number", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 0x10\r\n\r\n", "Content-Length that is not one decimal number", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 104857601\r\n\r\n",
       "Content-Length 104857601 exceeds the limit of 104857600 bytes", 413},
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999999\r\n\r\n",
       "Content-Length 99999999999999999999999 exceeds the limit of 104857600 bytes", 413},
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nshort", "Connection closed by peer", 0},
      {"GET / HTTP/1.1\r\nHost: x\r\n", "Connection closed by peer", 0},
  };
  for (const Case& c : cases) {
    // Some cases are as long as the head's limit, so only their first 80 bytes go into the trace.
    SCOPED_TRACE(c.bytes.substr(0, 80));
    // These hide the fixture's members on purpose: each case gets an empty socket and buffer,
    // because the unread rest of a refused request would otherwise be taken for the start of the
    // next.
    MemorySocket socket;
    SocketReadBuffer buffer(&socket, 131072);
    HTTPRequest* request = nullptr;
    const Read result = readRequest(c.bytes, request, socket, buffer);
    // The result holds its own copy of the text, so the request can go before the checks.
    delete request;
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.status, c.status);
  }
}

TEST_F(HTTPRequestTest, NulInAHeaderNameIsMalformed) {
  // The length is given because a plain C string would end at the NUL. It is 16 for the request
  // line, 9 for Host, 8 for the field with the NUL and 2 for the empty line.
  const Read result = read(std::string("GET / HTTP/1.1\r\nHost: x\r\nA\0B: x\r\n\r\n", 35));
  EXPECT_EQ(result.error, "bare CR or NUL in a header field line");
  EXPECT_EQ(result.status, 400u);
}

TEST_F(HTTPRequestTest, HeaderBytesBeyondOneMebibyteAre431) {
  std::string bytes = "GET / HTTP/1.1\r\nHost: x\r\n";
  // 10 + 1000 + 2 = 1012 bytes a line. They are added until the head is at least two lines past
  // its limit, so the result does not hang on the exact boundary.
  const std::string line = "X-Filler: " + std::string(1000, 'f') + "\r\n";
  while (bytes.size() < HTTPMessage::kMaxHeaderBytes + 2 * line.size()) bytes += line;
  bytes += "\r\n";
  const Read result = read(bytes);
  EXPECT_EQ(result.error, "Request header fields too large");
  EXPECT_EQ(result.status, 431u);
}

// What the request-line parser says of a line it cannot read.
TEST(HTTPRequestLines, MalformedRequestLinesFailWithTheirTexts) {
  // The parser's own texts differ from those that read() gives: "GET /ping" is a "malformed
  // request line" there, but here the parser says which end it could not find.
  const std::pair<const char*, const char*> cases[] = {
      {"GET /ping FTP/1.0", "Invalid HTTP version string \"FTP/1.0\""},
      {"GET /ping", "Unable to find end of URI in request line"},
      {"GET", "Unable to find end of method string in request line"},
      {"", "Unable to find end of method string in request line"},
      {"GET /ping HTTP/9.9", "HTTP Version Not Supported"},
      {"GET /ping HTTP/1.10", "Invalid HTTP version string \"HTTP/1.10\""},
  };
  for (const auto& [line, error] : cases) {
    HTTPRequest request;
    try {
      request.parseRequestLine(line);
      ADD_FAILURE() << line;
    } catch (const HTTPException& e) {
      EXPECT_STREQ(e.what(), error) << line;
    }
  }
}

// A field line, its name and the number of field lines are bounded as the
// transport bounds them: at the limit taken, past it 431.
TEST(HTTPRequestLimits, FieldLinesNamesAndCountsAreBounded) {
  // Builds a request with a Host line and count copies of the field. Host counts as a field too.
  const auto withField = [](const std::string& field, int count) {
    std::string bytes = "GET / HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < count; ++i) bytes += field + "\r\n";
    return bytes + "\r\n";
  };
  const std::string value = "X-Long: ";
  // The first row fills a line to exactly kMaxFieldLine, name and colon included and CRLF not; one
  // more character is refused. 300000 characters are more than the read buffer of 131072 holds,
  // and still have to end in 431. For the count, kMaxFields - 1 copies plus Host make exactly
  // kMaxFields, which is taken.
  const std::pair<std::string, unsigned> cases[] = {
      {withField(value + std::string(RequestFraming::kMaxFieldLine - value.size(), 'h'), 1), 0},
      {withField(value + std::string(RequestFraming::kMaxFieldLine - value.size() + 1, 'h'), 1), 431},
      {withField(value + std::string(300000, 'h'), 1), 431},
      {withField(std::string(RequestFraming::kMaxFieldName, 'n') + ": v", 1), 0},
      {withField(std::string(RequestFraming::kMaxFieldName + 1, 'n') + ": v", 1), 431},
      {withField("X-Many: m", RequestFraming::kMaxFields - 1), 0},
      {withField("X-Many: m", RequestFraming::kMaxFields), 431},
  };
  for (const auto& [bytes, status] : cases) {
    // A new socket and buffer for each row, as refused input stays partly unread.
    MemorySocket socket;
    SocketReadBuffer buffer(&socket, 131072);
    HTTPRequest* request = nullptr;
    const Read result = readRequest(bytes, request, socket, buffer);
    delete request;
    EXPECT_EQ(result.status, status) << bytes.size() << " " << result.error;
    EXPECT_EQ(result.error, status != 0 ? "Request header fields too large" : "");
  }
}

TEST_F(HTTPRequestTest, BodyIsExactlyContentLengthBytes) {
  ASSERT_EQ(read("PUT /x HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhelloGET /next HTTP/1.1\r\nHost: x\r\n\r\n").error, "");
  EXPECT_EQ(request->getMethodType(), HTTPRequest::PUT);
  EXPECT_EQ(std::string(request->getBody(), request->getBodyLength()), "hello");
  char small[4];
  // Five bytes do not fit into four, so the call fails rather than cutting the body short. The
  // buffer of five below is enough, as no terminator is added.
  EXPECT_FALSE(request->getBodyBytes(small, sizeof small));
  char exact[5];
  EXPECT_TRUE(request->getBodyBytes(exact, sizeof exact));
  EXPECT_EQ(std::string(exact, 5), "hello");

  // The bytes after the body are the next request.
  HTTPRequest next(&buffer, "127.0.0.1", 4321);
  // Has to read from the same buffer, which may already hold these bytes from the socket.
  next.read(5000);
  EXPECT_EQ(next.getURI(), "/next");
}

TEST_F(HTTPRequestTest, WithoutContentLengthFollowingBytesAreTheNextRequest) {
  ASSERT_EQ(read("POST /a HTTP/1.1\r\nHost: x\r\n\r\nDELETE /b HTTP/1.0\r\n\r\n").error, "");
  // With neither a length nor chunks the body is empty, even for a POST; the reader does not wait
  // for the connection to close.
  EXPECT_EQ(request->getBodyLength(), 0u);
  HTTPRequest next(&buffer, "127.0.0.1", 4321);
  next.read(5000);
  // This one has no Host line and is still read, being HTTP/1.0.
  EXPECT_EQ(next.getMethodType(), HTTPRequest::DELETE);
  EXPECT_EQ(next.getVersion(), "HTTP/1.0");
}

TEST_F(HTTPRequestTest, ABodyArrivingInPiecesIsJoined) {
  socket.add("PUT /x HTTP/1.1\r\nHost: x\r\nContent-Length: 200000\r\n\r\n");
  const std::string body(200000, 'b');
  // Pieces of 70000, 70000 and 60000 bytes. The whole is larger than the 131072-byte buffer, so
  // the body has to be gathered over several reads.
  for (size_t i = 0; i < body.size(); i += 70000) socket.add(body.substr(i, 70000));
  HTTPRequest piecewise(&buffer, "h", 1);
  piecewise.read(5000);
  EXPECT_EQ(std::string(piecewise.getBody(), piecewise.getBodyLength()), body);
}

TEST_F(HTTPRequestTest, AChunkedBodyIsJoinedWithExtensionsAndTrailersIgnored) {
  // The chunks of 5, 1 and 6 bytes join to the 12 of "hello, world". The coding's name is matched
  // without regard to case, and leading zeros, a blank before ";" and the trailer line do no harm.
  // The Content-Length of 3 contradicts the chunks and must not cut the body.
  ASSERT_EQ(read("POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked\r\nContent-Length: 3\r\n\r\n"
                 "5;name=value\r\nhello\r\n1 ; x\r\n,\r\n00006\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n"
                 "GET /next HTTP/1.1\r\nHost: x\r\n\r\n")
                .error,
            "");
  EXPECT_EQ(std::string(request->getBody(), request->getBodyLength()), "hello, world");
  // Read by its chunks, its length dropped; nothing after it is to be read.
  EXPECT_EQ(request->getHeader("content-length"), "");
  EXPECT_TRUE(request->closeAfter());
  HTTPRequest next(&buffer, "127.0.0.1", 4321);
  // Although the connection is marked for closing, the buffer stands exactly behind the trailers;
  // had the reader stopped early or late, this request would not parse.
  next.read(5000);
  EXPECT_EQ(next.getURI(), "/next");
}

TEST(HTTPChunkSize, SizeLines) {
  // Sizes are hexadecimal, so "13" is 19 and "1a" is 26. An empty optional means the line is
  // refused. Leading zeros do not count towards the size, so 24 digits can still be 19, while 2^63
  // is refused, being one more than INT64_MAX.
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {"0", 0},       {"1a", 26},         {"1A;x=y", 26},     {"5 ;ext", 5}, {"7fffffffffffffff", INT64_MAX},
      {"", {}},       {"zz", {}},         {"-1", {}},         {"+1", {}},    {"8000000000000000", {}},
      {" 1", {}},     {"1 2", {}},        {"0x10", {}},
      // Blanks only before a ";" or "=" and after them, never ending the line.
      {"13 ", {}},    {"13\t", {}},       {"13 ;a", 19},      {"13\t;\ta\t=\tb", 19}, {"13;a ", {}},
      {"13;", {}},    {"13;=b", {}},      {"13;a=", {}},      {"13;a;b=c", 19},
      {"13;a=\"q \\\" ;\"", 19},          {"13;a=\"open", {}}, {"13;a=b c", {}},
      // No control byte, and nothing a reader could end the line at.
      {"13;a=b\nX", {}}, {"13;a=b\rX", {}}, {"13;a=\"b\nc\"", {}},
      {"000000000000000000000013", 19}, {"13;a@b", {}},
  };
  for (const auto& [line, size] : cases) EXPECT_EQ(parseChunkSize(line), size) << line;
  // The explicit length keeps the NUL in the view; as a C string in the table it would have ended
  // the line and read as a good "13".
  EXPECT_EQ(parseChunkSize(std::string_view("13\0", 3)), std::nullopt);
}

TEST(HTTPRequestTargets, TrimRequestURI) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://host:80/info?x", "/info?x"}, {"http://host", "http://host"}, {"/a//b/c", "/c"},
      {"/ping?x=1", "/ping?x=1"},         {"", ""},                       {"/a%20b", "/a%20b"},
      {"//", "//"},                       {"///", "/"},
  };
  for (const auto& [target, uri] : cases) EXPECT_EQ(HTTPRequest::trimRequestURI(target), uri) << target;
}

TEST(HTTPRequestMethods, NamesAreExactAndCaseSensitive) {
  // A name's position is its enum value, so a change to the order of MethodType has to be made
  // here too.
  const char* names[] = {"INVALID", "GET",     "HEAD",  "POST", "PUT",  "OPTIONS",
                         "DELETE",  "TRACE",   "CONNECT", "PATCH", "LINK", "UNLINK"};
  // Starts at 1 because INVALID is the answer for an unknown name and not itself a name that can
  // be parsed.
  for (int type = 1; type <= 11; ++type) {
    EXPECT_EQ(HTTPRequest::stringToMethodType(names[type]), type);
    EXPECT_STREQ(HTTPRequest::methodTypeToString(static_cast<HTTPRequest::MethodType>(type)), names[type]);
  }
  EXPECT_EQ(HTTPRequest::stringToMethodType("get"), HTTPRequest::INVALID);
  EXPECT_EQ(HTTPRequest::stringToMethodType("INVALID"), HTTPRequest::INVALID);
  EXPECT_EQ(HTTPRequest::stringToMethodType(""), HTTPRequest::INVALID);
}

TEST(HTTPRequestWriting, ClientRequestGoesOutWithItsDefaultHeaders) {
  HTTPRequest request;
  request.setMethodType("PUT");
  request.setURI("/request");
  request.setBody("{}");
  // A fixed date keeps the expected bytes independent of the clock.
  request.setHeader("Date", "fixed");
  MemorySocket socket;
  SocketWriteBuffer writer(&socket, 131072);
  request.write(&writer);
  // Names go out in lower case and in alphabetical order, not in the order they were set;
  // content-length is worked out from the body, here 2 for "{}".
  EXPECT_EQ(socket.written, std::string("PUT /request HTTP/1.1\r\n"
                                        "accept: text/xml,application/xml\r\n"
                                        "accept-charset: utf-8\r\n"
                                        "content-length: 2\r\n"
                                        "date: fixed\r\n"
                                        "user-agent: ") +
                                HTTPRequest::productBanner() + "\r\n\r\n{}");
  EXPECT_EQ(std::string(HTTPRequest::productBanner()).rfind("Veloq/", 0), 0u);
  // The request does not supply a Host header by itself.
  EXPECT_TRUE(request.getHeader("host").empty());
}

TEST(HTTPRequestWriting, TraceForm) {
  HTTPRequest request;
  request.setMethodType(HTTPRequest::PUT);
  request.setURI("/x");
  request.setHeader("Date", "d");
  request.setBody("b");
  std::ostringstream text;
  text << request;
  // Not the wire form: lines end in a bare LF, and the body follows the last header without an
  // empty line.
  EXPECT_EQ(text.str(), std::string("PUT /x HTTP/1.1\naccept: text/xml,application/xml\naccept-charset: utf-8\n"
                                    "content-length: 1\ndate: d\nuser-agent: ") +
                            HTTPRequest::productBanner() + "\nb");
}

TEST(HTTPRequestWriting, SetHeaderStripsLineBreaks) {
  HTTPRequest request;
  // CR and LF are removed and the rest is kept, so the text after them stays part of this value
  // and cannot begin a header line of its own. Names are treated the same way.
  request.setHeader("X-Inject", "a\r\nSet-Cookie: evil\r\n");
  request.setHeader("X-Na\r\nme", "v");
  // A null name or value must be survived; the header with the null value then reads as empty.
  request.setHeader(nullptr, "v");
  request.setHeader("X-Null", nullptr);
  EXPECT_EQ(request.getHeader("x-inject"), "aSet-Cookie: evil");
  EXPECT_EQ(request.getHeader("x-name"), "v");
  EXPECT_TRUE(request.getHeader("x-null").empty());
  MemorySocket socket;
  SocketWriteBuffer writer(&socket, 131072);
  request.write(&writer);
  EXPECT_EQ(socket.written.find("\r\nSet-Cookie"), std::string::npos);
}

TEST(HTTPRequestWriting, OverlongLinesAreCut) {
  HTTPRequest request;
  request.setURI("/" + std::string(300000, 'u'));
  MemorySocket socket;
  SocketWriteBuffer writer(&socket, 131072);
  request.write(&writer);
  // The index of the first CRLF is the length of the request line, so the line is cut to
  // kMaxLineLength - 1 characters and still properly ended.
  EXPECT_EQ(socket.written.find("\r\n"), HTTPMessage::kMaxLineLength - 1);
}

// The Accept header through the server's own negotiation walk.
std::string negotiate(const char* accept, const std::vector<std::string>& candidates, std::string start = "default",
                      double quality = 0) {
  HTTPRequest request;  // a client request: its default Accept is replaced
  // A null accept is turned into an empty header, which replaces the default that a client request
  // starts with.
  request.setHeader("Accept", accept != nullptr ? accept : "");
  // start and quality are updated in place. They hold the best choice so far, and a candidate has
  // to beat that quality to replace it, which is why q=0 leaves "default".
  HTTPRequest::Accepts(request).checkCandidates(candidates, start, quality);
  return start;
}

TEST(HTTPRequestAccepts, NegotiationTable) {
  struct Case {
    const char* accept;
    std::vector<std::string> candidates;
    const char* chosen;
  };
  // At equal q=0.5 the order of the candidates decides, but where no q is given the earlier entry
  // in the header wins, as with text/html. A type named twice counts with its first q: 0.2 for
  // application/json loses to 0.5, despite the later 0.9. An unreadable q does not rule a type
  // out, other parameters before q are skipped, wildcards match no candidate, and types are
  // compared with case.
  const Case cases[] = {
      {"application/json;q=0.5,text/xml", {"application/json", "text/xml"}, "text/xml"},
      {"text/xml;q=0.5,application/json;q=0.5", {"application/json", "text/xml"}, "application/json"},
      {"text/xml;q=0.5,application/json;q=0.5", {"text/xml", "application/json"}, "text/xml"},
      {"text/html, application/json", {"application/json", "text/html"}, "text/html"},
      {"application/json;q=abc", {"application/json"}, "application/json"},
      {"*/*", {"application/json", "text/xml"}, "default"},
      {"text/*", {"text/xml"}, "default"},
      {"application/json;q=0", {"application/json"}, "default"},
      {"application/json;q=-1", {"application/json"}, "default"},
      {"application/json;q=0.2,application/json;q=0.9,text/xml;q=0.5", {"application/json", "text/xml"},
       "text/xml"},
      {"Application/JSON", {"application/json"}, "default"},
      {"text/xml;level=1;q=0.3,application/json;q=0.2", {"application/json", "text/xml"}, "text/xml"},
      {nullptr, {"application/json"}, "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accept != nullptr ? c.accept : "<none>");
    EXPECT_EQ(negotiate(c.accept, c.candidates), c.chosen);
  }
  HTTPRequest request;
  request.setHeader("Accept", "text/xml;q=0.2");
  std::string best = "application/json";
  double quality = 0.5;
  // 0.2 does not beat the 0.5 already held, so both the choice and its quality stay as they were.
  HTTPRequest::Accepts(request).checkCandidates(std::array<const char*, 1>{"text/xml"}, best, quality);
  EXPECT_EQ(best, "application/json");
  EXPECT_DOUBLE_EQ(quality, 0.5);
}

// The body limit is read once per process: each case runs in a child. A
// value that is no positive number is said (why: its reason), once, and the
// default kept.
bool maxBodyFrom(const char* text, uint64_t expected, const char* why) {
  // Fetched before the limit is first read, so that a warning from that read is captured.
  testing::CapturingLogger& log = testing::processLogCapture();
  setenv("VQ_HTTP_MAX_BODY", text, 1);
  // Asked twice, because the second call must give the same value without logging again.
  if (HTTPMessage::maxBodyLength() != expected || HTTPMessage::maxBodyLength() != expected) return false;
  const std::string line = std::string("WARN Ignoring VQ_HTTP_MAX_BODY=") + text + ": " + (why ? why : "") +
                           "; using " + std::to_string(HTTPMessage::kDefaultMaxBody);
  size_t found = 0;
  for (const std::string& logged : log.lines()) found += logged.find(line) != std::string::npos ? 1 : 0;
  // One matching line if a reason is expected and none otherwise; comparing with the size of the
  // log also rules out other lines.
  return found == (why ? 1u : 0u) && log.lines().size() == found;
}

TEST(HTTPMessage, TheBodyLimitOfTheEnvironmentIsTakenWholeOrSaidOnce) {
  const uint64_t fallback = HTTPMessage::kDefaultMaxBody;
  const char* const notPositive = "not a positive integer";
  const struct {
    const char* text;
    uint64_t expected;
    // The largest value taken is 2^64-1, and 18446744073709551616 is one more, so it falls back to
    // the default with the text about its bound rather than the one for input that is no positive
    // number.
    const char* why;  // none: taken
  } cases[] = {{"1000", 1000, nullptr},
               {" 1000 ", 1000, nullptr},
               // Its bound is 2^64-1, not the 2^63-1 of a signed reading.
               {"9223372036854775808", 9223372036854775808ULL, nullptr},
               {"18446744073709551615", 18446744073709551615ULL, nullptr},
               {"abc", fallback, notPositive},
               {"10x", fallback, notPositive},
               {"0", fallback, notPositive},
               {"-5", fallback, notPositive},
               {"2.5", fallback, notPositive},
               {"18446744073709551616", fallback, "past its bound of 18446744073709551615"},
               {"99999999999999999999", fallback, "past its bound of 18446744073709551615"}};
  for (const auto& c : cases) {
    // The child reports through its exit code, 0 for a match. _Exit ends it without running the
    // static destructors and exit handlers it shares with the parent's program.
    EXPECT_EXIT(std::_Exit(maxBodyFrom(c.text, c.expected, c.why) ? 0 : 1), ::testing::ExitedWithCode(0), "")
        << c.text;
  }
}

}  // namespace
}  // namespace com::veloq
