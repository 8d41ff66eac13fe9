// Whether the decoded menu file holds a tree that the walks can take.
#pragma once

#include "json_reader.hpp"
#include "result.hpp"

namespace menusql {

// The decoding failure of a menu file, in the order the tool reports them: the reader's own
// failure, then a first value that is not a list or null ("json: cannot unmarshal object into a
// list of menu nodes"), then an overflowing number. Done when the tree can be walked.
Result<> checkMenuTree(const Result<JsonRead>& read);

}  // namespace menusql
