#pragma once
// A thread's own object, made at its first use on that thread, kept for its
// next use and destroyed when the thread ends. On Windows it lives in
// fiber-local storage: mingw-w64's thread_local frees an object's storage
// before its destructor runs at the thread's end.
#include <cstdint>
#include <utility>

namespace velistra::core {

#ifdef _WIN32
namespace detail {
std::uint32_t fls_slot(void (*destroy)(void*));
void* fls_value(std::uint32_t slot);
void set_fls_value(std::uint32_t slot, void* value);
}  // namespace detail
#endif

// One object per T and thread (`args` are used the first time only).
template <class T, class... Args>
T& thread_own(Args&&... args) {
#ifdef _WIN32
  static const std::uint32_t slot = detail::fls_slot([](void* p) { delete static_cast<T*>(p); });
  auto* object = static_cast<T*>(detail::fls_value(slot));
  if (!object) {
    object = new T(std::forward<Args>(args)...);
    detail::set_fls_value(slot, object);
  }
  return *object;
#else
  thread_local T object(std::forward<Args>(args)...);
  return object;
#endif
}

}  // namespace velistra::core
