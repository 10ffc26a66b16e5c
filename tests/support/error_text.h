#pragma once

#include <exception>
#include <string>

namespace tarvelo::test {

// The message of the `ErrorKind` that `call` throws; "(kein Fehler)" when it throws nothing.
// Other exceptions pass through and fail the test.
template <class ErrorKind = std::exception, class F>
std::string error_of(F&& call) {
    try {
        call();
    } catch (const ErrorKind& e) {
        return e.what();
    }
    return "(kein Fehler)";
}

}  // namespace tarvelo::test
