// The one way a failure travels, in every library and program: a value with
// a code to decide on and a message to show. Nothing throws across a module
// border and no library prints; whoever can say the most about a failure
// writes its message, and the program shows it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace kvq {

enum class ErrorCode : std::uint8_t {
  kNone,
  // Files, as the run loop tells them apart.
  kNotFound,      // the file itself does not exist
  kCannotOpen,    // any other open failure (missing folder, access, not a regular file)
  kNoMemory,      // no memory for the input
  kReadError,     // fewer bytes arrived than the file's length
  kCannotCreate,  // the output could not be made or put under its name
  kSystem,        // the system failed in the middle of a read, write or close
  // What the libraries refuse.
  kBadInput,  // bytes that are not what they should be (a broken PNG, say)
  kBadName,   // a name or pattern that names no file of a sequence
  kTooLarge,  // more than the target can hold
};

class [[nodiscard]] Error {
 public:
  Error() = default;  // no failure
  Error(ErrorCode code, std::string message) : code_(code), message_(std::move(message)) {}
  // A message that ends in the system's reason for the failure, kept apart
  // too, so that a front end can put it after a text of its own.
  Error(ErrorCode code, std::string message, std::string reason)
      : code_(code), message_(std::move(message)), reason_(std::move(reason)) {}

  bool ok() const { return code_ == ErrorCode::kNone; }
  ErrorCode code() const { return code_; }
  // Empty on success.
  const std::string& message() const { return message_; }
  // Empty when the message holds no reason of the system's.
  const std::string& reason() const { return reason_; }

 private:
  ErrorCode code_ = ErrorCode::kNone;
  std::string message_;
  std::string reason_;
};

// A value or the failure that left none.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT: implicit on purpose
  Result(Error error) : state_(std::move(error)) {}  // NOLINT
  bool ok() const { return std::holds_alternative<T>(state_); }
  const T& value() const& { return std::get<T>(state_); }
  T&& value() && { return std::get<T>(std::move(state_)); }
  const Error& error() const { return std::get<Error>(state_); }

 private:
  std::variant<T, Error> state_;
};

}  // namespace kvq
