#include "menu_tree.hpp"

#include <string>
#include <string_view>

namespace menusql {

Result<> checkMenuTree(const Result<JsonRead>& read) {
  if (!read) return Failure{read.failure()};
  const JsonDocument& document = read.value().document;
  // A reader that reports no failure has read a value; an empty document would mean it held none.
  if (document.tape.empty()) return Failure{"EOF"};
  std::string_view found;
  switch (kindOf(document, 0)) {
    case JsonKind::Object: found = "object"; break;
    case JsonKind::Text: found = "string"; break;
    case JsonKind::Number: found = "number"; break;
    case JsonKind::False:
    case JsonKind::True: found = "bool"; break;
    case JsonKind::Null:
    case JsonKind::List: break;
  }
  // The kind of the first value is reported before any number inside it, even one that overflows.
  if (!found.empty()) return Failure{"json: cannot unmarshal " + std::string(found) + " into a list of menu nodes"};
  if (const std::string& number = read.value().overflowNumber; !number.empty()) return Failure{overflowFailure(number)};
  return Done{};
}

}  // namespace menusql
