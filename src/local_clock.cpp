#include "local_clock.hpp"

namespace menusql {

std::string timeStampOf(const std::tm&) { return "00000000000000"; }  // placeholder
std::string localTimeStamp() { return "00000000000000"; }

}  // namespace menusql
