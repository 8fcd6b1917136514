#include "update/http_client.hpp"

#include "update/proxy.hpp"
#include "win/utf.hpp"

#include <algorithm>
#include <cctype>
#include <new>
#include <optional>

namespace update {
namespace {

std::string with_url(std::string_view phrase, std::string_view url) {
    std::string text(phrase);
    if (!url.empty()) text.append(" for url (").append(url).append(")");
    return text;
}

// The scheme of an absolute address, in lower case ("http" for "HTTP://x/"),
// or nullopt when the text does not start with one.
std::optional<std::string> url_scheme(std::string_view url) {
    const size_t colon = url.find(':');
    if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
    const std::string_view scheme = url.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return std::nullopt;
    const bool valid = std::ranges::all_of(scheme, [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
    if (!valid) return std::nullopt;
    std::string lower(scheme);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

struct Target {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path;  // path and query
};

std::expected<Target, std::string> parse_target(std::string_view url) {
    const auto scheme = url_scheme(url);
    if (!scheme) return std::unexpected(builder_error());
    if (*scheme != "http" && *scheme != "https") return std::unexpected(builder_error(url));

    const std::wstring wide = win::to_utf16(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    // An http address that does not parse, or has no host, is no address
    // at all: the text names none.
    if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts) || parts.dwHostNameLength == 0) {
        return std::unexpected(builder_error());
    }
    Target target;
    target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    target.port = parts.nPort;
    target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    // A fragment never goes to the server.
    target.path = target.path.substr(0, target.path.find(L'#'));
    if (target.path.empty() || target.path.front() != L'/') target.path.insert(0, L"/");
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
        if (!session_) return std::unexpected(builder_error(url));
    }

    unique_internet connection(::WinHttpConnect(session_.get(), target->host.c_str(), target->port, 0));
    if (!connection) return std::unexpected(send_error(url));

    // The client's default Accept; nothing else of ours but the User-Agent.
    const wchar_t* accept[] = {L"*/*", nullptr};
    unique_internet request(::WinHttpOpenRequest(connection.get(), L"GET", target->path.c_str(), nullptr,
                                                 WINHTTP_NO_REFERER, accept,
                                                 target->secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return std::unexpected(builder_error(url));

    const bool configured =
        set_option(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_COOKIES) &&
        // Every redirect is followed, https to http included, as long as
        // there are no more than 10 in a row; the downloaded file is
        // trusted only for its signature anyway.
        set_option(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS) &&
        set_option(request.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, 10);
    if (!configured) return std::unexpected(builder_error(url));

    if (!::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !::WinHttpReceiveResponse(request.get(), nullptr)) {
        const DWORD code = ::GetLastError();
        const std::string at = current_url(request.get(), url);
        return std::unexpected(code == ERROR_WINHTTP_REDIRECT_FAILED ? redirect_error(at) : send_error(at));
    }

    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        return std::unexpected(send_error(current_url(request.get(), url)));
    }
    std::string final_url = current_url(request.get(), url);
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
