// The menu file's rules and the two walks that turn its tree into row statements:
// buildSQL for the mobile terminal (type 3) and buildPCWEBSQL for the PC terminals (4 and 5).
#pragma once

#include <span>
#include <string_view>

#include "base/result.hpp"
#include "base/text_sink.hpp"
#include "json/json_reader.hpp"
#include "json/json_value.hpp"
#include "menu/terminal_type.hpp"

namespace menusql {

// The keys of a menu node that the walk for `type` reads: a reader may leave every other member
// out, and with it everything beneath (the mobile walk reads no auth).
std::span<const std::string_view> menuNodeKeys(TerminalType type);

// The decoding failure of a menu file, in the order the tool reports them: the reader's own
// failure, then a first value that is not a list or null ("json: cannot unmarshal object into a
// list of menu nodes"), then an overflowing number. Done when the tree can be walked.
Result<> checkMenuTree(const Result<JsonRead>& read);

// `list` is the index of a list (or null, which holds no nodes) in `datas`; the first call passes
// the document's first value, an empty parent code and level 1. The row statements go into `sql`.
//
// A sink without a buffer only counts them: run so, a walk finds any shape error, and the body's
// exact length is then what `sql.total` grew by, before anything is written anywhere. The failure
// is the shape error, "$[1].children[0].title 应为文本，实际为null" (the path to the value, one
// blank, the problem), or the sink's own failure; after a shape error the sink may hold the rows
// that came before it.
Result<> buildSQL(const JsonDocument& datas, JsonIndex list, std::string_view parentCode, int level, TextSink& sql);
Result<> buildPCWEBSQL(const JsonDocument& datas, JsonIndex list, std::string_view parentCode, int level,
                       TerminalType clientType, TextSink& sql);

// The walk of the type over the whole tree: buildSQL or buildPCWEBSQL from the first value, at
// the top level, with no parent code.
Result<> walkMenu(const JsonDocument& datas, TerminalType type, TextSink& sql);

}  // namespace menusql
