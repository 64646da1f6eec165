// The big-endian byte functions of the message frames. The put functions
// store only when the buffer is not null, so that one pass of the same code
// measures a frame and a second pass writes it; every function advances the
// position by its width. The get functions read unchecked: the caller has
// checked that the bytes lie within its frame.
#ifndef VQCLIENT_MESSAGE_MESSAGEBYTES_H
#define VQCLIENT_MESSAGE_MESSAGEBYTES_H

#include <cstdint>
#include <cstring>

namespace com::veloq::message {

inline void putUInt8(unsigned char v, unsigned char* buf, unsigned int& pos) {
  if (buf != nullptr) buf[pos] = v;
  pos += 1;
}

inline void putUInt32(unsigned int v, unsigned char* buf, unsigned int& pos) {
  if (buf != nullptr) {
    uint32_t be = __builtin_bswap32(v);
    memcpy(buf + pos, &be, 4);
  }
  pos += 4;
}

inline void putUInt64(unsigned long v, unsigned char* buf, unsigned int& pos) {
  if (buf != nullptr) {
    uint64_t be = __builtin_bswap64(v);
    memcpy(buf + pos, &be, 8);
  }
  pos += 8;
}

inline unsigned char getUInt8(unsigned char* buf, unsigned int& pos) { return buf[pos++]; }

inline unsigned int getUInt32(unsigned char* buf, unsigned int& pos) {
  uint32_t be;
  memcpy(&be, buf + pos, 4);
  pos += 4;
  return __builtin_bswap32(be);
}

inline unsigned long getUInt64(unsigned char* buf, unsigned int& pos) {
  uint64_t be;
  memcpy(&be, buf + pos, 8);
  pos += 8;
  return __builtin_bswap64(be);
}

}  // namespace com::veloq::message

#endif
