#include "message/FileMessagingInputStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "logging/LoggingService.h"
#include "message/SerialisationException.h"
#include "vqcommon/vq_utf8.h"

FileMessagingInputStream::FileMessagingInputStream(const char* path, LoggingService* logger)
    : MessagingInputStream(logger) {
  char* error = vq_openFileUTF8(&fd, path, O_RDONLY);
  if (error != nullptr) {
    std::string text = std::string("Couldn't open input file: ") + error;
    free(error);
    throw DeSerialisationException(text);
  }
}

FileMessagingInputStream::~FileMessagingInputStream() { close(fd); }

unsigned int FileMessagingInputStream::readBytes(unsigned char* data, unsigned int length) {
  if (length == 0) return 0;
  for (;;) {
    ssize_t got = read(fd, data, length);
    if (got > 0) return static_cast<unsigned int>(got);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) {
      if (logger != nullptr) logger->logError("MessagingInputStream: premature end of file");
      throw DeSerialisationException("Premature end of file reading from input stream");
    }
    if (logger != nullptr) logger->logError("MessagingInputStream: %s", strerror(errno));
    throw DeSerialisationException("I/O error reading from input stream");
  }
}
