#pragma once
// The base of the system's own exceptions: a message and nothing else. What leaves a window's
// handler is shown by the application's default error display with this message.

#include <stdexcept>
#include <string>

namespace platform {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// The run time's range-check error, raised where an index leaves a fixed table.
class ERangeError : public Exception {
public:
    ERangeError() : Exception("Range check error") {}
};

// The list classes' index error, raised by an index outside a list.
class EListError : public Exception {
public:
    explicit EListError(int index) : Exception("List index out of bounds (" + std::to_string(index) + ")") {}
};

} // namespace platform
