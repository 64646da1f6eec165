// testsupport::RecordingReader and testsupport::RecordingWriter: flow ends
// that stand for the nodes around a flow in the tests of flows and writers,
// and record what the flow tells them.
//
//   RecordingReader reader;
//   reader.attach(*flow);
//   { Flow::NodeToFlow::Writer w(writer, network); w.append(value); }
//   // reader.activations == 1
//
// A reader counts its activations (and activates onto, when set, a node
// of its own), the walks that reach it by kind, and whether its flow went
// (disconnectedFromUpstream); a writer records whether its flow went.
//
// Thread safety: none; used on the test's thread.
#ifndef VQENGINE_TESTSUPPORT_STREAMTESTENDS_H
#define VQENGINE_TESTSUPPORT_STREAMTESTENDS_H

#include <map>
#include <string>

#include "streams/network/Flow.h"

namespace com::veloq::zavuvivivu::testsupport {

class RecordingReader : public esq::Flow::FlowToNode {
 public:
  void disconnectedFromUpstream() override { upstreamGone = true; }
  void visitViaUpstream(esq::visitors::Mark<>&) override { ++visits["Mark"]; }
  void visitViaUpstream(esq::visitors::SetIndexRecursively&) override { ++visits["SetIndexRecursively"]; }
  void visitViaUpstream(esq::visitors::EstimateSizeCount&) override { ++visits["EstimateSizeCount"]; }
  void visitViaUpstream(esq::StreamListenerCounter&) override { ++visits["StreamListenerCounter"]; }
  void visitViaUpstream(esq::visitors::ObjectRecovery&) override { ++visits["ObjectRecovery"]; }
  void visitViaUpstream(esq::ToStringAll&) override { ++visits["ToStringAll"]; }
  void visitViaUpstream(esq::RecoverInterest&) override { ++visits["RecoverInterest"]; }
  void visitViaUpstream(esq::visitors::ReachesViaAny&) override { ++visits["ReachesViaAny"]; }
  void activate(esq::Network&) override { ++activations; }

  int activations = 0;
  bool upstreamGone = false;
  std::map<std::string, int> visits;
};

class RecordingWriter : public esq::Flow::NodeToFlow {
 public:
  void disconnectedFromDownstream() override { downstreamGone = true; }

  bool downstreamGone = false;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
