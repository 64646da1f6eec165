// SocketMessagingInputStream: a serialisation input stream whose source is a
// socket, which the stream owns and deletes. A peer that closes inside a
// value fails the read with DeSerialisationException "Premature end of file
// reading from input stream".
//
// Thread safety: one thread at a time.
#ifndef VQCLIENT_MESSAGE_SOCKETMESSAGINGINPUTSTREAM_H
#define VQCLIENT_MESSAGE_SOCKETMESSAGINGINPUTSTREAM_H

#include "message/MessagingInputStream.h"

namespace com::veloq {
class AbstractSocket;
}

class SocketMessagingInputStream : public MessagingInputStream {
 public:
  SocketMessagingInputStream(com::veloq::AbstractSocket* socket, LoggingService* logger);
  ~SocketMessagingInputStream() override;

 protected:
  // DeSerialisationException "I/O error reading from socket: " and the
  // socket's text when the socket fails.
  unsigned int readBytes(unsigned char* data, unsigned int length) override;

 private:
  com::veloq::AbstractSocket* socket;
};

#endif
