// Checks on text that the tests share.
#pragma once

#include <string>

namespace tessaloom::testing {

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace tessaloom::testing
