/*
 * Checks the two handlers for static content: one serves members of an in-memory file table under
 * a prefix, the other serves a single file from disk. The send helper calls handleRequest
 * directly, without a socket. Constructing a handler also makes it findable in the shared
 * HTTPConnectionHandler singleton, so every handler here uses a path of its own.
 */
#include "http/HTTPStaticHandlers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "http/POXReader.h"
#include "net/HTTPConnectionHandler.h"

namespace com::veloq {
namespace {

// The caller owns the response, and the unique_ptr deletes it. The request is gone once send
// returns, so a response must not depend on it afterwards.
std::unique_ptr<HTTPResponse> send(HTTPRequestHandler& handler, HTTPRequest::MethodType method, const char* uri) {
  HTTPRequest request;
  request.setMethodType(method);
  request.setURI(uri);
  return std::unique_ptr<HTTPResponse>(handler.handleRequest(&request));
}

class HTTPDirectoryStaticHandlerTest : public ::testing::Test {
 protected:
  // Built on first use and kept until the program exits, so the tests of this fixture share one
  // handler and /resources/ is registered once. A reference is returned because a test compares
  // the handler's address.
  static HTTPDirectoryStaticHandler& resources() {
    static HTTPDirectoryStaticHandler handler(HTTPConnectionHandler::getSingleton(), "/resources/", staticData,
                                              staticDataSize);
    return handler;
  }
};

TEST_F(HTTPDirectoryStaticHandlerTest, ServesAStylesheet) {
  auto response = send(resources(), HTTPRequest::GET, "/resources/transform.xslt");
  EXPECT_EQ(response->getStatus(), 200u);
  EXPECT_EQ(response->getHeader("Content-Type"), "application/xslt+xml");
  EXPECT_EQ(response->getHeader("Cache-Control"), "max-age=86400");
  // An absent header reads as an empty string.
  EXPECT_EQ(response->getHeader("Content-Encoding"), "");
  // The table is searched by the name without the /resources/ prefix.
  const HTTPFileObject* file = findStaticFile("transform.xslt");
  // A string made from getBody() ends at the first zero byte, which suits a text file; the binary
  // font below is checked by its length instead.
  EXPECT_EQ(std::string(response->getBody()), std::string(reinterpret_cast<const char*>(file->content), file->length));
  EXPECT_EQ(response->getHeader("Content-Length"), std::to_string(file->length));
  // The server finds it under the prefix.
  EXPECT_EQ(HTTPConnectionHandler::getSingleton()->findRequestHandler("/resources/xhr_props.js"), &resources());
}

TEST_F(HTTPDirectoryStaticHandlerTest, CompressedMembersSayGzip) {
  auto editor = send(resources(), HTTPRequest::GET, "/resources/edit_area_full.gz");
  // The type describes the unpacked content, and the encoding header alone tells that it is
  // compressed.
  EXPECT_EQ(editor->getHeader("Content-Type"), "application/javascript");
  EXPECT_EQ(editor->getHeader("Content-Encoding"), "gzip");
  auto font = send(resources(), HTTPRequest::GET, "/resources/fonts/Roboto-Regular.ttf.gz");
  EXPECT_EQ(font->getHeader("Content-Type"), "application/x-font-ttf");
  EXPECT_EQ(font->getHeader("Content-Encoding"), "gzip");
  // Binary bodies keep every byte.
  EXPECT_EQ(font->getHeader("Content-Length"), std::to_string(findStaticFile("fonts/Roboto-Regular.ttf.gz")->length));
}

TEST_F(HTTPDirectoryStaticHandlerTest, MissingMembersAndOtherMethods) {
  auto missing = send(resources(), HTTPRequest::GET, "/resources/nothing.js");
  EXPECT_EQ(missing->getStatus(), 404u);
  EXPECT_EQ(missing->getReason(), "File not found");
  POXReader error(missing->getBody());
  EXPECT_EQ(error.getRoot()->getName(), "veloq-exception");
  // The cast is unchecked and relies on the error document having a map as its root.
  EXPECT_EQ(static_cast<const POXMap*>(error.getRoot())->getProperty("message")->getValue(), "File not found");

  EXPECT_EQ(send(resources(), HTTPRequest::GET, "/resources/images/close.gif?x=1")->getStatus(), 404u);
  // The bare prefix leaves an empty member name, which is not found either.
  EXPECT_EQ(send(resources(), HTTPRequest::GET, "/resources/")->getStatus(), 404u);
  auto put = send(resources(), HTTPRequest::PUT, "/resources/jquery.js");
  EXPECT_EQ(put->getStatus(), 405u);
  EXPECT_EQ(put->getReason(), "Method Not Allowed");
}

TEST(HTTPDirectoryStaticHandler, FirstOfARepeatedNameWins) {
  static const unsigned char first[] = "one";
  static const unsigned char second[] = "two";
  // Length 3 leaves out the terminating zero of the arrays.
  static const HTTPFileObject files[] = {{first, 3, "a.css", "text/css"}, {second, 3, "a.css", "text/css"}};
  HTTPDirectoryStaticHandler handler(HTTPConnectionHandler::getSingleton(), "/static-test/", files, 2);
  EXPECT_STREQ(send(handler, HTTPRequest::GET, "/static-test/a.css")->getBody(), "one");
}

TEST(HTTPSingleStaticHandler, ReadsTheFileForEveryRequest) {
  const char* path = "single_static_test.txt";
  HTTPSingleStaticHandler handler(HTTPConnectionHandler::getSingleton(), "/single-test", "text/plain", path);
  // Clears a file left by an interrupted run, so that the first request finds none.
  remove(path);
  auto missing = send(handler, HTTPRequest::GET, "/single-test");
  // Unlike the directory handler, a missing file is no error here: status 200 with the body
  // "Unknown".
  EXPECT_EQ(missing->getStatus(), 200u);
  EXPECT_STREQ(missing->getBody(), "Unknown");
  EXPECT_EQ(missing->getHeader("Content-Type"), "text/plain");

  FILE* file = fopen(path, "wb");
  fputs("first", file);
  // The file has to be closed before the request, or its text could still sit in the stdio buffer.
  fclose(file);
  EXPECT_STREQ(send(handler, HTTPRequest::PUT, "/single-test")->getBody(), "first");
  file = fopen(path, "wb");
  fputs("second", file);
  fclose(file);
  // The new text shows that nothing was kept from the request before. PUT and DELETE are answered
  // with the file too, where the directory handler refuses PUT.
  EXPECT_STREQ(send(handler, HTTPRequest::DELETE, "/single-test")->getBody(), "second");
  remove(path);
  EXPECT_EQ(HTTPConnectionHandler::getSingleton()->findRequestHandler("/single-test"), &handler);
}

}  // namespace
}  // namespace com::veloq
