// SocketConnectionHandler: what serves the connections of one kind that
// arrive on the process's listening port (SocketConnectionDispatcher). The
// dispatcher peeks each new connection's first token and hands the socket,
// with its read buffer still holding that token, to the handler registered
// for it.
//
// A connection that waits idle for its client's next bytes (an HTTP
// connection kept alive between requests) need not hold a thread meanwhile:
// its handler returns from handle(), and the dispatcher watches it and calls
// handle() again once bytes arrive. So need one whose request has begun and
// whose rest is still on its way (an HTTP body): its wait is bounded by the
// default network time-out from the first time it is left so, and ends
// with timedOut().
//
// Thread safety: handle() runs on a dispatcher's connection thread, one call
// per connection at a time, several connections at once.
#ifndef VQCLIENT_NET_SOCKETCONNECTIONHANDLER_H
#define VQCLIENT_NET_SOCKETCONNECTIONHANDLER_H

namespace com::veloq {

class AbstractSocket;
class SocketReadBuffer;
class SocketWriteBuffer;

class SocketConnectionHandler {
 public:
  virtual ~SocketConnectionHandler() = default;
  // Serves the connection; on the first call the first token is unread.
  // Returns true when the connection stays open: idle, with nothing unread
  // in readBuffer, or waiting for the rest of what readBuffer holds
  // (awaitsRest). The dispatcher then calls handle() again with the same
  // buffers once the client's next bytes (or its end) arrive, or tidyUp()
  // when the wait's time is over (after timedOut() for a rest that did not
  // come) or the dispatcher stops first. Returns false when it is done with
  // the connection.
  //
  // Ownership: socket and buffers stay the dispatcher's unless the handler
  // takes them over (hands them to an object of its own, which frees them)
  // in a step that cannot fail; one that does ends the connection itself,
  // throws nothing from then on and returns false. A handle() that throws has
  // taken nothing over: the dispatcher then forgets the socket and frees it
  // and the buffers itself, without tidyUp().
  virtual bool handle(SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer, AbstractSocket* socket) = 0;
  // Asked under the dispatcher's lock each time handle() has left a
  // connection idle, just before the dispatcher watches it; false tidies it
  // up instead. A handler that ends its idle connections with
  // SocketConnectionDispatcher::closeIdle answers false from before that
  // call on, so that a connection whose handle() returned meanwhile cannot
  // start waiting after closeIdle has looked.
  virtual bool mayWaitIdle() { return true; }
  // Asked under the dispatcher's lock each time handle() has left a
  // connection open: whether what readBuffer holds begins a request whose
  // rest is on its way. By default never.
  virtual bool awaitsRest(SocketReadBuffer* readBuffer) { return false; }
  // The rest that handle() left the connection waiting for did not arrive
  // in time: answers the client, if the protocol has an answer for it.
  // tidyUp() follows. By default nothing.
  virtual void timedOut(SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer, AbstractSocket* socket) {}
  // After handle(): by default the dispatcher forgets the socket and deletes
  // it (which closes it) and the read and then the write buffer. A handler
  // that hands them to an object of its own overrides this with nothing and
  // calls SocketConnectionDispatcher::finishedWithSocket itself.
  virtual void tidyUp(SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer, AbstractSocket* socket);
};

}  // namespace com::veloq

#endif
