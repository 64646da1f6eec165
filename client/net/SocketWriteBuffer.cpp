#include "net/SocketWriteBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/AbstractSocket.h"
#include "net/SocketException.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq {

SocketWriteBuffer::SocketWriteBuffer(AbstractSocket* socket, unsigned size) : m_socket(socket), m_size(size) {
  if (size == 0) throw SocketException("Invalid socket buffer size 0");
  m_start = static_cast<char*>(std::malloc(size));
  if (m_start == nullptr) vq_outOfMemory();
}

SocketWriteBuffer::~SocketWriteBuffer() { std::free(m_start); }

void SocketWriteBuffer::flush() {
  if (m_current == 0 || m_holding) return;
  m_socket->writeBytes(m_start, m_current, 0);
  m_current = 0;
}

void SocketWriteBuffer::putBytes(const char* data, int length) {
  if (length <= 0) return;
  const auto count = static_cast<unsigned>(length);
  if (m_holding) {
    m_held.append(data, count);
    return;
  }
  if (count > m_size - m_current) {
    flush();
    if (count > m_size) {
      m_socket->writeBytes(data, count, 0);
      return;
    }
  }
  std::memcpy(m_start + m_current, data, count);
  m_current += count;
  if (m_current == m_size) flush();
}

void SocketWriteBuffer::putByte(char c) {
  if (m_holding) {
    m_held.push_back(c);
    return;
  }
  m_start[m_current++] = c;
  if (m_current == m_size) flush();
}

void SocketWriteBuffer::putCRLFLine(const char* text) {
  if (text != nullptr)
    for (const char* p = text; *p != '\0'; ++p) putByte(*p);
  putByte('\r');
  putByte('\n');
}

bool SocketWriteBuffer::writeHeld() {
  // What the buffer held before the hold goes first.
  if (m_current != 0) {
    m_held.insert(m_heldAt, m_start, m_current);
    m_current = 0;
  }
  while (m_heldAt < m_held.size()) {
    unsigned length = static_cast<unsigned>(std::min<size_t>(m_held.size() - m_heldAt, 1U << 30));
    m_socket->writeBytesNoBlock(m_held.data() + m_heldAt, length, 0);
    if (length == 0) return false;
    m_heldAt += length;
  }
  m_held.clear();
  m_heldAt = 0;
  m_holding = false;
  return true;
}

const char* SocketWriteBuffer::getBufferToWrite(unsigned& length) const {
  length = m_current;
  return m_current == 0 ? nullptr : m_start;
}

}  // namespace com::veloq
