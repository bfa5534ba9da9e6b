// Exceptions shared by every layer. Texts are UTF-16 like every other text of the core;
// what() gives the same text in UTF-8 for logs and test output.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace fw {

// The general exception class: an operation that cannot be done raises one of these with a
// fixed English message. Worker threads catch exactly this family (and std::exception).
class Exception : public std::exception {
 public:
  explicit Exception(std::u16string message);
  const std::u16string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  std::u16string message_;
  std::string utf8_;
};

// A system call failed: the platform's error code and its text.
class EOSError : public Exception {
 public:
  EOSError(std::int32_t code, std::u16string message)
      : Exception(std::move(message)), code_(code) {}
  // The calling thread's last error, with its system text.
  static EOSError FromLastError();
  std::int32_t ErrorCode() const noexcept { return code_; }

 private:
  std::int32_t code_;
};

// Reading or writing a file failed.
class EInOutError : public Exception {
 public:
  EInOutError(std::int32_t code, std::u16string message)
      : Exception(std::move(message)), code_(code) {}
  std::int32_t ErrorCode() const noexcept { return code_; }

 private:
  std::int32_t code_;
};

}  // namespace fw
