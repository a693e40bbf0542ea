// Whether a Windows test program runs under Wine, for the few places where Wine reports what
// Windows would not, or cannot do what Windows does. Built for Windows only.
#pragma once

#include <windows.h>

#include <string>

namespace tessaloom::testing {

// Wine's version ("8.0"), or empty text on Windows itself.
inline std::string WineVersion() {
    using Version = const char*(__cdecl*)();
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto version = ntdll ? reinterpret_cast<Version>(reinterpret_cast<void*>(
                                     GetProcAddress(ntdll, "wine_get_version")))
                               : nullptr;
    return version ? version() : "";
}

}  // namespace tessaloom::testing
