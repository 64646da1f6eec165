#include "message/SocketMessagingInputStream.h"

#include <string>

#include "logging/LoggingService.h"
#include "message/SerialisationException.h"
#include "net/AbstractSocket.h"
#include "net/SocketException.h"

SocketMessagingInputStream::SocketMessagingInputStream(com::veloq::AbstractSocket* socket, LoggingService* logger)
    : MessagingInputStream(logger), socket(socket) {}

SocketMessagingInputStream::~SocketMessagingInputStream() { delete socket; }

unsigned int SocketMessagingInputStream::readBytes(unsigned char* data, unsigned int length) {
  if (length == 0) return 0;
  unsigned int n = length;
  try {
    socket->readBytes(reinterpret_cast<char*>(data), n, 0);
  } catch (const com::veloq::SocketException& e) {
    std::string text = std::string("I/O error reading from socket: ") + e.what();
    if (logger != nullptr) logger->logError("Problem deserialising: %s", text.c_str());
    throw DeSerialisationException(text);
  }
  if (n == 0) {
    if (logger != nullptr) logger->logError("MessagingInputStream: premature end of file");
    throw DeSerialisationException("Premature end of file reading from input stream");
  }
  return n;
}
