/*
 * Turns a decoded value back into compact JSON text by walking its tape entries in order from the
 * value's index to its end. Keys and text values share one quoting routine, and numbers have their
 * own. A stack of frames holds the open lists and objects, and decides where commas, keys and
 * closing brackets go.
 */
#include "json_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "json_lookup.hpp"

namespace menusql::testing {
namespace {

void appendQuoted(std::string& out, std::string_view text) {
  static constexpr std::string_view kHex = "0123456789abcdef";
  out += '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  out += '"';
}

void appendNumber(std::string& out, double value) {
  // to_chars would write "inf", which is not JSON; 1e999 is a valid number that overflows a double
  // again when read.
  if (std::isinf(value)) {
    out += value < 0 ? "-1e999" : "1e999";
    return;
  }
  // The shortest form that reads back to the same double takes at most 24 characters, so the
  // conversion cannot run out of room.
  std::array<char, 32> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), result.ptr);
}

}  // namespace

// One loop over the tape with a branch per kind of value, as the reader's own state machine; split
// up, the open lists and objects would have to be passed around.
std::string jsonText(const JsonDocument& doc, JsonIndex at) {  // NOLINT(readability-function-cognitive-complexity)
  struct Frame {
    JsonIndex end = 0;
    bool isObject = false;
    bool first = true;
    // Tells a key from a value, since a text entry can be either; lists ignore it.
    bool expectKey = true;
  };
  std::string out;
  // The lists and objects still open, so that depth costs no machine stack.
  std::vector<Frame> open;
  const JsonIndex last = endOf(doc, at);
  const auto valueDone = [&open] {
    if (!open.empty()) open.back().expectKey = true;
  };
  for (;;) {
    // Several containers can end at one index: in [[1]] both end at 3, giving "]]". This must come
    // before the test against last, or the outermost bracket would be lost.
    while (!open.empty() && at == open.back().end) {
      out += open.back().isObject ? '}' : ']';
      open.pop_back();
      valueDone();
    }
    if (at == last) break;
    if (!open.empty()) {
      Frame& frame = open.back();
      if (!frame.isObject || frame.expectKey) {
        if (!frame.first) out += ',';
        frame.first = false;
      }
      if (frame.isObject && frame.expectKey) {
        const JsonMember member = memberAt(doc, at);
        appendQuoted(out, member.key);
        out += ':';
        frame.expectKey = false;
        at = member.value;
        continue;
      }
    }
    switch (kindOf(doc, at)) {
      case JsonKind::Null: out += "null"; break;
      case JsonKind::False: out += "false"; break;
      case JsonKind::True: out += "true"; break;
      case JsonKind::Number: appendNumber(out, numberOf(doc, at)); break;
      case JsonKind::Text: appendQuoted(out, textOf(doc, at)); break;
      case JsonKind::List:
      case JsonKind::Object: {
        const bool isObject = kindOf(doc, at) == JsonKind::Object;
        out += isObject ? '{' : '[';
        open.push_back({endOf(doc, at), isObject});
        ++at;
        continue;
      }
    }
    ++at;
    valueDone();
  }
  return out;
}

}  // namespace menusql::testing
