// A failure that a guarded step can raise: a number the program tests for and a description
// that the error report shows. Plain C++ so that the engine, the file-system services and the
// windows share one type.
#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

namespace tessaloom {

// Failure numbers the program tests for.
enum FailureNumber : int {
    kInvalidArgument = 5,       // "Invalid procedure call or argument"
    kBadFileName = 52,          // "Bad file name or number"
    kFileNotFound = 53,         // "File not found"
    kPermissionDenied = 70,     // "Permission denied"
    kPathNotFound = 76,         // "Path not found"
    kSelectionTooLarge = 20476  // the file dialog's selection does not fit its buffer
};

class Failure : public std::runtime_error {
  public:
    Failure(int number, const std::string& description)
        : std::runtime_error(description), number_(number) {}
    int number() const { return number_; }
    std::string description() const { return what(); }

  private:
    int number_;
};

// The standard description of a failure number the program raises itself.
std::string DescriptionOf(int number);

// A failure for a system error while working on `path`, numbered like the runtime does
// (76 for a missing folder or file, 70 for permission denied, 52 otherwise).
Failure SystemFailure(const std::error_code& error, const std::string& what,
                      const std::string& path);

// The number of the failure being handled: its own for a Failure, 0 for anything else or when
// no failure is being handled.
int CurrentFailureNumber();

// The description of the failure being handled: what() of a std::exception (Failure included),
// UTF-8; the description of 0 ("Application-defined or object-defined error") for anything else
// or when no failure is being handled.
std::string CurrentFailureDescription();

}  // namespace tessaloom
