// Fuzzes the menu file's road from bytes to script: the JSON reader, the tree's decoding rules and
// both walks (type 3 and type 4) on arbitrary bytes. Properties: a file that cannot be decoded
// fails with one of the decoding texts; a walk either fails with a shape error whose path leads
// to a value of the kind it names (or to a text holding U+0000), or returns nothing but
// well-formed row statements and empty lines, in an order that a depth-first walk can produce.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_checks.hpp"
#include "json/json_reader.hpp"
#include "json_lookup.hpp"
#include "menu/menu_script.hpp"
#include "menu/menu_walk.hpp"
#include "walk_text.hpp"

namespace {

using namespace menusql;
using namespace menusql::fuzz;
using menusql::testing::forEachElement;
using menusql::testing::memberOf;

constexpr std::string_view kInsertLine =
    "INSERT INTO FUNCMENULIST (RESOURCECODE, RESOURCENAME, RESOURCELEVEL, MENUTYPE, PARENTCODE, URL, SORT, ICONAME, "
    "REMARK)\n";

void requireDecodingFailure(const Result<JsonRead>& read, const std::string& failure) {
  if (!read) {
    require(failure == read.failure(), "the reader's failure is the decoding failure", failure);
    return;
  }
  const std::string& overflowNumber = read.value().overflowNumber;
  const JsonKind kind = kindOf(read.value().document, 0);
  if (kind == JsonKind::List || kind == JsonKind::Null) {
    require(!overflowNumber.empty(), "a list or null fails only for an overflowing number", failure);
  }
  std::string expected;
  switch (kind) {
    case JsonKind::Object: expected = "json: cannot unmarshal object into a list of menu nodes"; break;
    case JsonKind::Text: expected = "json: cannot unmarshal string into a list of menu nodes"; break;
    case JsonKind::Number: expected = "json: cannot unmarshal number into a list of menu nodes"; break;
    case JsonKind::True:
    case JsonKind::False: expected = "json: cannot unmarshal bool into a list of menu nodes"; break;
    case JsonKind::List:
    case JsonKind::Null: expected = overflowFailure(overflowNumber); break;
  }
  require(failure == expected, "a decoding failure is described in its own words", failure + " | " + expected);
}

std::string_view kindWord(JsonKind kind) {
  switch (kind) {
    case JsonKind::Object: return "对象";
    case JsonKind::List: return "列表";
    case JsonKind::Text: return "文本";
    case JsonKind::Number: return "数字";
    case JsonKind::True:
    case JsonKind::False: return "布尔值";
    case JsonKind::Null: return "null";
  }
  return {};
}

// What a key's value must be, for the keys a walk reads.
std::optional<std::string_view> expectedFor(std::string_view key, bool pc) {
  if (key == "rulekey" || key == "title") return "文本";
  if (key == "remark") return "文本或null";
  if (key == "children") return "列表或null";
  if (pc && key == "auth") return "列表或null";
  if (pc && key == "isshow") return "布尔值";
  if (pc && key == "label") return "文本";
  return std::nullopt;
}

// Takes `prefix` from the front of `text`.
bool take(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Takes a decimal number without sign or leading zeros.
std::optional<std::size_t> takeDecimal(std::string_view& text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  const auto length = static_cast<std::size_t>(end - text.data());
  if (error != std::errc{} || length == 0 || (text[0] == '0' && length > 1)) return std::nullopt;
  text.remove_prefix(length);
  return value;
}

// A decimal integer of the script: 1 or more.
std::optional<std::size_t> takeCount(std::string_view& text) {
  const auto value = takeDecimal(text);
  return value && *value > 0 ? value : std::nullopt;
}

// A shape error, "PATH PROBLEM": its path must lead to the value it names, of the kind it names.
void requireShapeError(const JsonDocument& doc, const std::string& message, bool pc) {
  // The path holds no blank: its keys are the walk's own.
  const std::size_t blank = message.find(' ');
  require(blank != std::string::npos, "a shape error is a path and a problem", message);
  std::string_view path = std::string_view(message).substr(0, blank);
  const std::string_view problem = std::string_view(message).substr(blank + 1);
  require(take(path, "$"), "a shape error's path starts at the top-level list", message);
  std::optional<JsonIndex> at = 0;
  std::string_view lastKey;
  bool pointsAtElement = false;
  while (!path.empty()) {
    require(at && IsContainer(kindOf(doc, *at)), "a shape error's path goes through lists and objects", message);
    if (take(path, "[")) {
      const auto index = takeDecimal(path);
      require(index && take(path, "]") && kindOf(doc, *at) == JsonKind::List,
              "an index in a shape error's path names a list element", message);
      std::optional<JsonIndex> element;
      std::size_t k = 0;
      forEachElement(doc, *at, [&](JsonIndex e) {
        if (k++ == *index) element = e;
      });
      require(element.has_value(), "a shape error's index lies within its list", message);
      at = element;
      pointsAtElement = true;
      lastKey = {};
    } else {
      require(take(path, "."), "a shape error's path is made of indexes and keys", message);
      const std::size_t end = std::min(path.find('['), path.find('.'));
      lastKey = path.substr(0, end);
      path.remove_prefix(lastKey.size());
      require(kindOf(doc, *at) == JsonKind::Object && expectedFor(lastKey, pc),
              "a key in a shape error's path is one the walk reads", message);
      at = memberOf(doc, *at, lastKey);
      pointsAtElement = false;
      if (!path.empty()) {
        require(at && kindOf(doc, *at) == JsonKind::List && (lastKey == "children" || lastKey == "auth"),
                "a shape error's path descends through sub-lists", message);
      }
    }
  }
  require(pointsAtElement || !lastKey.empty(), "a shape error's path names a value", message);
  if (problem == "缺失") {
    require(!at && (lastKey == "title" || lastKey == "label"), "only an absent name is missing", message);
    return;
  }
  require(at.has_value(), "a shape error names a present value", message);
  if (problem == "不能含有U+0000") {
    // A NUL byte would cut the script's line in every SQL client.
    require(!pointsAtElement && lastKey != "children" && lastKey != "auth" && kindOf(doc, *at) == JsonKind::Text &&
                textOf(doc, *at).find('\0') != std::string_view::npos,
            "only a text that holds U+0000 is refused for it", message);
    return;
  }
  const std::string_view expected = pointsAtElement ? "对象" : *expectedFor(lastKey, pc);
  const std::string found = "应为" + std::string(expected) + "，实际为" + std::string(kindWord(kindOf(doc, *at)));
  require(problem == found, "a shape error names the kind it found", message + " | " + found);
  require(expected.find(kindWord(kindOf(doc, *at))) == std::string_view::npos,
          "a shape error's value is not of the kind it expects", message);
}

// Takes a string literal: a quote, the text with each quote doubled, a quote.
std::optional<std::string> takeLiteral(std::string_view& text) {
  if (!take(text, "'")) return std::nullopt;
  std::string value;
  for (;;) {
    const std::size_t quote = text.find('\'');
    if (quote == std::string_view::npos) return std::nullopt;
    value += text.substr(0, quote);
    text.remove_prefix(quote + 1);
    if (!take(text, "'")) return value;
    value += '\'';
  }
}

// The walk's text, statement by statement: each row's parent must be the last row one level up,
// NULL stands exactly at level 1, and an empty line closes each top-level entry.
void requireRowStatements(std::string_view sql, int menuType) {
  const std::string whole(sql.substr(0, 4000));
  std::vector<std::string> codeAtLevel;  // the code of the last row of each level so far
  bool lineEnded = true;                 // an empty line stands before the next row, or at the start
  while (!sql.empty()) {
    if (take(sql, "\n")) {
      require(!lineEnded, "an empty line follows a top-level entry only", whole);
      lineEnded = true;
      continue;
    }
    require(take(sql, kInsertLine) && take(sql, "VALUES("), "a row statement's first line", whole);
    const auto code = takeLiteral(sql);
    require(code && !code->empty() && take(sql, ", "), "RESOURCECODE is a literal, never empty", whole);
    const auto name = takeLiteral(sql);
    require(name && take(sql, ", "), "RESOURCENAME is a literal", whole);
    const auto level = takeCount(sql);
    require(level && *level <= 5000 && take(sql, ", "), "RESOURCELEVEL is a level of the tree", whole);
    require(take(sql, std::to_string(menuType) + ", "), "MENUTYPE is the walk's terminal type", whole);
    std::optional<std::string> parent;
    if (!take(sql, "NULL")) {
      parent = takeLiteral(sql);
      require(parent.has_value(), "PARENTCODE is a literal or NULL", whole);
    }
    require(take(sql, ", '', "), "URL is empty", whole);
    const auto sort = takeCount(sql);
    require(sort && take(sql, ", '', "), "SORT is a position, ICONAME is empty", whole);
    const auto remark = takeLiteral(sql);
    require(remark && take(sql, ");\n"), "REMARK is a literal that ends the statement", whole);
    for (const std::string& text : {*code, *name, *remark}) {
      require(IsWellFormedUTF8(text) && text.find('\0') == std::string::npos,
              "the script's texts are well-formed UTF-8 without NUL", whole);
    }

    require((*level == 1) == lineEnded, "an empty line stands exactly before each top-level row", whole);
    require((*level == 1) == !parent, "NULL is the parent exactly at level 1", whole);
    require(*level <= codeAtLevel.size() + 1, "a walk goes down one level at a time", whole);
    if (parent) require(*parent == codeAtLevel[*level - 2], "a row's parent is the last row one level up", whole);
    codeAtLevel.resize(*level);
    codeAtLevel.back() = *code;
    lineEnded = false;
  }
  require(lineEnded, "the text ends with the empty line of its last top-level entry", whole);
}

// The walk as the tool runs it: counted, then written; the two passes must agree on the length.
void requireScript(const JsonDocument& doc, TerminalType type) {
  const Result<std::string> script = testing::menuScriptText(doc, type);
  const int menuType = menuTypeOf(type);
  if (!script) {
    constexpr std::string_view kShapeError = "菜单结构错误：";
    require(script.failure().starts_with(kShapeError), "the passes of a walk agree", script.failure());
    requireShapeError(doc, script.failure().substr(kShapeError.size()), menuType != 3);
  } else {
    const std::string header = headerBlock(type);
    require(script.value().starts_with(header), "a script begins with its header", script.value());
    requireRowStatements(script.value().substr(header.size()), menuType);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Every member kept: what the file holds, against which the tool's reading is judged.
  const Result<JsonRead> whole = readJSON(text);
  for (const TerminalType type : {TerminalType::Mobile, TerminalType::PCBulk}) {
    const Result<JsonDocument> tree = readMenuTree(text, type);
    if (!tree) {
      requireDecodingFailure(whole, tree.failure());
      continue;
    }
    require(whole && whole.value().overflowNumber.empty(), "a tree that can be walked was read whole");
    const JsonDocument& doc = whole.value().document;
    const JsonKind kind = kindOf(doc, 0);
    require(kind == JsonKind::List || kind == JsonKind::Null, "only a list or null is a menu tree");
    requireScript(doc, type);
    // The tool's reader leaves out what the type's walk does not read: the same scripts, or the
    // same shape errors, as with every member kept.
    const Result<std::string> all = testing::menuScriptText(doc, type);
    const Result<std::string> fewer = testing::menuScriptText(tree.value(), type);
    require(static_cast<bool>(all) == static_cast<bool>(fewer) &&
                (all ? all.value() == fewer.value() : all.failure() == fewer.failure()),
            "the members no walk reads change nothing", all ? all.value() : all.failure());
  }
  return 0;
}
