#pragma once
// Owned Win32 handles: one template, the empty value and the release call
// chosen per kind of handle.
#include <windows.h>

#include <utility>

namespace win {

// Traits: `type`, `empty()` (the value that means "no handle") and
// `close(type)`.
template <typename Traits>
class handle {
public:
    using type = typename Traits::type;

    handle() noexcept = default;
    explicit handle(type value) noexcept : value_(value) {}
    handle(const handle&) = delete;
    handle& operator=(const handle&) = delete;
    handle(handle&& other) noexcept : value_(std::exchange(other.value_, Traits::empty())) {}
    handle& operator=(handle&& other) noexcept {
        if (this != &other) reset(std::exchange(other.value_, Traits::empty()));
        return *this;
    }
    ~handle() { reset(); }

    [[nodiscard]] type get() const noexcept { return value_; }
    [[nodiscard]] bool valid() const noexcept { return value_ != Traits::empty(); }
    explicit operator bool() const noexcept { return valid(); }

    // For out-parameters: releases what is held and hands out the slot.
    [[nodiscard]] type* put() noexcept {
        reset();
        return &value_;
    }
    [[nodiscard]] type release() noexcept { return std::exchange(value_, Traits::empty()); }
    void reset(type value = Traits::empty()) noexcept {
        if (value_ != Traits::empty()) Traits::close(value_);
        value_ = value;
    }

private:
    type value_ = Traits::empty();
};

namespace detail {
template <typename T, auto Close>
struct null_traits {
    using type = T;
    static constexpr T empty() noexcept { return nullptr; }
    static void close(T value) noexcept { Close(value); }
};
template <auto Close>
struct invalid_traits {
    using type = HANDLE;
    static HANDLE empty() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE value) noexcept { Close(value); }
};
inline void close_handle(HANDLE h) noexcept { ::CloseHandle(h); }
inline void find_close(HANDLE h) noexcept { ::FindClose(h); }
inline void reg_close(HKEY k) noexcept { ::RegCloseKey(k); }
inline void destroy_window(HWND w) noexcept { ::DestroyWindow(w); }
inline void destroy_menu(HMENU m) noexcept { ::DestroyMenu(m); }
inline void destroy_icon(HICON i) noexcept { ::DestroyIcon(i); }
inline void free_library(HMODULE m) noexcept { ::FreeLibrary(m); }
}  // namespace detail

// CreateFileW and FindFirstFileW signal failure with INVALID_HANDLE_VALUE,
// most other calls with NULL: the alias carries the right empty value.
using unique_handle = handle<detail::null_traits<HANDLE, detail::close_handle>>;
using unique_file = handle<detail::invalid_traits<detail::close_handle>>;
using unique_find = handle<detail::invalid_traits<detail::find_close>>;
using unique_token = unique_handle;
using unique_process = unique_handle;
using unique_hkey = handle<detail::null_traits<HKEY, detail::reg_close>>;
using unique_hwnd = handle<detail::null_traits<HWND, detail::destroy_window>>;
using unique_hmenu = handle<detail::null_traits<HMENU, detail::destroy_menu>>;
using unique_hicon = handle<detail::null_traits<HICON, detail::destroy_icon>>;
using unique_module = handle<detail::null_traits<HMODULE, detail::free_library>>;

}  // namespace win
