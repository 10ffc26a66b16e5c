#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace tarvelo {

// Every error carries one complete German sentence that is shown to the user unchanged.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Invalid input: a form value, an option, a file's content.
class InvalidValueError : public Error {
  public:
    using Error::Error;
};

class CoinCatalogError : public InvalidValueError {
  public:
    using InvalidValueError::InvalidValueError;
};

// Something asked for by key or name does not exist; carries the value asked for.
class LookupError : public Error {
  public:
    LookupError(std::string message, std::string value)
        : Error(std::move(message)), value_(std::move(value)) {}
    const std::string& value() const noexcept { return value_; }

  private:
    std::string value_;
};

class NetworkDataError : public Error {
  public:
    using Error::Error;
};

class WhatToMineError : public Error {
  public:
    using Error::Error;
};

// A long call ended early because its caller asked it to stop; it left nothing half done.
class CancelledError : public Error {
  public:
    CancelledError() : Error("Der Vorgang wurde abgebrochen.") {}
};

// The text to show for any error that reaches the user: our own errors say one German sentence
// already; a bare file-system, system or memory failure from a library gets one in their stead,
// so no English library text is ever shown.
std::string user_message(const std::exception& error);

}  // namespace tarvelo
