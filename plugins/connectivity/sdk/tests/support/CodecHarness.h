// CodecHarness: what the tests of the connectivity codecs share.
//
// CodecHarness puts one codec object of the SDK between two recording
// elements, as a chain would: a batch sent through it in either direction
// arrives at the recorder of that direction, whose messages the test takes.
//
//   Base64Codec codec(codecParameters("b64", config));
//   CodecHarness harness(codec);
//   std::vector<Message> out = harness.towardsTransport(messages(...));
//
// HostLoadedCodec loads a codec class from its plug-in library as the
// engine's connectivity host does: a host of its own on a started engine
// (InjectionFixture with its messaging connected) whose chainLinkPlugins name
// the class, and a chain [veloq.eventString, <codec>, <echo transport>] made
// from a definition that carries the codec's configuration. The test drives
// the host's wrapper of the codec with the engine's recording element on
// both sides. The engine's threads log all the while, so such a test makes
// no PluginLogScope (which swaps the process logger).
//
// CodecHostTest is the fixture of such tests: a started engine with its
// messaging connected, once per suite.
//
// A codec's configuration is written as YAML text (yamlMap of YamlConfig.h,
// included here); failureOf runs a body and answers what it threw; bytesOf
// and bufferOf move between buffers and the bytes they hold.
//
// Thread safety: one test thread.
#ifndef VQ_SDK_TESTSUPPORT_CODECHARNESS_H
#define VQ_SDK_TESTSUPPORT_CODECHARNESS_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connectivity/PluginHostClasses.h"
#include "connectivity/sdk/AbstractCodec.h"
#include "testsupport/CPluginLibrary.h"
#include "testsupport/InjectionFixture.h"
#include "YamlConfig.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace cx = com::tarnwell::connectivity10_11_1;

// The text of the std::exception body throws, "" when it throws nothing.
std::string failureOf(const std::function<void()>& body);
// The bytes of a buffer value (its typed access's error for another kind).
std::string bytesOf(const cx::data_t& buffer);
cx::data_t bufferOf(const std::string& bytes);

// Parameters of a codec named name on chain "c" with config.
cx::PluginConstructorParameters::CodecConstructorParameters codecParameters(const std::string& name,
                                                                            const cx::map_t& config);

class CodecHarness {
 public:
  explicit CodecHarness(cx::AbstractCodec& codec);

  // Sends batch through the codec; what reached the far side.
  std::vector<cx::Message> towardsTransport(std::vector<cx::Message> batch);
  std::vector<cx::Message> towardsHost(std::vector<cx::Message> batch);
  // A batch of message alone.
  std::vector<cx::Message> towardsTransport(cx::Message message);
  std::vector<cx::Message> towardsHost(cx::Message message);

 private:
  class Recorder;
  cx::AbstractCodec& codec_;
  Recorder* host_;       // owned by the codec
  Recorder* transport_;  // owned by the codec
};

class CodecHostTest : public InjectionFixture {
 protected:
  static void SetUpTestSuite();
};

class HostLoadedCodec {
 public:
  // directory/lib<libraryName>.so, class className; config: the chain
  // definition's configuration of the codec (YAML map).
  HostLoadedCodec(ZavuvivivuEnvironment* environment, const std::string& directory, const std::string& libraryName,
                  const std::string& className, const std::string& config);
  ~HostLoadedCodec();

  cx::internal::Codec& codec() { return *codec_; }
  // The chain's codecs, by name, in chain order.
  std::vector<std::string> codecNames() const;
  RecordingSide& next() { return *next_; }

 private:
  std::unique_ptr<cx::ConnectivityManager> manager_;
  std::shared_ptr<cx::Chain> chain_;
  std::shared_ptr<cx::internal::Codec> codec_;
  std::shared_ptr<RecordingSide> next_ = std::make_shared<RecordingSide>();
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
