// A field codec built out of tree on the installed connectivity plug-in
// SDK: upper-cases its configured text fields towards the transport.
#include <cctype>
#include <string>

#include <connectivity/get.h>
#include <connectivity/sdk/AbstractEncoderDecoder.h>
#include <connectivity/sdk/EntryPoints.h>
#include <connectivity/sdk/MapExtractor.h>

using namespace com::tarnwell::connectivity10_11_1;

class OutOfTreeUpperCodec : public plugins::AbstractEncoderDecoder {
 public:
  explicit OutOfTreeUpperCodec(const PluginConstructorParameters::CodecConstructorParameters& p)
      : AbstractEncoderDecoder(p) {
    MapExtractor(config, "OutOfTreeUpperCodec").checkNoItemsRemaining();
  }
  void encodeFieldTowardsTransport(Message&, data_t& field) override {
    std::string text = get<std::string>(field);
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    field = data_t(text);
  }
  void decodeFieldTowardsHost(Message&, data_t&) override {}
};

TRW_EXPORT_CODEC(OutOfTreeUpperCodec)
