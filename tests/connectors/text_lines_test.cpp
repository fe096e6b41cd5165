/*
 * Pins how text is cleaned: invalid UTF-8 is replaced while valid bytes pass through, and
 * whitespace is trimmed from whole texts and from their lines.
 */
#include <gtest/gtest.h>

#include "lib/base/trim_space.hpp"
#include "lib/base/utf8.hpp"
#include "lib/connectors/text_lines.hpp"

namespace tolva {
namespace {

TEST(TextLines, LossyUtf8ReplacesOnlyWhatIsInvalid) {
  struct Case {
    std::string in, out;
  };
  // EF BF BD is U+FFFD, here one per rejected byte, so a three-byte surrogate gives three.
  // Splitting the literal after \xFF keeps "b" from being read as a hex digit.
  const Case cases[] = {
      {"plain /home/user", "plain /home/user"},
      {"caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x99\x82", "caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x99\x82"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3", "\xEF\xBF\xBD"},                                  // cut short
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out);
}

TEST(TextLines, TrimmedLines) {
  EXPECT_EQ(trim_space(" \t x y \r\n"), "x y");
  EXPECT_TRUE(trimmed_lines(" \n ").empty());
  // Blank lines at the ends go; one in between stays.
  EXPECT_EQ(trimmed_lines("\n a\r\n\r\nb \n"), (std::vector<std::string>{"a", "", "b"}));
}

}  // namespace
}  // namespace tolva
