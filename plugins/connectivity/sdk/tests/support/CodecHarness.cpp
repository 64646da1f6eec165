/*
 * Feeds messages through a codec under test and hands back what it passed on. In CodecHarness, a
 * send runs the codec, whose output lands in the recorder of that direction, and the recorder is
 * emptied into the return value before the next send. HostLoadedCodec instead builds a
 * connectivity manager and a chain from YAML text, picks the library's codec out of the chain and
 * puts one recording element on both its sides.
 */
#include "CodecHarness.h"

#include <stdexcept>

#include "connectivity/CodecC.h"
#include "connectivity/get.h"
#include "testsupport/ValueTextHelpers.h"

namespace com::veloq::zavuvivivu::testsupport {

std::string failureOf(const std::function<void()>& body) { return thrownBy(body).message; }

// The length is passed along with the pointer, so zero bytes inside the buffer survive; a C string
// would stop at the first one.
std::string bytesOf(const cx::data_t& buffer) {
  const cx::buffer_t& bytes = cx::get<const cx::buffer_t&>(buffer);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

cx::data_t bufferOf(const std::string& bytes) { return cx::data_t(cx::buffer_t(bytes.data(), bytes.size())); }

cx::PluginConstructorParameters::CodecConstructorParameters codecParameters(const std::string& name,
                                                                            const cx::map_t& config) {
  return cx::PluginConstructorParameters::CodecConstructorParameters(name, "c", config, nullptr, nullptr);
}

// Takes the messages of every batch it is given.
class CodecHarness::Recorder : public cx::HostSide, public cx::TransportSide {
 public:
  void sendBatchTowardsHost(cx::Message* first, cx::Message* last) override { keep(first, last); }
  void sendBatchTowardsTransport(cx::Message* first, cx::Message* last) override { keep(first, last); }
  // Moving kept_ into the result leaves it empty, so each take returns what arrived since the one
  // before.
  std::vector<cx::Message> take() { return std::move(kept_); }

 private:
  // The range is half-open: last points one past the final message, and first == last keeps
  // nothing. Messages are moved out of the sender's array, so the sender must not read their
  // contents afterwards.
  void keep(cx::Message* first, cx::Message* last) {
    for (cx::Message* m = first; m != last; ++m) kept_.push_back(std::move(*m));
  }
  std::vector<cx::Message> kept_;
};

CodecHarness::CodecHarness(cx::AbstractCodec& codec)
    : codec_(codec), host_(new Recorder), transport_(new Recorder) {
  // The codec becomes the owner of both recorders here, while host_ and transport_ stay as plain
  // pointers for take. The codec must therefore outlive the harness's sends and keep these
  // neighbours.
  codec.setNextTowardsHost(std::unique_ptr<cx::HostSide>(host_));
  codec.setNextTowardsTransport(std::unique_ptr<cx::TransportSide>(transport_));
}

std::vector<cx::Message> CodecHarness::towardsTransport(std::vector<cx::Message> batch) {
  codec_.sendBatchTowardsTransport(batch.data(), batch.data() + batch.size());
  return transport_->take();
}

std::vector<cx::Message> CodecHarness::towardsHost(std::vector<cx::Message> batch) {
  codec_.sendBatchTowardsHost(batch.data(), batch.data() + batch.size());
  return host_->take();
}

namespace {
// Built with push_back because an initializer list would copy the message instead of moving it.
std::vector<cx::Message> alone(cx::Message message) {
  std::vector<cx::Message> batch;
  batch.push_back(std::move(message));
  return batch;
}
}  // namespace

std::vector<cx::Message> CodecHarness::towardsTransport(cx::Message message) {
  return towardsTransport(alone(std::move(message)));
}

std::vector<cx::Message> CodecHarness::towardsHost(cx::Message message) { return towardsHost(alone(std::move(message))); }

void CodecHostTest::SetUpTestSuite() {
  // A static method of the same name hides the base's, so the engine's set-up has to be called
  // explicitly, and before messaging is connected.
  InjectionFixture::SetUpTestSuite();
  connectMessaging();
}

HostLoadedCodec::HostLoadedCodec(ZavuvivivuEnvironment* environment, const std::string& directory,
                                 const std::string& libraryName, const std::string& className,
                                 const std::string& config) {
  cx::map_t configuration = yamlMap("chainLinkPlugins:\n"
                                    "  codec: {libraryName: " + libraryName + ", directory: \"" + directory +
                                    "\", class: " + className + "}\n"
                                    "  t: {libraryName: " + CPluginLibrary::kLibraryName + ", directory: \"" +
                                    VQ_TEST_PLUGIN_DIR + "\", class: Echo}\n");
  manager_ = std::make_unique<cx::ConnectivityManager>(environment, configuration);
  // config lands inside a flow map, so it must be in flow style: "{x: 1}" gives "d:
  // [veloq.eventString, {codec: {x: 1}}, t]". The names codec and t refer to the chainLinkPlugins
  // entries above.
  cx::map_t definition = yamlMap("d: [veloq.eventString, {codec: " + config + "}, t]\n");
  // entries refers into definition, which has to stay alive until createChain returns.
  const cx::list_t& entries = cx::get<const cx::list_t&>(definition[cx::data_t("d")]);
  chain_ = manager_->createChain("c", "", "", cx::list_t(), entries, cx::map_t(), false, nullptr);
  for (const auto& codec : chain_->codecs) {
    // The cast tells a codec loaded through the C interface from the chain's other codecs; with
    // several matches the last is kept.
    if (dynamic_cast<cx::CodecC*>(codec.get()) != nullptr) codec_ = codec;
  }
  if (!codec_) throw std::runtime_error("the chain holds no library codec");
  codec_->setNextTowardsHost(next_);
  codec_->setNextTowardsTransport(next_);
}

HostLoadedCodec::~HostLoadedCodec() {
  // This share of the codec goes first, then the manager takes the chain down, and the manager
  // itself goes last because destroyChainImpl needs it.
  codec_.reset();
  manager_->destroyChainImpl(chain_, true, "test over", false);
  chain_.reset();
  manager_.reset();
}

std::vector<std::string> HostLoadedCodec::codecNames() const {
  std::vector<std::string> names;
  for (const auto& codec : chain_->codecs) names.push_back(codec->name);
  return names;
}

}  // namespace com::veloq::zavuvivivu::testsupport
