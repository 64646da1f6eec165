/*
 * Checks how HTTPResponse is built, written, read and traced, and how the ready-made responses
 * fill themselves in. No network is involved: MemorySocket hands scripted bytes to a
 * SocketReadBuffer or collects what a SocketWriteBuffer sends, and the two helpers below wrap
 * those two directions. Tests of failed reads compare the exact exception text, so a change of
 * wording there breaks them. Tests that compare a whole message first overwrite the Date header,
 * because its default would not be a constant.
 */
#include "http/HTTPResponse.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "MemorySocket.h"
#include "http/Formatter.h"
#include "http/HTTPException.h"
#include "http/HTTPRequestHandler.h"
#include "http/HTTPResponses.h"
#include "net/SocketReadBuffer.h"
#include "net/SocketWriteBuffer.h"

namespace com::veloq {
namespace {

using testing::MemorySocket;

// The writer is never flushed here, so the result holds only what response.write() itself pushed
// through to the socket; bytes still waiting in the buffer would be missing.
std::string written(HTTPResponse& response) {
  MemorySocket socket;
  SocketWriteBuffer writer(&socket, 131072);
  response.write(&writer);
  return socket.written;
}

// An empty result means the read succeeded. The bytes arrive as one piece, and a read beyond them
// makes MemorySocket report a closed connection, which is why input that is merely too short ends
// with that text.
std::string readError(const std::string& bytes) {
  MemorySocket socket(bytes);
  SocketReadBuffer reader(&socket, 131072);
  HTTPResponse response(&reader);
  try {
    response.read();
  } catch (const HTTPException& e) {
    return e.what();
  }
  return "";
}

TEST(HTTPResponseTest, DefaultHeadersGoOutInLowerCaseNameOrder) {
  HTTPResponse response;
  EXPECT_EQ(response.getStatus(), 200u);
  EXPECT_EQ(response.getReason(), "OK");
  EXPECT_EQ(response.getHeaderNames(),
            (std::vector<std::string>{"cache-control", "content-length", "content-type", "date", "server"}));
  // Lookup ignores case: the names are listed in lower case above, yet a mixed-case spelling finds
  // them.
  EXPECT_EQ(response.getHeader("Content-Type"), "text/xml; charset=utf-8");
  EXPECT_EQ(response.getHeader("Cache-Control"), "no-cache, must-revalidate");
  EXPECT_EQ(response.getHeader("Content-Length"), "0");
  // Setting "Date" replaces the default "date" entry instead of adding a second one, so the
  // expected text has a single date line.
  response.setHeader("Date", "fixed");
  // The body also updates content-length, from the default 0 to the 4 bytes of <x/>.
  response.setBody("<x/>");
  EXPECT_EQ(written(response), std::string("HTTP/1.1 200 OK\r\n"
                                           "cache-control: no-cache, must-revalidate\r\n"
                                           "content-length: 4\r\n"
                                           "content-type: text/xml; charset=utf-8\r\n"
                                           "date: fixed\r\n"
                                           "server: ") +
                                   HTTPRequest::productBanner() + "\r\n\r\n<x/>");
}

TEST(HTTPResponseTest, StatusAndReason) {
  HTTPResponse response;
  response.setStatus(500);
  // With no reason argument the text follows the code: 500 gives "Not OK", 200 gives "OK".
  EXPECT_EQ(response.getReason(), "Not OK");
  response.setStatus(200);
  EXPECT_EQ(response.getReason(), "OK");
  // A line break inside the reason would end the status line early and turn the rest into a header
  // line. CR and LF are dropped and everything else is kept; the constructor below does the same.
  response.setStatus(400, "Bad\r\nSet-Cookie: x");
  EXPECT_EQ(response.getReason(), "BadSet-Cookie: x");
  HTTPResponse made(404, "Not\nfound");
  EXPECT_EQ(made.getReason(), "Notfound");
  EXPECT_EQ(made.getStylesheet(), "transform.xslt");
}

TEST(HTTPResponseTest, ReadsStatusLineHeadersAndBody) {
  // Two responses back to back. Content-Length: 3 ends the first body after abc, so the next byte
  // belongs to the second status line. That line has an empty reason but keeps the space after
  // 200, which is what marks the end of the code.
  MemorySocket socket("HTTP/1.1 404 Not found\r\nContent-Length: 3\r\nX-A: b\r\n\r\nabcHTTP/1.1 200 \r\n\r\n");
  SocketReadBuffer reader(&socket, 131072);
  HTTPResponse first(&reader);
  first.read();
  EXPECT_EQ(first.getStatus(), 404u);
  EXPECT_EQ(first.getReason(), "Not found");
  EXPECT_EQ(first.getHeader("x-a"), "b");
  EXPECT_EQ(std::string(first.getBody()), "abc");
  EXPECT_TRUE(first.getHeader("server").empty()) << "a read response has no default headers";
  // The second response has to use the same reader, since its bytes may already have left the
  // socket and sit in that buffer.
  HTTPResponse second(&reader);
  second.read();
  EXPECT_EQ(second.getStatus(), 200u);
  EXPECT_EQ(second.getReason(), "");
}

TEST(HTTPResponseTest, MalformedStatusLines) {
  // The digits run straight into the line end here, without the space that has to follow them.
  EXPECT_EQ(readError("HTTP/1.1 404\r\n\r\n"), "Unable to find end of status code in HTTP status line");
  EXPECT_EQ(readError("HTTP/1.1\r\n\r\n"), "Unable to find end of version string in HTTP status line");
  EXPECT_EQ(readError("\r\n\r\n"), "Not an HTTP status line: \"\"");
  EXPECT_EQ(readError(""), "Connection closed by peer");
  // What a program of another protocol answers: a banner, an echo of the
  // request, a version that is not HTTP's, a code that is not three digits.
  EXPECT_EQ(readError("SSH-2.0-OpenSSH_9.2p1\r\n"), "Not an HTTP status line: \"SSH-2.0-OpenSSH_9.2p1\"");
  // Bytes that cannot begin an answer name the peer as they come, without
  // a wait for a line end that a binary protocol never sends; a beginning
  // that may still be HTTP's is read on.
  EXPECT_EQ(readError(std::string("\0\0\0\0ActiveMQ", 12)), "Not an HTTP status line: \"\\x00\\x00\\x00\\x00ActiveMQ\"");
  // "H" could still begin HTTP but the byte after it cannot, so the answer is refused at once
  // although no line end has come.
  EXPECT_EQ(readError("H\x01"), "Not an HTTP status line: \"H\\x01\"");
  // Bytes past ASCII are shown as \xNN too, as the server's lines show a
  // foreign peer's first word: never raw.
  EXPECT_EQ(readError(std::string("\0\x01\xfe\xffGREET", 9)),
            "Not an HTTP status line: \"\\x00\\x01\\xfe\\xffGREET\"");
  // Four bytes that still fit HTTP: the reader asks for more, and the failure is the closed
  // connection, not a foreign peer.
  EXPECT_EQ(readError("HTTP"), "Connection closed by peer");
  // The quoted text stops at the first line end, so the Host line is not part of the message.
  EXPECT_EQ(readError("GET /info HTTP/1.1\r\nHost: x\r\n\r\n"), "Not an HTTP status line: \"GET /info HTTP/1.1\"");
  EXPECT_EQ(readError("ICY 200 OK\r\n\r\n"), "Not an HTTP status line: \"ICY 200 OK\"");
  EXPECT_EQ(readError("HTTP/1.1 2000 OK\r\n\r\n"), "Not an HTTP status line: \"HTTP/1.1 2000 OK\"");
  EXPECT_EQ(readError("HTTP/1.1 2x0 OK\x01\r\n\r\n"), "Not an HTTP status line: \"HTTP/1.1 2x0 OK\\x01\"");
  // readError only sees the HTTPException base, so this loop checks the narrower type that lets a
  // caller tell a foreign peer from other failures.
  for (const char* foreign : {"HTTP/1.1\r\n", "GET / HTTP/1.1\r\n"}) {
    MemorySocket socket(foreign);
    SocketReadBuffer reader(&socket, 131072);
    HTTPResponse response(&reader);
    EXPECT_THROW(response.read(), HTTPForeignAnswerException) << foreign;
  }
}

TEST(HTTPResponseTest, ReadingStopsAtItsTimeLimit) {
  // A peer that never answers: each read would wait, the limit ends it.
  class SilentSocket : public MemorySocket {
   public:
    // Notes the limit it was given and throws at once, so the test does not really wait for a
    // second.
    void readBytes(char*, unsigned int&, unsigned int timeoutMs) override {
      waits.push_back(timeoutMs);
      throw SocketTimeoutException();
    }
    std::vector<unsigned> waits;
  } socket;
  SocketReadBuffer reader(&socket, 1024);
  HTTPResponse response(&reader);
  try {
    response.read(1000);
    ADD_FAILURE() << "read";
  } catch (const HTTPException& e) {
    EXPECT_STREQ(e.what(), "Timeout");
  }
  // Fatal on purpose: waits[0] below must not be touched when no read took place.
  ASSERT_FALSE(socket.waits.empty());
  // Some of the 1000 ms may be used up before the first read, so a range from 1 to 1000 is checked
  // and not an exact value.
  EXPECT_GT(socket.waits[0], 0u);
  EXPECT_LE(socket.waits[0], 1000u);
}

TEST(HTTPResponsesTest, ExceptionResponseInJSON) {
  HTTPExceptionResponse response(404, "Not \"found\"/", HTTPResponse::JSON_HEADER);
  EXPECT_EQ(response.getStatus(), 404u);
  EXPECT_EQ(response.getReason(), "Not \"found\"/");
  EXPECT_EQ(response.getHeader("content-type"), "application/json");
  // Quotes and the slash are escaped in the body only; the reason above keeps them as given. The
  // content length counts the escaped text.
  EXPECT_STREQ(response.getBody(), "{\"veloqErrorMessage\":\"Not \\\"found\\\"\\/\"}");
  EXPECT_EQ(response.getHeader("content-length"), std::to_string(response.getBodyLength()));
}

TEST(HTTPResponsesTest, ExceptionResponseInPOXForAnyOtherType) {
  for (const char* type : {"text/html", "text/xml", "default", ""}) {
    SCOPED_TRACE(type);
    // One message, two treatments. The reason loses CR and LF but keeps the \x01 byte; the body
    // turns \x01 into %01 and CR into &#13;, and keeps the LF.
    HTTPExceptionResponse response(404, "Not <found> & \x01gone\r\n", type);
    EXPECT_EQ(response.getReason(), "Not <found> & \x01gone");
    EXPECT_EQ(response.getHeader("content-type"), "text/xml; charset=utf-8");
    EXPECT_STREQ(response.getBody(),
                 "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"/resources/transform.xslt\"?>"
                 "<map name=\"veloq-exception\"><prop name=\"message\">Not &lt;found&gt; &amp; %01gone&#13;\n"
                 "</prop></map>");
  }
}

TEST(HTTPResponseTest, TraceForm) {
  HTTPResponse response(404, "Not found");
  response.setHeader("Date", "d");
  response.setBody("body");
  std::ostringstream text;
  // The trace differs from the bytes sent: lines end in a bare LF, no empty line parts headers
  // from body, and an LF follows the body.
  text << response;
  EXPECT_EQ(text.str(), std::string("HTTP/1.1 404 Not found\ncache-control: no-cache, must-revalidate\n"
                                    "content-length: 4\ncontent-type: text/xml; charset=utf-8\ndate: d\nserver: ") +
                            HTTPRequest::productBanner() + "\nbody\n");
}

TEST(HTTPResponseTest, FormatterFollowsTheNegotiatedType) {
  HTTPResponse json;
  Formatter* writer = json.formatter(HTTPResponse::JSON_HEADER);
  // This answer tells the two writers apart: false for JSON, true for POX.
  EXPECT_FALSE(writer->supportsPropertyKeyInList());
  EXPECT_EQ(json.getHeader("content-type"), "application/json");
  EXPECT_EQ(json.formatter(HTTPResponse::JSON_HEADER), writer) << "one writer per response";

  // The name given here ends up in the href of the xml-stylesheet instruction below.
  HTTPResponse pox("management.xslt");
  for (const std::string& type : {HTTPResponse::XML_HEADER, HTTPResponse::HTML_HEADER, std::string("Application/JSON")}) {
    Formatter* poxWriter = pox.formatter(type);
    EXPECT_TRUE(poxWriter->supportsPropertyKeyInList()) << type;
  }
  EXPECT_EQ(pox.getHeader("content-type"), "text/xml; charset=utf-8");
  Formatter* poxWriter = pox.formatter("text/xml");
  poxWriter->startMap("veloq-response");
  poxWriter->endMap();
  // The text is taken after endMap, so the map is already closed in the body.
  pox.setBody(poxWriter->getString());
  EXPECT_STREQ(pox.getBody(),
               "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"/resources/management.xslt\"?>"
               "<map name=\"veloq-response\"/>");
}

TEST(HTTPResponsesTest, ReadyMadeResponses) {
  HTTPEmptyResponse empty;
  EXPECT_EQ(empty.getStatus(), 200u);
  EXPECT_STREQ(empty.getBody(),
               "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"/resources/transform.xslt\"?>"
               "<map name=\"veloq-response\"/>");
  HTTPMovedPermanently moved("host:1", "/info");
  EXPECT_EQ(moved.getStatus(), 301u);
  EXPECT_EQ(moved.getReason(), "Moved Permanently");
  EXPECT_EQ(moved.getHeader("location"), "http://host:1/info");
  EXPECT_EQ(HTTPMovedPermanently("", std::string("/info")).getHeader("location"), "/info");
  EXPECT_EQ(moved.getBodyLength(), 0u);
  // A null reason selects the default text "Try again".
  HTTPTryAgain again(nullptr);
  EXPECT_EQ(again.getStatus(), 204u);
  EXPECT_EQ(again.getReason(), "Try again");
  EXPECT_STREQ(again.getBody(), empty.getBody());
  EXPECT_EQ(HTTPTryAgain(std::string("later")).getReason(), "later");
  HTTPMethodNotAllowedResponse refused("GET, PUT");
  EXPECT_EQ(refused.getStatus(), 405u);
  EXPECT_EQ(refused.getHeader("allow"), "GET, PUT");
  EXPECT_EQ(refused.getReason(), "Method Not Allowed");
  EXPECT_EQ(refused.getHeader("content-length"), "0");
}

}  // namespace
}  // namespace com::veloq
