#include "message/FileMessagingOutputStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "logging/LoggingService.h"
#include "message/SerialisationException.h"
#include "vqcommon/vq_utf8.h"

FileMessagingOutputStream::FileMessagingOutputStream(const char* path, LoggingService* logger)
    : MessagingOutputStream(logger) {
  char* error = vq_openFileUTF8(&fd, path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (error != nullptr) {
    std::string text = std::string("Couldn't open output file: ") + error;
    free(error);
    throw SerialisationException(text);
  }
}

FileMessagingOutputStream::~FileMessagingOutputStream() {
  flushQuietly();
  close(fd);
}

void FileMessagingOutputStream::writeBytes(const unsigned char* data, unsigned int length) {
  while (length > 0) {
    ssize_t written = write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (logger != nullptr && logger->isEnabled(LoggingService::ERROR)) {
        logger->logError("MessagingOutputStream: %s", strerror(errno));
      }
      throw SerialisationException("I/O error writing to output stream");
    }
    data += written;
    length -= static_cast<unsigned int>(written);
  }
}
