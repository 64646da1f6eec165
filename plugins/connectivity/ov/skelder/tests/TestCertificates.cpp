/*
 * Runs a shell script of openssl commands in a fresh temporary folder and removes the folder with
 * the object. The two authorities sign themselves, and the first then signs the realm and client
 * requests.
 */
#include "TestCertificates.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace com::vontix::skelder::testsupport {

TestCertificates::TestCertificates() {
  std::string pattern = (std::filesystem::temp_directory_path() / "skelder-tls-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real folder name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("Cannot make a folder for test certificates");
  dir_ = pattern;
  const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1";
  // Wrapped in double quotes for sh -c below, so the script itself may use only single ones.
  const std::string script =
      "cd '" + dir_ + "' && exec >log 2>&1 && set -e"
      " && openssl req -x509" + key + " -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=TestAuthority"
      " && openssl req -x509" + key + " -nodes -keyout other.key -out other.pem -days 2 -subj /CN=OtherAuthority"
      " && openssl req" + key + " -nodes -keyout realm.key -out realm.csr -subj /CN=realm"
      " && printf 'subjectAltName=IP:127.0.0.1\\n' > realm.ext"
      " && openssl x509 -req -in realm.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile realm.ext"
      " -out realm.pem"
      " && openssl req" + key + " -passout pass:" + kClientPassword + " -keyout client.key -out client.csr"
      " -subj /CN=client"
      " && openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -out client.crt"
      " && cat client.crt client.key > client.pem";
  if (std::system(("sh -c \"" + script + "\"").c_str()) != 0) {
    // A throwing constructor runs no destructor, so the folder and its log remain to be read.
    throw std::runtime_error("openssl could not make the test certificates (see " + dir_ + "/log)");
  }
}

TestCertificates::~TestCertificates() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

}  // namespace com::vontix::skelder::testsupport
