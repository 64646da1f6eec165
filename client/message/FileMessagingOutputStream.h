// FileMessagingOutputStream: a serialisation output stream whose sink is a
// file, created (mode 0644) or truncated when the stream is opened.
// Destroying the stream writes the bytes still buffered and closes the file;
// a failure of that last write is logged, never thrown.
//
// Thread safety: one thread at a time.
#ifndef VQCLIENT_MESSAGE_FILEMESSAGINGOUTPUTSTREAM_H
#define VQCLIENT_MESSAGE_FILEMESSAGINGOUTPUTSTREAM_H

#include "message/MessagingOutputStream.h"

class FileMessagingOutputStream : public MessagingOutputStream {
 public:
  // path is UTF-8. Throws SerialisationException "Couldn't open output
  // file: " and the system's error text.
  FileMessagingOutputStream(const char* path, LoggingService* logger);
  ~FileMessagingOutputStream() override;

 protected:
  // Writes every byte, retrying after partial and interrupted writes;
  // SerialisationException "I/O error writing to output stream" otherwise.
  void writeBytes(const unsigned char* data, unsigned int length) override;

 private:
  int fd;
};

#endif
