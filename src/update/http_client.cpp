#include "update/http_client.hpp"

#include "update/proxy.hpp"
#include "win/utf.hpp"

#include <ada.h>

#include <algorithm>
#include <new>
#include <optional>

namespace update {
namespace {

std::string with_url(std::string_view phrase, std::string_view url) {
    std::string text(phrase);
    if (!url.empty()) text.append(" for url (").append(url).append(")");
    return text;
}

struct Target {
    bool secure = false;
    std::wstring host;  // ASCII: an international name in its punycode form
    INTERNET_PORT port = 0;
    std::wstring path;  // path and query, as the parser wrote them
    std::string address;  // the address as failure texts name it
};

// The address is read the way a browser reads it (WHATWG): blanks around it
// and tabs or line breaks inside are dropped, backslashes count as slashes,
// "//" may be missing, a non-ASCII host becomes punycode, path and query are
// percent-encoded. WinHTTP then gets the pieces, never the raw text, so it
// cannot read the address differently.
//
// Credentials in the address are accepted but never sent: the request
// carries no header of ours but the User-Agent, and a server that asks for
// them answers 401, which fails like any other status. The failure texts
// name the address without them, so a password never reaches the page.
std::expected<Target, std::string> parse_target(std::string_view url) {
    auto parsed = ada::parse<ada::url_aggregator>(url);
    // Nothing that parses: there is no address to name.
    if (!parsed) return std::unexpected(builder_error());
    if (parsed->has_credentials()) {
        parsed->set_username("");
        parsed->set_password("");
    }
    const std::string_view href = parsed->get_href();
    const std::string_view scheme = parsed->get_protocol();
    if (scheme != "http:" && scheme != "https:") return std::unexpected(builder_error(href));

    Target target;
    target.secure = scheme == "https:";
    // An IPv6 address keeps its brackets: WinHTTP writes the name into the
    // Host header as it is given.
    target.host = win::to_utf16(parsed->get_hostname());
    const ada::url_components& parts = parsed->get_components();
    if (parts.port == ada::url_components::omitted) {
        target.port = target.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    } else {
        target.port = static_cast<INTERNET_PORT>(parts.port);
    }
    // The fragment never goes to the server.
    const size_t path_end = parts.hash_start == ada::url_components::omitted ? href.size() : parts.hash_start;
    target.path = win::to_utf16(href.substr(parts.pathname_start, path_end - parts.pathname_start));
    target.address = std::string(href);
    return target;
}

bool set_option(HINTERNET handle, DWORD option, DWORD value) {
    return ::WinHttpSetOption(handle, option, &value, sizeof(value)) != FALSE;
}

// The address the request stands at after the redirects followed so far.
std::string current_url(HINTERNET request, std::string_view fallback) {
    DWORD size = 0;
    ::WinHttpQueryOption(request, WINHTTP_OPTION_URL, nullptr, &size);
    if (size == 0) return std::string(fallback);
    std::wstring url(size / sizeof(wchar_t) + 1, L'\0');
    if (!::WinHttpQueryOption(request, WINHTTP_OPTION_URL, url.data(), &size)) return std::string(fallback);
    url.resize(wcsnlen(url.c_str(), url.size()));
    return url.empty() ? std::string(fallback) : win::to_utf8(url);
}

std::optional<unsigned long long> content_length(HINTERNET request) {
    wchar_t buffer[32] = {};
    DWORD size = sizeof(buffer);
    if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, buffer, &size,
                               WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    wchar_t* end = nullptr;
    const unsigned long long value = std::wcstoull(buffer, &end, 10);
    if (end == buffer) return std::nullopt;
    return value;
}

}  // namespace

std::string builder_error(std::string_view url) { return with_url("builder error", url); }
std::string send_error(std::string_view url) { return with_url("error sending request", url); }
std::string redirect_error(std::string_view url) { return with_url("error following redirect", url); }
std::string body_error(std::string_view url) { return with_url("request or response body error", url); }

namespace {

// A session that connects directly, or through `proxy` ("host:port").
unique_internet open_session(const std::wstring& user_agent, const std::optional<std::string>& proxy) {
    const std::wstring proxy_name = proxy ? win::to_utf16(*proxy) : std::wstring();
    unique_internet session(::WinHttpOpen(user_agent.c_str(),
                                          proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
                                          proxy ? proxy_name.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return session;
    // 0 is "no time-out" for name look-up, connection, sending and receiving:
    // a slow server only ends the download by dropping the connection.
    if (!::WinHttpSetTimeouts(session.get(), 0, 0, 0, 0)) session.reset();
    return session;
}

}  // namespace

std::expected<HttpClient, std::string> HttpClient::create(std::string_view user_agent) {
    std::wstring agent = win::to_utf16(user_agent);
    unique_internet session = open_session(agent, std::nullopt);
    if (!session) return std::unexpected(builder_error());
    return HttpClient(std::move(agent), std::move(session));
}

std::expected<HttpResponse, std::string> HttpClient::get(std::string_view url) {
    auto target = parse_target(url);
    if (!target) return std::unexpected(target.error());

    // The proxy depends on the address. It is given to the session, not to
    // the request: Wine's WinHTTP ignores a proxy set on a request handle,
    // and takes a single "host:port" only.
    if (const auto proxy = system_proxy(target->secure ? "https" : "http", win::to_utf8(target->host))) {
        session_ = open_session(user_agent_, proxy);
        if (!session_) return std::unexpected(builder_error(target->address));
    }

    unique_internet connection(::WinHttpConnect(session_.get(), target->host.c_str(), target->port, 0));
    if (!connection) return std::unexpected(send_error(target->address));

    // The client's default Accept; nothing else of ours but the User-Agent.
    const wchar_t* accept[] = {L"*/*", nullptr};
    // The path is already percent-encoded: WinHTTP must send it as it is.
    const DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                        (target->secure ? WINHTTP_FLAG_SECURE : 0);
    unique_internet request(::WinHttpOpenRequest(connection.get(), L"GET", target->path.c_str(), nullptr,
                                                 WINHTTP_NO_REFERER, accept, flags));
    if (!request) return std::unexpected(builder_error(target->address));

    const bool configured =
        set_option(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_COOKIES) &&
        // Every redirect is followed, https to http included, as long as
        // there are no more than 10 in a row; the downloaded file is
        // trusted only for its signature anyway.
        set_option(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS) &&
        set_option(request.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, 10) &&
        // The session's time-outs leave this one at its default of 90 s: a
        // server (or a scanning proxy) may take longer before the head.
        set_option(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, INFINITE);
    if (!configured) return std::unexpected(builder_error(target->address));

    if (!::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !::WinHttpReceiveResponse(request.get(), nullptr)) {
        const DWORD code = ::GetLastError();
        const std::string at = current_url(request.get(), target->address);
        return std::unexpected(code == ERROR_WINHTTP_REDIRECT_FAILED ? redirect_error(at) : send_error(at));
    }

    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        return std::unexpected(send_error(current_url(request.get(), target->address)));
    }
    std::string final_url = current_url(request.get(), target->address);
    return HttpResponse(std::move(connection), std::move(request), std::move(final_url), static_cast<int>(status));
}

std::expected<std::vector<std::byte>, std::string> HttpResponse::read_body() {
    std::vector<std::byte> body;
    size_t used = 0;
    try {
        // The announced length only sizes the buffer up front, so the body
        // is neither copied as it grows nor held twice; a length far beyond
        // what arrives costs no more than this cap.
        constexpr unsigned long long reserve_cap = 256ull << 20;
        constexpr size_t first_size = 1u << 20;
        const auto length = content_length(request_.get());
        body.resize(length ? static_cast<size_t>(std::min(*length, reserve_cap)) : first_size);
        // Large reads: each WinHTTP call has a fixed cost (under Wine a high
        // one), so the client is asked for as much as the buffer holds.
        for (;;) {
            if (used == body.size()) {
                // Full: look for more before growing, so a body that fills
                // the buffer exactly is never copied into a larger one.
                std::byte probe[4096];
                DWORD read = 0;
                if (!::WinHttpReadData(request_.get(), probe, sizeof(probe), &read)) {
                    return std::unexpected(body_error(url_));
                }
                if (read == 0) break;
                body.resize(std::max(body.size() * 2, first_size));
                std::copy_n(probe, read, body.begin() + static_cast<std::ptrdiff_t>(used));
                used += read;
                continue;
            }
            const DWORD want = static_cast<DWORD>(std::min<size_t>(body.size() - used, 1u << 30));
            DWORD read = 0;
            if (!::WinHttpReadData(request_.get(), body.data() + used, want, &read)) {
                return std::unexpected(body_error(url_));
            }
            if (read == 0) break;
            used += read;
        }
        body.resize(used);
        body.shrink_to_fit();
        // A connection that ends before the announced length is a cut body,
        // not a short file.
        if (length && used < *length) return std::unexpected(body_error(url_));
    } catch (const std::bad_alloc&) {
        return std::unexpected(body_error(url_));
    }
    return body;
}

}  // namespace update
