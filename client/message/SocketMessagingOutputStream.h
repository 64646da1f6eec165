// SocketMessagingOutputStream: a serialisation output stream whose sink is a
// socket, which the stream owns and deletes. Destroying the stream writes
// the bytes still buffered; a failure of that last write is logged, never
// thrown.
//
// Thread safety: one thread at a time.
#ifndef VQCLIENT_MESSAGE_SOCKETMESSAGINGOUTPUTSTREAM_H
#define VQCLIENT_MESSAGE_SOCKETMESSAGINGOUTPUTSTREAM_H

#include "message/MessagingOutputStream.h"

namespace com::veloq {
class AbstractSocket;
}

class SocketMessagingOutputStream : public MessagingOutputStream {
 public:
  SocketMessagingOutputStream(com::veloq::AbstractSocket* socket, LoggingService* logger);
  ~SocketMessagingOutputStream() override;

 protected:
  // SerialisationException "I/O error writing to socket: " and the socket's
  // text when the socket fails.
  void writeBytes(const unsigned char* data, unsigned int length) override;

 private:
  com::veloq::AbstractSocket* socket;
};

#endif
