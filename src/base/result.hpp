// The one way the library reports failure. A function that can fail returns Result<T>: either its
// value or the text that describes the failure, worded as the dialogue prints it after its fixed
// beginning ("open menu.json: No such file or directory", "unexpected EOF"). A function that has
// no value to give on success returns Result<> and holds Done.
//
//   const Result<InputFile> opened = openForReading(path);
//   if (!opened) return print(opened.failure());
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace menusql {

struct Done {};

// The failure side of a Result, so that a function can `return Failure{text};`.
struct Failure {
  std::string text;
};

// The failure side may be another value where the failure is not worded yet (the system's own
// error beneath the file layer, system_call.hpp); failure() is then not available.
template <class T = Done, class E = Failure>
class [[nodiscard]] Result {
 public:
  Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(E failure) : held_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT(google-explicit-constructor)

  explicit operator bool() const { return held_.index() == 0; }

  [[nodiscard]] T& value() & { return std::get<0>(held_); }
  [[nodiscard]] const T& value() const& { return std::get<0>(held_); }
  [[nodiscard]] T&& value() && { return std::get<0>(std::move(held_)); }

  [[nodiscard]] const std::string& failure() const& { return std::get<1>(held_).text; }
  [[nodiscard]] std::string&& failure() && { return std::move(std::get<1>(held_).text); }
  [[nodiscard]] const E& error() const { return std::get<1>(held_); }

 private:
  std::variant<T, E> held_;
};

}  // namespace menusql
