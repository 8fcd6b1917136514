#pragma once
#include "webshell/app_handle.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace update {

std::expected<void, std::string> download_and_install_update(webshell::AppHandle& app, std::string_view url);

}  // namespace update
