// Reading a memory-mapped file whose end was cut off by someone else raises SIGBUS. Code that
// reads mapped input runs under this guard, which turns such a fault into a false result.
#pragma once

#include <type_traits>
#include <utility>

namespace tessaloom {

namespace detail {
bool RunGuarded(void (*call)(void*), void* context);
}

// Runs fn(); returns false when a bus error interrupted it. fn must not allocate, lock or
// otherwise leave state half-changed when interrupted at any instruction.
template <typename F>
bool RunGuardedAgainstBusErrors(F&& fn) {
    using Fn = std::remove_reference_t<F>;
    auto trampoline = [](void* context) { (*static_cast<Fn*>(context))(); };
    return detail::RunGuarded(trampoline, const_cast<void*>(static_cast<const void*>(&fn)));
}

}  // namespace tessaloom
