/*
 * Gives failure numbers their standard descriptions, turns a std::error_code into a numbered
 * Failure, and reads the number or description of the exception currently being handled. Both
 * Current functions rethrow the active exception to learn its type, so their answers mean
 * something only inside a catch block.
 */
#include "failure.h"

#include <exception>

namespace tessaloom {

std::string DescriptionOf(int number) {
    switch (number) {
        case kInvalidArgument:
            return "Invalid procedure call or argument";
        case kBadFileName:
            return "Bad file name or number";
        case kFileNotFound:
            return "File not found";
        case kPermissionDenied:
            return "Permission denied";
        case kPathNotFound:
            return "Path not found";
        case kSelectionTooLarge:
            return "The selection does not fit the file dialog's buffer";
        default:
            return "Application-defined or object-defined error";
    }
}

Failure SystemFailure(const std::error_code& error, const std::string& what,
                      const std::string& path) {
    int number = kBadFileName;
    // These are std::errc conditions, so any error code that maps to a missing path or denied
    // permission is sorted here, and everything else stays 52.
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
        number = kPathNotFound;
    } else if (error == std::errc::permission_denied ||
               error == std::errc::operation_not_permitted) {
        number = kPermissionDenied;
    }
    return Failure(number, what + " '" + path + "': " + error.message());
}

int CurrentFailureNumber() {
    if (!std::current_exception()) {
        return 0;
    }
    // The check above is needed because a bare throw with no exception being handled calls
    // std::terminate.
    try {
        throw;
    } catch (const Failure& failure) {
        return failure.number();
    } catch (...) {
        return 0;
    }
}

std::string CurrentFailureDescription() {
    if (!std::current_exception()) {
        return DescriptionOf(0);
    }
    try {
        throw;
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return DescriptionOf(0);
    }
}

}  // namespace tessaloom
