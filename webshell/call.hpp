#pragma once
// One call of the page to a native command, as the bridge hands it on.
#include "webshell/app_handle.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace webshell {

// Where a call's answer goes. The bridge's implementation hands the answer to
// its transport on the UI thread, from whichever thread it is given.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void answer(bool ok, nlohmann::ordered_json value) = 0;
};

class Call {
public:
    Call(std::string cmd, nlohmann::ordered_json args, std::shared_ptr<CommandAppHandle> app, std::shared_ptr<Responder> responder);
    Call(Call&&) noexcept = default;
    Call& operator=(Call&&) noexcept = default;
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    [[nodiscard]] const std::string& cmd() const noexcept { return cmd_; }
    [[nodiscard]] const nlohmann::ordered_json& args() const noexcept { return args_; }
    // The calling window's application handle; never from the page.
    [[nodiscard]] const std::shared_ptr<CommandAppHandle>& app() const noexcept { return app_; }

    // Exactly one answer per call; later ones are dropped.
    void resolve(nlohmann::ordered_json value);
    void reject(nlohmann::ordered_json error);

    // The argument under `key`, read as T. A missing key or a value of
    // another JSON type gives the shell's argument error text.
    template <typename T>
    [[nodiscard]] std::expected<T, std::string> arg(std::string_view key) const;

private:
    void answer(bool ok, nlohmann::ordered_json value);
    [[nodiscard]] std::string missing_arg_text(std::string_view key) const;
    [[nodiscard]] std::string invalid_arg_text(std::string_view key, std::string_view why) const;

    std::string cmd_;
    nlohmann::ordered_json args_;
    std::shared_ptr<CommandAppHandle> app_;
    std::shared_ptr<Responder> responder_;
};

// The shell's own texts for calls it cannot carry out.
[[nodiscard]] std::string command_not_found_text(std::string_view cmd);
[[nodiscard]] std::string not_allowed_text(std::string_view cmd);
[[nodiscard]] std::string command_failed_text(std::string_view cmd, std::string_view what);

template <typename T>
std::expected<T, std::string> Call::arg(std::string_view key) const {
    if (!args_.is_object()) return std::unexpected(missing_arg_text(key));
    const auto it = args_.find(key);
    if (it == args_.end()) return std::unexpected(missing_arg_text(key));
    try {
        return it->template get<T>();
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(invalid_arg_text(key, e.what()));
    }
}

}  // namespace webshell
