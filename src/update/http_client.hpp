#pragma once
// A small HTTP client on WinHTTP: GET requests, redirects followed hop by
// hop, each hop through the proxy its address calls for, the whole body read
// into memory. Failure texts name the kind of failure and the address
// ("error sending request for url (…)").
#include "update/proxy.hpp"
#include "win/handle.hpp"

#include <windows.h>
#include <winhttp.h>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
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
    // A client that sends `user_agent`, keeps no cookies, asks for no
    // compression, never times out and takes its proxies from the system's
    // settings. Fails ("builder error") when a proxy those settings name is
    // not an HTTP proxy.
    [[nodiscard]] static std::expected<HttpClient, std::string> create(std::string_view user_agent);
    [[nodiscard]] static std::expected<HttpClient, std::string> create(std::string_view user_agent,
                                                                       ProxyRules proxies);

    // GET `url` (any text the WHATWG URL parser reads as an http or https
    // address) and wait for the head of the final answer. Up to 10 redirects
    // in a row are followed, never from https to http.
    [[nodiscard]] std::expected<HttpResponse, std::string> get(std::string_view url);

    // The WinHTTP session of direct connections, for a test that gives it
    // other defaults.
    [[nodiscard]] HINTERNET native_handle() const noexcept { return direct_.get(); }

private:
    HttpClient(std::wstring user_agent, ProxyRules proxies, unique_internet direct)
        : user_agent_(std::move(user_agent)), proxies_(std::move(proxies)), direct_(std::move(direct)) {}
    [[nodiscard]] HINTERNET session_for(const std::optional<Proxy>& proxy);

    std::wstring user_agent_;
    ProxyRules proxies_;
    unique_internet direct_;
    // One session per proxy met: WinHTTP takes the proxy per session. Kept
    // for the client's life, so no answer outlives its session.
    std::vector<std::pair<std::string, unique_internet>> proxied_;
};

// The client's failure texts.
[[nodiscard]] std::string builder_error(std::string_view url = {});
[[nodiscard]] std::string send_error(std::string_view url);
[[nodiscard]] std::string redirect_error(std::string_view url);
[[nodiscard]] std::string body_error(std::string_view url);

}  // namespace update
