#include "answer_reader.hpp"

namespace menusql {

std::string readAnswer(const AnswerByteSource& nextByte) {  // placeholder until the reader lands
  std::string word;
  for (int byte = nextByte(); byte >= 0 && byte != '\n'; byte = nextByte()) word += static_cast<char>(byte);
  return word;
}

}  // namespace menusql
