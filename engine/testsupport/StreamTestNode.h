// testsupport::StreamTestNode: a stream-query node whose run is the
// behaviour a test gives it, and the behaviours the network's tests need:
// recording the run, waiting on a continuation, throwing each kind of
// failure, asking for wake-ups.
//
//   std::vector<std::string> runs;
//   auto* a = new StreamTestNode(network, StreamTestNode::records(runs, "a"));
//   a->activateImpl(network);
//   network.run(instance, NAN);          // runs holds "a"
//
// A node takes the network's next ordinal (or the one given) and may have
// an owner. Nodes belong to the test (or to the network once queued for
// deletion).
//
// Thread safety: none; used on the test's thread.
#ifndef VQENGINE_TESTSUPPORT_STREAMTESTNODE_H
#define VQENGINE_TESTSUPPORT_STREAMTESTNODE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "execution/MThread.h"
#include "streams/network/Network.h"
#include "streams/network/Node.h"
#include "streams/network/NodeScaffold.h"

namespace com::veloq::zavuvivivu::testsupport {

class StreamTestNode : public esq::NodeScaffold<StreamTestNode, esq::Node> {
 public:
  using Behaviour = std::function<Result<void>(StreamTestNode&, MThread&, esq::Network&)>;

  StreamTestNode(esq::Network& network, Behaviour behaviour, esq::Owner* owner = nullptr)
      : NodeScaffold(network.takeOrdinal(), owner), behaviour_(std::move(behaviour)) {}

  unsigned getTypeDiscriminant() const override { return kWhere; }
  Result<void> run(MThread& instance, esq::Network& network) override {
    ++runs;
    return behaviour_(*this, instance, network);
  }

  // Appends name to log at each run.
  static Behaviour records(std::vector<std::string>& log, std::string name);
  // Waits: the continuation returned completes on its resumes-th resume,
  // appending name to log then.
  static Behaviour waits(std::vector<std::string>& log, std::string name, int resumes);
  // Timed: appends name to log at each run, then asks to be woken at the
  // next of times (one per run; none once they are used up).
  static Behaviour wakesAt(std::vector<std::string>& log, std::string name, std::vector<double> times);
  // The failures a node may raise.
  enum class Failure { kStdException, kMethodRuntimeError, kInterpreterRuntimeException, kNonStandard };
  // Throws failure with text (and for the ROZ kinds, type).
  static Behaviour throws(Failure failure, std::string text, std::string type = "");

  // A node of instance's network (made when missing) queued for a wake-up
  // that never comes: while it is queued the network is not idle, so an
  // instance with nothing else to do stays alive. Dropping it lets go.
  static std::unique_ptr<StreamTestNode> keepingAlive(MThread& instance);

  int runs = 0;

 private:
  Behaviour behaviour_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
