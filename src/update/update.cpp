#include "update/update.hpp"

#include "update/http_client.hpp"
#include "update/installer_file.hpp"
#include "update/launch.hpp"
#include "update/signature.hpp"
#include "update/status_text.hpp"
#include "update/temp_path.hpp"

namespace update {
namespace {

std::unexpected<std::string> failure(std::string_view prefix, const std::string& reason) {
    return std::unexpected(std::string(prefix) + reason);
}

}  // namespace

std::expected<void, std::string> download_and_install_update(webshell::CommandAppHandle& app, std::string_view url) {
    return download_and_install_update(app, url, UpdateSeams{});
}

std::expected<void, std::string> download_and_install_update(webshell::CommandAppHandle& app, std::string_view url,
                                                             const UpdateSeams& seams) {
    std::wstring path;
    // Held from the end of the write until the new process has started, so
    // the file that passes the check is the file that starts.
    win::unique_file installer;
    {
        // The client, the answer and the body live only until the file is
        // written.
        auto client = HttpClient::create("Corvindle-Updater");
        if (!client) return failure("Erro cliente: ", client.error());

        auto response = client->get(url);
        if (!response) return failure("Erro de download: ", response.error());

        // The body of a failed answer is never read.
        const int status = response->status();
        if (status < 200 || status > 299) return std::unexpected("Falha ao baixar (Status " + status_text(status) + ").");

        auto body = response->read_body();
        if (!body) return failure("Erro ao ler bytes: ", body.error());

        auto folder = temp_folder();
        if (!folder) return failure("Erro ao salvar arquivo: ", folder.error());
        path = *folder + installer_file_name;
        const auto after_close = [&] {
            if (seams.after_write) seams.after_write(path);
        };
        auto written = write_and_hold(path, *body, after_close);
        if (!written) return failure("Erro ao salvar arquivo: ", written.error());
        installer = std::move(*written);
    }

    // A file that fails the check stays where it is and is never started.
    if (auto trusted = verify_signature(path, installer); !trusted) {
        return failure("Assinatura inválida do instalador: ", trusted.error());
    }
    auto started = seams.start ? seams.start(path) : start_program(path);
    installer.reset();
    if (!started) return failure("Erro ao abrir instalador: ", started.error());

    app.request_exit(0);
    return {};
}

}  // namespace update
