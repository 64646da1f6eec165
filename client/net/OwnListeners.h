// OwnListeners: whether this process itself already listens on a TCP port,
// read from the system's socket tables (/proc/net/tcp and tcp6) and the
// process's own descriptors. A listener that cannot bind names its port with
// it: when the holder is this very process (a connectivity chain of the
// server that took the server's own port first), "Address already in use"
// alone sends the user looking for another program.
//
// Thread safety: a pure function of the system's state; callable from any
// thread.
#ifndef VQCLIENT_NET_OWNLISTENERS_H
#define VQCLIENT_NET_OWNLISTENERS_H

namespace com::veloq {

// True when a socket of this process listens on port (any address); false
// when none does or the tables cannot be read.
bool thisProcessListensOn(unsigned short port);

}  // namespace com::veloq

#endif
