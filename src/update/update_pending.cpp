/*
 * Starts nothing: every call fails with a download error naming `url`.
 */
#include "update/update.hpp"

namespace update {

std::expected<void, std::string> download_and_install_update(webshell::AppHandle&, std::string_view url) {
    return std::unexpected("Erro de download: builder error for url (" + std::string(url) + ")");
}

}  // namespace update
