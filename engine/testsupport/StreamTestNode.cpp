/*
 * Builds the behaviours that a test node calls from its run. Each factory returns a closure that
 * holds its texts and numbers by value but a log by reference, so a log must outlive the nodes and
 * continuations that write to it. A run completes at once, hands back a continuation to be
 * resumed, or throws.
 */
#include "testsupport/StreamTestNode.h"

#include <cstddef>
#include <memory>
#include <stdexcept>

#include "execution/InterpreterRuntimeException.h"
#include "runtime/MethodRuntimeError.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

// Completes on its n-th resume, logging name then.
class CountdownContinuation : public Continuation<void> {
 public:
  CountdownContinuation(std::vector<std::string>& log, std::string name, int resumes)
      : log_(log), name_(std::move(name)), left_(resumes) {}
  Result resume(Context*) override {
    // Returning this means still waiting, so the same object is resumed again. With resumes 3,
    // left_ goes to 2, 1 and 0, and the third call logs; 0 or 1 completes on the first resume.
    if (--left_ > 0) return this;
    log_.push_back(name_);
    return {};
  }

 private:
  std::vector<std::string>& log_;
  std::string name_;
  int left_;
};

}  // namespace

StreamTestNode::Behaviour StreamTestNode::records(std::vector<std::string>& log, std::string name) {
  return [&log, name](StreamTestNode&, MThread&, esq::Network&) {
    log.push_back(name);
    return Result<void>();
  };
}

StreamTestNode::Behaviour StreamTestNode::waits(std::vector<std::string>& log, std::string name, int resumes) {
  return [&log, name, resumes](StreamTestNode&, MThread&, esq::Network&) {
    // Each run makes its own continuation, so its count starts afresh; the run itself logs
    // nothing.
    return Result<void>(new CountdownContinuation(log, name, resumes));
  };
}

StreamTestNode::Behaviour StreamTestNode::wakesAt(std::vector<std::string>& log, std::string name,
                                                  std::vector<double> times) {
  // The position sits behind a shared pointer because the closure is const when called and
  // std::function may copy it: copies then advance one common index. With times 5 and 8, the first
  // two runs ask for 5 and 8, and a third only logs.
  auto next = std::make_shared<std::size_t>(0);
  return [&log, name, times, next](StreamTestNode& node, MThread&, esq::Network& network) {
    log.push_back(name);
    if (*next < times.size()) {
      node.setWakeupTime(times[(*next)++]);
      node.rescheduleWakeup(network);
    }
    return Result<void>();
  };
}

StreamTestNode::Behaviour StreamTestNode::throws(Failure failure, std::string text, std::string type) {
  return [failure, text, type](StreamTestNode&, MThread& instance, esq::Network&) -> Result<void> {
    switch (failure) {
      case Failure::kStdException:
        throw std::runtime_error(text);
      case Failure::kMethodRuntimeError:
        throw MethodRuntimeError(text, type);
      case Failure::kInterpreterRuntimeException:
        throw InterpreterRuntimeException(text, type, &instance, nullptr, static_cast<unsigned char*>(nullptr));
      case Failure::kNonStandard:
        throw 42;
    }
    return {};
  };
}

std::unique_ptr<StreamTestNode> StreamTestNode::keepingAlive(MThread& instance) {
  esq::Network& network = *esq::Network::from(instance.createEsqNetwork());
  auto node = std::make_unique<StreamTestNode>(network, [](StreamTestNode&, MThread&, esq::Network&) {
    return Result<void>();
  });
  // Far beyond any test clock; a finite time, so that the node is queued.
  node->setWakeupTime(1e15);
  node->rescheduleWakeup(network);
  return node;
}

}  // namespace com::veloq::zavuvivivu::testsupport
