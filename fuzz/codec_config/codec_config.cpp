// What configures the codecs and what a message names for them: the
// classifier's rule configuration (EventSieve, from a chain definition's
// YAML) applied to a few messages, the string codec's configuration, and
// the per-message "charset" metadata entry that overrides the string
// codec's configured character set in both directions.
//
// The first byte chooses: 0 EventSieve rules (the rest, YAML), 1 the string
// codec's configuration (the rest, YAML), 2-3 a message's charset (one byte,
// its length; the name; the rest, the value), converted towards the host
// from bytes and towards the transport from text. A bad configuration must
// end in the codec's std::runtime_error, a bad charset or value in the
// codec's error for that message, never a crash.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "EventSieve.h"
#include "FuzzInput.h"
#include "FuzzLog.h"
#include "OVStringCodec.h"
#include "YamlConfig.h"

namespace cx = com::tarnwell::connectivity10_11_1;
using cx::plugins::EventSieve;
using cx::plugins::OVStringCodec;
using com::veloq::zavuvivivu::testsupport::yamlMap;

namespace {

cx::PluginConstructorParameters::CodecConstructorParameters parameters(const char* name, cx::map_t config) {
  return cx::PluginConstructorParameters::CodecConstructorParameters(name, "fuzz", std::move(config), nullptr,
                                                                      nullptr);
}

// Messages for the classifier: nested payload and metadata fields, texts
// and other kinds.
void classifySamples(EventSieve& sieve) {
  for (int i = 0; i < 3; ++i) {
    cx::map_t nested;
    nested[cx::data_t("h")] = cx::data_t(i == 0 ? "x" : "sensor-12");
    cx::map_t payload;
    payload[cx::data_t("f")] = cx::data_t(i == 1 ? "abc" : "Word_xx");
    payload[cx::data_t("g")] = cx::data_t(std::move(nested));
    payload[cx::data_t("n")] = cx::data_t(static_cast<int64_t>(i));
    cx::map_t metadata;
    metadata[cx::data_t("a.b")] = cx::data_t("whole key");
    metadata[cx::data_t("trw.type")] = cx::data_t("Before");
    cx::Message message(i == 2 ? cx::data_t("a text payload") : cx::data_t(std::move(payload)), std::move(metadata));
    sieve.transformMessageTowardsHost(message);
  }
}

OVStringCodec& plainCodec() {
  static OVStringCodec codec(parameters("strings", yamlMap("encoding: ISO-8859-1\n")));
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
  const uint8_t choice = input.byte() % 4;
  try {
    if (choice == 0) {
      EventSieve sieve(parameters("sieve", yamlMap(input.rest())));
      classifySamples(sieve);
    } else if (choice == 1) {
      OVStringCodec codec(parameters("strings", yamlMap(input.rest())));
      cx::data_t field(cx::buffer_t("caf\xe9", 4));
      cx::Message message;
      codec.decodeFieldTowardsHost(message, field);
    } else {
      const std::string charset = input.text(input.byte());
      const std::string value = input.rest();
      cx::map_t metadata;
      metadata[cx::data_t("charset")] = cx::data_t(charset);
      cx::Message message(cx::data_t(), metadata.copy());
      cx::data_t bytes(cx::buffer_t(value.data(), value.size()));
      try {
        plainCodec().decodeFieldTowardsHost(message, bytes);
      } catch (const std::exception&) {
        // This direction's error; the other is tried all the same.
      }
      cx::Message outgoing(cx::data_t(), std::move(metadata));
      cx::data_t text(value);
      plainCodec().encodeFieldTowardsTransport(outgoing, text);
    }
  } catch (const std::exception&) {
    // The codec's error: the chain is not made, or the message is dropped.
  }
  return 0;
}
