#include "miners/miner_launch.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

#include "common/errors.h"
#include "common/text.h"

namespace tarvelo {

namespace {

bool is_word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The value after `flag` in `command`; the flag must be there.
std::size_t value_index(const std::vector<std::string>& command, std::string_view flag) {
    const auto it = std::find(command.begin(), command.end(), flag);
    if (it == command.end() || it + 1 == command.end())
        throw std::logic_error("miner command without " + std::string(flag));
    return static_cast<std::size_t>(it - command.begin()) + 1;
}

std::string settings_json(const nlohmann::ordered_json& settings) {
    return settings.dump(2, ' ', false, nlohmann::json::error_handler_t::strict) + "\n";
}

}  // namespace

MinerLaunch MinerLaunch::without_secrets(std::vector<std::string> args) {
    if (args.empty()) throw InvalidValueError("Der Startbefehl des Miners ist leer.");
    MinerLaunch launch;
    launch.full_command_ = args;
    launch.args_ = std::move(args);
    return launch;
}

std::string MinerLaunch::preview() const { return format_command_preview(full_command_, true); }

MinerLaunch build_miner_launch(const MinerCommandRequest& request,
                               const std::vector<CoinCatalogEntry>& catalog,
                               MinerPlatform platform) {
    std::vector<std::string> command = build_miner_command(request, catalog, platform);
    const MinerAdapter& adapter = adapter_for_coin(to_lower(request.coin_key), catalog, platform);

    MinerLaunch launch;
    std::vector<std::string> secrets;
    for (const std::string& secret :
         {request.password, trim(request.rpc_user), trim(request.wallet)})
        if (!secret.empty()) secrets.push_back(secret);
    launch.secrets_ = std::make_shared<const std::vector<std::string>>(std::move(secrets));
    launch.full_command_ = command;

    if (adapter.key == "cpuminer") {
        // "-c FILE" where "-O user:password" stood; cpuminer-opt reads every long option name
        // as a key of its JSON settings file.
        const std::size_t pair = value_index(command, "-O");
        launch.settings_text_ = settings_json({{"userpass", command[pair]}});
        command[pair - 1] = "-c";
        command[pair] = "";
        launch.settings_slot_ = pair;
    } else if (adapter.key == "trex") {
        // The whole pool moves into the file; the command keeps algorithm and colour.
        const std::size_t url = value_index(command, "-o");
        const std::size_t user = value_index(command, "-u");
        const std::size_t pass = value_index(command, "-p");
        nlohmann::ordered_json pool{
            {"url", command[url]}, {"user", command[user]}, {"pass", command[pass]}};
        launch.settings_text_ = settings_json({{"pools", nlohmann::ordered_json::array({pool})}});
        std::vector<std::string> shorter;
        for (std::size_t i = 0; i < command.size(); ++i) {
            if (i == url - 1) {
                shorter.push_back("-c");
                launch.settings_slot_ = shorter.size();
                shorter.push_back("");
            }
            if (i + 1 == url || i == url || i + 1 == user || i == user || i + 1 == pass ||
                i == pass)
                continue;
            shorter.push_back(command[i]);
        }
        command = std::move(shorter);
    } else if (adapter.key == "gminer" && !request.password.empty()) {
        launch.password_note_ = adapter.display_name +
                                " kann das Passwort nur über die Befehlszeile erhalten, wo andere "
                                "Benutzer dieses Computers es sehen können.";
    }
    launch.args_ = std::move(command);
    return launch;
}

std::string redact_secrets(std::string_view line, const std::vector<std::string>& secrets) {
    std::vector<std::string_view> ordered(secrets.begin(), secrets.end());
    std::erase_if(ordered, [](std::string_view s) { return s.empty(); });
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
    std::string text(line);
    for (const std::string_view secret : ordered) {
        std::string out;
        std::size_t from = 0;
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + 1)) {
            if (at < from) continue;
            const std::size_t end = at + secret.size();
            const bool starts = at == 0 || !is_word_byte(text[at - 1]);
            const bool ends = end == text.size() || !is_word_byte(text[end]);
            if (!starts || !ends) continue;
            out.append(text, from, at - from);
            out.append(SECRET_MASK);
            from = end;
        }
        out.append(text, from, std::string::npos);
        text = std::move(out);
    }
    return text;
}

}  // namespace tarvelo
