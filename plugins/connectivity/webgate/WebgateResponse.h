// WebgateResponse: the response to one WebgateRequest. It is the server
// library's own response, but writes the bodies of sendBuffer and sendFile
// itself: the library's response writes them only for requests of its own
// kind. A response to HEAD carries its headers (Content-Length included)
// and no body.
//
// Thread safety: one thread, as the connection.
#ifndef VQ_WEBGATE_WEBGATERESPONSE_H
#define VQ_WEBGATE_WEBGATERESPONSE_H

#include <Poco/Net/HTTPServerResponseImpl.h>

#include <cstddef>
#include <string>

namespace com::tarnwell::connectivity10_11_1::plugins {

class WebgateResponse : public Poco::Net::HTTPServerResponseImpl {
 public:
  explicit WebgateResponse(Poco::Net::HTTPServerSession& session) : HTTPServerResponseImpl(session) {}

  // Set once the request's head is read.
  void answerHead(bool head) { toHead = head; }

  void sendBuffer(const void* buffer, std::size_t length) override;
  // Throws Poco::OpenFileException when path cannot be read.
  void sendFile(const std::string& path, const std::string& mediaType) override;

 private:
  bool toHead = false;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
