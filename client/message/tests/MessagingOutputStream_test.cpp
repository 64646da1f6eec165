/*
 * Writes values through the output stream and compares the bytes that reach the sink. Values
 * collect in a buffer, and writeBytes() receives them when the buffer fills, on flush(), or, for
 * the file stream, on destruction. The tests therefore flush before they look at the sink. Writing
 * the header turns on a tag byte in front of each value; without it values go out bare, except
 * that strings keep their marker.
 */
#include "message/MessagingOutputStream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "message/FileMessagingOutputStream.h"
#include "message/SerialisationException.h"

namespace {

class VectorOutputStream : public MessagingOutputStream {
 public:
  VectorOutputStream() : MessagingOutputStream(nullptr) {}
  std::vector<unsigned char> bytes;
  // Counts sink calls, which the bytes alone cannot show: how the data was split, or that an empty
  // write took place.
  int writes = 0;

 protected:
  void writeBytes(const unsigned char* data, unsigned int length) override {
    bytes.insert(bytes.end(), data, data + length);
    ++writes;
  }
};

const std::vector<unsigned char> HEADER = {'V', 'E', 'L', 'O', 'Q', '-', 'C', 'S', 'D', 0, 0, 1, 4, 0x20, 0, 0};

std::vector<unsigned char> concat(std::vector<unsigned char> a, const std::vector<unsigned char>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(MessagingOutputStream, HeaderThenTaggedValues) {
  VectorOutputStream out;
  out.putStreamHeader();
  out.putUInt32(1);
  out.putString("ab");
  out.flush();
  EXPECT_EQ(out.bytes, concat(HEADER, {0x84, 0, 0, 0, 1, 0x8B, 0, 0, 0, 2, 'a', 'b'}));
  // 16 header bytes, 5 for the tagged integer and 7 for the string (marker, four-byte length, two
  // characters) make 28.
  EXPECT_EQ(out.getBytesPut(), 28u);
}

TEST(MessagingOutputStream, UntaggedValuesButStringsKeepTheirMarker) {
  VectorOutputStream out;
  out.putUInt32(1);
  // Null and empty stay distinct on the wire: null is the single byte 0x8D, while an empty string
  // is 0x8B with a length of zero.
  out.putString(nullptr);
  out.putString("");
  out.flush();
  EXPECT_EQ(out.bytes, (std::vector<unsigned char>{0, 0, 0, 1, 0x8D, 0x8B, 0, 0, 0, 0}));
}

TEST(MessagingOutputStream, EveryValueTypeHasItsTagAndWidth) {
  VectorOutputStream out;
  out.putStreamHeader();
  out.putBool(true);
  out.putInt64(-2);
  out.putUInt64(0x0102030405060708ul);
  // Negative numbers go out in two's complement and multi-byte values with the high byte first, so
  // -1 becomes four 0xFF bytes and 0x1234 becomes 0x12, 0x34.
  out.putInt32(-1);
  out.putInt16(0x1234);
  out.putUInt16(0xFFFE);
  out.putInt8('x');
  out.putUInt8(0xAB);
  out.putFloat64(1.0);
  out.putChar8('c');
  const unsigned char blob[] = {0x0A, 0xFF};
  out.putByteArray(blob, 2);
  out.flush();
  std::vector<unsigned char> expected = concat(HEADER, {
      0x80, 1,                                               // bool
      0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,  // int64
      0x82, 1, 2, 3, 4, 5, 6, 7, 8,                          // uint64
      0x83, 0xFF, 0xFF, 0xFF, 0xFF,                          // int32
      0x85, 0x12, 0x34,                                      // int16
      0x86, 0xFF, 0xFE,                                      // uint16
      0x87, 'x',                                             // int8
      0x88, 0xAB,                                            // uint8
      0x89, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0,                    // double 1.0
      0x8A, 'c',                                             // char
      0x8C, 0, 0, 0, 2, 0x0A, 0xFF,                          // byte array
  });
  EXPECT_EQ(out.bytes, expected);
}

TEST(MessagingOutputStream, SinkIsCalledOncePerFullBuffer) {
  VectorOutputStream out;
  // Three full buffers reach the sink during putBytes() and five bytes stay behind. The eight-byte
  // integer joins them without filling the buffer, so the flush makes the fourth and last call.
  std::vector<unsigned char> data(3 * MessagingOutputStream::BUFFER_SIZE + 5);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
  out.putBytes(data.data(), static_cast<unsigned int>(data.size()));
  EXPECT_EQ(out.writes, 3);
  out.putUInt64(0x1122334455667788ul);  // straddles nothing: room is left
  out.flush();
  EXPECT_EQ(out.writes, 4);
  ASSERT_EQ(out.bytes.size(), data.size() + 8);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.bytes.begin()));
  // The low byte of the integer is written last.
  EXPECT_EQ(out.bytes.back(), 0x88);
}

TEST(MessagingOutputStream, ValueStraddlingTheBufferEndIsSplitCorrectly) {
  VectorOutputStream out;
  // Three bytes of room are left, so the integer's first three bytes complete one buffer and the
  // other five start the next.
  std::vector<unsigned char> fillBytes(MessagingOutputStream::BUFFER_SIZE - 3, 0x55);
  out.putBytes(fillBytes.data(), static_cast<unsigned int>(fillBytes.size()));
  out.putUInt64(0x0102030405060708ul);
  out.flush();
  std::vector<unsigned char> tail(out.bytes.end() - 8, out.bytes.end());
  EXPECT_EQ(tail, (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(MessagingOutputStream, FlushWithNothingBufferedStillCallsTheSink) {
  VectorOutputStream out;
  // The sink is called with a length of 0, so an implementation of writeBytes() must accept an
  // empty write.
  out.flush();
  EXPECT_EQ(out.writes, 1);
  EXPECT_TRUE(out.bytes.empty());
}

TEST(FileMessagingOutputStream, DestructorWritesTheRest) {
  char path[] = "/tmp/vq_msgout_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    // There is no flush() here: leaving the scope has to write both the header and the integer,
    // which are still buffered.
    FileMessagingOutputStream out(path, nullptr);
    out.putStreamHeader();
    out.putInt32(7);
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, concat(HEADER, {0x83, 0, 0, 0, 7}));
  unlink(path);
}

TEST(FileMessagingOutputStream, UnopenableFileFailsWithTheSystemText) {
  try {
    FileMessagingOutputStream out("/nonexistent-dir/x/y", nullptr);
    FAIL() << "no exception";
  } catch (const SerialisationException& e) {
    // The part after the colon is the system's text for a missing path component, so this
    // expectation depends on the platform's wording.
    EXPECT_STREQ(e.what(), "Couldn't open output file: No such file or directory");
  }
}

}  // namespace
