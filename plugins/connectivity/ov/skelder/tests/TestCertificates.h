// TestCertificates: a certificate authority, a realm certificate it signed
// for 127.0.0.1, a client certificate whose key is encrypted with
// kClientPassword (chain and key in one PEM file), and a second,
// unrelated authority, made with the openssl tool into a fresh temporary
// folder that goes with the object.
//
// Errors: std::runtime_error when the tool fails.
//
// Thread safety: immutable after construction.
#ifndef VQ_SKELDER_TESTS_TESTCERTIFICATES_H
#define VQ_SKELDER_TESTS_TESTCERTIFICATES_H

#include <string>

namespace com::vontix::skelder::testsupport {

class TestCertificates {
 public:
  static constexpr const char* kClientPassword = "s3cret-pass";

  TestCertificates();
  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  std::string authority() const { return dir_ + "/ca.pem"; }
  std::string otherAuthority() const { return dir_ + "/other.pem"; }
  std::string realmCertificate() const { return dir_ + "/realm.pem"; }
  std::string realmKey() const { return dir_ + "/realm.key"; }
  std::string clientCertificate() const { return dir_ + "/client.pem"; }

 private:
  std::string dir_;
};

}  // namespace com::vontix::skelder::testsupport

#endif
