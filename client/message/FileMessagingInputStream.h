// FileMessagingInputStream: a serialisation input stream whose source is a
// file. A file that ends inside a value fails the read with
// DeSerialisationException "Premature end of file reading from input
// stream".
//
// Thread safety: one thread at a time.
#ifndef VQCLIENT_MESSAGE_FILEMESSAGINGINPUTSTREAM_H
#define VQCLIENT_MESSAGE_FILEMESSAGINGINPUTSTREAM_H

#include "message/MessagingInputStream.h"

class FileMessagingInputStream : public MessagingInputStream {
 public:
  // path is UTF-8. Throws DeSerialisationException "Couldn't open input
  // file: " and the system's error text.
  FileMessagingInputStream(const char* path, LoggingService* logger);
  ~FileMessagingInputStream() override;

 protected:
  // At least one byte, retrying when interrupted; end of file and errors
  // throw DeSerialisationException.
  unsigned int readBytes(unsigned char* data, unsigned int length) override;

 private:
  int fd;
};

#endif
