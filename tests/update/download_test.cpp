// The download half of the update against the local server: addresses,
// statuses, redirects, bodies, TLS, proxies and the stored file. Every
// body served here is unsigned, so a download that gets as far as the file
// ends with the signature failure, and nothing is started.
#include "support.hpp"

#include "update/http_client.hpp"
#include "update/update.hpp"
#include "win/os_error.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace {

using namespace update_test;

const std::string signature_failure = "Assinatura inválida do instalador: ";

struct Outcome {
    std::expected<void, std::string> result;
    std::vector<int> exits;
};

Outcome run(std::string_view url) {
    TestApp app;
    auto result = update::download_and_install_update(app, url);
    return {std::move(result), app.exits()};
}

std::string error_of(const Outcome& r) { return r.result ? std::string("<success>") : r.result.error(); }

TEST(UpdateDownload, ServerRunning) {
    ASSERT_NE(ports().http, 0) << "ports.json missing: run through ctest (update_fixtures_setup)";
}

struct StatusCase {
    int code;
    std::string text;
};

// A status outside 2xx fails with the registered phrase, whatever the server
// says, and the temporary folder stays empty.
TEST(UpdateDownload, StatusOutside2xxFailsAndTouchesNoFile) {
    const StatusCase cases[] = {
        {404, "Falha ao baixar (Status 404 Not Found)."},
        {599, "Falha ao baixar (Status 599 <unknown status code>)."},
        {500, "Falha ao baixar (Status 500 Internal Server Error)."},
        {418, "Falha ao baixar (Status 418 <unknown status code>)."},
        {304, "Falha ao baixar (Status 304 Not Modified)."},
        {199, "Falha ao baixar (Status 199 <unknown status code>)."},
        {300, "Falha ao baixar (Status 300 Multiple Choices)."},
    };
    for (const auto& c : cases) {
        TempFolder temp;
        const Outcome r = run(http_url(test_tag(), "status/" + std::to_string(c.code)));
        EXPECT_EQ(error_of(r), c.text);
        EXPECT_TRUE(temp.entries().empty()) << c.code;
        EXPECT_TRUE(r.exits.empty());
    }
}

// Any 2xx is a success of the download; the file holds the body exactly.
TEST(UpdateDownload, Any2xxStoresTheBody) {
    for (int code : {200, 201, 203, 206, 299}) {
        TempFolder temp;
        const Outcome r = run(http_url(test_tag(), "status/" + std::to_string(code) + "?size=1000"));
        EXPECT_TRUE(error_of(r).starts_with(signature_failure)) << code << ": " << error_of(r);
        EXPECT_EQ(read_file(temp.installer()), pattern(1000)) << code;
    }
}

TEST(UpdateDownload, NoContentWritesAnEmptyFileThatFailsTheCheck) {
    TempFolder temp;
    const Outcome r = run(http_url(test_tag(), "status/204"));
    EXPECT_TRUE(error_of(r).starts_with(signature_failure)) << error_of(r);
    ASSERT_TRUE(std::filesystem::exists(temp.installer()));
    EXPECT_EQ(std::filesystem::file_size(temp.installer()), 0u);
    EXPECT_TRUE(r.exits.empty());
}

TEST(UpdateDownload, SeveralMegabytesArriveWhole) {
    TempFolder temp;
    const size_t size = 12 * 1024 * 1024 + 17;
    const Outcome r = run(http_url(test_tag(), "bytes/" + std::to_string(size)));
    EXPECT_TRUE(error_of(r).starts_with(signature_failure)) << error_of(r);
    EXPECT_TRUE(read_file(temp.installer()) == pattern(size));
}

TEST(UpdateDownload, RedirectsUpToTenAreFollowed) {
    for (int hops : {3, 10}) {
        TempFolder temp;
        const std::string tag = test_tag() + "-" + std::to_string(hops);
        const Outcome r = run(http_url(tag, "redirect/" + std::to_string(hops) + "/status/200?size=333"));
        EXPECT_TRUE(error_of(r).starts_with(signature_failure)) << hops << ": " << error_of(r);
        EXPECT_EQ(read_file(temp.installer()), pattern(333));
        EXPECT_EQ(requests(tag).size(), static_cast<size_t>(hops + 1));
    }
}

// The client counts the redirects: ten in a row are followed, the eleventh
// is refused, naming where it would have led; no twelfth request is made.
TEST(UpdateDownload, AnEleventhRedirectFails) {
    TempFolder temp;
    const std::string tag = test_tag();
    const Outcome r = run(http_url(tag, "redirect/11/status/200"));
    EXPECT_EQ(error_of(r), "Erro de download: error following redirect for url (" + http_url(tag, "status/200") + ")");
    EXPECT_EQ(requests(tag).size(), 11u);
    EXPECT_TRUE(temp.entries().empty());
}

// Fills "{t}" (the case's tag) and "{h}" (the local server's address and
// port) into an address or a request target.
std::string fill(std::string text, const std::string& tag) {
    const std::string host = "127.0.0.1:" + std::to_string(ports().http);
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{t}", tag}, {"{h}", host}}) {
        for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    }
    return text;
}

// The value of a header of a recorded request, or null.
nlohmann::json header(const nlohmann::json& request, const std::string& name) {
    for (const auto& h : request["headers"]) {
        if (h[0] == name) return h[1];
    }
    return nullptr;
}

// The address is read the way a browser reads it, and the server is asked
// for the target the parser wrote: the raw text never reaches the wire.
// (The server knows none of these paths: it answers 404.)
TEST(UpdateDownload, AddressesAreReadAsABrowserReadsThem) {
    const struct {
        std::string url;
        std::string target;
    } cases[] = {
        {" \t http://{h}/{t}/bla\tn\nks\r\n ", "/{t}/blanks"},
        {"http:\\\\{h}\\{t}\\back\\slashes", "/{t}/back/slashes"},
        {"http:{h}/{t}/no-slashes", "/{t}/no-slashes"},
        {"HtTp:///{h}/{t}/three-slashes", "/{t}/three-slashes"},
        // Hexadecimal and short IPv4 forms; leading zeros of a port.
        {"http://0x7F.1:0" + std::to_string(ports().http) + "/{t}/numbers", "/{t}/numbers"},
        // Each part percent-encoded by its own rules; "%" and what it stands
        // for left alone.
        {"http://{h}/{t}/a b/\u00fc/%41%zz/{x}|^?q=a b&\u00fc='\"<>`{}",
         "/{t}/a%20b/%C3%BC/%41%zz/%7Bx%7D|^?q=a%20b&%C3%BC=%27%22%3C%3E`{}"},
        {"http://{h}/{t}/x/./y/../z/%2e%2E/dots", "/{t}/x/dots"},
        {"http://{h}/{t}/empty-query?", "/{t}/empty-query?"},
        {"http://{h}/{t}/fragment?x=1#part?y=2", "/{t}/fragment?x=1"},
        // Credentials are accepted and never sent.
        {"http://user:secret@{h}/{t}/credentials", "/{t}/credentials"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string tag = test_tag() + "-" + std::to_string(i);
        const std::string url = fill(cases[i].url, tag);
        TempFolder temp;
        EXPECT_EQ(error_of(run(url)), "Falha ao baixar (Status 404 Not Found).") << url;
        const auto seen = requests(tag);
        ASSERT_EQ(seen.size(), 1u) << url << ": " << seen.dump();
        EXPECT_EQ(seen[0]["target"], fill(cases[i].target, tag)) << url;
        EXPECT_TRUE(header(seen[0], "Authorization").is_null()) << url;
    }
}

// An IPv6 address is sent in the parser's short form, brackets kept.
TEST(UpdateDownload, Ipv6HostsAreReached) {
    if (ports().http_ipv6 == 0) GTEST_SKIP() << "no IPv6 loopback on this machine";
    const std::string tag = test_tag();
    TempFolder temp;
    const std::string url = "http://[0:0::1]:" + std::to_string(ports().http_ipv6) + "/" + tag + "/ipv6";
    EXPECT_EQ(error_of(run(url)), "Falha ao baixar (Status 404 Not Found).");
    const auto seen = requests(tag);
    ASSERT_EQ(seen.size(), 1u) << seen.dump();
    EXPECT_EQ(seen[0]["port"], ports().http_ipv6);
    EXPECT_EQ(seen[0]["target"], "/" + tag + "/ipv6");
    EXPECT_EQ(header(seen[0], "Host"), "[::1]:" + std::to_string(ports().http_ipv6));
}

// A host outside ASCII is asked for in its punycode form, as the proxy sees.
TEST(UpdateDownload, InternationalHostsGoOutInPunycode) {
    const std::wstring proxy = L"http://127.0.0.1:" + std::to_wstring(ports().http);
    ScopedEnv http_proxy(L"HTTP_PROXY", proxy.c_str());
    const struct {
        std::string url;
        std::string host;
    } cases[] = {
        {"http://B\u00fccher.example/{t}/proxied", "xn--bcher-kva.example"},
        // Full-width letters and full stop fold to plain ASCII.
        {"http://\uff25\uff38\uff21\uff2d\uff30\uff2c\uff25\uff0etest/{t}/proxied", "example.test"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string tag = test_tag() + "-" + std::to_string(i);
        TempFolder temp;
        const Outcome r = run(fill(cases[i].url, tag));
        EXPECT_TRUE(error_of(r).starts_with(signature_failure)) << error_of(r);
        const auto seen = requests(tag);
        ASSERT_EQ(seen.size(), 1u) << seen.dump();
        // The absolute address, as a proxy is asked (Wine adds the port).
        const std::string target = seen[0]["target"];
        const std::string origin = "http://" + cases[i].host;
        EXPECT_TRUE(target.starts_with(origin + "/") || target.starts_with(origin + ":80/")) << target;
        EXPECT_TRUE(target.ends_with("/" + tag + "/proxied")) << target;
        EXPECT_EQ(header(seen[0], "Host"), cases[i].host);
    }
}

// Addresses the client cannot fetch fail before any connection.
TEST(UpdateDownload, UnusableAddressesFailWithoutARequest) {
    const std::string tag = test_tag();
    const std::string port = std::to_string(ports().http);
    const std::string ftp = "ftp://127.0.0.1:" + port + "/" + tag + "/status/200";
    const struct {
        std::string url;
        std::string text;
    } cases[] = {
        {"", "Erro de download: builder error"},
        {"ftp://x/y", "Erro de download: builder error for url (ftp://x/y)"},
        {ftp, "Erro de download: builder error for url (" + ftp + ")"},
        {"file:///C:/windows/win.ini", "Erro de download: builder error for url (file:///C:/windows/win.ini)"},
        // Not absolute: no address the client could name.
        {"127.0.0.1:" + port + "/" + tag + "/status/200", "Erro de download: builder error"},
        {"/" + tag + "/status/200", "Erro de download: builder error"},
        {"http://", "Erro de download: builder error"},
        {"https:", "Erro de download: builder error"},
        // Hosts and ports the parser refuses.
        {"http://exa mple.com/" + tag, "Erro de download: builder error"},
        {"http://[::1/" + tag, "Erro de download: builder error"},
        {"http://256.0.0.1/" + tag, "Erro de download: builder error"},
        {"http://127.0.0.1:99999/" + tag, "Erro de download: builder error"},
        // Other schemes are named as the parser wrote them, without credentials
        // (ftp is one of the parser's special schemes: a backslash is a slash).
        {" ftp://u:secret@x/y\\z ", "Erro de download: builder error for url (ftp://x/y/z)"},
        {"mailto:someone@example.com", "Erro de download: builder error for url (mailto:someone@example.com)"},
        {"javascript:alert(1)", "Erro de download: builder error for url (javascript:alert(1))"},
    };
    for (const auto& c : cases) {
        TempFolder temp;
        EXPECT_EQ(error_of(run(c.url)), c.text) << "url: " << c.url;
        EXPECT_TRUE(temp.entries().empty());
    }
    EXPECT_TRUE(requests(tag).empty()) << requests(tag).dump();
}

// The failure names the address as it was parsed, credentials left out.
TEST(UpdateDownload, ClosedPortFailsToSend) {
    const std::string url = "http://127.0.0.1:" + std::to_string(ports().closed) + "/x";
    const std::string given[] = {url, "  " + url + "\n", "http://user:secret@" + url.substr(7)};
    for (const std::string& input : given) {
        TempFolder temp;
        EXPECT_EQ(error_of(run(input)), "Erro de download: error sending request for url (" + url + ")") << input;
        EXPECT_TRUE(temp.entries().empty());
    }
}

TEST(UpdateDownload, UnknownHostFailsToSend) {
    TempFolder temp;
    const std::string url = "http://corvindle-update.invalid/x";
    EXPECT_EQ(error_of(run(url)), "Erro de download: error sending request for url (" + url + ")");
}

TEST(UpdateDownload, BodyCutShortFailsToRead) {
    TempFolder temp;
    const std::string url = http_url(test_tag(), "cut");
    EXPECT_EQ(error_of(run(url)), "Erro ao ler bytes: request or response body error for url (" + url + ")");
    EXPECT_TRUE(temp.entries().empty());
}

// One GET with the program's User-Agent; nothing asks for compression or
// carries a cookie.
TEST(UpdateDownload, RequestCarriesOnlyTheUpdatersHeaders) {
    TempFolder temp;
    const std::string tag = test_tag();
    (void)run(http_url(tag, "status/200?size=10"));
    const auto seen = requests(tag);
    ASSERT_EQ(seen.size(), 1u) << seen.dump();
    EXPECT_EQ(seen[0]["target"], "/" + tag + "/status/200?size=10");
    std::vector<std::string> names;
    for (const auto& header : seen[0]["headers"]) {
        const std::string name = header[0];
        names.push_back(name);
        if (name == "User-Agent") {
            EXPECT_EQ(header[1], "Corvindle-Updater");
        } else if (name == "Accept") {
            EXPECT_EQ(header[1], "*/*");
        } else {
            EXPECT_TRUE(name == "Host" || name == "Connection") << name << ": " << header[1].dump();
        }
    }
    EXPECT_NE(std::ranges::find(names, "User-Agent"), names.end());
}

// No time-out of any kind, the wait for the answer's head included. The
// session's time-outs leave that one at its default, 90 s on Windows (Wine
// has none): too short for a slow server or a scanning proxy, and too long
// for a test to wait out. So the test gives the session a default of 1 s
// and a server that answers after 3 s.
TEST(UpdateDownload, RequestsNeverTimeOut) {
    auto client = update::HttpClient::create("Corvindle-Updater");
    ASSERT_TRUE(client);
    DWORD short_default = 1000;
    ASSERT_TRUE(::WinHttpSetOption(client->native_handle(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &short_default,
                                   sizeof(short_default)));
    auto response = client->get(http_url(test_tag(), "late/3000"));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status(), 200);
    // WinHttpSetTimeouts documents 0 as "wait for ever"; the head's own
    // option knows INFINITE only.
    const struct {
        const char* wait;
        DWORD option;
        bool zero_is_infinite;
    } options[] = {
        {"name look-up", WINHTTP_OPTION_RESOLVE_TIMEOUT, true},
        {"connection", WINHTTP_OPTION_CONNECT_TIMEOUT, true},
        {"sending", WINHTTP_OPTION_SEND_TIMEOUT, true},
        {"receiving", WINHTTP_OPTION_RECEIVE_TIMEOUT, true},
        {"answer's head", WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, false},
    };
    for (const auto& o : options) {
        DWORD value = 12345;
        DWORD size = sizeof(value);
        ASSERT_TRUE(::WinHttpQueryOption(response->native_handle(), o.option, &value, &size)) << o.wait;
        EXPECT_TRUE(value == INFINITE || (o.zero_is_infinite && value == 0)) << o.wait << ": " << value;
    }
}

TEST(UpdateDownload, HttpsWithATrustedCertificate) {
    TempFolder temp;
    const Outcome r = run(https_url(ports().https, test_tag(), "status/200?size=4096"));
    EXPECT_TRUE(error_of(r).starts_with(signature_failure)) << error_of(r);
    EXPECT_EQ(read_file(temp.installer()), pattern(4096));
}

TEST(UpdateDownload, HttpsWithAnUntrustedCertificateFailsToSend) {
    TempFolder temp;
    const std::string url = https_url(ports().https_untrusted, test_tag(), "status/200");
    EXPECT_EQ(error_of(run(url)), "Erro de download: error sending request for url (" + url + ")");
    EXPECT_TRUE(temp.entries().empty());
}

// A file left by an earlier run is replaced, longer or not.
TEST(UpdateDownload, EarlierInstallerIsOverwritten) {
    TempFolder temp;
    write_file(temp.installer(), std::string(50000, 'o'));
    const Outcome r = run(http_url(test_tag(), "status/200?size=100"));
    EXPECT_TRUE(error_of(r).starts_with(signature_failure)) << error_of(r);
    EXPECT_EQ(read_file(temp.installer()), pattern(100));
}

// The old file is removed and a new one made: nothing is written through
// to whatever else the old one was (here another name of it).
TEST(UpdateDownload, EarlierInstallerIsReplacedNotWrittenThrough) {
    TempFolder temp;
    const auto other = temp.path() / "other.bin";
    write_file(other, "left alone");
    ASSERT_TRUE(::CreateHardLinkW(temp.installer().c_str(), other.c_str(), nullptr)) << ::GetLastError();
    const Outcome r = run(http_url(test_tag(), "status/200?size=100"));
    EXPECT_TRUE(error_of(r).starts_with(signature_failure)) << error_of(r);
    EXPECT_EQ(read_file(temp.installer()), pattern(100));
    EXPECT_EQ(read_file(other), "left alone");
}

TEST(UpdateDownload, InstallerHeldOpenFailsToSave) {
    TempFolder temp;
    write_file(temp.installer(), "old");
    HANDLE held = ::CreateFileW(temp.installer().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const Outcome r = run(http_url(test_tag(), "status/200"));
    ::CloseHandle(held);
    EXPECT_TRUE(error_of(r).starts_with("Erro ao salvar arquivo: ")) << error_of(r);
    EXPECT_TRUE(error_of(r).ends_with(" (os error 32)")) << error_of(r);
    EXPECT_EQ(read_file(temp.installer()), "old");
    EXPECT_TRUE(r.exits.empty());
}

TEST(UpdateDownload, TemporaryFolderMissingFailsToSave) {
    TempFolder temp;
    const std::wstring missing = (temp.path() / "gone" / "deeper").wstring();
    ScopedEnv tmp(L"TMP", missing.c_str());
    const Outcome r = run(http_url(test_tag(), "status/200"));
    EXPECT_TRUE(error_of(r).starts_with("Erro ao salvar arquivo: ")) << error_of(r);
    EXPECT_TRUE(error_of(r).ends_with(" (os error 3)")) << error_of(r);
}

// HTTP_PROXY sends the request to the proxy with the absolute address;
// NO_PROXY takes the host out again.
TEST(UpdateDownload, EnvironmentProxyIsUsed) {
    const std::string tag = test_tag();
    const std::wstring proxy = L"http://127.0.0.1:" + std::to_wstring(ports().http);
    const std::string url = "http://corvindle-update.invalid/" + tag + "/proxied";
    {
        TempFolder temp;
        ScopedEnv http_proxy(L"HTTP_PROXY", proxy.c_str());
        ScopedEnv no_proxy(L"NO_PROXY", L"example.com");
        const Outcome r = run(url);
        EXPECT_TRUE(error_of(r).starts_with(signature_failure)) << error_of(r);
        EXPECT_TRUE(read_file(temp.installer()).starts_with("via proxy http://corvindle-update.invalid"));
    }
    const auto seen = requests(tag);
    ASSERT_EQ(seen.size(), 1u) << seen.dump();
    // The absolute address, as a proxy is asked (Wine adds the port).
    const std::string target = seen[0]["target"];
    EXPECT_TRUE(target.starts_with("http://corvindle-update.invalid")) << target;
    EXPECT_TRUE(target.ends_with("/" + tag + "/proxied")) << target;
    {
        TempFolder temp;
        ScopedEnv http_proxy(L"http_proxy", proxy.c_str());
        ScopedEnv no_proxy(L"no_proxy", L".invalid");
        EXPECT_EQ(error_of(run(url)), "Erro de download: error sending request for url (" + url + ")");
    }
    EXPECT_EQ(requests(tag).size(), 1u);
}

}  // namespace
