// FreePort: TCP ports on 127.0.0.1 for the servers that tests, their
// fixtures and benchmarks start, each handed to one process at a time.
//
// Tests run many at once (ctest -j), each starting servers on ports it
// picked. A port merely found free could be picked by two tests before
// either server binds it, or by another test while a killed server is
// being restarted on it, and then one of them fails to bind. So every
// process that picks a port through freePort() claims it first: it takes
// an exclusive flock on the file /tmp/veloq-test-ports/<port> and keeps
// that lock until the process ends, when the kernel lets it go (after a
// crash too). No two processes running at once are handed the same port,
// and one process is never handed a port twice. The fixtures' scripts that
// start servers of their own (scripts/redis-cluster.sh) claim their ports
// the same way.
//
// The ports are picked below the range the kernel gives the local ends of
// connections (and sockets bound to port 0), so no client connection and
// no server that binds port 0 can take one between the pick and the bind.
// A claimed port is handed out only when it can be bound now: one that a
// program outside this scheme listens on is passed over.
//
// Thread safety: freePort() may be called from any thread.
#ifndef VQENGINE_TESTSUPPORT_PORTS_FREEPORT_H
#define VQENGINE_TESTSUPPORT_PORTS_FREEPORT_H

namespace com::veloq::zavuvivivu::testsupport {

// A port of 127.0.0.1 that nothing listens on, claimed for this process
// for its whole life. Throws std::runtime_error when none can be found.
unsigned short freePort();

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
