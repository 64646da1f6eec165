#include "LingeringClose.h"

#include <Poco/Exception.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include "WebgateRequest.h"
#include "WebgateSession.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

bool hasBody(const Poco::Net::HTTPServerRequest& request) {
  return request.getChunkedTransferEncoding() || (request.hasContentLength() && request.getContentLength64() > 0);
}

bool bodyLeftUnread(Poco::Net::HTTPServerRequest& request) { return hasBody(request) && !request.stream().eof(); }

void closeLingering(Poco::Net::HTTPServerRequest& request, std::ostream& sent) {
  sent.flush();
  auto* served = dynamic_cast<WebgateRequest*>(&request);
  if (served == nullptr) return;
  Poco::Net::StreamSocket& socket = served->session().socket();
  const auto deadline = std::chrono::steady_clock::now() + kLingerTime;
  // The answer leaves before the sending side is shut.
  if (!served->session().writeAnswersBy(deadline)) return;
  try {
    // The client is told that nothing more comes (over TLS after the
    // close_notify) while its bytes are still read.
    socket.shutdownSend();
    char block[65536];
    int64_t left = kLingerBytes;
    while (left > 0) {
      const auto wait =
          std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
      if (wait.count() <= 0 || !socket.poll(Poco::Timespan(wait.count()), Poco::Net::Socket::SELECT_READ)) break;
      const int n = socket.receiveBytes(block, sizeof(block));
      if (n <= 0) break;
      left -= n;
    }
  } catch (const Poco::Exception&) {
    // Reset or closed by the client: it has nothing more to read.
  }
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
