#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "miners/miner_adapters.h"

namespace tarvelo {

// What MinerRunner starts: the argument vector, and for miners that read their credentials from
// a settings file, that file's content and the place of its path in the vector. Passwords and RPC
// users never stand in the vector of a miner that can read such a file: the runner writes the
// file privately for the run and removes it afterwards. Only build_miner_launch() makes launches
// that carry credentials.
class MinerLaunch {
  public:
    // A command that carries no credentials, such as XMRig's benchmark.
    static MinerLaunch without_secrets(std::vector<std::string> args);

    // The vector to start; at settings_slot() an empty element stands for the file's path.
    const std::vector<std::string>& arguments() const { return args_; }
    const std::string& executable() const { return args_.front(); }
    std::optional<std::size_t> settings_slot() const { return settings_slot_; }
    const std::string& settings_text() const { return settings_text_; }

    // What every line of the run's output hides: the credentials and the wallet as they were
    // when the launch was built. Later edits of the form change nothing here.
    const std::shared_ptr<const std::vector<std::string>>& secrets() const { return secrets_; }

    // The start command as the user sees it: format_command_preview() of the full command with
    // credentials masked and the wallet shortened.
    std::string preview() const;

    // One German sentence for the start confirmation when the miner takes its password only on
    // the command line, where other users of this computer can read it; empty otherwise.
    const std::string& command_line_password_note() const { return password_note_; }

  private:
    friend MinerLaunch build_miner_launch(const MinerCommandRequest& request,
                                          const std::vector<CoinCatalogEntry>& catalog,
                                          MinerPlatform platform);
    MinerLaunch() = default;

    std::vector<std::string> args_;
    std::vector<std::string> full_command_;  // build_miner_command's vector, for the preview
    std::optional<std::size_t> settings_slot_;
    std::string settings_text_;
    std::shared_ptr<const std::vector<std::string>> secrets_ =
        std::make_shared<const std::vector<std::string>>();
    std::string password_note_;
};

// The launch of a solo-mining start: checks and command as build_miner_command. cpuminer-opt
// reads "-O"'s user:password pair from its JSON settings file (key "userpass"), T-Rex its pool
// (url, user, password) from its JSON settings file ("pools"); GMiner documents no settings
// file format, so its password stays on the command line and the launch carries the note.
MinerLaunch build_miner_launch(const MinerCommandRequest& request,
                               const std::vector<CoinCatalogEntry>& catalog,
                               MinerPlatform platform = running_miner_platform());

// The mask that stands for a hidden secret in miner output.
inline constexpr std::string_view SECRET_MASK = "••••••";

// `line` with every secret replaced by SECRET_MASK where it stands as a whole token: bounded on
// each side by the line's end or a character that is not an ASCII letter or digit. So a
// password "x" hides "x" but not the x of "0x1f". Longer secrets are masked first.
std::string redact_secrets(std::string_view line, const std::vector<std::string>& secrets);

}  // namespace tarvelo
