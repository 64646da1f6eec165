/*
 * Converts message fields between raw bytes and Base64 text; the two field hooks are thin wrappers
 * around the static encode and decode. Both directions rest on kAlphabet, which the decoder reads
 * through kClasses, a table built from it at compile time. encode works out the exact size of its
 * text and then fills it in place. decode goes over the text twice: the first pass checks the
 * shape and counts values, so that the second can write through a bare pointer into a buffer that
 * is already large enough.
 */
#include "Base64Codec.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "connectivity/get.h"
#include "connectivity/sdk/EntryPoints.h"
#include "connectivity/sdk/MapExtractor.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 76;
// 19 groups, so a full line stands for 57 input bytes. The line length has to stay a multiple of
// 4, because line feeds are only put between groups.
constexpr size_t kGroupsPerLine = kLineLength / 4;

// What a character of Base64 text is to the decoder: a six-bit value below
// 64, or one of these.
enum : unsigned char { kWhiteSpace = 64, kBlank, kLineEnd, kPad, kForeign };

// Every character starts as foreign and the known ones are then overwritten. Alphabet characters
// get 0 to 63 and all other classes lie from 64 to 68, so they have bit 6 set: the OR of several
// classes is below 64 exactly when all of them are alphabet characters. Both decoding passes use
// this to test four at a time.
constexpr std::array<unsigned char, 256> makeClasses() {
  std::array<unsigned char, 256> classes{};
  for (auto& c : classes) c = kForeign;
  for (unsigned char i = 0; i < 64; ++i) classes[static_cast<unsigned char>(kAlphabet[i])] = i;
  for (unsigned char c : {'\t', '\v', '\f'}) classes[c] = kWhiteSpace;
  classes['\n'] = kLineEnd;
  classes['\r'] = kLineEnd;
  classes[' '] = kBlank;
  classes['='] = kPad;
  return classes;
}
constexpr std::array<unsigned char, 256> kClasses = makeClasses();

inline void encodeGroup(const unsigned char* in, char* out) {
  // "ABC" is 0x414243, which splits into the values 16, 20, 9 and 3 and so gives "QUJD".
  const unsigned group = (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8) | in[2];
  out[0] = kAlphabet[group >> 18];
  out[1] = kAlphabet[(group >> 12) & 63];
  out[2] = kAlphabet[(group >> 6) & 63];
  out[3] = kAlphabet[group & 63];
}

inline void packGroup(unsigned group, unsigned char* out) {
  out[0] = static_cast<unsigned char>(group >> 16);
  out[1] = static_cast<unsigned char>(group >> 8);
  out[2] = static_cast<unsigned char>(group);
}

[[noreturn]] void invalidInput() { throw std::runtime_error("Invalid base64 input received"); }

}  // namespace

Base64Codec::Base64Codec(const PluginConstructorParameters::CodecConstructorParameters& params)
    : AbstractEncoderDecoder(params) {
  MapExtractor(config, "Base64Codec").checkNoItemsRemaining();
}

void Base64Codec::encodeFieldTowardsTransport(Message&, data_t& field) {
  const buffer_t& bytes = get<const buffer_t&>(field);
  // bytes refers into field, so the text has to be complete before field is assigned.
  std::string text = encode(bytes.data(), bytes.size());
  field = data_t(text.data(), text.size());
}

void Base64Codec::decodeFieldTowardsHost(Message&, data_t& field) {
  const char* text = get<const char*>(field);
  // The text ends at its first NUL. It still belongs to field here, which is why the result goes
  // into a buffer of its own first.
  buffer_t bytes = decode(text, std::char_traits<char>::length(text));
  field = data_t(std::move(bytes));
}

std::string Base64Codec::encode(const unsigned char* bytes, size_t length) {
  const size_t groups = length / 3;
  const size_t tail = length % 3;
  // One byte left over needs 2 characters and two need 3; the padding is not counted here.
  const size_t dataChars = groups * 4 + (tail == 0 ? 0 : tail + 1);
  // The -1 keeps a text that ends on a full line free of a last line feed: 57 bytes give 76
  // characters and no line feed, 58 give 78 and one.
  const size_t lineFeeds = dataChars == 0 ? 0 : (dataChars - 1) / kLineLength;
  // Filling with "=" puts the padding in place beforehand; the code below overwrites everything in
  // front of it.
  std::string text(dataChars + lineFeeds + (3 - tail) % 3, '=');
  char* out = text.data();
  size_t group = 0;
  while (group < groups) {
    const size_t lineEnd = std::min(groups, group + kGroupsPerLine);
    for (; group < lineEnd; ++group, out += 4) encodeGroup(bytes + group * 3, out);
    // A full line with more characters after it.
    if (group % kGroupsPerLine == 0 && (group < groups || tail != 0)) *out++ = '\n';
  }
  if (tail != 0) {
    // The missing bytes count as zero, and the second is only read when it exists, so nothing past
    // the input is touched.
    const unsigned char last[3] = {bytes[groups * 3], tail == 2 ? bytes[groups * 3 + 1] : static_cast<unsigned char>(0), 0};
    char chars[4];
    encodeGroup(last, chars);
    for (size_t i = 0; i <= tail; ++i) *out++ = chars[i];
  }
  return text;
}

buffer_t Base64Codec::decode(const char* text, size_t length) {
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  // The shape first: blanks removed, line ends ignored, nothing but "="
  // after the first "=".
  size_t data = 0;
  size_t pads = 0;
  size_t skipped = 0;  // data characters that decoding skips as white space
  for (size_t i = 0; i < length; ++i) {
    // Runs of alphabet characters, four at a time.
    while (pads == 0 && i + 4 <= length &&
           (kClasses[in[i]] | kClasses[in[i + 1]] | kClasses[in[i + 2]] | kClasses[in[i + 3]]) < 64) {
      data += 4;
      i += 4;
    }
    // The run above may have used up the text, and in[i] would then lie past its end.
    if (i == length) break;
    const unsigned char c = kClasses[in[i]];
    if (c == kBlank || c == kLineEnd) continue;
    if (c == kPad) {
      ++pads;
      continue;
    }
    // This also rejects a tab, vertical tab or form feed after the first "=", since only blanks
    // and line ends were passed over above.
    if (pads != 0) invalidInput();
    // White space of the tab kind and foreign characters count towards the length: "QQ\t=" has 3
    // data characters and 1 pad and passes, though it holds only two values.
    ++data;
    if (c == kWhiteSpace) ++skipped;
  }
  if ((data + pads) % 4 != 0) invalidInput();
  if (pads > 2) throw std::runtime_error("Invalid number of pad bits found");

  const size_t values = data - skipped;
  // Six values, as in "QUJDRA==", give 3 + 1 = 4 bytes. A single value left over adds none, in
  // step with the held >= 2 test at the end.
  buffer_t bytes(values / 4 * 3 + (values % 4 == 0 ? 0 : values % 4 - 1));
  unsigned char* out = bytes.data();
  const unsigned char* end = in + length;
  unsigned group = 0;
  unsigned held = 0;  // six-bit values in group
  for (const unsigned char* p = in; p < end;) {
    // Whole groups of four alphabet characters at once.
    if (held == 0 && end - p >= 4) {
      const unsigned a = kClasses[p[0]], b = kClasses[p[1]], c = kClasses[p[2]], d = kClasses[p[3]];
      if ((a | b | c | d) < 64) {
        packGroup((a << 18) | (b << 12) | (c << 6) | d, out);
        out += 3;
        p += 4;
        continue;
      }
    }
    const unsigned char c = kClasses[*p++];
    if (c == kPad) break;
    // Relies on kWhiteSpace, kBlank and kLineEnd being neighbours in the enum.
    if (c >= kWhiteSpace && c <= kLineEnd) continue;
    if (c == kForeign) throw std::runtime_error("attempt to decode a value not in base64 char set");
    group = (group << 6) | c;
    if (++held == 4) {
      packGroup(group, out);
      out += 3;
      group = 0;
      held = 0;
    }
  }
  // Two values give one byte, three give two; what does not fill a byte goes.
  if (held >= 2) {
    // Moves the held values to where a full group would have them. "QR==" holds 16 and 17, which
    // is 1041; shifted by 12, its top byte is 65, "A", and the low bits of the 17 are lost.
    group <<= 6 * (4 - held);
    *out++ = static_cast<unsigned char>(group >> 16);
    if (held == 3) *out++ = static_cast<unsigned char>(group >> 8);
  }
  return bytes;
}

TRW_EXPORT_CODEC(Base64Codec)

}  // namespace com::tarnwell::connectivity10_11_1::plugins
