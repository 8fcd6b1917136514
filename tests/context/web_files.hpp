#pragma once
// The page folder as it lies in the source tree, read from the tests.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_web {

inline std::filesystem::path web_dir() { return std::filesystem::path(CORVINDLE_WEB_DIR); }

inline std::optional<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Every file below web/, keyed as the table keys it: "/" + its path.
inline std::map<std::string, std::filesystem::path> page_files() {
    std::map<std::string, std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(web_dir())) {
        if (!entry.is_regular_file()) continue;
        const auto relative = std::filesystem::relative(entry.path(), web_dir());
        files.emplace("/" + relative.generic_string(), entry.path());
    }
    return files;
}

}  // namespace test_web
