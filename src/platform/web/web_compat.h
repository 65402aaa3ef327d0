// What Emscripten's C and C++ libraries lack, for every file of the browser
// build (cmake/web.cmake includes this first): musl has no roundeven
// functions (and its Clang no roundeven builtins, so base/compiler.h calls
// them; web_math.cpp defines them), and libc++ 14 has neither
// std::atomic_ref nor std::bit_cast. The two are given here in the forms
// the program uses, over the compiler's builtins; a library that has them
// keeps its own.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
float roundevenf(float x);
double roundeven(double x);
long double roundevenl(long double x);
#ifdef __cplusplus
}

#include <atomic>
#include <bit>
#include <type_traits>

namespace std {

#ifndef __cpp_lib_bit_cast
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept
{
    static_assert(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>);
    return __builtin_bit_cast(To, from);
}
#endif

#ifndef __cpp_lib_atomic_ref
template <class T>
class atomic_ref {
public:
    static_assert(is_integral_v<T>);
    explicit atomic_ref(T& object) noexcept : object_(&object) {}
    T load(memory_order order = memory_order_seq_cst) const noexcept
    {
        return __atomic_load_n(object_, Order(order));
    }
    void store(T value, memory_order order = memory_order_seq_cst) const noexcept
    {
        __atomic_store_n(object_, value, Order(order));
    }
    bool compare_exchange_strong(T& expected, T desired, memory_order order = memory_order_seq_cst) const noexcept
    {
        // A failed exchange's load may not be stronger than acquire.
        const int failure = order == memory_order_acq_rel ? __ATOMIC_ACQUIRE
                            : order == memory_order_release ? __ATOMIC_RELAXED
                                                            : Order(order);
        return __atomic_compare_exchange_n(object_, &expected, desired, false, Order(order), failure);
    }

private:
    static constexpr int Order(memory_order order) noexcept
    {
        return order == memory_order_relaxed   ? __ATOMIC_RELAXED
               : order == memory_order_consume ? __ATOMIC_CONSUME
               : order == memory_order_acquire ? __ATOMIC_ACQUIRE
               : order == memory_order_release ? __ATOMIC_RELEASE
               : order == memory_order_acq_rel ? __ATOMIC_ACQ_REL
                                               : __ATOMIC_SEQ_CST;
    }
    T* object_;
};
#endif

}  // namespace std
#endif
