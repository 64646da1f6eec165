// AbstractSocket: the byte-stream interface through which the messaging
// layer, the connection dispatcher and the HTTP server read and write,
// whatever the connection's kind.
//
// Time-outs are in milliseconds, 0 meaning no limit. Failures are
// SocketException or its subclasses.
//
// Thread safety: as the implementation states (see TCPSocket.h).
#ifndef VQCLIENT_NET_ABSTRACTSOCKET_H
#define VQCLIENT_NET_ABSTRACTSOCKET_H

#include <string>

namespace com::veloq {

class AbstractSocket {
 public:
  virtual ~AbstractSocket() = default;

  // Reads at most len bytes once; sets len to the number read (at least 1).
  virtual void readBytes(char* buf, unsigned int& len, unsigned int timeoutMs) = 0;
  // Reads at most len bytes of what has arrived, without waiting; sets len
  // to the number read (0 when nothing has come yet).
  virtual void readBytesNoBlock(char* buf, unsigned int& len) = 0;
  // Reads exactly len bytes.
  virtual void readBytesAll(char* buf, unsigned int len, unsigned int timeoutMs) = 0;
  // Writes all len bytes.
  virtual void writeBytes(const char* data, unsigned int len, unsigned int timeoutMs) = 0;
  // Writes what the connection takes now; sets len to the number written.
  virtual void writeBytesNoBlock(const char* data, unsigned int& len, unsigned int timeoutMs) = 0;
  // Closes the connection; later operations fail. reason ends up in their messages.
  virtual void close(const std::string& reason) = 0;
  virtual unsigned short getRemotePort() = 0;
  virtual std::string getRemoteHost() = 0;
  virtual unsigned short getLocalPort() = 0;
  virtual std::string getLocalHost() = 0;
};

}  // namespace com::veloq

#endif
