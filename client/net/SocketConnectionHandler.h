// SocketConnectionHandler: what serves the connections of one kind that
// arrive on the process's listening port (SocketConnectionDispatcher). The
// dispatcher peeks each new connection's first token and hands the socket,
// with its read buffer still holding that token, to the handler registered
// for it.
//
// Thread safety: handle() runs on the dispatcher's connection thread, one
// call per connection, several connections at once.
#ifndef VQCLIENT_NET_SOCKETCONNECTIONHANDLER_H
#define VQCLIENT_NET_SOCKETCONNECTIONHANDLER_H

namespace com::veloq {

class AbstractSocket;
class SocketReadBuffer;
class SocketWriteBuffer;

class SocketConnectionHandler {
 public:
  virtual ~SocketConnectionHandler() = default;
  // Serves the connection for its whole life; the first token is unread.
  virtual void handle(SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer, AbstractSocket* socket) = 0;
  // After handle(): by default the dispatcher forgets the socket and deletes
  // it (which closes it) and the read and then the write buffer. A handler
  // that hands them to an object of its own overrides this with nothing and
  // calls SocketConnectionDispatcher::finishedWithSocket itself.
  virtual void tidyUp(SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer, AbstractSocket* socket);
};

}  // namespace com::veloq

#endif
