#include "message/SocketMessagingOutputStream.h"

#include <string>

#include "logging/LoggingService.h"
#include "message/SerialisationException.h"
#include "net/AbstractSocket.h"
#include "net/SocketException.h"

SocketMessagingOutputStream::SocketMessagingOutputStream(com::veloq::AbstractSocket* socket, LoggingService* logger)
    : MessagingOutputStream(logger), socket(socket) {}

SocketMessagingOutputStream::~SocketMessagingOutputStream() {
  flushQuietly();
  delete socket;
}

void SocketMessagingOutputStream::writeBytes(const unsigned char* data, unsigned int length) {
  try {
    socket->writeBytes(reinterpret_cast<const char*>(data), length, 0);
  } catch (const com::veloq::SocketException& e) {
    std::string text = std::string("I/O error writing to socket: ") + e.what();
    if (logger != nullptr) logger->logError("Problem serialising: %s", text.c_str());
    throw SerialisationException(text);
  }
}
