#pragma once

#include <string>
#include <utility>
#include <variant>

namespace grouppost {

struct Failure {
  std::string message;  // the line the user reads, without "\n"
};

// A step's value or its failure; nothing in the program throws on purpose.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Failure failure) : state_(std::move(failure)) {}
  bool ok() const { return std::holds_alternative<T>(state_); }
  const T& value() const { return std::get<T>(state_); }
  T& value() { return std::get<T>(state_); }
  const Failure& failure() const { return std::get<Failure>(state_); }

 private:
  std::variant<T, Failure> state_;
};

}  // namespace grouppost
