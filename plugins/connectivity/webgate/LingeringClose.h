// Lingering close: ending a connection whose request body was left unread
// so that the client still reads the answer.
//
// A socket closed with unread bytes in its receive queue makes the kernel
// reset the connection; a client still sending its body then fails with
// "connection reset" and never reads the refusal already on its way.
//
// hasBody is true when request declares a body (chunked, or a
// Content-Length above 0); bodyLeftUnread when that body was not read to
// its end. closeLingering, called once the response has been written to
// sent, flushes it, shuts the sending side of the connection (over TLS
// after a close_notify, so that a TLS client too sees the end at once) and
// reads and drops what the client still sends until it closes, at most
// kLingerBytes and kLingerTime, so a client that never stops cannot hold
// the worker.
// Failures of the connection end the linger quietly: there is nobody left
// to answer.
//
// Thread safety: one thread, as the request.
#ifndef VQ_WEBGATE_LINGERINGCLOSE_H
#define VQ_WEBGATE_LINGERINGCLOSE_H

#include <chrono>
#include <cstdint>
#include <ostream>

namespace Poco::Net {
class HTTPServerRequest;
}  // namespace Poco::Net

namespace com::tarnwell::connectivity10_11_1::plugins {

constexpr int64_t kLingerBytes = 16 * 1048576;
constexpr std::chrono::milliseconds kLingerTime{2000};

bool hasBody(const Poco::Net::HTTPServerRequest& request);
bool bodyLeftUnread(Poco::Net::HTTPServerRequest& request);

void closeLingering(Poco::Net::HTTPServerRequest& request, std::ostream& sent);

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
