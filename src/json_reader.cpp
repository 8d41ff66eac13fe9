/*
 * Both readJSON overloads return the same fixed result without reading their argument;
 * overflowFailure only builds message text and throws nothing itself.
 */
#include "json_reader.hpp"

namespace menusql {

JsonReadResult readJSON(const JsonByteSource&) { return {{}, "EOF", {}}; }  // placeholder
JsonReadResult readJSON(std::string_view) { return {{}, "EOF", {}}; }
std::string overflowFailure(std::string_view number) {
  return "json: cannot unmarshal number " + std::string(number) + " into a 64-bit floating-point number";
}

}  // namespace menusql
