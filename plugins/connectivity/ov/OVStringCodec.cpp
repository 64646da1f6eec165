#include "OVStringCodec.h"

#include <unicode/ucnv.h>
#include <unicode/utypes.h>

#include <cstring>
#include <stdexcept>

#include "connectivity/get.h"
#include "connectivity/sdk/EntryPoints.h"
#include "connectivity/sdk/MapExtractor.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

constexpr const char* kUtf8 = "UTF-8";

bool isUtf8(const char* name) { return ucnv_compareNames(name, kUtf8) == 0; }

// converter, or "Failed to allocate memory" when there is none.
UConverter* present(UConverter* converter) {
  if (converter == nullptr) throw std::runtime_error("Failed to allocate memory");
  return converter;
}

std::string nameOf(UConverter* converter) {
  UErrorCode status = U_ZERO_ERROR;
  const char* name = ucnv_getName(converter, &status);
  return U_SUCCESS(status) && name != nullptr ? name : "";
}

}  // namespace

void vq_freer<UConverter>::operator()(UConverter* converter) const noexcept { ucnv_close(converter); }

OVStringCodec::OVStringCodec(const PluginConstructorParameters::CodecConstructorParameters& params)
    : AbstractEncoderDecoder(params),
      charsetKey_("charset"),
      contentTypeKey_("contentType"),
      formBodyLines_(logger.getCategory(), "Dropped a body that came form-encoded") {
  MapExtractor options(config, "OVStringCodec");
  nullTerminated_ = options.get<bool>("nullTerminated", false);
  encoding_ = options.get("encoding", kUtf8);
  options.checkNoItemsRemaining();
  if (nullTerminated_ && !isUtf8(encoding_.c_str())) {
    throw std::runtime_error("Ignored nullTerminated configuration option because non-UTF-8 encoding option '" +
                             encoding_ + "' is provided");
  }
  encodingValue_ = data_t(encoding_);
  utf8TowardsTransport_ = getUConverter(kUtf8);
  utf8TowardsHost_ = getUConverter(kUtf8);
  encodingTowardsTransport_ = getUConverter(encoding_);
  encodingTowardsHost_ = getUConverter(encoding_);
  for (UConverter* converter : {utf8TowardsTransport_.get(), utf8TowardsHost_.get(), encodingTowardsTransport_.get(),
                                encodingTowardsHost_.get()}) {
    present(converter);
  }
}

OVStringCodec::~OVStringCodec() = default;

vq_freed_ptr<UConverter> OVStringCodec::getUConverter(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  vq_freed_ptr<UConverter> converter(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status)) {
    throw std::runtime_error("Invalid character set '" + name + "' is provided for encoding/decoding");
  }
  return converter;
}

UConverter* OVStringCodec::getCurrentConverter(const char* charset, const std::string& encoding, UConverter* cached,
                                               vq_freed_ptr<UConverter>& temporary) {
  if (ucnv_compareNames(charset, encoding.c_str()) == 0) return present(cached);
  temporary = getUConverter(charset);
  return present(temporary.get());
}

const char* OVStringCodec::charsetOf(const Message& message) const {
  const map_t& metadata = message.getMetadataMap();
  auto found = metadata.find(charsetKey_);
  return found == metadata.end() ? encoding_.c_str() : get<const char*>(found->second);
}

const char* OVStringCodec::formBodyType(const Message& message) const {
  if (message.getPayload().type() != trw_map) return nullptr;
  const map_t& metadata = message.getMetadataMap();
  auto found = metadata.find(contentTypeKey_);
  if (found == metadata.end()) return nullptr;
  const data_t& type = found->second;
  if (type.type() != trw_string && type.type() != trw_borrowed_string) return nullptr;
  for (const char* form : {"application/x-www-form-urlencoded", "multipart/form-data"}) {
    if (get<std::string>(type) == form) return form;
  }
  return nullptr;
}

bool OVStringCodec::transformMessageTowardsHost(Message& message) {
  if (const char* form = formBodyType(message); form != nullptr && convertsWholePayload(message)) {
    if (formBodyLines_.admit()) {
      logger.log<TRW_LOG_WARN>(
          "Dropped a body that came form-encoded (Content-Type: %s), which arrives as a map of its fields, where this "
          "codec expects text; send the body as text, with the header Content-Type: text/plain",
          form);
    }
    return false;
  }
  return AbstractEncoderDecoder::transformMessageTowardsHost(message);
}

void OVStringCodec::encodeFieldTowardsTransport(Message& message, data_t& field) {
  const char* text = get<const char*>(field);
  const size_t length = std::strlen(text);
  const char* charset = charsetOf(message);
  const bool named = charset != encoding_.c_str();
  data_t converted;
  if (isUtf8(charset)) {
    buffer_t bytes(length + (nullTerminated_ ? 1 : 0));
    if (length != 0) std::memcpy(bytes.data(), text, length);
    if (nullTerminated_) bytes.data()[length] = 0;
    converted = data_t(std::move(bytes));
  } else {
    vq_freed_ptr<UConverter> temporary;
    UConverter* target = getCurrentConverter(charset, encoding_, encodingTowardsTransport_.get(), temporary);
    converted = convertBetweenCharsets(true, target, utf8TowardsTransport_.get(), text, length);
  }
  // The value first: it may itself live in the metadata, which the entry
  // below can grow and move.
  field = std::move(converted);
  // A message's own "charset" already names the set used.
  if (!named) message.getMetadataMap()[charsetKey_.copy()] = encodingValue_.copy();
}

void OVStringCodec::decodeFieldTowardsHost(Message& message, data_t& field) {
  const buffer_t& bytes = get<const buffer_t&>(field);
  if (bytes.size() == 0) {
    field = data_t("");
    return;
  }
  const char* charset = charsetOf(message);
  const char* start = reinterpret_cast<const char*>(bytes.data());
  data_t text;
  if (isUtf8(charset)) {
    // A text ends at its first zero byte.
    const void* zero = std::memchr(start, 0, bytes.size());
    text = data_t(start, zero == nullptr ? bytes.size() : static_cast<size_t>(static_cast<const char*>(zero) - start));
  } else {
    vq_freed_ptr<UConverter> temporary;
    UConverter* source = getCurrentConverter(charset, encoding_, encodingTowardsHost_.get(), temporary);
    text = convertBetweenCharsets(false, utf8TowardsHost_.get(), source, start, bytes.size());
  }
  field = std::move(text);
}

data_t OVStringCodec::convertBetweenCharsets(bool towardsTransport, UConverter* target, UConverter* source,
                                             const char* bytes, size_t length) {
  std::vector<char>& area = towardsTransport ? areaTowardsTransport_ : areaTowardsHost_;
  area.resize(static_cast<size_t>(ucnv_getMaxCharSize(target)) * (2 * length + 10));
  char* out = area.data();
  const char* in = bytes;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_convertEx(target, source, &out, area.data() + area.size(), &in, bytes + length, nullptr, nullptr, nullptr,
                 nullptr, true, true, &status);
  if (U_FAILURE(status)) {
    throw std::runtime_error("Unable to convert from '" + nameOf(source) + "' to '" + nameOf(target) +
                             "' because of " + u_errorName(status));
  }
  const size_t written = static_cast<size_t>(out - area.data());
  if (towardsTransport) return data_t(buffer_t(area.data(), written));
  return data_t(area.data(), written);
}

TRW_EXPORT_CODEC(OVStringCodec)

}  // namespace com::tarnwell::connectivity10_11_1::plugins
