/*
 * Decodes known bytes through the input stream and checks either the values or the text of the
 * failure. The stream pulls bytes from its source through readBytes(), where a return of 0 means
 * the end, so the small sources below decide where refills fall. Calling getStreamHeader() first
 * makes the stream expect the tags of file format 1; tests that skip it read values without tags.
 * Values must be read in the order they were written, and the strings and byte arrays handed out
 * are released here with free().
 */
#include "message/MessagingInputStream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "message/FileMessagingInputStream.h"
#include "message/FileMessagingOutputStream.h"
#include "message/MessagingOutputStream.h"
#include "message/SerialisationException.h"

namespace {

// A source over a vector that supplies at most chunk bytes per call and 0 at
// its end.
class VectorInputStream : public MessagingInputStream {
 public:
  explicit VectorInputStream(std::vector<unsigned char> bytes, unsigned int chunk = 8192)
      : MessagingInputStream(nullptr), bytes(std::move(bytes)), chunk(chunk) {}

 protected:
  // Taking the smallest of the request, the chunk and the bytes left keeps the copy inside both
  // buffers. Once pos reaches the end, n is 0, which reports the end of the input.
  unsigned int readBytes(unsigned char* data, unsigned int length) override {
    size_t n = std::min<size_t>({length, chunk, bytes.size() - pos});
    memcpy(data, bytes.data() + pos, n);
    pos += n;
    return static_cast<unsigned int>(n);
  }

 private:
  std::vector<unsigned char> bytes;
  unsigned int chunk;
  size_t pos = 0;
};

// A stream over a caller's memory whose source has nothing more.
class InPlaceInputStream : public MessagingInputStream {
 public:
  InPlaceInputStream(unsigned char* data, unsigned int length) : MessagingInputStream(nullptr, data, length) {}

 protected:
  unsigned int readBytes(unsigned char*, unsigned int) override { return 0; }
};

// Sixteen bytes, of which the first ten, the text and one zero, are the magic. format1 at index 11
// decides whether values carry tags, and version0 at index 12 takes part in the version match.
std::vector<unsigned char> header(unsigned char format1 = 1, unsigned char version0 = 4) {
  return {'V', 'E', 'L', 'O', 'Q', '-', 'C', 'S', 'D', 0, 0, format1, version0, 0x20, 0, 0};
}

std::vector<unsigned char> plus(std::vector<unsigned char> a, const std::vector<unsigned char>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Returns a fixed text when nothing is thrown, so a read that wrongly succeeds shows up as a text
// mismatch. An exception of an unrelated type is not caught and fails the test by itself.
std::string deSerialisationText(MessagingInputStream& in, void (*read)(MessagingInputStream&)) {
  try {
    read(in);
  } catch (const DeSerialisationException& e) {
    return e.what();
  }
  return "(no exception)";
}

TEST(MessagingInputStream, ReadsTaggedValuesAfterHeader) {
  // After the header, 0x84 tags the 32-bit value 1, 0x8B starts a string with a four-byte length
  // of 2, and 0x8D alone stands for a null string.
  VectorInputStream in(plus(header(), {0x84, 0, 0, 0, 1, 0x8B, 0, 0, 0, 2, 'a', 'b', 0x8D}));
  in.getStreamHeader();
  EXPECT_TRUE(in.doesStreamVersionMatch());
  EXPECT_EQ(in.getFileFormat(), 1);
  EXPECT_EQ(in.getUInt32(), 1u);
  char* s = in.getString();
  EXPECT_STREQ(s, "ab");
  free(s);
  EXPECT_EQ(in.getString(), nullptr);
}

TEST(MessagingInputStream, RoundTripsEveryValueTypeAcrossOneByteRefills) {
  class Sink : public MessagingOutputStream {
   public:
    Sink() : MessagingOutputStream(nullptr) {}
    std::vector<unsigned char> bytes;

   protected:
    void writeBytes(const unsigned char* d, unsigned int n) override { bytes.insert(bytes.end(), d, d + n); }
  } out;
  out.putStreamHeader();
  out.putBool(true);
  out.putInt64(-5);
  out.putUInt64(~0ul);
  out.putInt32(-7);
  out.putUInt32(0xDEADBEEF);
  out.putInt16(-3);
  out.putUInt16(65000);
  out.putInt8(-1);
  out.putFloat64(-2.5);
  out.putChar8('q');
  const unsigned char blob[] = {1, 2, 3};
  out.putByteArray(blob, 3);
  // The output stream buffers, so without this flush the sink would not yet hold the last bytes.
  out.flush();

  // A chunk of 1 makes the source supply a single byte per call, so a value such as the eight-byte
  // integer has to be assembled over several refills.
  VectorInputStream in(out.bytes, 1);
  in.getStreamHeader();
  EXPECT_TRUE(in.getBool());
  EXPECT_EQ(in.getInt64(), -5);
  EXPECT_EQ(in.getUInt64(), ~0ul);
  EXPECT_EQ(in.getInt32(), -7);
  EXPECT_EQ(in.getUInt32(), 0xDEADBEEFu);
  EXPECT_EQ(in.getInt16(), -3);
  EXPECT_EQ(in.getUInt16(), 65000);
  EXPECT_EQ(in.getInt8(), -1);
  EXPECT_EQ(in.getFloat64(), -2.5);
  EXPECT_EQ(in.getChar8(), 'q');
  unsigned int n = 0;
  unsigned char* bytes = in.getByteArray(n);
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(memcmp(bytes, blob, 3), 0);
  free(bytes);
  // The count covers the header, tags and length fields as well as the values, and so equals the
  // whole size written.
  EXPECT_EQ(in.getBytesConsumed(), out.bytes.size());
}

TEST(MessagingInputStream, ValueStraddlingTheRefillBoundary) {
  // 8189 filler bytes come first, so a full supply of 8192 bytes ends after the value's third byte
  // and the other five arrive with a later call.
  std::vector<unsigned char> bytes(8192 - 3, 0);
  bytes = plus(bytes, {1, 2, 3, 4, 5, 6, 7, 8});
  VectorInputStream in(bytes);
  for (int i = 0; i < 8192 - 3; ++i) in.getByte();
  EXPECT_EQ(in.getUInt64(), 0x0102030405060708ul);
}

TEST(MessagingInputStream, BadMagicInAnyByteFails) {
  for (size_t i = 0; i < 10; ++i) {
    std::vector<unsigned char> h = header();
    // Flipping the lowest bit changes the byte whatever its value, including the zero at index 9.
    h[i] ^= 0x01;
    VectorInputStream in(h);
    EXPECT_EQ(deSerialisationText(in, [](MessagingInputStream& s) { s.getStreamHeader(); }),
              "Bad magic -- stream does not contain serialised state")
        << "byte " << i;
  }
}

TEST(MessagingInputStream, FileFormatZeroReadsWithoutTagsAndOtherVersionDoesNotMatch) {
  // Format 0 means no tag before the value, so 0, 0, 0, 9 reads directly as 9. Version byte 5 does
  // not make getStreamHeader() throw; the difference is only reported by doesStreamVersionMatch().
  VectorInputStream in(plus(header(0, 5), {0, 0, 0, 9}));
  in.getStreamHeader();
  EXPECT_FALSE(in.doesStreamVersionMatch());
  EXPECT_EQ(in.getUInt32(), 9u);
}

TEST(MessagingInputStream, WrongTagFails) {
  // 0x83 is the tag of the signed 32-bit type. The width is the same, yet the unsigned getter
  // refuses it.
  VectorInputStream in(plus(header(), {0x83, 0, 0, 0, 1}));
  in.getStreamHeader();
  EXPECT_EQ(deSerialisationText(in, [](MessagingInputStream& s) { s.getUInt32(); }), "Tag mismatch on input stream");
}

TEST(MessagingInputStream, StringWithoutTagsStillNeedsItsMarker) {
  // No header was read, so tags are off, but a string still has to begin with 0x8B or 0x8D to tell
  // text from null.
  VectorInputStream in({0x84, 0, 0, 0, 0});
  EXPECT_EQ(deSerialisationText(in, [](MessagingInputStream& s) { free(s.getString()); }),
            "Tag mismatch on input stream");
}

TEST(MessagingInputStream, SourceEndingInsideAValueFails) {
  VectorInputStream in({0, 0, 1});
  EXPECT_EQ(deSerialisationText(in, [](MessagingInputStream& s) { s.getUInt32(); }),
            "Premature end of file reading from input stream");
}

// A length field that promises far more than follows must end at the end of
// the input, not allocate the promised size first.
TEST(MessagingInputStream, LyingLengthsEndAtTheEndOfInput) {
  for (std::vector<unsigned char> bytes : {std::vector<unsigned char>{0x8B, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'},
                                           std::vector<unsigned char>{0x8B, 0xFF, 0xFF, 0xFF, 0xF0, 'x'}}) {
    VectorInputStream in(bytes, 3);
    EXPECT_EQ(deSerialisationText(in, [](MessagingInputStream& s) { free(s.getString()); }),
              "Premature end of file reading from input stream");
  }
  // A byte array read without tags has no marker, so the length comes first here.
  VectorInputStream in({0xFF, 0xFF, 0xFF, 0xFF, 1, 2});
  EXPECT_EQ(deSerialisationText(in,
                                [](MessagingInputStream& s) {
                                  unsigned int n;
                                  free(s.getByteArray(n));
                                }),
            "Premature end of file reading from input stream");
}

TEST(MessagingInputStream, LongStringGrowsAcrossManyRefills) {
  std::string text(200000, 'z');
  text[12345] = 'y';
  // The length field is big-endian: 0x00030D40 is 200000. With 1000 bytes per call the text needs
  // about 200 refills, and the odd 'y' checks that its position survives them.
  std::vector<unsigned char> bytes = {0x8B, 0, 3, 0x0D, 0x40};
  bytes.insert(bytes.end(), text.begin(), text.end());
  VectorInputStream in(bytes, 1000);
  char* s = in.getString();
  EXPECT_EQ(std::string(s), text);
  free(s);
}

TEST(MessagingInputStream, InPlaceStreamReadsCallerMemoryAndStopsAtItsEnd) {
  // The first four bytes read as 2; the string that follows claims nine characters but only one is
  // left in the array.
  unsigned char data[] = {0, 0, 0, 2, 0x8B, 0, 0, 0, 9, 'a'};
  InPlaceInputStream in(data, sizeof data);
  EXPECT_EQ(in.getUInt32(), 2u);
  EXPECT_EQ(deSerialisationText(in, [](MessagingInputStream& s) { free(s.getString()); }),
            "Premature end of file reading from input stream");
}

TEST(FileMessagingInputStream, FileEndingInsideAValueFails) {
  // mkstemp() overwrites the X's in place, so this must be a writable array.
  char path[] = "/tmp/vq_msgin_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    // The inner scope destroys the output stream, which writes what it still buffers, before the
    // file is opened for reading.
    FileMessagingOutputStream out(path, nullptr);
    out.putStreamHeader();
    out.putString("hello");
    // A tag and two of its four value bytes, put as raw bytes so that no length or tag is added.
    const unsigned char partial[] = {0x84, 0, 0};
    out.putBytes(partial, 3);
  }
  FileMessagingInputStream in(path, nullptr);
  in.getStreamHeader();
  char* s = in.getString();
  EXPECT_STREQ(s, "hello");
  free(s);
  EXPECT_EQ(deSerialisationText(in, [](MessagingInputStream& s) { s.getUInt32(); }),
            "Premature end of file reading from input stream");
  unlink(path);
}

TEST(FileMessagingInputStream, MissingFileFails) {
  try {
    FileMessagingInputStream in("/nonexistent-dir/none", nullptr);
    FAIL() << "no exception";
  } catch (const DeSerialisationException& e) {
    EXPECT_STREQ(e.what(), "Couldn't open input file: No such file or directory");
  }
}

}  // namespace
