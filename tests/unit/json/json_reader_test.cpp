#include "json/json_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "failure_of.hpp"
#include "json_lookup.hpp"
#include "json_plain_reader.hpp"
#include "json_text.hpp"
#include "system/read_buffer.hpp"

namespace menusql {
namespace {

using testing::jsonText;
using testing::memberOf;

struct FailureCase {
  std::string input;
  std::string failure;
};

std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << '`' << c.input << '`'; }

class ReaderFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ReaderFailure, IsDescribedInWords) {
  const auto& [input, failure] = GetParam();
  EXPECT_EQ(failureOf(readJSON(input)), failure);
}

INSTANTIATE_TEST_SUITE_P(
    NoValue, ReaderFailure,
    ::testing::Values(FailureCase{"", "EOF"}, FailureCase{" \t\r\n ", "EOF"},
                      // A byte-order mark is no blank.
                      FailureCase{"\xEF\xBB\xBF[]", "invalid character 'ï' looking for beginning of value"},
                      FailureCase{"\f[]", "invalid character '\\f' looking for beginning of value"}));

// Input that ends inside the first value, with no grammar error before its end.
INSTANTIATE_TEST_SUITE_P(
    CutShort, ReaderFailure,
    ::testing::Values(FailureCase{"[", "unexpected EOF"}, FailureCase{"[1", "unexpected EOF"},
                      FailureCase{"[1,", "unexpected EOF"}, FailureCase{"[[]", "unexpected EOF"},
                      FailureCase{"{", "unexpected EOF"}, FailureCase{"{\"a\"", "unexpected EOF"},
                      FailureCase{"{\"a\":", "unexpected EOF"}, FailureCase{"{\"a\":1", "unexpected EOF"},
                      FailureCase{"\"abc", "unexpected EOF"}, FailureCase{"\"\\", "unexpected EOF"},
                      FailureCase{"\"\\u12", "unexpected EOF"}, FailureCase{"\"\xE4\xB8", "unexpected EOF"},
                      FailureCase{"tru", "unexpected EOF"}, FailureCase{"fals", "unexpected EOF"},
                      FailureCase{"n", "unexpected EOF"}, FailureCase{"-", "unexpected EOF"},
                      FailureCase{"1.", "unexpected EOF"}, FailureCase{"1e", "unexpected EOF"},
                      FailureCase{"1E-", "unexpected EOF"}));

// Each phrase names where the offending byte stood:
//   "[01]"
//       ^ a number ends at the first byte that cannot continue it
INSTANTIATE_TEST_SUITE_P(
    Grammar, ReaderFailure,
    ::testing::Values(FailureCase{"[01]", "invalid character '1' after array element"},
                      FailureCase{"[1 2]", "invalid character '2' after array element"},
                      FailureCase{"[\"a\" \\]", "invalid character '\\\\' after array element"},
                      FailureCase{"]", "invalid character ']' looking for beginning of value"},
                      FailureCase{"[,]", "invalid character ',' looking for beginning of value"},
                      FailureCase{"[1,]", "invalid character ']' looking for beginning of value"},
                      FailureCase{"['x']", "invalid character '\\'' looking for beginning of value"},
                      FailureCase{"[+1]", "invalid character '+' looking for beginning of value"},
                      FailureCase{"[.5]", "invalid character '.' looking for beginning of value"},
                      FailureCase{"{,}", "invalid character ',' looking for beginning of object key string"},
                      FailureCase{"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
                      FailureCase{"{a:1}", "invalid character 'a' looking for beginning of object key string"},
                      FailureCase{"{\"a\" 1}", "invalid character '1' after object key"},
                      FailureCase{"{\"a\":1 \"b\":2}", "invalid character '\"' after object key:value pair"},
                      FailureCase{"{\"a\":1]", "invalid character ']' after object key:value pair"},
                      FailureCase{"[1}", "invalid character '}' after array element"},
                      FailureCase{"[\"a\x01\"]", "invalid character '\\x01' in string literal"},
                      FailureCase{"[\"\t\"]", "invalid character '\\t' in string literal"},
                      FailureCase{"[\"\\x\"]", "invalid character 'x' in string escape code"},
                      FailureCase{"[\"\\U0041\"]", "invalid character 'U' in string escape code"},
                      FailureCase{"[\"\\u12G4\"]", "invalid character 'G' in \\u hexadecimal character escape"},
                      FailureCase{"[\"\\ud800\\u12\"]", "invalid character '\"' in \\u hexadecimal character escape"},
                      FailureCase{"-abc", "invalid character 'a' in numeric literal"},
                      FailureCase{"[-]", "invalid character ']' in numeric literal"},
                      FailureCase{"[1.a]", "invalid character 'a' after decimal point in numeric literal"},
                      FailureCase{"[1.]", "invalid character ']' after decimal point in numeric literal"},
                      FailureCase{"[1ea]", "invalid character 'a' in exponent of numeric literal"},
                      FailureCase{"[1e+]", "invalid character ']' in exponent of numeric literal"},
                      FailureCase{"[tRue]", "invalid character 'R' in literal true (expecting 'r')"},
                      FailureCase{"trux", "invalid character 'x' in literal true (expecting 'e')"},
                      FailureCase{"[falze]", "invalid character 'z' in literal false (expecting 's')"},
                      FailureCase{"[fa1se]", "invalid character '1' in literal false (expecting 'l')"},
                      FailureCase{"[nulL]", "invalid character 'L' in literal null (expecting 'l')"},
                      FailureCase{"[nil]", "invalid character 'i' in literal null (expecting 'u')"},
                      // The grammar is checked before kinds or numbers: the first offending byte wins.
                      FailureCase{"{\"a\":1e400,}",
                                  "invalid character '}' looking for beginning of object key string"}));

// How a byte that is not printable is shown.
INSTANTIATE_TEST_SUITE_P(
    ShownBytes, ReaderFailure,
    ::testing::Values(FailureCase{std::string("[\0]", 3), "invalid character '\\x00' looking for beginning of value"},
                      FailureCase{"[\a]", "invalid character '\\a' looking for beginning of value"},
                      FailureCase{"[\b]", "invalid character '\\b' looking for beginning of value"},
                      FailureCase{"[\v]", "invalid character '\\v' looking for beginning of value"},
                      FailureCase{"[\x1f]", "invalid character '\\x1f' looking for beginning of value"},
                      FailureCase{"[\x7f]", "invalid character '\\x7f' looking for beginning of value"},
                      FailureCase{"[\x80]", "invalid character '\\u0080' looking for beginning of value"},
                      FailureCase{"[\x9f]", "invalid character '\\u009f' looking for beginning of value"},
                      FailureCase{"[\xa0]", "invalid character '\xc2\xa0' looking for beginning of value"},
                      FailureCase{"[\xff]", "invalid character 'ÿ' looking for beginning of value"},
                      FailureCase{"[\xe4\xb8\xad]", "invalid character 'ä' looking for beginning of value"},
                      FailureCase{"[\"\"\"]", "invalid character '\"' after array element"}));

std::string nested(std::size_t depth, std::string_view open, std::string_view close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(ReaderDepth, TenThousandOpenAtOnceIsTheLimit) {
  EXPECT_EQ(failureOf(readJSON(nested(10000, "[", "]"))), std::nullopt);
  EXPECT_EQ(failureOf(readJSON(nested(10001, "[", "]"))), "invalid character '[' exceeded max depth");
  // A menu node at level 5000 is an object at depth 10000: it can hold no list or object.
  const auto chain = [](std::string_view prefix, std::string_view innermost) {
    std::string text(prefix);
    for (int level = 1; level < 5000; ++level) text += "{\"a\":[";
    text += innermost;
    for (int level = 1; level < 5000; ++level) text += "]}";
    return text + std::string(prefix.size(), ']');
  };
  EXPECT_EQ(failureOf(readJSON(chain("[", "{}"))), std::nullopt);
  EXPECT_EQ(failureOf(readJSON(chain("[", "{\"a\":[]}"))), "invalid character '[' exceeded max depth");
  EXPECT_EQ(failureOf(readJSON(chain("[[", "{}"))), "invalid character '{' exceeded max depth");
  // The limit is on what is open at one time, not on how many there are.
  std::string wide = "[";
  for (int i = 0; i < 3; ++i) wide += nested(9999, "[", "]") + ",";
  wide += "1]";
  EXPECT_EQ(failureOf(readJSON(wide)), std::nullopt);
}

TEST(ReaderDepth, DeepDocumentsAreWrittenBackWithoutRecursion) {
  const std::string text = nested(10000, "[", "]");
  const Result<JsonRead> read = readJSON(text);
  ASSERT_EQ(failureOf(read), std::nullopt);
  EXPECT_EQ(jsonText(read.value().document), text);
}

// The walks skip their search for U+0000 in a document that says it holds none: only a \u0000
// escape can make one, in a text or a key, wherever it stands.
TEST(ReaderNUL, IsMarkedWhereverAnEscapeMakesOne) {
  const struct {
    std::string_view json;
    bool mayHoldNUL;
  } cases[] = {
      {R"(["a", "\u0001", "\\u0000", "0", 0])", false},
      {R"(["\u0000"])", true},
      {R"([{"rulekey": "a\u0000b"}])", true},
      {R"({"\u0000": 1})", true},
      {R"({"k": 1, "k\u0000": 2})", true},
  };
  for (const auto& c : cases) {
    const Result<JsonRead> read = readJSON(c.json);
    ASSERT_EQ(failureOf(read), std::nullopt) << c.json;
    EXPECT_EQ(read.value().document.mayHoldNUL, c.mayHoldNUL) << c.json;
  }
}

// A source that hands out `bytes` in pieces of `piece` bytes and counts the calls.
struct PiecewiseSource {
  std::string_view bytes;
  std::size_t piece;
  int* calls;

  Result<std::size_t> operator()(std::span<char> buffer) {
    ++*calls;
    const std::size_t n = std::min({piece, buffer.size(), bytes.size()});
    std::memcpy(buffer.data(), bytes.data(), n);
    bytes.remove_prefix(n);
    return n;
  }
};

// Members under other keys are checked, then left out with everything their value holds; all that
// is no member stays. A key first read inside a value left out still names a member kept later.
TEST(ReaderKeptMembers, LeavesOutTheValuesOfOtherKeys) {
  constexpr std::array<std::string_view, 2> kKept = {"a", "b"};
  const std::string longKey(70, 'x');  // shared like any other key
  const struct {
    std::string json;
    std::string written;
  } cases[] = {
      {R"({"a": 1, "x": "drop", "b": true, "y": null, "z": -2.5e3, "w": false})", R"({"a":1,"b":true})"},
      {R"({"x": [1, "s"], "y": {"z": true, "a": "k"}, "b": {}})", R"({"b":{}})"},
      {R"({"a": [{"x": [], "a": {"x": {}}}, [{"b": [{"y": [[]]}]}]], "x": {}})", R"({"a":[{"a":{}},[{"b":[{}]}]]})"},
      {R"({"x": {"new": "text", "other": [{"third": "t"}]}, "a": {"new": 1, "third": "u", "b": "v"}})",
       R"({"a":{"b":"v"}})"},
      {R"({"x": {"b": "inner", "n": {"a": "deeper"}}, "b": "outer"})", R"({"b":"outer"})"},
      {R"(["x", 1, {"x": "\u00e9"}, null])", R"(["x",1,{},null])"},
      {R"({"x": "y", "a": "x", "x": "z", "a": "w"})", R"({"a":"x","a":"w"})"},
      {R"("just a text")", R"("just a text")"},
      {"{\"" + longKey + "\": 1, \"a\": 2}", R"({"a":2})"},
      // Texts and literals left out whole, beside those the grammar reads: long ones, one with an
      // escaped quote before its end, and UTF-8, well-formed or not.
      {R"({"x": ")" + longKey + R"(", "y": "ab\"cd)" + longKey + R"(", "a": "é\u00e9", "z": "é)" + longKey +
           "\xff\", \"n\": null, \"t\": true, \"f\": false, \"b\": [\"" + longKey + "\"]}",
       R"({"a":"éé","b":[")" + longKey + R"("]})"},
      {R"({"x": {"k": ")" + longKey + R"(", "l": [true, false, null, ")" + longKey + R"(\n"], "m": "é)" + longKey +
           R"("}, "a": [")" + longKey + R"(", true], "y": [")" + longKey + R"("], "b": null})",
       R"({"a":[")" + longKey + R"(",true],"b":null})"},
      {R"({"x": {")" + longKey + R"(": 1, "k\u00e9": [true], ")" + longKey + R"(é": {"a": null}}, "a": 2})",
       R"({"a":2})"},
  };
  for (const auto& c : cases) {
    for (const JsonScan scan : runnableJsonScans()) {
      const Result<JsonRead> read = readJSON(c.json, scan, kKept);
      ASSERT_EQ(failureOf(read), std::nullopt) << c.json;
      EXPECT_EQ(jsonText(read.value().document), c.written) << c.json;
    }
    // The same through a stream split into small pieces.
    int calls = 0;
    const Result<JsonRead> split = readJSON(PiecewiseSource{c.json, 3, &calls}, widestJsonScan(), kKept);
    ASSERT_EQ(failureOf(split), std::nullopt) << c.json;
    EXPECT_EQ(jsonText(split.value().document), c.written) << c.json;
  }
}

// A key is named by its decoded text, once: whole in the buffer or cut across two reads of the
// stream, written plainly or with escapes, it is the same key every time, so the members left out
// are the same on every cutting. A hundred keys read three times take a hundred of the 255 numbers.
TEST(ReaderKeptMembers, NameEachKeyOnceHoweverTheStreamIsCut) {
  constexpr std::array<std::string_view, 1> kKept = {"a"};
  std::string hundredKeys = "{";
  for (int i = 0; i < 100; ++i) hundredKeys += std::string(i == 0 ? "" : ",") + "\"k" + std::to_string(i) + "\":0";
  hundredKeys += "}";
  // Short and long, plain, escaped, UTF-8, and one that holds a NUL.
  const std::string longKey(40, 'L');
  const std::string mixedKeys = R"({"k0": 1, "\u006b0": 2, ")" + longKey + R"(": 3, "é": 4, "\u00e9": 5, "k\u0000": 6,
                                   "abcdefghijklmnop": 7, "a": 8, "\u0061": 9})";
  const struct {
    std::string json;
    std::string written;
    std::size_t sharedKeys;  // key 0 among them
  } cases[] = {
      {"[" + hundredKeys + "," + hundredKeys + "," + hundredKeys + "]", "[{},{},{}]", 101},
      {"[" + mixedKeys + ",\n" + mixedKeys + "]", R"([{"a":8,"a":9},{"a":8,"a":9}])", 7},
  };
  for (const auto& c : cases) {
    const auto expect = [&c](const Result<JsonRead>& read, std::size_t piece) {
      ASSERT_EQ(failureOf(read), std::nullopt) << piece;
      EXPECT_EQ(jsonText(read.value().document), c.written) << piece;
      EXPECT_EQ(sharedKeyCount(read.value().document), c.sharedKeys) << piece;
    };
    expect(readJSON(c.json, widestJsonScan(), kKept), 0);
    for (const std::size_t piece : {1, 2, 3, 5, 7, 13, 16, 17, 18, 31, 64, 1000}) {
      int calls = 0;
      expect(readJSON(PiecewiseSource{c.json, piece, &calls}, widestJsonScan(), kKept), piece);
    }
  }
}

TEST(ReaderKeptMembers, FailAndOverflowAsIfEveryMemberWereKept) {
  constexpr std::array<std::string_view, 1> kKept = {"a"};
  const std::string pad(70, 'p');  // puts the failure past the first window of the text
  for (const std::string& json :
       {std::string(R"({"x": tru})"), std::string(R"({"x": "\q"})"), std::string(R"({"x": 1.})"),
        std::string(R"({"x": "abc)"), std::string(R"({"x": "\u0000", "a": [}])"),
        R"({"x": ")" + pad + R"(\q", "a": 1, ")" + pad + R"("})", "{\"x\": \"" + pad + "\t\", \"a\": \"" + pad + "\"}",
        R"({"x": ")" + pad + R"(\u12", "a": 1, ")" + pad + R"("})", R"({"x": ")" + pad + pad + pad,
        R"({"x": nul, "a": ")" + pad + R"("})", R"({"x": truex, "a": ")" + pad + R"("})",
        R"({"x": "", "a": ")" + pad + R"(" "b": 1})", R"({"x": [")" + pad + R"(\q"], "a": ")" + pad + R"("})",
        R"({"x": {"y": [nul, ")" + pad + R"("]}})", R"({"x": {"y": ")" + pad + R"(" "z"}, "a": ")" + pad + R"("})",
        "{\"x\": [\"" + pad + "\x01\"], \"a\": \"" + pad + "\"}",
        R"({"x": {")" + pad + R"(\q": 1}, "a": ")" + pad + R"("})",
        "{\"x\": [{\"" + pad + "\": 1, \"" + pad + "\x01\": 2}], \"a\": \"" + pad + "\"}",
        R"({"x": {")" + pad + R"(" 1}, "a": ")" + pad + R"("})"}) {
    for (const JsonScan scan : runnableJsonScans()) {
      EXPECT_EQ(failureOf(readJSON(json, scan, kKept)), failureOf(readJSON(json))) << json;
    }
  }
  // Once the key field's numbers are all taken, a key first read after that has an entry of its
  // own each time it is read, and its member is then kept.
  std::string manyKeys = "{";
  for (std::uint64_t i = 0; i < kJsonKeyMask; ++i) manyKeys += "\"k" + std::to_string(i) + "\":0,";
  const Result<JsonRead> many = readJSON(manyKeys + R"("x": 1, "x": 2})", widestJsonScan(), kKept);
  ASSERT_EQ(failureOf(many), std::nullopt);
  EXPECT_EQ(jsonText(many.value().document), R"({"x":1,"x":2})");

  const Result<JsonRead> read = readJSON(R"({"x": -1e400, "a": [1e999]})", widestJsonScan(), kKept);
  ASSERT_EQ(failureOf(read), std::nullopt);
  EXPECT_EQ(read.value().overflowNumber, "-1e400");
  EXPECT_EQ(jsonText(read.value().document), "{\"a\":[1e999]}");
}

// Values read, written back in compact form.
struct ValueCase {
  std::string input;
  std::string written;
};

std::ostream& operator<<(std::ostream& os, const ValueCase& c) { return os << '`' << c.input << '`'; }

class ReaderValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ReaderValue, IsDecoded) {
  const auto& [input, written] = GetParam();
  const Result<JsonRead> read = readJSON(input);
  ASSERT_EQ(failureOf(read), std::nullopt);
  EXPECT_EQ(jsonText(read.value().document), written);
}

INSTANTIATE_TEST_SUITE_P(
    Structure, ReaderValue,
    ::testing::Values(ValueCase{"[]", "[]"}, ValueCase{" \r\n\t[ ] ", "[]"}, ValueCase{"null", "null"},
                      ValueCase{"[1, \"a\", true, false, null, {}, []]", "[1,\"a\",true,false,null,{},[]]"},
                      ValueCase{"{\"a\": {\"b\": [1, {\"c\": null}]}, \"d\": 2}",
                                "{\"a\":{\"b\":[1,{\"c\":null}]},\"d\":2}"},
                      // Only the first value counts; what follows is not examined.
                      ValueCase{"[1] [2]", "[1]"}, ValueCase{"[1]xyz\x01", "[1]"}, ValueCase{"{\"a\":1}}", "{\"a\":1}"},
                      ValueCase{"nullx", "null"}, ValueCase{"truex", "true"}, ValueCase{"123abc", "123"},
                      ValueCase{"\"a\"b", "\"a\""}, ValueCase{"-0", "-0"}, ValueCase{"0", "0"}));

INSTANTIATE_TEST_SUITE_P(
    Texts, ReaderValue,
    ::testing::Values(
        ValueCase{R"(["\"\\\/\b\f\n\r\t"])", "[\"\\\"\\\\/\\u0008\\u000c\\u000a\\u000d\\u0009\"]"},
        ValueCase{R"(["\u00e9\u4E2D"])", "[\"é中\"]"}, ValueCase{R"(["\u0000"])", "[\"\\u0000\"]"},
        // Surrogate pairs join; a surrogate that begins no pair is U+FFFD, and the
        // escape after it is decoded on its own.
        ValueCase{R"(["\ud83d\ude00"])", "[\"😀\"]"}, ValueCase{R"(["\ud800"])", "[\"\uFFFD\"]"},
        ValueCase{R"(["\ud800x"])", "[\"\uFFFDx\"]"}, ValueCase{R"(["\ud800\n"])", "[\"\uFFFD\\u000a\"]"},
        ValueCase{R"(["\udc00\ud83d\ude00"])", "[\"\uFFFD😀\"]"},
        ValueCase{R"(["\ud800\ud800\udc00"])", "[\"\uFFFD𐀀\"]"}, ValueCase{R"(["\ud800\u0041"])", "[\"\uFFFDA\"]"},
        ValueCase{"[\"中文 ok\"]", "[\"中文 ok\"]"},
        // Each byte that is not part of a well-formed UTF-8 sequence is one U+FFFD.
        ValueCase{"[\"\xC3\x28\"]", "[\"\uFFFD(\"]"}, ValueCase{"[\"\xE2\x82\x41\"]", "[\"\uFFFD\uFFFDA\"]"},
        ValueCase{"[\"\xC0\xAF\"]", "[\"\uFFFD\uFFFD\"]"}, ValueCase{"[\"\xED\xA0\x80\"]", "[\"\uFFFD\uFFFD\uFFFD\"]"},
        ValueCase{"[\"\xF4\x90\x80\x80\"]", "[\"\uFFFD\uFFFD\uFFFD\uFFFD\"]"},
        ValueCase{"[\"\xF0\x9F\x98\"]", "[\"\uFFFD\uFFFD\uFFFD\"]"}, ValueCase{"[\"\xFF\x7F\"]", "[\"\uFFFD\x7F\"]"},
        ValueCase{"[\"\xF4\x8F\xBF\xBF\xEF\xBF\xBF\"]", "[\"\xF4\x8F\xBF\xBF\xEF\xBF\xBF\"]"}));

INSTANTIATE_TEST_SUITE_P(Numbers, ReaderValue,
                         ::testing::Values(ValueCase{"[0, -0, 12, -3.5, 1e2, 1E+2, 2.5e-3, 0.1]",
                                                     "[0,-0,12,-3.5,100,100,0.0025,0.1]"},
                                           ValueCase{"[1.7976931348623157e308]", "[1.7976931348623157e+308]"},
                                           // Underflow is no failure: the nearest value is kept.
                                           ValueCase{"[1e-400, -1e-400, 5e-324]", "[0,-0,5e-324]"},
                                           ValueCase{"[100000000000000000000000000000001]", "[1e+32]"}));

TEST(ReaderNumbers, OverflowIsKeptAsWrittenAndTheFirstOneCounts) {
  const Result<JsonRead> read = readJSON(R"([1, {"x": 1.7976931348623159e308}, -1E+999, 1e400])");
  EXPECT_EQ(failureOf(read), std::nullopt);
  EXPECT_EQ(read.value().overflowNumber, "1.7976931348623159e308");
  EXPECT_EQ(jsonText(read.value().document), "[1,{\"x\":1e999},-1e999,1e999]");
  EXPECT_EQ(readJSON("-1e400").value().overflowNumber, "-1e400");
  EXPECT_EQ(readJSON("[1e308, 1e-400]").value().overflowNumber, "");
  EXPECT_EQ(overflowFailure("1e400"), "json: cannot unmarshal number 1e400 into a 64-bit floating-point number");
}

TEST(ReaderObjects, RepeatedKeysKeepTheLastValueAndNullIsPresent) {
  const Result<JsonRead> read = readJSON(R"({"a": 1, "b": null, "a": 2, "a": null})");
  ASSERT_EQ(failureOf(read), std::nullopt);
  const JsonDocument& doc = read.value().document;
  ASSERT_EQ(kindOf(doc, 0), JsonKind::Object);
  const auto a = memberOf(doc, 0, "a");
  ASSERT_TRUE(a);
  EXPECT_EQ(kindOf(doc, *a), JsonKind::Null);
  const auto b = memberOf(doc, 0, "b");
  ASSERT_TRUE(b);
  EXPECT_EQ(kindOf(doc, *b), JsonKind::Null);
  EXPECT_FALSE(memberOf(doc, 0, "c"));
  EXPECT_FALSE(memberOf(doc, 0, "A"));
}

// The scans of every width this processor runs, each named for the test's messages.
std::string nameOf(JsonScan scan) {
  constexpr std::array<const char*, 4> kNames = {"plain", "sse2", "avx2", "avx512"};
  return kNames.at(static_cast<std::size_t>(scan));
}

// The widest window any scan looks at.
constexpr std::size_t kWidestWindow = 64;

TEST(ReaderScans, TheToolReadsWithARunnableScanAndAnotherCanBeAskedFor) {
  const auto scans = runnableJsonScans();
  ASSERT_FALSE(scans.empty());
  EXPECT_EQ(widestJsonScan(), scans.back());
  EXPECT_TRUE(std::is_sorted(scans.begin(), scans.end()));
  EXPECT_NE(std::find(scans.begin(), scans.end(), preferredJsonScan()), scans.end());
  EXPECT_LE(preferredJsonScan(), JsonScan::Avx2);
  // A width the processor does not run gives way to the widest one it does.
  EXPECT_EQ(jsonText(readJSON("[\"a\", 1]", JsonScan::Avx512).value().document), "[\"a\",1]");
}

TEST(ReaderTexts, LongTextsKeepTheirLength) {
  for (const std::size_t length : {127, 128, 16383, 16384, 1 << 21}) {
    const std::string text(length, 'x');
    const Result<JsonRead> read = readJSON("[\"" + text + "\", \"after\"]");
    ASSERT_EQ(failureOf(read), std::nullopt) << length;
    EXPECT_EQ(textOf(read.value().document, 1), text);
    EXPECT_EQ(textOf(read.value().document, 2), "after");
  }
}

// An entry holds a container's length and a text's place relative to its neighbours, in a few
// bits; a list longer than they count, or megabytes of text close together, take the long way,
// and so must a member left out that held one, whose long payloads go with it.
TEST(ReaderDocument, ListsAndTextsTooLongForAnEntryReadBackAsWritten) {
  const std::string big(2 * (std::size_t{kJsonPayloadMask} + 1), 'x');
  std::string nulls = "[";
  for (std::size_t i = 0; i <= kJsonPayloadMask; ++i) nulls += "null,";
  nulls.back() = ']';
  constexpr std::array<std::string_view, 1> kKept = {"a"};
  const struct {
    std::string json;
    std::span<const std::string_view> kept;
    std::string written;
  } cases[] = {
      {R"(["a", ")" + big + R"(", "b", ["c", 1.5, ")" + big + R"("], "d"])", {}, ""},
      {R"({"a": )" + nulls + R"(, "b": [)" + nulls + R"(, "c"], "d": "e"})", {}, ""},
      {R"({"x": [")" + big + R"(", )" + nulls + R"(], "a": ["t", ")" + big + R"(", )" + nulls + R"(], "y": ")" + big +
           R"(", "a": "u"})",
       kKept, R"({"a":["t",")" + big + R"(",)" + nulls + R"(],"a":"u"})"},
  };
  for (const auto& c : cases) {
    // Without blanks, a value written back is its input.
    std::string compact = c.written;
    if (compact.empty()) {
      for (const char byte : c.json) {
        if (byte != ' ') compact += byte;
      }
    }
    const Result<JsonRead> read = readJSON(c.json, widestJsonScan(), c.kept);
    ASSERT_EQ(failureOf(read), std::nullopt);
    EXPECT_TRUE(jsonText(read.value().document) == compact);
    int calls = 0;
    const Result<JsonRead> streamed = readJSON(PiecewiseSource{c.json, std::size_t{1} << 16, &calls}, widestJsonScan(),
                                               c.kept);
    ASSERT_EQ(failureOf(streamed), std::nullopt);
    EXPECT_TRUE(jsonText(streamed.value().document) == compact);
  }
}

// Plain runs are scanned a word at a time; whatever byte ends a run must be found wherever in the
// word it stands, and a well-formed sequence must not end the run.
TEST(ReaderTexts, EveryByteThatEndsAPlainRunIsFoundAtEveryOffset) {
  struct Insert {
    std::string raw;
    std::string decoded;
  };
  const Insert inserts[] = {{"\\n", "\n"},      {"\\\"", "\""},           {"\x7F", "\x7F"},
                            {" ", " "},         {"\xC3\xA9", "\xC3\xA9"}, {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},
                            {"\xC3", "\uFFFD"}, {"\xFF", "\uFFFD"},       {"\xE4\xB8", "\uFFFD\uFFFD"}};
  for (const JsonScan scan : runnableJsonScans()) {
    for (std::size_t before = 0; before <= kWidestWindow; ++before) {
      const std::string head(before, 'a');
      const std::string tail(kWidestWindow + 3, 'b');
      const std::string where = nameOf(scan) + " " + std::to_string(before);
      for (const auto& [raw, decoded] : inserts) {
        const Result<JsonRead> read = readJSON("[\"" + head + raw + tail + "\"]", scan);
        ASSERT_EQ(failureOf(read), std::nullopt) << where << ' ' << raw;
        EXPECT_EQ(textOf(read.value().document, 1), head + decoded + tail) << where << ' ' << raw;
        // The same byte in a text that ends within the window.
        const Result<JsonRead> shortText = readJSON("[\"" + head + raw + "\"]", scan);
        ASSERT_EQ(failureOf(shortText), std::nullopt) << where << ' ' << raw;
        EXPECT_EQ(textOf(shortText.value().document, 1), head + decoded) << where << ' ' << raw;
      }
      EXPECT_EQ(failureOf(readJSON("[\"" + head + "\x1F" + tail + "\"]", scan)),
                "invalid character '\\x1f' in string literal")
          << where;
      const Result<JsonRead> ended = readJSON("[\"" + head + "\"," + "\"" + tail + "\"]", scan);
      ASSERT_EQ(failureOf(ended), std::nullopt) << where;
      EXPECT_EQ(textOf(ended.value().document, 1), head);
    }
  }
}

// Runs of spaces are skipped a word at a time; whatever ends a run must be found wherever in the
// word it stands, and other blanks must not end the skipping.
TEST(ReaderBlanks, RunsOfEveryLengthAreSkippedAndTheByteAfterThemIsExamined) {
  for (const JsonScan scan : runnableJsonScans()) {
    for (std::size_t spaces = 0; spaces < kWidestWindow + 4; ++spaces) {
      const std::string run(spaces, ' ');
      const std::string blanks = "\n" + run + "\t" + run + "\r\n" + run;
      const std::string where = nameOf(scan) + " " + std::to_string(spaces);
      const Result<JsonRead> read = readJSON("[" + blanks + "1" + blanks + "," + blanks + "{" + blanks + "\"a\"" +
                                                 blanks + ":" + blanks + "2" + blanks + "}" + blanks + "]",
                                             scan);
      ASSERT_EQ(failureOf(read), std::nullopt) << where;
      EXPECT_EQ(jsonText(read.value().document), "[1,{\"a\":2}]") << where;
      EXPECT_EQ(failureOf(readJSON("[ " + run + "\f]", scan)), "invalid character '\\f' looking for beginning of value")
          << where;
      EXPECT_EQ(failureOf(readJSON("[1 " + run + "x]", scan)), "invalid character 'x' after array element") << where;
      EXPECT_EQ(failureOf(readJSON("[ " + run, scan)), "unexpected EOF") << where;
    }
  }
}

// Keys that repeat share one copy in the arena; keys that only share a hash slot, or a length, or
// that are too long to be shared, must still read back as written.
TEST(ReaderObjects, RepeatedKeysAcrossObjectsReadBackAsWritten) {
  const std::string longKey(70, 'L');
  std::string input = "[";
  for (int i = 0; i < 1000; ++i) {
    const std::string index = std::to_string(i);
    input += std::string(i == 0 ? "" : ",") + "{\"k" + std::to_string(i % 300) + "\":" + index +
             ",\"same\":\"same\",\"" + longKey + "\":" + index + ",\"k" + std::to_string(i % 7) +
             "x\":null,\"\":" + index + "}";
  }
  input += "]";
  const Result<JsonRead> read = readJSON(input);
  ASSERT_EQ(failureOf(read), std::nullopt);
  EXPECT_EQ(jsonText(read.value().document), input);
}

// A key is named in its value's entry while fewer than 256 keys are kept; after that each key
// has an entry of its own. Both kinds of member must read back, side by side in one object.
TEST(ReaderObjects, MembersBeyondTheNamedKeysReadBackAsWritten) {
  std::string input = "{";
  for (int i = 0; i < 70000; ++i) {
    const std::string index = std::to_string(i);
    input += std::string(i == 0 ? "" : ",") + "\"key" + index + "\":" + (i % 2 == 0 ? "\"v\"" : "[" + index + "]");
  }
  input += "}";
  const Result<JsonRead> read = readJSON(input);
  ASSERT_EQ(failureOf(read), std::nullopt);
  EXPECT_EQ(jsonText(read.value().document), input);
  const auto last = memberOf(read.value().document, 0, "key69999");
  ASSERT_TRUE(last);
  EXPECT_EQ(jsonText(read.value().document, *last), "[69999]");
}

// Members come in a fixed order most of the time, so the reader guesses each key from the one
// before it. Keys of every length up to past the longest guessed, prefixes of each other, in
// orders that make the guess right, wrong by a byte, or wrong in length, must read back as written.
TEST(ReaderObjects, GuessedKeysReadBackAsWrittenWhetherTheGuessIsRightOrNot) {
  std::string input = "[";
  for (int i = 0; i < 400; ++i) {
    input += std::string(i == 0 ? "" : ",") + "{";
    for (int n = 0; n <= 17; ++n) {
      // Now and then a key is one byte longer or shorter than last time, or differs in its last byte.
      const int length = i % 5 == 3 ? (n + i) % 18 : n;
      std::string key(static_cast<std::size_t>(length), 'k');
      if (i % 7 == 2 && length > 0) key.back() = 'q';
      input += std::string(n == 0 ? "" : ",") + "\"" + key + "\":" + std::to_string(n);
    }
    input += "}";
  }
  input += "]";
  const Result<JsonRead> read = readJSON(input);
  ASSERT_EQ(failureOf(read), std::nullopt);
  EXPECT_EQ(jsonText(read.value().document), input);
}

TEST(ReaderStream, AnySplitOfTheInputReadsTheSame) {
  const std::string input =
      "{\"k\u00e9y\": [1.25e-3, -0, true, false, null, \"\\ud83d\\ude00\\u00e9\\n\xE4\xB8\xAD\xC3\", {}],"
      " \"long\": \"" +
      std::string(300, 'z') + "\", \"n\": -12345678901234567890e-10}";
  const Result<JsonRead> whole = readJSON(input);
  ASSERT_EQ(failureOf(whole), std::nullopt);
  for (const std::size_t piece : {1, 2, 3, 5, 7}) {
    int calls = 0;
    const Result<JsonRead> split = readJSON(PiecewiseSource{input, piece, &calls});
    ASSERT_EQ(failureOf(split), std::nullopt) << piece;
    EXPECT_EQ(jsonText(split.value().document), jsonText(whole.value().document)) << piece;
  }
  const std::string broken = input.substr(0, 200) + "\x01";
  for (const std::size_t piece : {1, 3}) {
    int calls = 0;
    EXPECT_EQ(failureOf(readJSON(PiecewiseSource{broken, piece, &calls})), failureOf(readJSON(broken))) << piece;
  }
}

// The reader looks at a window of bytes at a time (16, 32 or 64) and takes shortcuts where a byte
// needs no closer look; with each width, the byte-at-a-time reference must come to the same
// outcome, the same tree or the same failure, wherever in two of the widest windows a byte that
// ends a shortcut stands: in a text, in a key, among blanks, before a literal, read from memory
// and however the stream is split.
struct Context {
  std::string before;  // up to the run that the special byte interrupts
  char run;            // the run's byte: plain text, or a blank
  std::string after;   // from the end of the run to the end of the document
};

const Context kContexts[] = {{"[\"", 'a', "\"]"}, {"{\"", 'k', "\":1}"},      {"[{\"a\":\"", 'v', "\"}]"},
                             {"[", ' ', "1]"},    {"{\"a\":", '\n', "true}"}, {"[1,", '\t', "null]"}};

const std::string kSpecials[] = {"\"",
                                 "\\\\",
                                 "\\n",
                                 "\\u00e9",
                                 "\\ud83d\\ude00",
                                 "\\ud800",
                                 "\\udc00",
                                 "\\x",
                                 "\\",
                                 std::string(1, '\0'),
                                 "\x01",
                                 "\x1f",
                                 "\x7f",
                                 " ",
                                 "\t",
                                 "\r\n",
                                 "\f",
                                 "\xC3\xA9",
                                 "\xE4\xB8\xAD",
                                 "\xF0\x9F\x98\x80",
                                 "\xC3",
                                 "\xE4\xB8",
                                 "\xF0\x9F\x98",
                                 "\xFF",
                                 "\xC0\xAF",
                                 "\xED\xA0\x80",
                                 "\xF4\x90\x80\x80",
                                 "x",
                                 "]",
                                 "}",
                                 ",",
                                 ":",
                                 "1",
                                 "-1.5e3",
                                 "true",
                                 "tru",
                                 "nul"};

Result<JsonRead> readPlain(std::string_view bytes, std::size_t piece) {
  int calls = 0;
  return testing::readJSONPlain(PiecewiseSource{bytes, piece, &calls});
}

// Piece 0 stands for the bytes read where they lie, in memory. The reference reads any split the
// same (ReaderStream), so it reads the input whole, once.
void expectSameAsPlain(const std::string& input, std::initializer_list<std::size_t> pieces, const std::string& where) {
  const Result<JsonRead> plain = readPlain(input, input.size());
  for (const std::size_t piece : pieces) {
    for (const JsonScan scan : runnableJsonScans()) {
      int calls = 0;
      const Result<JsonRead> fast = piece == 0 ? readJSON(input, scan)
                                               : readJSON(PiecewiseSource{input, piece, &calls}, scan);
      const std::string shown = nameOf(scan) + " piece " + std::to_string(piece) + " " + where;
      ASSERT_EQ(failureOf(fast), failureOf(plain)) << shown;
      if (fast) {
        EXPECT_EQ(fast.value().overflowNumber, plain.value().overflowNumber) << shown;
        EXPECT_EQ(jsonText(fast.value().document), jsonText(plain.value().document)) << shown;
      }
    }
  }
}

TEST(ReaderFastPaths, AgreeWithTheByteAtATimeReaderForEverySpecialByteAtEveryOffset) {
  for (const Context& context : kContexts) {
    for (const std::string& special : kSpecials) {
      for (std::size_t offset = 0; offset < kWidestWindow + 8; ++offset) {
        const std::string input = context.before + std::string(offset, context.run) + special +
                                  std::string(kWidestWindow + 16 - offset, context.run) + context.after;
        expectSameAsPlain(input, {0, std::size_t{1} << 20, 1, 7, 16, 17, 65},
                          context.before + " offset " + std::to_string(offset) + ": " + input);
      }
    }
  }
}

// The reader asks for a chunk at a time, and lets bytes in memory in by as much: a special byte at
// every offset around the end of the first chunk, where a window no longer fits and the rest
// arrives later.
TEST(ReaderFastPaths, AgreeWithTheByteAtATimeReaderAcrossTheChunkBoundary) {
  constexpr std::size_t kChunk = kJsonChunkBytes;
  for (const Context& context : kContexts) {
    for (const std::string& special :
         {std::string("\\u00e9"), std::string("\xE4\xB8"), std::string("\""), std::string("\x01")}) {
      for (std::size_t offset = 0; offset < kWidestWindow + 8; ++offset) {
        const std::size_t run = kChunk - kWidestWindow - 4 - context.before.size() + offset;
        const std::string input = context.before + std::string(run, context.run) + special +
                                  std::string(kWidestWindow + 8, context.run) + context.after;
        expectSameAsPlain(input, {0, kChunk}, context.before + " offset " + std::to_string(offset) + " " + special);
      }
    }
  }
}

// The reader expects the blanks before a member, an element or a closing bracket to be those it
// saw last time at that depth, as a pretty-printed file has them; a file that changes them at every
// step, or has none, or runs them past a window, reads as the reference reads it, and so does each
// failure right after them.
TEST(ReaderFastPaths, BlanksThatChangeFromOneValueToTheNextReadAsTheByteAtATimeReaderReadsThem) {
  const std::string runs[] = {
      "", " ", "\n  ", "\n    ", "\r\n\t\t", std::string(40, ' '), std::string("\n").append(70, ' '), "\t", "\n  "};
  std::size_t step = 0;
  std::string input;
  // Each piece, then a run of blanks.
  const auto put = [&](std::string_view piece) {
    input += piece;
    input += runs[(step++ * 7) % std::size(runs)];
  };
  put("[");
  for (int i = 0; i < 300; ++i) {
    if (i != 0) put(",");
    put("{");
    input += R"("rulekey": "k)";
    input += std::to_string(i);
    for (const std::string_view piece : {"\",", R"("auth": [)", "true,", "[", "]", "],", R"("title": "t")", "}"}) {
      put(piece);
    }
  }
  input += "]";
  expectSameAsPlain(input, {0, 5, 64}, "irregular blanks");
  for (const std::string_view bad : {"x", "}", ",", ":"}) {
    std::string broken = input;
    broken.insert(broken.size() / 2 + 1, bad);
    expectSameAsPlain(broken, {0}, std::string("irregular blanks, then ").append(bad));
  }
}

// Between two members the reader takes at once the bytes it took last time after the same key at
// the same depth. Bytes that only begin like them or run on past them (another blank, a longer key,
// the key written with an escape, another indent, a value that cannot begin there) read as the
// reference reads them, and so does a member left out after them.
TEST(ReaderFastPaths, TheBytesBetweenMembersReadAsTheByteAtATimeReaderReadsThemWhetherTheyRepeatOrNot) {
  const std::string text(40, 't');  // keeps a whole window buffered after each of them
  const std::string usual = ",\n  \"b\": ";
  const struct {
    std::string between;
    bool namesB;
  } others[] = {
      {",\n  \"b\":  ", true},      {",\n  \"b\":\n  ", true},
      {",\n  \"b\" : ", true},      {",\n  \"bb\": ", false},
      {",\n  \"\\u0062\": ", true}, {",\n   \"b\": ", true},
      {",\n \"b\": ", true},        {",\"b\":", true},
      {",\n  \"b\":\t", true},      {",\n" + std::string(40, ' ') + "\"b\": ", true},
  };
  std::string input = "[";
  std::string kept = "[";
  for (std::size_t i = 0; i < 3 * std::size(others); ++i) {
    // The usual bytes twice, then one of the others.
    const bool usualNow = i % 3 != 2;
    const auto& other = others[i / 3];
    input += std::string(i == 0 ? "\n {" : ",\n {") + "\n  \"a\": 1" + (usualNow ? usual : other.between) + "\"" +
             text + "\",\n  \"c\": [true]\n }";
    kept += std::string(i == 0 ? "" : ",") + "{\"a\":1" + (usualNow || other.namesB ? ",\"b\":\"" + text + "\"" : "") +
            "}";
  }
  input += "\n]";
  kept += "]";
  expectSameAsPlain(input, {0, 1, 7, 31, 32, 33, 64}, "members");
  constexpr std::array<std::string_view, 2> kKept = {"a", "b"};
  for (const JsonScan scan : runnableJsonScans()) {
    const Result<JsonRead> read = readJSON(input, scan, kKept);
    ASSERT_EQ(failureOf(read), std::nullopt) << nameOf(scan);
    EXPECT_EQ(jsonText(read.value().document), kept) << nameOf(scan);
  }
  // A value that cannot begin right after the usual bytes, once they have been taken often.
  for (const std::string_view bad : {"]", "}", ",", ":", "x"}) {
    std::string broken = input;
    broken.insert(broken.rfind(usual) + usual.size(), bad);
    expectSameAsPlain(broken, {0, 33}, std::string("members, then ").append(bad));
  }
}

// A document of some MiB grows its storage many times, and asks for pages ahead of its use.
TEST(ReaderStream, ALargeDocumentReadsTheSameAsTheByteAtATimeReader) {
  std::string input = "[";
  for (int i = 0; i < 80000; ++i) {
    input += std::string(i == 0 ? "" : ",") + "{\"rulekey\":\"k" + std::to_string(i) + "\",\"title\":\"\u6570\u636e" +
             std::string(static_cast<std::size_t>(i % 90), 't') + "\",\"isshow\":true,\"n\":" + std::to_string(i) + "}";
  }
  input += "]";
  ASSERT_EQ(failureOf(readPlain(input, input.size())), std::nullopt);
  expectSameAsPlain(input, {0, kJsonChunkBytes}, "W2-like");
}

TEST(ReaderStream, StopsAtTheEndOfTheFirstList) {
  int calls = 0;
  const Result<JsonRead> read = readJSON([&calls](std::span<char> buffer) -> Result<std::size_t> {
    if (++calls > 1) return Failure{"read past the end"};
    std::memcpy(buffer.data(), "[1]", 3);
    return 3;
  });
  EXPECT_EQ(failureOf(read), std::nullopt);
  EXPECT_EQ(calls, 1);
}

// The system copies a file into memory several times faster when the copy starts on a cache line:
// every read the reader asks for starts on one, in its own chunk or in one it is lent, whatever
// number of bytes the reads before it gave and the reader had not yet taken.
TEST(ReaderStream, EveryReadStartsOnACacheLine) {
  // Escapes and UTF-8 cut by a read leave bytes untaken.
  std::string input = "[";
  for (int i = 0; i < 3000; ++i)
    input += std::string(i == 0 ? "" : ", ") + "\"\\n\u4e2d\u6587" + std::to_string(i) + "\"";
  input += "]";
  const ReadBuffer lent = allocateReadBuffer(kJsonChunkBytes);
  for (const std::span<char> chunk : {std::span<char>{}, lent.bytes}) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, kJsonChunkBytes}) {
      std::string_view rest = input;
      std::size_t reads = 0;
      std::size_t offLine = 0;
      const Result<JsonRead> read = readJSON(
          [&](std::span<char> buffer) -> Result<std::size_t> {
            ++reads;
            if (bytesToNextLine(buffer.data()) != 0) ++offLine;
            const std::size_t n = std::min({piece, buffer.size(), rest.size()});
            std::memcpy(buffer.data(), rest.data(), n);
            rest.remove_prefix(n);
            return n;
          },
          widestJsonScan(), {}, chunk);
      ASSERT_EQ(failureOf(read), std::nullopt) << piece;
      EXPECT_GT(reads, 0U);
      EXPECT_EQ(offLine, 0U) << "of " << reads << " reads of " << piece << " bytes";
    }
  }
}

TEST(ReaderStream, AnEndlessStreamFailsAtItsFirstBadByte) {
  int calls = 0;
  const auto zeros = [&calls](std::span<char> buffer) -> Result<std::size_t> {
    ++calls;
    std::memset(buffer.data(), 0, buffer.size());
    return buffer.size();
  };
  EXPECT_EQ(failureOf(readJSON(zeros)), "invalid character '\\x00' looking for beginning of value");
  EXPECT_EQ(calls, 1);
}

TEST(ReaderStream, AReadFailureIsReportedInItsOwnWords) {
  const std::string before = "[1, \"ab";
  for (const std::size_t offered : {std::size_t{0}, before.size()}) {
    bool given = false;
    const Result<JsonRead> read = readJSON([&](std::span<char> buffer) -> Result<std::size_t> {
      if (!given && offered > 0) {
        given = true;
        std::memcpy(buffer.data(), before.data(), offered);
        return offered;
      }
      return Failure{"read menus: Is a directory"};
    });
    EXPECT_EQ(failureOf(read), "read menus: Is a directory") << offered;
  }
}

}  // namespace
}  // namespace menusql
