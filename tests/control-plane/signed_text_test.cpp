/*
 * Pins the exact bytes that devices sign. Capabilities are read from JSON, written again in the
 * fixed form, and joined with purpose, device id and timestamp; a signature is then checked
 * against that text. Because the signature covers bytes, the tests compare strings and not parsed
 * JSON. The rest feeds malformed capabilities, signatures, keys and base64url to the same
 * functions, which must refuse them.
 */
#include "control-plane/signed_text.hpp"

#include <gtest/gtest.h>

#include "service_fixture.hpp"

namespace tolva::cp {
namespace {

// One body's capabilities and the text that must come out of them. `signed_text` is only the
// capabilities part, without the purpose, id and timestamp that heartbeat_text puts before it.
struct RebuildCase {
  const char* name;
  const char* capabilities;  // as a device sends it
  const char* signed_text;   // what it signed
};

// The member order and the escaping come from the device's writer, not from the order in which
// the body happens to hold the members.
const RebuildCase kRebuilt[] = {
    {"the machine of the example",
     R"({"chip":"C","memoryBytes":17179869184,"modelsCached":["qwen3-8b-q4"]})",
     R"({"chip":"C","memoryBytes":17179869184,"modelsCached":["qwen3-8b-q4"]})"},
    {"members in another order", R"({"modelsCached":["a","b"],"memoryBytes":8,"chip":"M2"})",
     R"({"chip":"M2","memoryBytes":8,"modelsCached":["a","b"]})"},
    {"every optional member",
     R"({"region":"eu","gpu":"G","modelsCached":[],"memoryBytes":1,"chip":"C"})",
     R"({"chip":"C","memoryBytes":1,"gpu":"G","modelsCached":[],"region":"eu"})"},
    {"absent and null members are left out", R"({"chip":null,"memoryBytes":0,"modelsCached":[]})",
     R"({"memoryBytes":0,"modelsCached":[]})"},
    {"unknown members are not signed", R"({"memoryBytes":2,"modelsCached":[],"cores":10})",
     R"({"memoryBytes":2,"modelsCached":[]})"},
    {"quotation mark and reverse solidus escaped",
     R"({"chip":"A \"B\" \\ C","memoryBytes":1,"modelsCached":[]})",
     R"({"chip":"A \"B\" \\ C","memoryBytes":1,"modelsCached":[]})"},
    {"control characters escaped, short forms where JSON has them",
     "{\"chip\":\"a\\nb\\tc\\u0001\\u001f\",\"memoryBytes\":1,\"modelsCached\":[]}",
     "{\"chip\":\"a\\nb\\tc\\u0001\\u001f\",\"memoryBytes\":1,\"modelsCached\":[]}"},
    {"other characters stay UTF-8, escaped or not in the body",
     "{\"chip\":\"Apple M3 \\u00e9 \xe2\x80\x94 /\",\"memoryBytes\":1,\"modelsCached\":[]}",
     "{\"chip\":\"Apple M3 \xc3\xa9 \xe2\x80\x94 /\",\"memoryBytes\":1,\"modelsCached\":[]}"},
    {"the largest memory size", R"({"memoryBytes":18446744073709551615,"modelsCached":[]})",
     R"({"memoryBytes":18446744073709551615,"modelsCached":[]})"},
};

TEST(SignedText, CapabilitiesAreRebuiltByteForByte) {
  for (const auto& c : kRebuilt) {
    auto read = read_capabilities(nlohmann::json::parse(c.capabilities));
    // Stops at the first case that cannot be read, since the next line takes the value out of the
    // result.
    ASSERT_TRUE(read) << c.name << ": " << read.error();
    EXPECT_EQ(capabilities_text(*read), c.signed_text) << c.name;
  }
}

// Each text is valid JSON, so parse does not throw and the refusal has to come from
// read_capabilities.
TEST(SignedText, CapabilitiesOfTheWrongShapeAreRefused) {
  const std::pair<const char*, std::string> cases[] = {
      {"not an object", R"([1])"},
      {"memory missing", R"({"modelsCached":[]})"},
      {"memory negative", R"({"memoryBytes":-1,"modelsCached":[]})"},
      {"memory a fraction", R"({"memoryBytes":1.5,"modelsCached":[]})"},
      {"memory as text", R"({"memoryBytes":"1","modelsCached":[]})"},
      {"models missing", R"({"memoryBytes":1})"},
      {"a model not a text", R"({"memoryBytes":1,"modelsCached":[1]})"},
      {"an empty model id", R"({"memoryBytes":1,"modelsCached":[""]})"},
      {"chip not a text", R"({"chip":7,"memoryBytes":1,"modelsCached":[]})"},
      {"chip too long",
       R"({"chip":")" + std::string(257, 'x') + R"(","memoryBytes":1,"modelsCached":[]})"},
      {"65 models",
       [] {
         // Starts as an explicit array and gets the ids "m0" to "m64", all different and not
         // empty, so that their number is the only thing wrong.
         nlohmann::json models = nlohmann::json::array();
         for (int i = 0; i < 65; ++i) models.push_back("m" + std::to_string(i));
         return nlohmann::json{{"memoryBytes", 1}, {"modelsCached", models}}.dump();
       }()},
  };
  for (const auto& [name, text] : cases)
    EXPECT_FALSE(read_capabilities(nlohmann::json::parse(text))) << name;
}

// The parts are joined with '|', and extra fields follow the timestamp. Devices write these same
// texts themselves, so a change to a purpose or to the order makes their signatures fail.
TEST(SignedText, TextsOfEveryPurpose) {
  Capabilities caps;
  caps.chip = "C";
  // 16 GiB, or 2^34: a value that a 32-bit integer would cut short.
  caps.memory_bytes = 17179869184u;
  caps.models_cached = {"qwen3-8b-q4"};
  EXPECT_EQ(
      heartbeat_text("dev_1", 1700000000123, caps),
      R"(tolva-heartbeat|dev_1|1700000000123|{"chip":"C","memoryBytes":17179869184,"modelsCached":["qwen3-8b-q4"]})");
  EXPECT_EQ(signed_text(kEligibilityPurpose, "d", 5), "tolva-eligibility|d|5");
  EXPECT_EQ(signed_text(kOrgJoinPurpose, "d", 5, {"join-abc"}), "tolva-org-join|d|5|join-abc");
  EXPECT_EQ(signed_text(kTemplatePurpose, "d", 5), "tolva-template|d|5");
  EXPECT_EQ(signed_text(kNodePurpose, "d", 5), "tolva-node-ws|d|5");
}

// A device signs the example's text with its own writer; the service rebuilds it from the
// body's members and the signature holds.
TEST(SignedText, TheExampleHeartbeatVerifies) {
  testing::TestKey key(7);
  const std::string device_signed =
      R"(tolva-heartbeat|dev_x|1767000000000|{"chip":"C","memoryBytes":17179869184,"modelsCached":["qwen3-8b-q4"]})";
  auto signature = key.sign(device_signed);
  // The members stand in another order than in the signed text, so copying the body's bytes would
  // not give the text that was signed.
  auto body = nlohmann::json::parse(
      R"({"capabilities":{"modelsCached":["qwen3-8b-q4"],"chip":"C","memoryBytes":17179869184}})");
  auto caps = read_capabilities(body["capabilities"]);
  ASSERT_TRUE(caps);
  auto rebuilt = heartbeat_text("dev_x", 1767000000000, *caps);
  // Compared before the signature, so that a failure shows whether the rebuilt text or the
  // verification is at fault.
  EXPECT_EQ(rebuilt, device_signed);
  EXPECT_TRUE(signature_valid(key.raw_public(), rebuilt, signature));
}

TEST(SignedText, BadSignaturesAndKeysFail) {
  testing::TestKey key(1), other(2);
  const std::string text = "tolva-eligibility|d|5";
  auto good = key.sign(text);
  // The untouched signature must hold first; otherwise the refusals below would prove nothing
  // about the change each one makes.
  ASSERT_TRUE(signature_valid(key.raw_public(), text, good));
  std::string flipped = good;
  // Always puts a different character there: an 'A' becomes 'B' and anything else becomes 'A'.
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  std::string standard = good;  // the other base64 alphabet
  for (auto& c : standard) c = c == '-' ? '+' : c == '_' ? '/' : c;
  // A signature is 64 bytes, which take 86 characters without padding. So substr(0, 85) is one
  // short, and "==" would fill it up to the 88 of padded base64.
  const std::pair<const char*, std::string> signatures[] = {
      {"another key's", other.sign(text)},
      {"one character changed", flipped},
      {"padded", good + "=="},
      {"one character short", good.substr(0, 85)},
      {"empty", ""},
      {"64 zero bytes", base64url_encode(std::string(64, '\0'))},
  };
  for (const auto& [name, sig] : signatures)
    EXPECT_FALSE(signature_valid(key.raw_public(), text, sig)) << name;
  // A signature that happens to hold neither '-' nor '_' reads the same in both alphabets and
  // rightly verifies, so there is nothing to refuse then.
  if (standard != good) {
    EXPECT_FALSE(signature_valid(key.raw_public(), text, standard)) << "the other alphabet";
  }
  EXPECT_FALSE(signature_valid(key.raw_public(), text + " ", good)) << "another text";
  EXPECT_FALSE(signature_valid(key.raw_public().substr(0, 31), text, good)) << "a short key";
  EXPECT_FALSE(signature_valid(std::string(32, '\0'), text, good)) << "the zero key";
}

// Bytes must have one spelling only. "AQ" is 000000 010000: the byte 0x01 and four spare bits, all
// zero. "AR" ends in 010001 and sets a spare bit, so it is refused although its byte would be the
// same. "A" has six bits, too few for a byte, while the empty text decodes to an empty string and
// is no error.
TEST(Base64url, DecodesOnlyTheCanonicalUnpaddedForm) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"", std::string()},    {"AQ", std::string("\x01")}, {"_-8", std::string("\xff\xef")},
      {"AR", std::nullopt},  // unused bits set
      {"AQ==", std::nullopt}, {"A", std::nullopt},         {"+/8", std::nullopt},
      {"AQ ", std::nullopt},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(base64url_decode(text), bytes) << text;
}

}  // namespace
}  // namespace tolva::cp
