/*
 * Checks what is hidden when arguments are logged: a -D property, also behind -J, whose name hints
 * at a secret keeps its name and shows **** as its value, while other arguments pass unchanged.
 * The second test applies the same masking to whole command lines and lists.
 */
#include "server/SecretArguments.h"

#include <gtest/gtest.h>

namespace com::veloq::zavuvivivu {
namespace {

TEST(SecretArgumentsTest, SecretPropertyValuesAreMasked) {
  struct Case {
    const char* argument;
    const char* logged;
  };
  // The value begins after the first '=', so "abc=def" is hidden whole, and an empty value is
  // masked too.
  for (const Case& c : {
           Case{"-Ddb.password=hunter2", "-Ddb.password=****"},
           Case{"-DapiKey=abc=def", "-DapiKey=****"},
           Case{"-J-Djavax.net.ssl.keyStorePassword=pw", "-J-Djavax.net.ssl.keyStorePassword=****"},
           Case{"-DAUTH_TOKEN=", "-DAUTH_TOKEN=****"},
           Case{"-Dclient_secret=s", "-Dclient_secret=****"},
           Case{"-Dhost=example", "-Dhost=example"},
           Case{"-Dpassword", "-Dpassword"},
           Case{"-J-Xmx512m", "-J-Xmx512m"},
           Case{"--pidfile", "--pidfile"},
           Case{"password=x", "password=x"},
           Case{"-D=x", "-D=x"},
           Case{"", ""},
       }) {
    EXPECT_EQ(maskSecretArgument(c.argument), c.logged) << c.argument;
  }
}

TEST(SecretArgumentsTest, CommandLinesAndOptionListsAreJoinedMasked) {
  const char* argv[] = {"zavuvivivu", "-p", "15903", "-Dkey=k1", "-J", "-Dx.passwd=p"};
  EXPECT_EQ(maskSecretArguments(6, argv), "zavuvivivu -p 15903 -Dkey=**** -J -Dx.passwd=****");
  // The empty last option still gets its separator, hence the trailing space.
  EXPECT_EQ(maskSecretArguments({"-Xmx1g", "-Dtrust.password=x", ""}), "-Xmx1g -Dtrust.password=**** ");
  EXPECT_EQ(maskSecretArguments(0, argv), "");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
