#include "webshell/assets.hpp"

#include <brotli/decode.h>

#include <memory>

namespace webshell {

namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

// One complete Brotli stream into a new buffer. The table stores no plain
// size, so the buffer grows as the stream asks; starting at four times the
// stored size fits text, which compresses to about a quarter, in one pass.
std::optional<std::vector<std::uint8_t>> decode(std::span<const std::uint8_t> stream) {
    Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;

    std::vector<std::uint8_t> out(stream.size() * 4 + 256);
    const std::uint8_t* next_in = stream.data();
    std::size_t available_in = stream.size();
    std::size_t written = 0;
    for (;;) {
        std::uint8_t* next_out = out.data() + written;
        std::size_t available_out = out.size() - written;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        written = out.size() - available_out;
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // Bytes after the end of the stream mean the entry is not one
            // stream: a broken table, not a file.
            if (available_in != 0) return std::nullopt;
            out.resize(written);
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            out.resize(out.size() * 2);
            break;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // cut short
        case BROTLI_DECODER_RESULT_ERROR:
        default:
            return std::nullopt;
        }
    }
}

int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

bool ends_with(std::string_view text, std::string_view tail) noexcept {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> Assets::get(std::string_view key) const {
    for (const AssetEntry& entry : table_)
        if (entry.key == key) return decode(entry.data);
    return std::nullopt;
}

std::span<const CspHash> Assets::csp_hashes(std::string_view /*page*/) const noexcept {
    return hashes_;
}

std::string asset_key(std::string_view request_path) {
    // The query and fragment are not part of the file's name.
    request_path = request_path.substr(0, request_path.find_first_of("?#"));
    std::string path = percent_decode(request_path);
    if (!path.empty() && path.back() == '/') path.pop_back();
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) path = "index.html";
    return "/" + path;
}

std::string_view asset_content_type(std::string_view key) {
    // The page files are UTF-8; saying so keeps the web view from guessing.
    if (ends_with(key, ".html") || ends_with(key, ".htm")) return "text/html; charset=utf-8";
    if (ends_with(key, ".js") || ends_with(key, ".mjs")) return "text/javascript; charset=utf-8";
    if (ends_with(key, ".css")) return "text/css; charset=utf-8";
    if (ends_with(key, ".png")) return "image/png";
    if (ends_with(key, ".svg")) return "image/svg+xml";
    if (ends_with(key, ".json")) return "application/json";
    return "application/octet-stream";
}

WebResource serve_asset(const Assets& assets, std::string_view request_path) {
    const std::string key = asset_key(request_path);
    if (auto bytes = assets.get(key)) return WebResource{200, "OK", std::string(asset_content_type(key)), std::move(*bytes)};
    return WebResource{404, "Not Found", "text/plain", {}};
}

}  // namespace webshell
