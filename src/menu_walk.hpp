// The menu definition file's rules and the two walks that turn its tree into row statements:
// buildSQL for the mobile terminal (type 3) and buildPCWEBSQL for the PC terminals (4 and 5).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json_reader.hpp"
#include "json_value.hpp"

namespace menusql {

// A value in a visited part of the tree whose JSON type breaks the menu file's shape rules.
struct ShapeError {
  std::string path;     // "$[1].children[0].title"
  std::string problem;  // "应为文本，实际为null" or "缺失"
};

// "菜单结构错误：" + path + " " + problem
std::string shapeErrorMessage(const ShapeError& error);

struct WalkResult {
  std::string sql;  // the row statements; empty when `error` is set
  std::optional<ShapeError> error;
};

// `list` is the index of a list (or null, which holds no nodes) in `datas`; the first call passes
// the document's first value, an empty parent code and level 1.
WalkResult buildSQL(const JsonDocument& datas, JsonIndex list, std::string_view parentCode, int level);
WalkResult buildPCWEBSQL(const JsonDocument& datas, JsonIndex list, std::string_view parentCode, int level,
                         int clientType);

// The same walks, appending the row statements to `sql` (the dialogue's header block), so that a
// large script is never copied to put the header in front. After a shape error `sql` holds what
// it held before.
std::optional<ShapeError> appendSQL(std::string& sql, const JsonDocument& datas, JsonIndex list,
                                    std::string_view parentCode, int level);
std::optional<ShapeError> appendPCWEBSQL(std::string& sql, const JsonDocument& datas, JsonIndex list,
                                         std::string_view parentCode, int level, int clientType);

// The decoding failure of a menu file, in the order the tool reports them: the reader's own
// failure, then a first value that is not a list or null ("json: cannot unmarshal object into a
// list of menu nodes"), then an overflowing number. Nothing when the tree can be walked.
std::optional<std::string> menuTreeFailure(const JsonReadResult& read);

}  // namespace menusql
