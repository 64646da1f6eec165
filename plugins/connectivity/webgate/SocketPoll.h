// pollSocket: the server library's Socket::poll on one socket by poll(2),
// which opens no descriptor: the library's own opens an epoll set on each
// call, and so fails for want of descriptors exactly when an acceptor or a
// worker must go on waiting without one.
//
// Thread safety: none needed; the socket is the caller's.
#ifndef VQ_WEBGATE_SOCKETPOLL_H
#define VQ_WEBGATE_SOCKETPOLL_H

#include <Poco/Net/Socket.h>
#include <Poco/Timespan.h>

namespace com::tarnwell::connectivity10_11_1::plugins {

// Whether fd is ready for mode (Poco::Net::Socket's SELECT_ flags) within
// timeout (its error or end counts as ready); throws
// Poco::Net::InvalidSocketException for a closed socket and
// Poco::Net::NetException when poll fails.
bool pollSocket(poco_socket_t fd, const Poco::Timespan& timeout, int mode);

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
