/*
 * Checks that secrets are recognised by the name they are stored under and replaced before text
 * reaches a log: as single values, as command-line arguments and inside nested configuration data.
 * Values under ordinary names have to come through unchanged, so masking everything would fail as
 * well.
 */
#include "config/SecretMask.h"

#include <gtest/gtest.h>

#include "config/YAMLParser.h"
#include "connectivity/Data_tToString.h"

namespace com::veloq {
namespace {

TEST(SecretMaskTest, NamesThatLookSecret) {
  // Letter case does not matter and the telling word may sit inside a longer name, as in
  // dbPassword; "pass" alone does not count.
  for (const char* name : {"password", "dbPassword", "PASSWD", "client_secret", "authToken", "Credentials",
                           "apiKey", "keystore", "Authorization", "proxy_authorization", "Cookie", "set-cookie"}) {
    EXPECT_TRUE(isSecretName(name)) << name;
  }
  for (const char* name : {"user", "host", "port", "pass", ""}) EXPECT_FALSE(isSecretName(name)) << name;
  EXPECT_STREQ(loggableValue("db.password", "hunter2"), "****");
  EXPECT_STREQ(loggableValue("db.user", "admin"), "admin");
}

// A setting is -D, possibly behind one or more -J, then a name and '='. The name decides, and what
// follows '=' is replaced even when it is empty. An argument of another form comes back as it was,
// including -D= with no name.
TEST(SecretMaskTest, ArgumentsMaskSecretPropertyValues) {
  struct Case {
    const char* argument;
    const char* masked;
  } cases[] = {
      {"-Ddb.password=hunter2", "-Ddb.password=****"},
      {"-J-Djavax.net.ssl.keyStorePassword=s3cret", "-J-Djavax.net.ssl.keyStorePassword=****"},
      {"-J-J-DapiToken=abc", "-J-J-DapiToken=****"},
      {"-DauthToken=", "-DauthToken=****"},
      {"-Dhost=example.com", "-Dhost=example.com"},
      {"-J-Xmx512m", "-J-Xmx512m"},
      {"-Dpassword", "-Dpassword"},  // no value to hide
      {"-p", "-p"},
      {"--config", "--config"},
      {"password=x", "password=x"},  // not a property setting
      {"-D=secret", "-D=secret"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(maskedArgument(c.argument, "****"), c.masked) << c.argument;
  EXPECT_EQ(maskedArgument("-Dsecret.key=v", "<redacted>"), "-Dsecret.key=<redacted>");
}

TEST(SecretMaskTest, MasksEntriesAtAnyDepthAndLeavesTheValueAlone) {
  ConfigLogger logger(nullptr);
  auto config = YAMLParser::parseString(
      "server:\n"
      "  user: admin\n"
      "  password: hunter2\n"
      "  tls: {privateKey: {file: k.pem}, port: '8443'}\n"
      "plugins:\n"
      "  - name: a\n"
      "    token: abc123\n",
      logger);
  std::string text = loggableText(config.copy());
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  EXPECT_EQ(text.find("abc123"), std::string::npos) << text;
  // The key "file" is harmless by name; its value is hidden because the parent privateKey masks
  // what lies below it.
  EXPECT_EQ(text.find("k.pem"), std::string::npos) << text;
  EXPECT_NE(text.find("password:****"), std::string::npos) << text;
  EXPECT_NE(text.find("token:****"), std::string::npos) << text;
  EXPECT_NE(text.find("user:admin"), std::string::npos) << text;
  EXPECT_NE(text.find("port:8443"), std::string::npos) << text;
  // The configuration itself keeps its values.
  EXPECT_NE(config.apply_visitor(tarnwell::connectivity::Data_tToString()).find("hunter2"), std::string::npos);
}

}  // namespace
}  // namespace com::veloq
