#include "miners/miner_setup.h"

#include "common/errors.h"
#include "common/text.h"

namespace tarvelo {

namespace {

constexpr const char* NEEDS_PROFILE = "Der Minerstart benötigt ein eingebautes Coin-Profil.";

// The catalog names Windows programs; another platform's row names the same miner's program.
std::string catalog_program(const MinerAdapter& adapter, const std::string& test_miner) {
    if (adapter.platform == MinerPlatform::Windows) return test_miner;
    try {
        return get_adapter(adapter_key_for_executable_name(test_miner), adapter.platform)
            .preferred_executables.front();
    } catch (const InvalidValueError&) {
        return test_miner;
    }
}

}  // namespace

const CoinProfile& mining_profile(std::string_view coin_name) {
    const CoinProfile* profile =
        coin_name == CUSTOM_COIN_NAME ? nullptr : find_profile_by_name(coin_name);
    if (profile == nullptr) throw InvalidValueError(NEEDS_PROFILE);
    return *profile;
}

std::string miner_label(const MinerAdapter& adapter, const CoinProfile& profile) {
    const std::string program = adapter.platform != MinerPlatform::Windows
                                    ? adapter.preferred_executables.front()
                                : profile.test_miner.empty() ? adapter.display_name
                                                             : profile.test_miner;
    return "Miner-" + program_file_word(adapter.platform) + " (" + program + ")";
}

std::string miner_info(const MinerAdapter& adapter, const CoinProfile& profile) {
    return adapter.display_name + ": " + adapter.purpose_note + " " + adapter.fee_note +
           " Vorgabe aus coins.json: " +
           (profile.test_miner.empty() ? std::string("keine")
                                       : catalog_program(adapter, profile.test_miner)) +
           ". Eine Bereitstellung startet noch kein Mining.";
}

std::string endpoint_for_coin(std::string_view current, const CoinProfile& profile) {
    const std::string typed = trim(current);
    bool keep = !typed.empty() && !is_default_local_endpoint(typed);
    if (keep) {
        try {
            keep = is_local_endpoint(typed);
        } catch (const InvalidValueError&) {
            keep = false;
        }
    }
    return keep ? std::string(current) : profile.default_endpoint;
}

std::string service_unreachable_message(const MinerAdapter& adapter, std::string_view endpoint) {
    return "Der " + adapter.service_name + " ist unter " + std::string(endpoint) +
           " nicht erreichbar. Starten und synchronisieren Sie zuerst den lokalen Dienst auf "
           "diesem Rechner.";
}

std::string origin_note(const std::optional<MinerProvenance>& provenance, MinerPlatform platform) {
    if (provenance)
        return "Bereitgestellt aus " + provenance->github_repo + " " + provenance->tag + "; " +
               (provenance->checksum_verified ? "SHA-256 bestätigt."
                                              : "keine separate Upstream-Prüfsumme.");
    return platform == MinerPlatform::Windows
               ? "Manuell ausgewählte EXE; Herkunft wurde von der App nicht geprüft."
               : "Manuell ausgewähltes Programm; Herkunft wurde von der App nicht geprüft.";
}

std::string xmrig_benchmark_question(int thread_limit, int cpu_percent,
                                     std::string_view system_name) {
    return "XMRig verwendet höchstens " + std::to_string(thread_limit) + " CPU-Thread(s) (" +
           std::to_string(cpu_percent) +
           "-%-Vorgabe) und läuft mit niedriger Priorität. Die tatsächliche " +
           std::string(system_name) +
           "-Auslastung kann kurzzeitig abweichen. Es wird keine Mining-Verbindung aufgebaut und "
           "kein Coin gemined. Fortfahren?";
}

}  // namespace tarvelo
