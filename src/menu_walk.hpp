// The menu file's rules and the two walks that turn its tree into row statements:
// buildSQL for the mobile terminal (type 3) and buildPCWEBSQL for the PC terminals (4 and 5).
#pragma once

#include <string_view>

#include "json_value.hpp"
#include "result.hpp"
#include "text_sink.hpp"

namespace menusql {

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
                       int clientType, TextSink& sql);

}  // namespace menusql
