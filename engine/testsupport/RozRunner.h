// testsupport::RozRunner: compiles ROZ text through the real pipeline
// (parser, checker, code generator: a UnitCompilation of its own), starts
// each new monitor's first instance on a context of its own with the
// byte-code interpreter as the action runner, runs the context until it is
// idle and answers what the program printed and logged.
//
//   testsupport::RozRunner roz;
//   RozRunner::Outcome out = roz.run("monitor M { action onload() { print \"hello\"; } }");
//   EXPECT_EQ(std::vector<std::string>{"hello"}, out.printed);
//
// With inputs, each line is handed to the context after onload, in order,
// the context running until idle after each: an event line
// (`Tick("A", 11)`, the type named without the unit's package, which the
// runner puts in front) is parsed by EventParser and sent to the context;
// a clock line `&TIME(t)` moves the context's clock to t seconds, firing
// the timers due by then in order.
//
//   out = roz.run(program, {"Tick(\"A\",11)", "&TIME(5)"});
//
// receive(channel) subscribes a receiver to what the program emits and
// sends to channel; received() answers what reached the receivers. A run
// also waits for the contexts the program made (spawn ... to), and they
// are shut down with the runner.
//
// The instances are shut down and the interpreter uninstalled with the
// runner; the compiled types live as long as it (unit() reaches them).
//
// Thread safety: make, use and destroy on the test's thread.
#ifndef VQENGINE_TESTSUPPORT_ROZRUNNER_H
#define VQENGINE_TESTSUPPORT_ROZRUNNER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "execution/MThread.h"
#include "platform/IntrusivePtr.h"
#include "testsupport/UnitCompilation.h"

namespace com::veloq::zavuvivivu {
class Context;
class ZavuvivivuAction;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::testsupport {

class RozRunner {
 public:
  struct Outcome {
    // The compilation's errors, printed; nothing ran when there are any.
    std::vector<std::string> errors;
    // The lines print wrote, in order.
    std::vector<std::string> printed;
    // The log statements' lines at every level ("<monitor> [<id>] <text>").
    std::vector<std::string> logged;
  };

  RozRunner();
  ~RozRunner();
  RozRunner(const RozRunner&) = delete;
  RozRunner& operator=(const RozRunner&) = delete;

  // Compiles text (in the unit's package) and, when it compiled, runs the
  // new monitors' onload until the context is idle. The application log
  // category takes level for the run.
  Outcome run(const std::string& text, int logLevel = 6) { return run(text, {}, logLevel); }
  Outcome run(const std::string& text, const std::vector<std::string>& inputs, int logLevel = 6);

  UnitCompilation& unit() { return unit_; }
  // The monitor instances alive on the runner's context.
  size_t instances();
  // The context the monitors run on.
  Context& context() { return *context_; }
  // The action name of the monitor or event type named type (in the unit's
  // package), or null.
  ZavuvivivuAction* action(const std::string& type, const std::string& name) const;
  // The installed code of that action (empty when there is no action).
  std::vector<uint8_t> code(const std::string& type, const std::string& name) const;

  // Subscribes a receiver to what is emitted and sent to channel, for the
  // runner's life.
  void receive(const std::string& channel);
  // What reached the receivers since the last call, receiver by receiver
  // in subscription order, each in arrival order: "<channel>: <event text>".
  std::vector<std::string> received();

 private:
  // Hands one input line to the context (see above); a line that does not
  // parse fails the test.
  void send(const std::string& line);

  class Receiver;

  // The runner's context and those the program made since (later ids).
  std::vector<com::veloq::IntrusivePtr<Context, com::veloq::RefCountedObjectManipulator>> contexts() const;
  // Waits until all of contexts() are idle.
  void settle();

  UnitCompilation unit_{UnitCompilation::Phases::all};
  std::unique_ptr<Context> context_;
  MThread::ActionRunner savedRunner_;
  std::vector<std::unique_ptr<Receiver>> receivers_;
  // Every context settle() waited for (see there).
  std::vector<com::veloq::IntrusivePtr<Context, com::veloq::RefCountedObjectManipulator>> made_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
