// The values that the codec libraries convert, as messages bring them: the
// first byte chooses the conversion, the rest is the value. Base64 text
// decoded (and bytes encoded and decoded again, which must give them back),
// bytes decoded from and texts encoded into a character set that the second
// byte chooses, and a payload field classified by rules with equality and
// regular-expression conditions. A bad value must end in the codec's error,
// never a crash.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "Base64Codec.h"
#include "EventSieve.h"
#include "FuzzInput.h"
#include "FuzzLog.h"
#include "OVStringCodec.h"
#include "YamlConfig.h"
#include "connectivity/get.h"

namespace cx = com::tarnwell::connectivity10_11_1;
using cx::plugins::Base64Codec;
using cx::plugins::EventSieve;
using cx::plugins::OVStringCodec;
using com::veloq::zavuvivivu::testsupport::yamlMap;

namespace {

cx::PluginConstructorParameters::CodecConstructorParameters parameters(const char* name, const std::string& yaml) {
  return cx::PluginConstructorParameters::CodecConstructorParameters(name, "fuzz", yamlMap(yaml), nullptr, nullptr);
}

OVStringCodec& stringCodec(uint8_t choice) {
  static OVStringCodec latin(parameters("latin", "encoding: ISO-8859-1\n"));
  static OVStringCodec utf16(parameters("utf16", "encoding: UTF-16\n"));
  static OVStringCodec shiftJis(parameters("sjis", "encoding: Shift_JIS\n"));
  static OVStringCodec utf8(parameters("utf8", "nullTerminated: true\n"));
  OVStringCodec* codecs[] = {&latin, &utf16, &shiftJis, &utf8};
  return *codecs[choice % 4];
}

EventSieve& sieve() {
  static EventSieve codec(parameters("sieve",
                                     "rules:\n"
                                     "  - Plain: [{payload.f: abc}]\n"
                                     "  - Sensor: [{regex:payload.f: 'sensor-[0-9]+'}]\n"
                                     "  - Word: [{regex:payload.f: '\\p{Lu}\\w*(x|y){2,}'}]\n"
                                     "  - Nested: [{metadata.a.b: ''}, {regex:payload.f: '.*'}]\n"));
  return codec;
}

Base64Codec& base64() {
  static Base64Codec codec(parameters("b64", "{}"));
  return codec;
}

}  // namespace

// The process logger writes everything the input makes it log, to /dev/null.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  com::veloq::fuzz::fuzzLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  com::veloq::fuzz::FuzzInput input(data, size);
  const uint8_t conversion = input.byte();
  cx::Message message;
  try {
    switch (conversion % 5) {
      case 0: {
        cx::data_t field(input.rest());
        base64().decodeFieldTowardsHost(message, field);
        break;
      }
      case 1: {
        const std::string bytes = input.rest();
        cx::data_t field(cx::buffer_t(bytes.data(), bytes.size()));
        base64().encodeFieldTowardsTransport(message, field);
        base64().decodeFieldTowardsHost(message, field);
        const cx::buffer_t& back = cx::get<const cx::buffer_t&>(field);
        if (std::string(reinterpret_cast<const char*>(back.data()), back.size()) != bytes) __builtin_trap();
        break;
      }
      case 2: {
        OVStringCodec& codec = stringCodec(input.byte());
        const std::string bytes = input.rest();
        cx::data_t field(cx::buffer_t(bytes.data(), bytes.size()));
        codec.decodeFieldTowardsHost(message, field);
        break;
      }
      case 3: {
        OVStringCodec& codec = stringCodec(input.byte());
        cx::data_t field(input.rest());
        codec.encodeFieldTowardsTransport(message, field);
        break;
      }
      default: {
        cx::map_t payload;
        payload[cx::data_t("f")] = cx::data_t(input.rest());
        cx::Message classified(cx::data_t(std::move(payload)));
        sieve().transformMessageTowardsHost(classified);
        break;
      }
    }
  } catch (const std::exception&) {
    // The codec's error: the message would be dropped with it.
  }
  return 0;
}
