#include "menu/menu_walk.hpp"

#include <array>
#include <charconv>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "menu/menu_script.hpp"

namespace menusql {

namespace {

// Stands for a key that the node does not hold (a key holding null has the index of its null).
constexpr JsonIndex kAbsent = std::numeric_limits<JsonIndex>::max();

// The recursive walk calls these helpers once per node; inlined, their locals would sit in the
// frame of every level and a chain of 5000 levels would no longer fit a 1 MiB stack.
#define MENUSQL_NOINLINE [[gnu::noinline]]
// The reverse, for takeText, which emitNode asks three times per node: GCC calls it out of line,
// and those calls made the walks a sixth slower.
#define MENUSQL_INLINE [[gnu::always_inline]] inline

// The last value of each key that a walk reads; one pass over the node's members finds them all.
struct NodeKeys {
  JsonIndex rulekey = kAbsent;
  JsonIndex title = kAbsent;
  JsonIndex label = kAbsent;
  JsonIndex remark = kAbsent;
  JsonIndex isshow = kAbsent;
  JsonIndex children = kAbsent;
  JsonIndex auth = kAbsent;
  JsonIndex other = kAbsent;  // the value of any other key, never read
};

// The field of NodeKeys that a key's value goes to.
using NodeKeyField = JsonIndex NodeKeys::*;

// The field of each key of kMenuNodeKeys, in its order.
constexpr std::array<NodeKeyField, kMenuNodeKeys.size()> kNodeKeyFields = {
    &NodeKeys::rulekey, &NodeKeys::title,  &NodeKeys::remark, &NodeKeys::children,
    &NodeKeys::label,   &NodeKeys::isshow, &NodeKeys::auth};

NodeKeyField fieldOf(std::string_view key) {
  for (std::size_t i = 0; i != kMenuNodeKeys.size(); ++i) {
    if (key == kMenuNodeKeys.at(i)) return kNodeKeyFields.at(i);
  }
  return &NodeKeys::other;
}

// fieldOf each key that the document's objects share, by its number: a node's members are then
// told apart without reading their keys.
std::vector<NodeKeyField> fieldsOfSharedKeys(const JsonDocument& doc) {
  std::vector<NodeKeyField> fields(sharedKeyCount(doc), &NodeKeys::other);
  for (std::uint64_t key = 1; key < fields.size(); ++key) fields[key] = fieldOf(sharedKeyText(doc, key));
  return fields;
}

// About twenty nodes of a typical menu ahead, at five or six entries a node (see readNodeKeys).
constexpr std::size_t kTapePrefetchEntries = 128;

NodeKeys readNodeKeys(const JsonDocument& doc, const std::vector<NodeKeyField>& sharedKeyFields, JsonIndex node) {
  NodeKeys keys;
  // The walk goes through the tape in order, but one node at a time, each a few entries: asking
  // for the entries of the nodes ahead keeps it from waiting on memory at each one.
  if (kTapePrefetchEntries < doc.tape.size() - node) __builtin_prefetch(doc.tape.data() + node + kTapePrefetchEntries);
  const JsonIndex end = endOf(doc, node);
  for (JsonIndex at = node + 1; at != end;) {
    const JsonKeyedMember member = keyedMemberAt(doc, at);
    const NodeKeyField field = member.key != 0 ? sharedKeyFields[member.key] : fieldOf(textOf(doc, at));
    keys.*field = member.value;
    at = endOf(doc, member.value);
  }
  return keys;
}

// One step of a shape error's path below a list: "[index]", or "[index].key" for a key of the
// element at that index.
struct PathStep {
  std::size_t index;
  std::string_view key;  // always one of the literal key names; empty for the element itself
};

// Sub-lists of a node, in the order both walks visit them; the mobile walk leaves the first out.
constexpr std::array<std::string_view, 2> kSubListKeys = {"auth", "children"};
constexpr std::size_t kSubListCount = kSubListKeys.size();

// Everything one walk shares between its levels. The recursive frame holds only a reference to it,
// so that a chain 5000 levels deep fits in a small stack.
struct WalkContext {
  const JsonDocument& doc;
  bool pcWalk;                     // buildPCWEBSQL: reads isshow, label and auth
  int menuType;                    // MENUTYPE of every row
  std::string_view topParentCode;  // the parent code of the list that the walk began with
  TextSink& sql;                   // the rows go after what it already holds
  // fieldOf each shared key of `doc`, by its number (see fieldsOfSharedKeys).
  std::vector<NodeKeyField> sharedKeyFields;
  // A sink without a buffer only counts: the rows are measured, and no text is made. That first
  // pass finds any shape error and the script's exact length before the second pass delivers a byte.
  bool counting;
  // The list parts of the rows (see appendListPart) of the lists being walked, outermost first;
  // each level appends its own and takes it off again when its list is done.
  std::string listParts = {};
  // A shape error's path, collected while the walk unwinds (innermost step first), and its problem.
  std::vector<PathStep> errorPath = {};
  std::string problem = {};
};

std::string_view typeNameOf(JsonKind kind) {
  switch (kind) {
    case JsonKind::Null: return "null";
    case JsonKind::False:
    case JsonKind::True: return "布尔值";
    case JsonKind::Number: return "数字";
    case JsonKind::Text: return "文本";
    case JsonKind::List: return "列表";
    case JsonKind::Object: return "对象";
  }
  return "null";
}

std::string wrongType(std::string_view expected, JsonKind found) {
  std::string problem = "应为";
  problem += expected;
  problem += "，实际为";
  problem += typeNameOf(found);
  return problem;
}

constexpr std::string_view kMissing = "缺失";

// SQL clients end a line at a NUL byte (PostgreSQL refuses it outright), after which the quotes of
// the script pair up the other way round and later menu texts would run as statements. No
// database can store the character from a script, so a text that would carry it is refused.
constexpr std::string_view kHoldsNUL = "不能含有U+0000";

// Whether a text of the walk's document holds U+0000.
bool HoldsNUL(const WalkContext& ctx, std::string_view text) { return ctx.doc.mayHoldNUL && menusql::HoldsNUL(text); }

MENUSQL_NOINLINE void addPathStep(WalkContext& ctx, std::size_t position, std::string_view key) {
  ctx.errorPath.push_back({position - 1, key});
}

// Records the shape error of the element at `position` (or of its value under `key`) as the
// innermost step of the error's path.
void recordShapeError(WalkContext& ctx, std::size_t position, std::string_view key, std::string problem) {
  addPathStep(ctx, position, key);
  ctx.problem = std::move(problem);
}

std::string joinPath(const std::vector<PathStep>& innermostFirst) {
  std::string path = "$";
  for (auto step = innermostFirst.rbegin(); step != innermostFirst.rend(); ++step) {
    std::array<char, 24> digits{};
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), step->index);
    static_cast<void>(ec);  // 24 digits hold every 64-bit value
    path += '[';
    path.append(digits.data(), end);
    path += ']';
    if (!step->key.empty()) {
      path += '.';
      path += step->key;
    }
  }
  return path;
}

// What a walk does with an element or a sub-list: pass over it, go on with it or beneath it, or
// stop at a shape error (or at a sink that failed).
enum class Visit { Skip, Go, Broken };

// Every list of menu nodes, the tree itself and each node's sub-lists, is a list, or null, which
// holds none; anything else is a shape error.
Visit visitOfNodeList(JsonKind kind) {
  if (kind == JsonKind::List) return Visit::Go;
  if (kind == JsonKind::Null) return Visit::Skip;
  return Visit::Broken;
}

constexpr std::string_view kNodeList = "列表或null";

// What the walk needs of an emitted node to go on beneath it.
struct EmittedNode {
  JsonIndex code = kAbsent;  // the rulekey text: the parent code beneath
  // By kSubListKeys; kAbsent for one that is absent or that this walk does not read.
  std::array<JsonIndex, kSubListCount> subLists = {kAbsent, kAbsent};
};

// Where a walk stands in one list. It is the recursive function's only local, and the helpers
// take it by reference: a level costs this struct and a few registers, on every calling
// convention (Windows x64 passes only four arguments in registers).
struct ListCursor {
  JsonIndex at = kAbsent;      // the element being visited
  JsonIndex end = kAbsent;     // the end of the list
  JsonIndex parent = kAbsent;  // the rulekey above the list; kAbsent for the list the walk began with
  int level = 0;
  std::size_t position = 0;  // of `at`, counting every element, emitted or not
  EmittedNode node;          // `at`, once emitted
  // The list's part of its rows: where it starts in WalkContext::listParts (when writing) and its size.
  std::size_t partStart = 0;
  std::size_t partBytes = 0;
};

// The text of the node's value under `key` (kAbsent where the node does not hold the key) into
// `text`; false once its shape error is recorded. With `orNull` an absent or null value passes and
// leaves `text` empty. Out parameters rather than optionals: GCC stores an optional's halves one
// by one and reloads them whole, and the processor then waits for both stores.
MENUSQL_INLINE bool takeText(WalkContext& ctx, std::size_t position, std::string_view key, JsonIndex value, bool orNull,
                             std::string_view& text) {
  if (value == kAbsent) {
    if (orNull) return true;
    recordShapeError(ctx, position, key, std::string(kMissing));
    return false;
  }
  const JsonKind kind = kindOf(ctx.doc, value);
  if (orNull && kind == JsonKind::Null) return true;
  if (kind != JsonKind::Text) {
    recordShapeError(ctx, position, key, wrongType(orNull ? "文本或null" : "文本", kind));
    return false;
  }
  text = textOf(ctx.doc, value);
  if (HoldsNUL(ctx, text)) {
    recordShapeError(ctx, position, key, std::string(kHoldsNUL));
    return false;
  }
  return true;
}

// Checks one element of a list against the shape rules, in the order the errors are reported, and
// appends its row statement when it passes the emission test. Kept out of the recursive function
// so that the node's keys do not sit on the stack of every level.
MENUSQL_NOINLINE Visit emitNode(WalkContext& ctx, ListCursor& cursor) {
  const JsonIndex element = cursor.at;
  const std::size_t position = cursor.position;
  const JsonDocument& doc = ctx.doc;
  if (kindOf(doc, element) != JsonKind::Object) {
    recordShapeError(ctx, position, {}, wrongType("对象", kindOf(doc, element)));
    return Visit::Broken;
  }
  const NodeKeys keys = readNodeKeys(doc, ctx.sharedKeyFields, element);

  bool shown = true;
  if (ctx.pcWalk) {
    const JsonKind isshow = keys.isshow == kAbsent ? JsonKind::False : kindOf(doc, keys.isshow);
    if (isshow != JsonKind::True && isshow != JsonKind::False) {
      recordShapeError(ctx, position, "isshow", wrongType("布尔值", isshow));
      return Visit::Broken;
    }
    shown = isshow == JsonKind::True;
  }

  // A rulekey of another type than text passes the emission test and fails as a shape error; an
  // empty one fails the test.
  if (!shown || keys.rulekey == kAbsent) return Visit::Skip;
  std::string_view code;
  if (!takeText(ctx, position, "rulekey", keys.rulekey, false, code)) return Visit::Broken;
  if (code.empty()) return Visit::Skip;
  ListRow row{.code = code, .name = {}, .position = position, .remark = {}};
  if (!takeText(ctx, position, "remark", keys.remark, true, row.remark)) return Visit::Broken;
  // The PC files may name an entry by label; a title that is present and not null wins.
  const bool byLabel = ctx.pcWalk && (keys.title == kAbsent || kindOf(doc, keys.title) == JsonKind::Null);
  if (!takeText(ctx, position, byLabel ? "label" : "title", byLabel ? keys.label : keys.title, false, row.name)) {
    return Visit::Broken;
  }
  if (ctx.counting) {
    ctx.sql.total += rowStatementSize(cursor.partBytes, row);
  } else {
    appendRowStatement(ctx.sql, std::string_view(ctx.listParts).substr(cursor.partStart, cursor.partBytes), row);
    // Nothing more can reach the file once a write has failed.
    if (!ctx.sql.delivered) return Visit::Broken;
  }
  cursor.node.code = keys.rulekey;
  cursor.node.subLists[0] = ctx.pcWalk ? keys.auth : kAbsent;
  cursor.node.subLists[1] = keys.children;
  return Visit::Go;
}

// Out of line, so that the text it makes takes no room in the frame of every level of the walk.
MENUSQL_NOINLINE void recordSubListError(WalkContext& ctx, const ListCursor& cursor, std::size_t subList,
                                         JsonKind kind) {
  recordShapeError(ctx, cursor.position, kSubListKeys[subList], wrongType(kNodeList, kind));
}

// A sub-list of an emitted node is walked when it is a list and passed over when absent or null.
// Inline in the walk, which asks twice for each node: a call would cost more than the check.
Visit checkSubList(WalkContext& ctx, const ListCursor& cursor, std::size_t subList) {
  const JsonIndex value = cursor.node.subLists[subList];
  if (value == kAbsent) return Visit::Skip;
  const JsonKind kind = kindOf(ctx.doc, value);
  const Visit visit = visitOfNodeList(kind);
  if (visit == Visit::Broken) recordSubListError(ctx, cursor, subList, kind);
  return visit;
}

// Each top-level entry ends with an empty line, after everything beneath it.
MENUSQL_NOINLINE void endTopLevelEntry(WalkContext& ctx) {
  if (ctx.counting) {
    ++ctx.sql.total;
  } else {
    put(ctx.sql, "\n");
  }
}

// Makes the list's part of its rows (or, when counting, measures it) before its first row.
MENUSQL_NOINLINE void beginList(WalkContext& ctx, ListCursor& cursor) {
  const std::string_view parentCode = cursor.parent == kAbsent ? ctx.topParentCode : textOf(ctx.doc, cursor.parent);
  if (ctx.counting) {
    cursor.partBytes = listPartSize(cursor.level, ctx.menuType, parentCode);
  } else {
    cursor.partStart = ctx.listParts.size();
    appendListPart(ctx.listParts, cursor.level, ctx.menuType, parentCode);
    cursor.partBytes = ctx.listParts.size() - cursor.partStart;
  }
}

// The body of both walks: one call per list. Returns false after a shape error, having added its
// own step to the error's path, or once the sink has failed. The frame is kept small on purpose
// (see WalkContext).
// The recursion is intended: one call per menu level, bounded by the reader's depth limit, and
// small enough for level 5000 on a 1 MiB stack.
bool walkList(WalkContext& ctx, JsonIndex list, JsonIndex parent, int level) {  // NOLINT(misc-no-recursion)
  ListCursor cursor{list + 1, endOf(ctx.doc, list), parent, level, 0, {}};
  beginList(ctx, cursor);
  for (; cursor.at != cursor.end; cursor.at = endOf(ctx.doc, cursor.at)) {
    ++cursor.position;
    const Visit element = emitNode(ctx, cursor);
    if (element == Visit::Broken) return false;
    if (element == Visit::Skip) continue;
    for (std::size_t i = 0; i != kSubListCount; ++i) {
      const Visit subList = checkSubList(ctx, cursor, i);
      if (subList == Visit::Broken) return false;
      if (subList == Visit::Go && !walkList(ctx, cursor.node.subLists[i], cursor.node.code, cursor.level + 1)) {
        addPathStep(ctx, cursor.position, kSubListKeys[i]);
        return false;
      }
    }
    if (cursor.level == 1) endTopLevelEntry(ctx);
  }
  // After a failure the parts are dropped with the walk.
  ctx.listParts.resize(cursor.partStart);
  return true;
}

Result<> walkTree(WalkContext& ctx, JsonIndex list, int level) {
  const JsonKind kind = kindOf(ctx.doc, list);
  const Visit visit = visitOfNodeList(kind);
  if (visit == Visit::Skip) return Done{};
  if (visit == Visit::Broken) return Failure{"$ " + wrongType(kNodeList, kind)};
  if (walkList(ctx, list, kAbsent, level)) return Done{};
  if (!ctx.sql.delivered) return ctx.sql.delivered;
  return Failure{joinPath(ctx.errorPath) + " " + ctx.problem};
}

// The words of the decoding failure for a first value of another kind.
std::string_view unmarshalNameOf(JsonKind kind) {
  switch (kind) {
    case JsonKind::Object: return "object";
    case JsonKind::Text: return "string";
    case JsonKind::Number: return "number";
    case JsonKind::False:
    case JsonKind::True: return "bool";
    case JsonKind::Null:
    case JsonKind::List: break;
  }
  return {};
}

// The decoding failure of a menu file, in the order the tool reports them (see readMenuTree).
Result<JsonDocument> checkedMenuTree(Result<JsonRead> read) {
  if (!read) return Failure{std::move(read).failure()};
  JsonDocument& document = read.value().document;
  // A reader that reports no failure has read a value; an empty document would mean it held none.
  if (document.tape.empty()) return Failure{"EOF"};
  // The kind of the first value is reported before any number inside it, even one that overflows.
  if (const JsonKind kind = kindOf(document, 0); visitOfNodeList(kind) == Visit::Broken) {
    return Failure{"json: cannot unmarshal " + std::string(unmarshalNameOf(kind)) + " into a list of menu nodes"};
  }
  if (const std::string& number = read.value().overflowNumber; !number.empty()) return Failure{overflowFailure(number)};
  return std::move(document);
}

// An answer that names no type is only reported once the file has been decoded; its file is read
// for the PC walk, which reads the most.
std::span<const std::string_view> keysKeptFor(std::optional<TerminalType> type) {
  return entryOf(type.value_or(TerminalType::PCBulk)).readKeys;
}

}  // namespace

Result<JsonDocument> readMenuTree(const JsonByteSource& source, std::optional<TerminalType> type, JsonScan widest,
                                  std::span<char> chunk) {
  return checkedMenuTree(readJSON(source, widest, keysKeptFor(type), chunk));
}

Result<JsonDocument> readMenuTree(std::string_view bytes, std::optional<TerminalType> type, JsonScan widest) {
  return checkedMenuTree(readJSON(bytes, widest, keysKeptFor(type)));
}

Result<> buildSQL(const JsonDocument& datas, JsonIndex list, std::string_view parentCode, int level, TextSink& sql) {
  WalkContext ctx{.doc = datas,
                  .pcWalk = false,
                  .menuType = menuTypeOf(TerminalType::Mobile),
                  .topParentCode = parentCode,
                  .sql = sql,
                  .sharedKeyFields = fieldsOfSharedKeys(datas),
                  .counting = sql.buffer.empty()};
  return walkTree(ctx, list, level);
}

Result<> buildPCWEBSQL(const JsonDocument& datas, JsonIndex list, std::string_view parentCode, int level,
                       TerminalType clientType, TextSink& sql) {
  WalkContext ctx{.doc = datas,
                  .pcWalk = true,
                  .menuType = menuTypeOf(clientType),
                  .topParentCode = parentCode,
                  .sql = sql,
                  .sharedKeyFields = fieldsOfSharedKeys(datas),
                  .counting = sql.buffer.empty()};
  return walkTree(ctx, list, level);
}

Result<> walkMenu(const JsonDocument& datas, TerminalType type, TextSink& sql) {
  switch (entryOf(type).walk) {
    case MenuWalk::Mobile: return buildSQL(datas, 0, "", 1, sql);
    case MenuWalk::PC: break;
  }
  return buildPCWEBSQL(datas, 0, "", 1, type, sql);
}

}  // namespace menusql
