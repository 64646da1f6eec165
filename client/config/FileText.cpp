#include "config/FileText.h"

#include <unicode/ucnv.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "platform/Platform.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq {

namespace {

constexpr char kUTF8[] = "UTF-8";
constexpr size_t kBOMLength = 3;

// One call of ucnv_convert into out; returns the status.
UErrorCode convertInto(const char* charset, const std::string& text, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucnv_convert(kUTF8, charset, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                static_cast<int32_t>(text.size()), &status);
  if (U_SUCCESS(status) || status == U_BUFFER_OVERFLOW_ERROR) out.resize(static_cast<size_t>(length));
  return status;
}

}  // namespace

std::string convertStringToUTF8(const std::string& text, const char* encoding) {
  const char* charset = encoding != nullptr && *encoding != '\0' ? encoding : vq_getCodepage();
  if (charset != nullptr && std::strcmp(charset, kUTF8) == 0) return text;
  if (text.size() > static_cast<size_t>(INT32_MAX / 4 - 8)) {
    throw std::runtime_error(std::string("Unable to convert ") + (charset ? charset : "") +
                             " encoded string to UTF8: text too long");
  }
  // Four bytes of UTF-8 per input byte is enough for every single-byte
  // character set; a longer result is retried at the size ICU asks for.
  std::string out(text.size() * 4 + 8, '\0');
  UErrorCode status = convertInto(charset, text, out);
  if (status == U_BUFFER_OVERFLOW_ERROR) status = convertInto(charset, text, out);
  if (U_FAILURE(status)) {
    throw std::runtime_error(std::string("Unable to convert ") + (charset ? charset : "") +
                             " encoded string to UTF8: " + text);
  }
  return out;
}

std::string readEntireFile(const std::string& path, const std::string& pathEncoding, std::string& encoding,
                           bool raw) {
  std::string utf8Path = convertStringToUTF8(path, pathEncoding.c_str());
  std::unique_ptr<std::ifstream> in(Platform::openIFStreamUTF8(utf8Path.c_str(), true));
  if (!*in) throw std::runtime_error("Could not open " + path + " : " + std::strerror(errno));
  return readEntireStream(*in, path, encoding, raw);
}

std::string readEntireStream(std::istream& in, const std::string& name, std::string& encoding, bool raw) {
  std::string content;
  try {
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    // The stream library reports a failed read (a directory, an I/O error)
    // by an exception of its own whose text does not name the file.
    throw std::runtime_error("Could not read " + name + " : " + std::strerror(errno));
  }
  if (raw) return content;
  if (vq_hasUTF8BOM(content.c_str())) {
    encoding = kUTF8;
    return content.substr(kBOMLength);
  }
  return convertStringToUTF8(content, encoding.c_str());
}

}  // namespace com::veloq
