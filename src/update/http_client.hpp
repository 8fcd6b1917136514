#pragma once
// A small HTTP client on WinHTTP: one session, GET requests, redirects
// followed, the whole body read into memory. Failure texts name the kind of
// failure and the address ("error sending request for url (…)").
#include "win/handle.hpp"

#include <windows.h>
#include <winhttp.h>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace update {

namespace detail {
inline void close_internet(HINTERNET h) noexcept { ::WinHttpCloseHandle(h); }
}  // namespace detail
using unique_internet = win::handle<win::detail::null_traits<HINTERNET, detail::close_internet>>;

class HttpResponse {
public:
    [[nodiscard]] int status() const noexcept { return status_; }
    // The WinHTTP request, for reading its options back.
    [[nodiscard]] HINTERNET native_handle() const noexcept { return request_.get(); }
    // Reads the rest of the body. Once only.
    [[nodiscard]] std::expected<std::vector<std::byte>, std::string> read_body();

private:
    friend class HttpClient;
    HttpResponse(unique_internet connection, unique_internet request, std::string url, int status)
        : connection_(std::move(connection)), request_(std::move(request)), url_(std::move(url)), status_(status) {}

    unique_internet connection_;
    unique_internet request_;
    std::string url_;
    int status_;
};

class HttpClient {
public:
    // A session that sends `user_agent`, keeps no cookies, asks for no
    // compression and never times out.
    [[nodiscard]] static std::expected<HttpClient, std::string> create(std::string_view user_agent);

    // GET `url` (any text the WHATWG URL parser reads as an http or https
    // address) and wait for the head of the final answer; up to 10 redirects
    // in a row are followed.
    [[nodiscard]] std::expected<HttpResponse, std::string> get(std::string_view url);

    // The WinHTTP session, for a test that gives it other defaults (a
    // request through a proxy gets a session of its own).
    [[nodiscard]] HINTERNET native_handle() const noexcept { return session_.get(); }

private:
    HttpClient(std::wstring user_agent, unique_internet session)
        : user_agent_(std::move(user_agent)), session_(std::move(session)) {}
    std::wstring user_agent_;
    unique_internet session_;
};

// The client's failure texts.
[[nodiscard]] std::string builder_error(std::string_view url = {});
[[nodiscard]] std::string send_error(std::string_view url);
[[nodiscard]] std::string redirect_error(std::string_view url);
[[nodiscard]] std::string body_error(std::string_view url);

}  // namespace update
