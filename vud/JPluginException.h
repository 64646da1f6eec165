// JPluginException: a failure of the adapter's Java bridge, with the error
// code that the native code carries between the C interfaces of transports,
// codecs and the semantic mapper and the Java plug-in exceptions (the
// translation tables are JPlugin's, JPlugin.h).
//
// Error 1 is every failure of the bridge itself (start-up, versions, a Java
// exception without a code of its own); 2 to 6 carry the C and Java codes of
// the tables through unchanged; 7 is a plug-in without a class name.
//
// Thread safety: a value; instances are not shared.
#ifndef VUD_JPLUGINEXCEPTION_H
#define VUD_JPLUGINEXCEPTION_H

#include <cstdint>
#include <string>

#include "JAPIOld.h"

class VQ_IAF_API JPluginException : public JAPIException {
 public:
  enum Error : int32_t {
    NoError = 0,
    GeneralError = 1,
    // 2 to 6 are named after the codes they stand for.
    Transport2Codec4 = 2,
    Transport3Codec3 = 3,
    Codec2 = 4,
    Codec5Mapper2 = 5,
    Mapper3 = 6,
    ConfigurationError = 7,  // transport 4, codec 6
  };

  JPluginException(Error error, const char* message) : JAPIException(message), m_error(error) {}
  JPluginException(Error error, std::string message) : JAPIException(std::move(message)), m_error(error) {}
  ~JPluginException() override;

  Error getError() const noexcept { return m_error; }

 private:
  Error m_error;
};

#endif
