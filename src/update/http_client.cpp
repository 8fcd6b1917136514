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
    ada::url_aggregator url;  // credentials taken out: the base of a relative Location
    bool secure = false;
    std::wstring host;  // ASCII: an international name in its punycode form
    INTERNET_PORT port = 0;
    std::wstring path;  // path and query, as the parser wrote them
    std::string address;  // the address as failure texts name it
};

struct Hop {
    unique_internet connection;
    unique_internet request;
    int status = 0;
};

// The address is read the way a browser reads it (WHATWG): blanks around it
// and tabs or line breaks inside are dropped, backslashes count as slashes,
// "//" may be missing, a non-ASCII host becomes punycode, path and query are
// percent-encoded. WinHTTP then gets the pieces, never the raw text, so it
// cannot read the address differently. A Location is read the same way,
// against the address that answered with it.
//
// Credentials in the address are accepted but never sent: the request
// carries no header of ours but the User-Agent, and a server that asks for
// them answers 401, which fails like any other status. The failure texts
// name the address without them, so a password never reaches the page.
std::expected<Target, std::string> parse_target(std::string_view url, const ada::url_aggregator* base = nullptr) {
    auto parsed = ada::parse<ada::url_aggregator>(url, base);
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
    target.url = std::move(*parsed);
    return target;
}

bool set_option(HINTERNET handle, DWORD option, DWORD value) {
    return ::WinHttpSetOption(handle, option, &value, sizeof(value)) != FALSE;
}

std::optional<std::wstring> text_header(HINTERNET request, DWORD header) {
    DWORD size = 0;
    ::WinHttpQueryHeaders(request, header, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                          WINHTTP_NO_HEADER_INDEX);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (!::WinHttpQueryHeaders(request, header, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                               WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    value.resize(size / sizeof(wchar_t));
    return value;
}

// WinHTTP reads a header's bytes in the system's ANSI code page. A Location
// outside ASCII comes from servers as UTF-8 (as browsers read it): its
// bytes are taken back and, when they are UTF-8, read as such. Otherwise the
// text stands as WinHTTP read it.
std::string location_text(const std::wstring& value) {
    if (std::ranges::all_of(value, [](wchar_t c) { return c < 0x80; })) return std::string(value.begin(), value.end());
    const int length = static_cast<int>(value.size());
    BOOL lossy = FALSE;
    const int size = ::WideCharToMultiByte(CP_ACP, 0, value.data(), length, nullptr, 0, nullptr, &lossy);
    if (size > 0 && !lossy) {
        std::string bytes(static_cast<size_t>(size), '\0');
        ::WideCharToMultiByte(CP_ACP, 0, value.data(), length, bytes.data(), size, nullptr, nullptr);
        if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0) > 0) return bytes;
    }
    return win::to_utf8(value);
}

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The proxy asked who we are (407): the address's user name and password
// answer, where the proxy accepts Basic. False when they cannot.
bool answer_proxy_challenge(HINTERNET request, const Proxy& proxy) {
    DWORD supported = 0, first = 0, target = 0;
    if (!::WinHttpQueryAuthSchemes(request, &supported, &first, &target)) return false;
    if ((supported & WINHTTP_AUTH_SCHEME_BASIC) == 0 || target != WINHTTP_AUTH_TARGET_PROXY) return false;
    const std::wstring user = win::to_utf16(proxy.username);
    const std::wstring password = win::to_utf16(proxy.password);
    return ::WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC, user.c_str(),
                                   password.c_str(), nullptr) != FALSE;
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
unique_internet open_session(const std::wstring& user_agent, const std::string* proxy) {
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

// One request of the chain, on the session of its proxy (none: direct).
std::expected<Hop, std::string> send(HINTERNET session, const Target& target, const std::optional<Proxy>& proxy) {
    Hop hop;
    hop.connection.reset(::WinHttpConnect(session, target.host.c_str(), target.port, 0));
    if (!hop.connection) return std::unexpected(send_error(target.address));

    // The client's default Accept; nothing else of ours but the User-Agent.
    const wchar_t* accept[] = {L"*/*", nullptr};
    // The path is already percent-encoded: WinHTTP must send it as it is.
    const DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                        (target.secure ? WINHTTP_FLAG_SECURE : 0);
    hop.request.reset(::WinHttpOpenRequest(hop.connection.get(), L"GET", target.path.c_str(), nullptr,
                                           WINHTTP_NO_REFERER, accept, flags));
    if (!hop.request) return std::unexpected(builder_error(target.address));

    const bool configured =
        // Redirects are the client's own: WinHTTP would follow them inside
        // this request, through this request's proxy.
        set_option(hop.request.get(), WINHTTP_OPTION_DISABLE_FEATURE,
                   WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS) &&
        set_option(hop.request.get(), WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER) &&
        // The session's time-outs leave this one at its default of 90 s: a
        // server (or a scanning proxy) may take longer before the head.
        set_option(hop.request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, INFINITE);
    if (!configured) return std::unexpected(builder_error(target.address));

    for (bool answered = false;;) {
        if (!::WinHttpSendRequest(hop.request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                                  0) ||
            !::WinHttpReceiveResponse(hop.request.get(), nullptr)) {
            return std::unexpected(send_error(target.address));
        }
        DWORD status = 0;
        DWORD size = sizeof(status);
        if (!::WinHttpQueryHeaders(hop.request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                   WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            return std::unexpected(send_error(target.address));
        }
        hop.status = static_cast<int>(status);
        // Asked once: a proxy that refuses the credentials answers 407 again,
        // and that is the answer.
        if (hop.status != HTTP_STATUS_PROXY_AUTH_REQ || answered || !proxy || !proxy->has_credentials() ||
            !answer_proxy_challenge(hop.request.get(), *proxy)) {
            return hop;
        }
        answered = true;
    }
}

}  // namespace

std::expected<HttpClient, std::string> HttpClient::create(std::string_view user_agent) {
    auto proxies = system_proxy_rules();
    if (!proxies) return std::unexpected(builder_error());
    return create(user_agent, std::move(*proxies));
}

std::expected<HttpClient, std::string> HttpClient::create(std::string_view user_agent, ProxyRules proxies) {
    std::wstring agent = win::to_utf16(user_agent);
    unique_internet direct = open_session(agent, nullptr);
    if (!direct) return std::unexpected(builder_error());
    return HttpClient(std::move(agent), std::move(proxies), std::move(direct));
}

// The proxy is given to the session, not to the request: Wine's WinHTTP
// ignores a proxy set on a request handle, and takes a single "host:port"
// only.
HINTERNET HttpClient::session_for(const std::optional<Proxy>& proxy) {
    if (!proxy) return direct_.get();
    for (const auto& [server, session] : proxied_) {
        if (server == proxy->server) return session.get();
    }
    unique_internet session = open_session(user_agent_, &proxy->server);
    if (!session) return nullptr;
    return proxied_.emplace_back(proxy->server, std::move(session)).second.get();
}

std::expected<HttpResponse, std::string> HttpClient::get(std::string_view url) {
    auto target = parse_target(url);
    if (!target) return std::unexpected(target.error());

    for (int redirects = 0;;) {
        // Each hop goes the way the settings give for its own address.
        const auto proxy = proxies_.for_address(target->secure ? "https" : "http", win::to_utf8(target->host));
        const HINTERNET session = session_for(proxy);
        if (session == nullptr) return std::unexpected(builder_error(target->address));
        auto hop = send(session, *target, proxy);
        if (!hop) return std::unexpected(hop.error());

        // A redirect without a Location that reads as an http or https
        // address is the answer, as any other status is.
        std::optional<Target> next;
        if (is_redirect(hop->status)) {
            if (const auto location = text_header(hop->request.get(), WINHTTP_QUERY_LOCATION);
                location && !location->empty()) {
                if (auto parsed = parse_target(location_text(*location), &target->url)) next = std::move(*parsed);
            }
        }
        if (!next) {
            return HttpResponse(std::move(hop->connection), std::move(hop->request), std::move(target->address),
                                hop->status);
        }
        // After a step down from https anyone on the way chooses the file,
        // and the signature check takes any validly signed program.
        if (target->secure && !next->secure) return std::unexpected(redirect_error(next->address));
        if (++redirects > 10) return std::unexpected(redirect_error(next->address));
        *target = std::move(*next);
    }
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
