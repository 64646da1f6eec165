/*
 * Reads a socket into a fixed ring of bytes and serves runs, lines and look-ahead from it. Fill
 * steps write at m_write and raise m_available; consumers take at m_read and lower it. Both
 * offsets wrap to 0 at m_size and are equal when the ring is empty as well as when it is full, so
 * m_available alone tells the two apart. A consumer fills the ring when the buffered bytes do not
 * settle its answer; on a full ring doReadWithin reads nothing.
 */
#include "net/SocketReadBuffer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "net/AbstractSocket.h"
#include "net/SocketException.h"
#include "net/SocketUtil.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq {

namespace {

constexpr unsigned long kDumpBytes = 16;
constexpr unsigned long kDumpLineSize = 81;

void* allocateOrExit(size_t bytes) {
  void* block = std::malloc(bytes);
  if (block == nullptr) vq_outOfMemory();
  return block;
}

// The malloc block of a run handed to the caller; freed on failure unless
// released.
class OwnedBlock {
 public:
  OwnedBlock() = default;
  ~OwnedBlock() { std::free(m_block); }
  OwnedBlock(const OwnedBlock&) = delete;
  OwnedBlock& operator=(const OwnedBlock&) = delete;

  char* get() const { return m_block; }
  char* release() {
    char* block = m_block;
    m_block = nullptr;
    return block;
  }
  // Makes room for at least needed bytes of a run of total bytes. Called
  // only once the bytes have arrived, so a peer that announces much and
  // sends little never gets more than twice what it sent; doubling keeps
  // the reallocations of a long run few.
  void reserve(size_t needed, size_t total) {
    if (needed <= m_capacity) return;
    size_t capacity = std::min(total, std::max(needed, m_capacity * 2));
    // The result goes to a second pointer first: when realloc fails, m_block still owns the old
    // block and the destructor frees it.
    void* grown = std::realloc(m_block, capacity);
    if (grown == nullptr)
      throw SocketException("Unable to allocate memory for " + std::to_string(total) + " bytes read from socket");
    m_block = static_cast<char*>(grown);
    m_capacity = capacity;
  }

 private:
  char* m_block = nullptr;
  size_t m_capacity = 0;
};

}  // namespace

SocketReadBuffer::SocketReadBuffer(AbstractSocket* socket, unsigned size) : m_socket(socket), m_size(size) {
  // m_available is an int32_t and must be able to hold m_size when the ring is full; a size of 0
  // would make the % m_size steps divide by zero.
  if (size == 0 || size > static_cast<unsigned>(INT32_MAX))
    throw SocketException("Invalid socket buffer size " + std::to_string(size));
  m_start = static_cast<char*>(allocateOrExit(size));
}

SocketReadBuffer::~SocketReadBuffer() { std::free(m_start); }

void SocketReadBuffer::doRead(unsigned timeout) { doReadWithin(WaitLimit(timeout)); }

void SocketReadBuffer::doReadWithin(const WaitLimit& limit) {
  if (static_cast<unsigned>(m_available) == m_size) return;
  unsigned long leftMs;
  if (!limit.remaining(leftMs)) throw SocketTimeoutException();
  // Contiguous space only: with m_size 8, m_read 2 and m_write 6 this is 2, up to the end, and the
  // next step goes on from 0 with the other 2.
  unsigned space = m_write < m_read ? m_read - m_write : m_size - m_write;
  unsigned got = space;
  m_socket->readBytes(m_start + m_write, got, static_cast<unsigned>(std::min<unsigned long>(leftMs, UINT_MAX)));
  got = std::min(got, space);  // a socket never reports more than asked; stay inside the ring regardless
  m_write += got;
  if (m_write == m_size) m_write = 0;
  m_available += static_cast<int32_t>(got);
}

void SocketReadBuffer::takeArrived() {
  bool took = false;
  while (static_cast<unsigned>(m_available) < m_size) {
    const unsigned space = m_write < m_read ? m_read - m_write : m_size - m_write;
    unsigned got = space;
    try {
      m_socket->readBytesNoBlock(m_start + m_write, got);
    } catch (const SocketException&) {
      // What came before the end is read first; the next call meets it.
      if (took) return;
      throw;
    }
    if (got == 0) return;
    got = std::min(got, space);  // a socket never reports more than asked; stay inside the ring regardless
    m_write += got;
    if (m_write == m_size) m_write = 0;
    m_available += static_cast<int32_t>(got);
    took = true;
  }
}

// Needs count <= m_size: a full ring makes doReadWithin return at once, and a larger count would
// loop for ever.
void SocketReadBuffer::fillTo(unsigned count, const WaitLimit& limit) {
  while (static_cast<unsigned>(m_available) < count) doReadWithin(limit);
}

const char* SocketReadBuffer::getBytesImpl(unsigned length, bool& mustFree, char* destination, bool copy,
                                           unsigned timeout) {
  mustFree = false;
  if (length == 0) return nullptr;
  // Strictly less, so a run that ends exactly at the storage end takes the copying path and m_read
  // stays below m_size: with m_size 8 and m_read 3, length 4 is served in place and 5 is copied.
  // The 64-bit sum cannot overflow.
  if (static_cast<uint64_t>(m_read) + length < m_size) {
    // A connection reads most fields of a message from bytes already here:
    // only a wait needs its limit, and so the clock.
    if (static_cast<unsigned>(m_available) < length) fillTo(length, WaitLimit(timeout));
    const char* run = m_start + m_read;
    // The bytes count as free from here on, so a later fill may overwrite the run returned in
    // place.
    m_available -= static_cast<int32_t>(length);
    m_read += length;
    if (destination != nullptr && copy) {
      std::memcpy(destination, run, length);
      return destination;
    }
    return run;
  }
  const WaitLimit limit(timeout);
  OwnedBlock block;
  auto target = [&](size_t done, size_t count) {
    if (destination != nullptr) return destination + done;
    // reserve may move the block, so get() is asked for afterwards.
    block.reserve(done + count, length);
    return block.get() + done;
  };
  // With m_size 8, m_read 6 and length 12 this is 2; the loop then copies 8 and 2 and leaves
  // m_read at 2. The test above ensures that length is at least toEnd.
  const unsigned toEnd = m_size - m_read;
  fillTo(toEnd, limit);
  std::memcpy(target(0, toEnd), m_start + m_read, toEnd);
  m_available -= static_cast<int32_t>(toEnd);
  m_read = 0;
  for (size_t done = toEnd; done < length;) {
    // Each chunk starts at offset 0, since only the last can be shorter than m_size; one memcpy is
    // therefore enough.
    const unsigned chunk = static_cast<unsigned>(std::min<size_t>(length - done, m_size));
    fillTo(chunk, limit);
    std::memcpy(target(done, chunk), m_start + m_read, chunk);
    m_read += chunk;
    if (m_read == m_size) m_read = 0;
    m_available -= static_cast<int32_t>(chunk);
    done += chunk;
  }
  if (destination != nullptr) return destination;
  mustFree = true;
  return block.release();
}

const char* SocketReadBuffer::getBytes(unsigned length, char* destination, bool copy, unsigned timeout) {
  bool mustFree;
  // mustFree can be dropped: with a destination, getBytesImpl never makes a block.
  return getBytesImpl(length, mustFree, destination, copy, timeout);
}

const char* SocketReadBuffer::getBytes(unsigned length, bool& mustFree, unsigned timeout) {
  return getBytesImpl(length, mustFree, nullptr, false, timeout);
}

void SocketReadBuffer::pushBack(char c) {
  if (static_cast<unsigned>(m_available) == m_size) throw SocketException("Buffer full in pushBack");
  m_read = m_read == 0 ? m_size - 1 : m_read - 1;
  m_start[m_read] = c;
  ++m_available;
}

void SocketReadBuffer::copyOut(char* out, unsigned long count) const {
  // With m_size 8, m_read 6 and count 5, 2 bytes come from the end and 3 from the start.
  const unsigned long first = std::min<unsigned long>(count, m_size - m_read);
  std::memcpy(out, m_start + m_read, first);
  std::memcpy(out + first, m_start, count - first);
}

char* SocketReadBuffer::dumpBytesLine(unsigned long count) const {
  count = std::min({count, kDumpBytes, static_cast<unsigned long>(m_available)});
  char bytes[kDumpBytes];
  copyOut(bytes, count);
  auto* line = static_cast<char*>(allocateOrExit(kDumpLineSize));
  unsigned long pos = 0;
  SocketUtil::dumpHex(line, pos, kDumpLineSize, 0, count, bytes);
  line[std::min(pos, kDumpLineSize - 1)] = '\0';
  return line;
}

std::string SocketReadBuffer::withDump(const char* prefix, unsigned long count) const {
  char* line = dumpBytesLine(count);
  std::string text = std::string(prefix) + line;
  std::free(line);
  return text;
}

char* SocketReadBuffer::peek(const char* triggers, unsigned long limit, unsigned timeout) {
  for (;;) {
    unsigned long counted = 0;
    const unsigned long buffered = static_cast<unsigned long>(m_available);
    for (unsigned long i = 0; i < buffered; ++i) {
      // Tested before the byte is looked at: with limit 4 the trigger must be one of the first 4
      // bytes, so a token has at most 3.
      if (counted == limit)
        throw SocketException(withDump("Unable to find trigger character within limit. First 16 bytes: ", limit));
      const char c = m_start[(m_read + i) % m_size];
      // strchr also finds the set's terminating NUL, so a zero byte has to be ruled out first.
      if (c != '\0' && std::strchr(triggers, c) != nullptr) {
        auto* token = static_cast<char*>(allocateOrExit(counted + 1));
        copyOut(token, counted);
        token[counted] = '\0';
        return token;
      }
      ++counted;
    }
    // doRead does nothing on a full ring, so without this the loop would never end.
    if (buffered == m_size)
      throw SocketException(withDump("Unable to find trigger character within buffer. First 16 bytes: ", counted));
    try {
      doRead(timeout);
    } catch (const SocketException& e) {
      if (std::strcmp(e.what(), "Timeout") != 0) throw;
      if (counted == 0)
        throw SocketException("Unable to find trigger character within timeout. No bytes were read.");
      throw SocketException(withDump("Unable to find trigger character within timeout. Read bytes: ", counted));
    }
  }
}

template <typename Fill>
std::string SocketReadBuffer::readCRLFLine(unsigned maxLength, Fill fill) {
  std::string line;
  auto next = [&] {
    if (m_available == 0) fill();
    char c = m_start[m_read];
    m_read = m_read + 1 == m_size ? 0 : m_read + 1;
    --m_available;
    return c;
  };
  // Each pass adds one character or returns: with maxLength 3, "ab" and its CR LF fit, while a
  // third character uses up the last pass.
  for (unsigned i = 0; i < maxLength; ++i) {
    char c = next();
    if (c != '\r') {
      line += c;
      continue;
    }
    char after = next();
    if (after == '\n') return line;
    // The byte may itself be the CR of the line end: "a", CR, CR, LF gives "a" plus one CR. next()
    // has just freed a slot, so pushBack cannot find the ring full.
    pushBack(after);
    line += '\r';
  }
  throw SocketException("Line length limit exceeded");
}

std::string SocketReadBuffer::getCRLFLine(unsigned maxLength, unsigned timeout) {
  return readCRLFLine(maxLength, [&] { doRead(timeout); });
}

std::string SocketReadBuffer::getCRLFLine(unsigned maxLength, const WaitLimit& limit) {
  return readCRLFLine(maxLength, [&] { doReadWithin(limit); });
}

std::string SocketReadBuffer::getLine(unsigned maxLength, const WaitLimit& limit, LineEnd& end) {
  std::string line;
  for (;;) {
    // A CR may still come before the LF: one byte more is allowed for it.
    if (line.size() > static_cast<size_t>(maxLength) + 1 ||
        (line.size() == static_cast<size_t>(maxLength) + 1 && line.back() != '\r')) {
      // With maxLength 3, "abcd" ends here, "abc" and CR reads on, and "abc", CR, "x" ends here at
      // 5 bytes; the bytes returned are consumed.
      end = LineEnd::kTooLong;
      return line;
    }
    if (m_available == 0) doReadWithin(limit);
    const char c = m_start[m_read];
    m_read = m_read + 1 == m_size ? 0 : m_read + 1;
    --m_available;
    if (c != '\n') {
      line += c;
      continue;
    }
    end = !line.empty() && line.back() == '\r' ? LineEnd::kCRLF : LineEnd::kBareLF;
    if (end == LineEnd::kCRLF) line.pop_back();
    return line;
  }
}

bool SocketReadBuffer::holdsLine(unsigned maxLength) const {
  // getLine decides at the latest after maxLength + 2 bytes: its LF, or a
  // line too long.
  const unsigned long decisive = static_cast<unsigned long>(maxLength) + 2;
  const unsigned long buffered = static_cast<unsigned long>(m_available);
  // With maxLength 3, "abc" and CR is still open after 4 bytes and the fifth decides. A full ring
  // has to answer true, since no fill could add the missing LF.
  if (buffered >= decisive || buffered == m_size) return true;
  for (unsigned long i = 0; i < buffered; ++i)
    if (m_start[(m_read + i) % m_size] == '\n') return true;
  return false;
}

int SocketReadBuffer::byteAt(unsigned long offset) const {
  if (offset >= static_cast<unsigned long>(m_available)) return -1;
  // Goes through unsigned char so that byte 0xFF gives 255 and not the -1 that means nothing is
  // buffered there.
  return static_cast<unsigned char>(m_start[(m_read + offset) % m_size]);
}

}  // namespace com::veloq
