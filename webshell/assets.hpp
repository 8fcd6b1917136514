#pragma once
// The page files compiled into the program and the object that serves them.
//
// The embedded asset table is constant data made when the program is built:
// one entry per page file, keyed "/" + its path, holding the file as one
// complete Brotli stream. Nothing is cached: every look-up decodes afresh.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

struct AssetEntry {
    std::string_view key;               // "/index.html", "/assets/logo.png"
    std::span<const std::uint8_t> data; // one Brotli stream
};

// A hash source for a content security policy ("'sha256-…'").
struct CspHash {
    enum class Kind { script, style };
    Kind kind = Kind::script;
    std::string_view source;
};

class Assets {
public:
    Assets() noexcept = default;
    // `table` and `script_hashes` are constant data; they are used in place.
    Assets(std::span<const AssetEntry> table, std::span<const CspHash> script_hashes) noexcept
        : table_(table), hashes_(script_hashes) {}

    Assets(Assets&&) noexcept = default;
    Assets& operator=(Assets&&) noexcept = default;
    Assets(const Assets&) = delete;
    Assets& operator=(const Assets&) = delete;

    // 1. Set-up before the first page loads: nothing to do.
    void setup() noexcept {}

    // 2. The decoded bytes of the entry with exactly this key (byte-wise,
    //    case-sensitive, leading "/" included), in a new buffer; nothing when
    //    no entry has the key.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

    // 3. Every (key, stored data) pair of the table.
    [[nodiscard]] std::span<const AssetEntry> entries() const noexcept { return table_; }

    // 4. The content-security hashes that go with a page: the same for every
    //    page.
    [[nodiscard]] std::span<const CspHash> csp_hashes(std::string_view page) const noexcept;

private:
    std::span<const AssetEntry> table_;
    std::span<const CspHash> hashes_;
};

// The answer to one request for a page file, as the web view is given it.
struct WebResource {
    int status = 200;
    std::string reason = "OK";
    std::string content_type;
    std::vector<std::uint8_t> body;
};

// The table key for a request's path: the query and fragment cut off,
// percent-decoded, one trailing "/" dropped, a leading "/" added when
// missing; the empty path names "/index.html".
[[nodiscard]] std::string asset_key(std::string_view request_path);

// The content type of a page file, by the key's extension.
[[nodiscard]] std::string_view asset_content_type(std::string_view key);

// Serves one request: 200 "OK" with the decoded file and its content type,
// or the shell's answer for a missing file: 404 "Not Found", "text/plain",
// empty body.
[[nodiscard]] WebResource serve_asset(const Assets& assets, std::string_view request_path);

}  // namespace webshell
