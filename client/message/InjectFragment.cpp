#include "message/InjectFragment.h"

#include <cstring>

#include "message/MessageBytes.h"
#include "message/SerialisationException.h"
#include "platform/Platform.h"

namespace com::veloq::message {

namespace {

constexpr uint32_t NO_FILENAME = 0xFFFFFFFF;

unsigned char* copyBytes(const unsigned char* data, uint32_t n) {
  if (n == 0 || data == nullptr) return nullptr;
  auto* block = new unsigned char[n];
  memcpy(block, data, n);
  return block;
}

}  // namespace

InjectFragment::InjectFragment(unsigned long injectId, unsigned long internalSeqnum, bool isLastFragment,
                               const unsigned char* data, unsigned int length)
    : injectId(injectId),
      internalSeqnum(internalSeqnum),
      isLastFragment(isLastFragment),
      data(copyBytes(data, length)),
      dataLength(data != nullptr ? length : 0) {}

InjectFragment::InjectFragment(unsigned char* body, unsigned int length) {
  if (length <= 20) throw SerialisationException("Inject fragment too short");
  unsigned int pos = 0;
  injectId = getUInt64(body, pos);
  internalSeqnum = getUInt64(body, pos);
  isLastFragment = getUInt8(body, pos) != 0;
  uint32_t d = getUInt32(body, pos);
  // Every bound is checked before anything is allocated, in 64 bits so that
  // no length field can wrap the sums.
  const uint64_t dataEnd = uint64_t{21} + d;
  if (dataEnd > length) throw SerialisationException("Inject fragment too short");
  uint32_t f = 0;
  if (dataEnd + 4 <= length) {
    unsigned int namePos = static_cast<unsigned int>(dataEnd);
    f = getUInt32(body, namePos);
    if (f == NO_FILENAME) f = 0;
    if (f > 0 && dataEnd + 4 + f >= length) throw SerialisationException("Inject fragment too short");
    // The name is a C string from here on (copies, logs, the engine's
    // source name): it must end at its 0x00 and hold no other.
    const unsigned char* name = body + dataEnd + 4;
    if (f > 0 && (name[f] != 0 || memchr(name, 0, f) != nullptr)) {
      throw SerialisationException("Inject fragment file name not null-terminated");
    }
  }
  data = copyBytes(body + pos, d);
  dataLength = d;
  if (f > 0) {
    filename = Platform::opt_char8alloc(f);
    memcpy(filename, body + dataEnd + 4, f);
    filename[f] = '\0';
    filenameLength = f;
  }
}

InjectFragment::InjectFragment(const InjectFragment& other)
    : injectId(other.injectId),
      internalSeqnum(other.internalSeqnum),
      isLastFragment(other.isLastFragment),
      data(copyBytes(other.data, other.dataLength)),
      dataLength(other.dataLength) {
  setFilename(other.filename);
}

InjectFragment::~InjectFragment() {
  delete[] data;
  Platform::opt_char8free(filename);
}

void InjectFragment::setFilename(const char* name) {
  Platform::opt_char8free(filename);
  filename = Platform::opt_char8dup(name);
  filenameLength = name != nullptr ? static_cast<uint32_t>(strlen(name)) : 0;
}

void InjectFragment::write(unsigned char* buffer, unsigned int& position) const {
  putUInt64(injectId, buffer, position);
  putUInt64(internalSeqnum, buffer, position);
  putUInt8(isLastFragment ? 1 : 0, buffer, position);
  putUInt32(dataLength, buffer, position);
  if (buffer != nullptr && dataLength > 0) memcpy(buffer + position, data, dataLength);
  position += dataLength;
  putUInt32(filenameLength > 0 ? filenameLength : NO_FILENAME, buffer, position);
  if (filenameLength > 0) {
    if (buffer != nullptr) memcpy(buffer + position, filename, filenameLength);
    position += filenameLength;
    putUInt8(0, buffer, position);
  }
}

bool InjectFragment::operator==(const InjectFragment& other) const {
  if (injectId != other.injectId || internalSeqnum != other.internalSeqnum ||
      isLastFragment != other.isLastFragment || dataLength != other.dataLength ||
      filenameLength != other.filenameLength) {
    return false;
  }
  if ((data == nullptr) != (other.data == nullptr)) return false;
  if (data != nullptr && memcmp(data, other.data, dataLength) != 0) return false;
  if ((filename == nullptr) != (other.filename == nullptr)) return false;
  return filename == nullptr || memcmp(filename, other.filename, filenameLength) == 0;
}

}  // namespace com::veloq::message
