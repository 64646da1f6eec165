#include "connectivity/sdk/MessageText.h"

#include <gtest/gtest.h>

#include <string>

namespace com::tarnwell::connectivity10_11_1 {
namespace {

std::string payloadText(const std::string& payload) {
  std::string text = to_string(Message(data_t(payload)));
  const std::string lead = "Message<metadata={}, payload=";
  EXPECT_EQ(text.compare(0, lead.size(), lead), 0) << text;
  return text.substr(lead.size(), text.size() - lead.size() - 1);
}

TEST(SdkMessageText, OneLineWithTheMetadataAndThePayload) {
  EXPECT_EQ(to_string(Message(data_t("abc"), map_t{{data_t("k"), data_t("v")}})), "Message<metadata={k:v}, payload=abc>");
  EXPECT_EQ(to_string(Message()), "Message<metadata={}, payload=(null)>");
  // Line breaks are escaped in the payload only.
  EXPECT_EQ(to_string(Message(data_t("a\nb\r"), map_t{{data_t("k"), data_t("x\ny")}})),
            "Message<metadata={k:x\ny}, payload=a\\nb\\r>");
}

// Dropped-message lines carry the metadata: HTTP credentials and cookies in
// it must not reach the log.
TEST(SdkMessageText, SecretsInTheMetadataAreMasked) {
  map_t headers{{data_t("Authorization"), data_t("Basic dXNlcjpodW50ZXIy")}, {data_t("accept"), data_t("*/*")}};
  map_t http{{data_t("headers"), data_t(std::move(headers))},
             {data_t("cookies"), data_t(map_t{{data_t("session"), data_t("s3cr3t")}})},
             {data_t("method"), data_t("GET")}};
  std::string text = to_string(Message(data_t("body"), map_t{{data_t("http"), data_t(std::move(http))}}));
  EXPECT_EQ(text.find("dXNlcjpodW50ZXIy"), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
  EXPECT_NE(text.find("Authorization:****"), std::string::npos) << text;
  EXPECT_NE(text.find("cookies:****"), std::string::npos) << text;
  EXPECT_NE(text.find("method:GET"), std::string::npos) << text;
  EXPECT_NE(text.find("accept:*/*"), std::string::npos) << text;
}

TEST(SdkMessageText, LongPayloadsAreShortenedBeforeEscaping) {
  EXPECT_EQ(payloadText(std::string(200, 'a')), std::string(200, 'a'));
  EXPECT_EQ(payloadText(std::string(201, 'a')), std::string(196, 'a') + " ...");
  std::string breaks(201, '\n');
  std::string expected;
  for (int i = 0; i < 196; ++i) expected += "\\n";
  EXPECT_EQ(payloadText(breaks), expected + " ...");
}

TEST(SdkMessageText, BuffersDumpSixteenBytesALine) {
  EXPECT_EQ(bufferToString(buffer_t()), "");
  EXPECT_EQ(bufferToString(buffer_t(size_t{0})), "");
  unsigned char bytes[17];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>('A' + i);
  bytes[3] = 0x7F;
  bytes[4] = 0x80;
  bytes[5] = 0x1F;
  bytes[16] = '!';
  buffer_t buffer(bytes, sizeof bytes);
  EXPECT_EQ(bufferToString(buffer),
            "0000:   41 42 43 7f 80 1f 47 48 49 4a 4b 4c 4d 4e 4f 50    ABC\x7f..GHIJKLMNOP\n"
            "0010:   21 " + std::string(3 + 45, ' ') + "!\n");
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1
