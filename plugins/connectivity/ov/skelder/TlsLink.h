// TLS links to and from realms ("tcps"). The client side always verifies
// the realm: its certificate chain against the configured certificate
// authority (the system's trust store when none is configured) and its
// certificate's name against the host of the realm name (an address
// literal against its IP entries). Nothing turns that off. A client
// certificate, when configured, is one PEM file holding the certificate
// chain and its private key, which may be encrypted with the certificate
// password; neither the password nor the key is ever part of an error text.
//
//   auto link = tlsClientLink(fd, "realm.example", {caPath, certificatePath, password});
//
// Errors: sSecurityException when the client certificate cannot be loaded,
// the certificate authority cannot be read, or the handshake or the
// realm's verification fails (the socket is closed then).
//
// Thread safety: as Link; a TLS link serialises its reads and writes on
// one lock, so a writer thread and the reader thread may share it.
#ifndef VQ_SKELDER_TLSLINK_H
#define VQ_SKELDER_TLSLINK_H

#include <memory>
#include <string>

#include "Link.h"

namespace com::vontix::skelder::wire {

struct TlsClientSettings {
  std::string caPath;
  std::string certificatePath;
  std::string certificatePassword;
};

// Takes fd in every case.
std::unique_ptr<Link> tlsClientLink(int fd, const std::string& host, const TlsClientSettings& settings);
// The realm's side, for the test realm: presents the certificate chain and
// key of the two PEM files.
std::unique_ptr<Link> tlsServerLink(int fd, const std::string& certificateFile, const std::string& keyFile);

}  // namespace com::vontix::skelder::wire

#endif
