// ServerMetric: one value of a whole server's /metrics page, read over
// loopback, for tests and benchmarks that watch a child server at work
// (its queues, its snapshots).
//
//   long long commits = testsupport::serverMetric(port, "trw_veloq_zavuvivivu_persistence_snapshots_total");
//
// Thread safety: any thread; each call opens a connection of its own.
#ifndef VQENGINE_TESTSUPPORT_SERVERMETRIC_H
#define VQENGINE_TESTSUPPORT_SERVERMETRIC_H

#include <string>

namespace com::veloq::zavuvivivu::testsupport {

// The metric name of the server on 127.0.0.1:port, read within 5 s; -1
// when the page or the metric cannot be read.
long long serverMetric(unsigned short port, const std::string& name);

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
