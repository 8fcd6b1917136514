/*
 * Checks the embedded asset table against the files of web/, then the Assets look-up, CSP hashes
 * and request serving against a small fixture table of Brotli streams. Each entry maps a key with
 * a leading slash to one compressed stream, and get decodes it afresh into a new buffer, giving
 * nothing for an unknown key or for a stream that does not decode exactly to its end. asset_key
 * turns a request path into a key, asset_content_type picks a type from the extension, and
 * serve_asset combines them with get into a 200 or a 404 answer. The last test recomputes the core
 * script's SHA-256 with the system's own APIs and expects it as the page's script hash.
 */
#include "context/context.hpp"
#include "web_files.hpp"
#include "webshell/scripts.hpp"

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

namespace {

// Copies the text's bytes so expected bodies compare directly with decoded buffers.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Brotli streams (window 22 bits) made with Debian's brotli for these tests.
constexpr std::uint8_t html_br[] = {0x1b, 0x21, 0x00, 0xf8, 0xc5, 0x6d, 0x6c, 0x5d, 0xd7, 0x10, 0xdf,
                                    0x53, 0xe8, 0x45, 0x14, 0x94, 0x82, 0x08, 0x23, 0x50, 0x62, 0xd0,
                                    0xc4, 0x32, 0xe5, 0xd8, 0x4a, 0xfd, 0xde, 0x18, 0x99, 0x00};
constexpr std::string_view html_text = "<!doctype html><p>fixture page</p>";
constexpr std::uint8_t js_br[] = {0x0b, 0x0b, 0x80, 0x63, 0x6f, 0x6e, 0x73, 0x6f, 0x6c, 0x65, 0x2e, 0x6c, 0x6f, 0x67,
                                  0x28, 0x22, 0x66, 0x69, 0x78, 0x74, 0x75, 0x72, 0x65, 0x22, 0x29, 0x3b, 0x03};
constexpr std::string_view js_text = "console.log(\"fixture\");";
constexpr std::uint8_t css_br[] = {0x0b, 0x07, 0x80, 0x62, 0x6f, 0x64, 0x79, 0x7b, 0x63, 0x6f,
                                   0x6c, 0x6f, 0x72, 0x3a, 0x72, 0x65, 0x64, 0x7d, 0x03};
constexpr std::string_view css_text = "body{color:red}";
constexpr std::uint8_t png_br[] = {0x0b, 0x03, 0x80, 0x50, 0x4e, 0x47, 0x44, 0x41, 0x54, 0x41, 0x03};
constexpr std::string_view png_text = "PNGDATA";
constexpr std::uint8_t empty_br[] = {0x3b};
// 100,000 times "a": the plain text is thousands of times the stream.
constexpr std::uint8_t long_br[] = {0x5b, 0x9f, 0x86, 0x81, 0x5f, 0x22, 0x2c, 0x1e, 0x0b, 0x04, 0xb2, 0xfc, 0x02, 0x00};
// The page script's stream cut short, and with a byte after its end.
constexpr std::uint8_t cut_br[] = {0x0b, 0x0b, 0x80, 0x63, 0x6f, 0x6e, 0x73};
constexpr std::uint8_t trailing_br[] = {0x0b, 0x07, 0x80, 0x62, 0x6f, 0x64, 0x79, 0x7b, 0x63, 0x6f,
                                        0x6c, 0x6f, 0x72, 0x3a, 0x72, 0x65, 0x64, 0x7d, 0x03, 0x00};

// The last two entries are the broken streams, kept to check that look-up refuses them.
constexpr webshell::AssetEntry fixture_table[] = {
    {"/index.html", html_br},   {"/main.js", js_br},       {"/styles.css", css_br},
    {"/assets/logo.png", png_br}, {"/empty.txt", empty_br}, {"/long.txt", long_br},
    {"/cut.js", cut_br},        {"/trailing.css", trailing_br},
};
// A single script hash, which csp_hashes returns for any page name.
constexpr webshell::CspHash fixture_hashes[] = {{webshell::CspHash::Kind::script, "'sha256-fixture'"}};

webshell::Assets fixture_assets() { return webshell::Assets(fixture_table, fixture_hashes); }

// --- The embedded table, against the files of web/ -------------------------

TEST(EmbeddedTable, HoldsEachPageFileOnceUnderItsKey) {
    // An empty map would let the loops below pass without checking anything.
    const auto files = test_web::page_files();
    ASSERT_FALSE(files.empty()) << "no page files in " << test_web::web_dir();
    std::set<std::string> keys;
    for (const auto& entry : context::embedded_asset_table()) {
        // insert's second is false when the key was already seen.
        EXPECT_TRUE(keys.insert(std::string(entry.key)).second) << "key twice: " << entry.key;
        EXPECT_TRUE(files.contains(std::string(entry.key))) << "no file for key " << entry.key;
    }
    // The other direction: every file has an entry, so table and folder match one to one.
    for (const auto& [key, path] : files) EXPECT_TRUE(keys.contains(key)) << "no entry for " << path;
    EXPECT_TRUE(keys.contains("/assets/logo.png"));
}

TEST(EmbeddedTable, EveryEntryIsOneStreamWithA22BitWindowOfItsFile) {
    const auto files = test_web::page_files();
    const webshell::Assets assets = context::embedded_assets();
    for (const auto& entry : assets.entries()) {
        SCOPED_TRACE(std::string(entry.key));
        ASSERT_FALSE(entry.data.empty());
        // Stream header: bit 0 set and WBITS - 17 in bits 1..3.
        EXPECT_EQ(entry.data[0] & 0x0f, 0x0b);
        const auto it = files.find(std::string(entry.key));
        ASSERT_NE(it, files.end());
        const auto expected = test_web::read_file(it->second);
        ASSERT_TRUE(expected.has_value());
        const auto decoded = assets.get(entry.key);
        ASSERT_TRUE(decoded.has_value());
        // Compares every byte; the message gives only the sizes, since the bodies may be large.
        EXPECT_TRUE(*decoded == *expected) << "decoded " << decoded->size() << " bytes, file has " << expected->size();
    }
}

TEST(EmbeddedTable, LogoIsA200By200RgbaPngWithoutMetadata) {
    const auto png = context::embedded_assets().get("/assets/logo.png");
    ASSERT_TRUE(png.has_value());
    const std::vector<std::uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 33 bytes is the 8-byte signature plus one whole IHDR chunk: 4 length, 4 type, 13 data and 4
    // CRC bytes.
    ASSERT_GE(png->size(), 33u);
    ASSERT_TRUE(std::equal(signature.begin(), signature.end(), png->begin()));
    // Reads a big-endian 32-bit number; the first byte is widened to uint32 before its shift by 24
    // so it never lands in an int's sign bit.
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t{(*png)[at]} << 24) | ((*png)[at + 1] << 16) | ((*png)[at + 2] << 8) | (*png)[at + 3];
    };
    std::vector<std::string> chunks;
    // Each chunk is a 4-byte length, a 4-byte type, length data bytes and a 4-byte CRC, hence the
    // step 12 + length; the loop stops when fewer than 8 bytes remain for a header.
    for (std::size_t at = 8; at + 8 <= png->size();) {
        const std::uint32_t length = be32(at);
        chunks.emplace_back(png->begin() + at + 4, png->begin() + at + 8);
        if (chunks.size() == 1) {
            EXPECT_EQ(chunks[0], "IHDR");
            // IHDR data starts at at + 8: width, then height at at + 12, bit depth at at + 16,
            // colour type at at + 17, and interlace at at + 20 after the compression and filter
            // bytes.
            EXPECT_EQ(be32(at + 8), 200u);
            EXPECT_EQ(be32(at + 12), 200u);
            EXPECT_EQ((*png)[at + 16], 8) << "bit depth";
            EXPECT_EQ((*png)[at + 17], 6) << "colour type RGBA";
            EXPECT_EQ((*png)[at + 20], 0) << "interlace";
        }
        at += 12 + length;
    }
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks.back(), "IEND");
    // Only IDAT may sit between IHDR and IEND, which rules out any text, time or other ancillary
    // chunk.
    for (std::size_t i = 1; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i], "IDAT") << "chunk " << i;
}

// --- Look-up ---------------------------------------------------------------

TEST(AssetsLookup, DecodesTheEntryWithExactlyThatKey) {
    const webshell::Assets assets = fixture_assets();
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/index.html", html_text}, {"/main.js", js_text}, {"/styles.css", css_text},
        {"/assets/logo.png", png_text}, {"/empty.txt", ""},
    };
    for (const auto& [key, text] : cases) {
        const auto got = assets.get(key);
        ASSERT_TRUE(got.has_value()) << key;
        EXPECT_EQ(*got, bytes(text)) << key;
    }
    const auto long_text = assets.get("/long.txt");
    ASSERT_TRUE(long_text.has_value());
    // The decoded size is thousands of times the stream's, so the output must grow far past the
    // input length.
    EXPECT_EQ(*long_text, std::vector<std::uint8_t>(100000, 'a'));
}

TEST(AssetsLookup, NearMissesAreNotKeys) {
    const webshell::Assets assets = fixture_assets();
    // Keys match exactly: no case folding, no slash added or dropped, no trimming, and "" or "/"
    // do not mean the index here as they do in asset_key.
    for (std::string_view key : {"index.html", "/INDEX.HTML", "/Index.html", "/index.html/", "//index.html",
                                 "/index.htm", "", "/", "/assets/", "assets/logo.png", "/index.html "}) {
        EXPECT_FALSE(assets.get(key).has_value()) << '"' << key << '"';
    }
    // 12 characters ending in a NUL: a key compared as a C string would stop at the NUL and match.
    EXPECT_FALSE(assets.get(std::string_view("/index.html\0", 12)).has_value());
}

TEST(AssetsLookup, TwoLookupsGiveEqualIndependentBuffers) {
    const webshell::Assets assets = fixture_assets();
    auto first = assets.get("/main.js");
    auto second = assets.get("/main.js");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    // Different data pointers show each get returns its own buffer, so writing into one leaves the
    // other and later look-ups unchanged.
    EXPECT_NE(first->data(), second->data());
    (*first)[0] = 'X';
    EXPECT_EQ(*second, bytes(js_text));
    EXPECT_EQ(*assets.get("/main.js"), bytes(js_text));
}

TEST(AssetsLookup, BrokenStreamsGiveNothing) {
    const webshell::Assets assets = fixture_assets();
    // A stream cut short and one with a byte after its end both give nothing rather than partial
    // data.
    EXPECT_FALSE(assets.get("/cut.js").has_value());
    EXPECT_FALSE(assets.get("/trailing.css").has_value());
}

TEST(AssetsObject, ListsTheStoredTableAndOneHashForEveryPage) {
    webshell::Assets assets = fixture_assets();
    assets.setup();
    ASSERT_EQ(assets.entries().size(), std::size(fixture_table));
    // setup leaves the table as given, at the same address, without copying it.
    EXPECT_EQ(assets.entries().data(), fixture_table) << "the table is listed in place";
    // Any page name, even one absent from the table, gets the single fixture hash.
    for (std::string_view page : {"index.html", "/index.html", "other.html"}) {
        const auto hashes = assets.csp_hashes(page);
        ASSERT_EQ(hashes.size(), 1u);
        EXPECT_EQ(hashes[0].source, "'sha256-fixture'");
    }
}

// --- Serving ---------------------------------------------------------------

TEST(AssetServing, RequestPathsBecomeKeys) {
    // "" and "/" become the index; a missing leading slash is added, one trailing slash dropped,
    // %XX escapes decoded (a %2F too), query and fragment cut, and an invalid or short escape kept
    // as written.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"index.html", "/index.html"},
        {"styles.css", "/styles.css"},
        {"/styles.css", "/styles.css"},
        {"main.js", "/main.js"},
        {"assets/logo.png", "/assets/logo.png"},
        {"/assets/logo.png/", "/assets/logo.png"},
        {"%2Fmain.js", "/main.js"},
        {"/assets%2Flogo.png", "/assets/logo.png"},
        {"/main%2ejs", "/main.js"},
        {"/main.js%2F", "/main.js"},
        {"/a%20b.css", "/a b.css"},
        {"/main.js?v=2", "/main.js"},
        {"/index.html#top", "/index.html"},
        {"/index.html//", "/index.html/"},  // only one "/" is dropped
        {"/x%zz", "/x%zz"},                  // not an escape: kept as it stands
        {"/x%4", "/x%4"},
        {"/INDEX.HTML", "/INDEX.HTML"},      // no case folding
    };
    for (const auto& [path, key] : cases) EXPECT_EQ(webshell::asset_key(path), key) << '"' << path << '"';
}

TEST(AssetServing, ContentTypeFitsTheFile) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/main.js", "text/javascript; charset=utf-8"},
        {"/styles.css", "text/css; charset=utf-8"},
        {"/assets/logo.png", "image/png"},
        {"/assets/other.svg", "image/svg+xml"},
        {"/data.bin", "application/octet-stream"},
    };
    // The extension decides, and one not listed gives application/octet-stream.
    for (const auto& [key, type] : cases) EXPECT_EQ(webshell::asset_content_type(key), type) << key;
}

TEST(AssetServing, AnswersFilesAndTheMissingFileAnswer) {
    const webshell::Assets assets = fixture_assets();
    struct Case {
        std::string_view path;
        int status;
        std::string_view type;
        std::string_view body;
    };
    // A stream that fails to decode is answered like a missing file: 404, text/plain and an empty
    // body.
    const Case cases[] = {
        {"", 200, "text/html; charset=utf-8", html_text},
        {"styles.css", 200, "text/css; charset=utf-8", css_text},
        {"%2Fmain.js", 200, "text/javascript; charset=utf-8", js_text},
        {"/assets/logo.png/", 200, "image/png", png_text},
        {"/missing.js", 404, "text/plain", ""},
        {"/INDEX.HTML", 404, "text/plain", ""},
        {"/cut.js", 404, "text/plain", ""},
    };
    for (const Case& c : cases) {
        const webshell::WebResource answer = webshell::serve_asset(assets, c.path);
        EXPECT_EQ(answer.status, c.status) << '"' << c.path << '"';
        EXPECT_EQ(answer.content_type, c.type) << '"' << c.path << '"';
        EXPECT_EQ(answer.body, bytes(c.body)) << '"' << c.path << '"';
    }
}

}  // namespace

namespace {

// base64(SHA-256(text)), with the system's own hash and encoder.
std::string sha256_base64(std::string_view text) {
    unsigned char digest[32];
    BCRYPT_ALG_HANDLE sha256 = nullptr;
    // On any failure the result is empty, so the expected source becomes "'sha256-'" and cannot
    // match a real hash.
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return {};
    const NTSTATUS hashed = ::BCryptHash(sha256, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(text.data())),
                                         static_cast<ULONG>(text.size()), digest, sizeof digest);
    ::BCryptCloseAlgorithmProvider(sha256, 0);
    if (!BCRYPT_SUCCESS(hashed)) return {};
    // 32 bytes encode to 44 base64 characters, which fit in 64; CRYPT_STRING_NOCRLF keeps them
    // free of line breaks.
    char encoded[64];
    DWORD length = sizeof encoded;
    ::CryptBinaryToStringA(digest, sizeof digest, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, encoded, &length);
    // CryptBinaryToStringA sets length to the characters written, without the terminating NUL.
    return std::string(encoded, length);
}

// With or without the leading slash, the index page gets one hash, of kind script, equal to the
// core script's own.
TEST(AssetsObject, TheEmbeddedTableCarriesTheCoreScriptsHash) {
    const webshell::Assets assets = context::embedded_assets();
    const std::string expected = "'sha256-" + sha256_base64(webshell::core_script()) + "'";
    for (std::string_view page : {"/index.html", "index.html"}) {
        const auto hashes = assets.csp_hashes(page);
        ASSERT_EQ(hashes.size(), 1u);
        EXPECT_EQ(hashes[0].kind, webshell::CspHash::Kind::script);
        EXPECT_EQ(hashes[0].source, expected);
    }
}

}  // namespace
