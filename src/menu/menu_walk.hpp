// The menu file's rules and the two walks that turn its tree into row statements:
// buildSQL for the mobile terminal (type 3) and buildPCWEBSQL for the PC terminals (4 and 5).
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "base/result.hpp"
#include "base/text_sink.hpp"
#include "json/json_reader.hpp"
#include "json/json_value.hpp"
#include "menu/terminal_type.hpp"

namespace menusql {

// The one way from a menu file's bytes to a tree the walks can take, for the tool, its tests, its
// fuzzers and its benchmarks alike. Reads the first JSON value, keeping of each node only the
// members that the walk of `type` reads (see kTerminalTypes); with no type, for an answer that
// names none and is reported only once the file is decoded, the members of the PC walk, which reads
// the most. The failure is the decoding failure, in the order the tool reports them: the reader's
// own failure, then a first value that is not a list or null ("json: cannot unmarshal object into
// a list of menu nodes"), then an overflowing number. `widest` and `chunk` are as for readJSON.
Result<JsonDocument> readMenuTree(const JsonByteSource& source, std::optional<TerminalType> type,
                                  JsonScan widest = preferredJsonScan(), std::span<char> chunk = {});
Result<JsonDocument> readMenuTree(std::string_view bytes, std::optional<TerminalType> type,
                                  JsonScan widest = preferredJsonScan());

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

// The walk of the type (see kTerminalTypes) over the whole tree: buildSQL or buildPCWEBSQL from
// the first value, at the top level, with no parent code.
Result<> walkMenu(const JsonDocument& datas, TerminalType type, TextSink& sql);

}  // namespace menusql
