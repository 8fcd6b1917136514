// The download half of the update against the local server: addresses,
// statuses, redirects, bodies, TLS, proxies and the stored file. Every
// body served here is unsigned, so a download that gets as far as the file
// ends with the signature failure, and nothing is started.
#include "support.hpp"

#include "update/update.hpp"
#include "win/os_error.hpp"

#include <windows.h>

#include <gtest/gtest.h>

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

TEST(UpdateDownload, AnEleventhRedirectFails) {
    TempFolder temp;
    const std::string url = http_url(test_tag(), "redirect/11/status/200");
    const Outcome r = run(url);
    EXPECT_TRUE(error_of(r).starts_with("Erro de download: error following redirect for url (http://127.0.0.1:"))
        << error_of(r);
    EXPECT_TRUE(error_of(r).ends_with(")"));
    EXPECT_TRUE(temp.entries().empty());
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
    };
    for (const auto& c : cases) {
        TempFolder temp;
        EXPECT_EQ(error_of(run(c.url)), c.text) << "url: " << c.url;
        EXPECT_TRUE(temp.entries().empty());
    }
    EXPECT_TRUE(requests(tag).empty()) << requests(tag).dump();
}

TEST(UpdateDownload, ClosedPortFailsToSend) {
    TempFolder temp;
    const std::string url = "http://127.0.0.1:" + std::to_string(ports().closed) + "/x";
    EXPECT_EQ(error_of(run(url)), "Erro de download: error sending request for url (" + url + ")");
    EXPECT_TRUE(temp.entries().empty());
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
