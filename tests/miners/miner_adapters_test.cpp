/*
 * Tests the miner adapter tables for Windows and Linux and everything built on them: choosing an
 * adapter for a coin or an executable name, validating a chosen program file, parsing endpoints
 * and judging whether they are local, assembling each miner's argument list and the order in which
 * its inputs are refused, the xmrig benchmark thread limit and command, and the masked preview and
 * Windows quoting of a command line. The MinerFolder fixture writes fake shell-script programs
 * into a temporary folder and returns their canonical paths, because validation and command
 * building look only at names, existence and, on Linux, the execute bit. Failures are compared by
 * their exact German text through test::error_of, so a reworded message, or a different check
 * firing first, fails the test.
 */
#include "miners/miner_adapters.h"

#include "common/errors.h"
#include "platform/process.h"

#include "support/error_text.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvelo {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempFolder;
using Args = std::vector<std::string>;

// The Windows rows, whatever system the tests run on.
constexpr MinerPlatform WIN = MinerPlatform::Windows;

// A catalog without the built-in coins, as shipped.
const std::vector<CoinCatalogEntry> SHIPPED{{"Ergo", "ERG", "autolykos2", "t-rex.exe"},
                                            {"Firo", "FIRO", "firopow", "t-rex.exe"}};

// Every command built through this helper uses the Windows rows, so the fake executables it is
// given must carry .exe names.
Args command(const std::vector<CoinCatalogEntry>& catalog, const MinerCommandRequest& request) {
    return build_miner_command(request, catalog, WIN);
}

// Fake miners: only their names and existence matter before they are started.
class MinerFolder : public ::testing::Test {
  protected:
    // Writes a one-line shell script, creating subfolders named in the path (as "bin/t-rex.exe"
    // shows). It returns the canonical path, the form that validate_miner_path returns and the
    // tests compare against.
    std::string miner(const std::string& name) {
        return fs::canonical(dir.write(name, "#!/bin/sh\n")).string();
    }
    TempFolder dir;
};

// The adapter order matters. Index i names the same adapter in the Windows and Linux tables, and
// OfficialLinuxBuildsAndNothingElseDiffers relies on that.
TEST(MinerAdapterTableTest, FourAdaptersInOrder) {
    Args keys, names, urls;
    for (const auto& a : miner_adapters(WIN)) {
        keys.push_back(a.key);
        names.push_back(a.display_name);
        urls.push_back(a.project_url());
    }
    EXPECT_EQ(keys, (Args{"xmrig", "cpuminer", "gminer", "trex"}));
    EXPECT_EQ(names, (Args{"XMRig", "cpuminer-opt", "GMiner", "T-Rex"}));
    EXPECT_EQ(urls,
              (Args{"https://github.com/xmrig/xmrig", "https://github.com/JayDDee/cpuminer-opt",
                    "https://github.com/develsoftware/GMinerRelease",
                    "https://github.com/trexminer/T-Rex"}));
    // On Windows, cpuminer lists four preferred builds in this order. Its Linux row lists just
    // one.
    EXPECT_EQ(get_adapter("cpuminer", WIN).preferred_executables,
              (Args{"cpuminer-sse2.exe", "cpuminer-aes-sse42.exe", "cpuminer-avx.exe",
                    "cpuminer-avx2.exe"}));
    EXPECT_EQ(get_adapter("trex", WIN).fee_note,
              "T-Rex nennt 1 % Entwicklergebühr für die meisten Algorithmen und 2 % für Autolykos2 "
              "und Octopus; T-Rex benötigt eine NVIDIA-GPU.");
    // An unknown key throws InvalidValueError naming the key as given.
    EXPECT_EQ(test::error_of<InvalidValueError>([] { get_adapter("lolminer", WIN); }),
              "Unbekannter Miner-Adapter: lolminer");
}

// Patterns must match the whole asset name while ignoring case. A trailing ".sig" or another
// system's archive must not match.
TEST(MinerAdapterTableTest, ReleaseArchivePatternsMatchWholeNamesIgnoringCase) {
    const struct {
        const char* key;
        const char* name;
        bool matches;
    } cases[] = {
        {"xmrig", "xmrig-6.21.0-windows-x64.zip", true},
        {"xmrig", "XMRIG-6.21.0-WINDOWS-X64.ZIP", true},
        {"xmrig", "xmrig-6.21.0-windows-x64.zip.sig", false},
        {"xmrig", "xmrig-6.21.0-linux-static-x64.tar.gz", false},
        {"cpuminer", "cpuminer-opt-23.15-windows.zip", true},
        {"gminer", "gminer_3_44_windows64.zip", true},
        {"trex", "t-rex-0.26.8-win.zip", true},
        {"trex", "t-rex-0.26.8-linux.tar.gz", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matches_pattern(get_adapter(c.key, WIN).asset_pattern, c.name), c.matches)
            << c.name;
}

// Only the file name counts: a Windows or Unix folder before it is ignored, and so is case. Names
// that merely start or end like a known program are refused, such as xmrig-notls.exe,
// miner.exe.bak, "cpuminer-.exe" with nothing after the dash, and the empty name.
TEST(MinerAdapterTableTest, AdapterForAnExecutableName) {
    const struct {
        const char* name;
        const char* key;
    } ok[] = {{"xmrig.exe", "xmrig"},
              {"XMRIG.EXE", "xmrig"},
              {"cpuminer-avx2.exe", "cpuminer"},
              {"cpuminer-aes-sse42.exe", "cpuminer"},
              {"miner.exe", "gminer"},
              {"C:\\Miner\\t-rex.exe", "trex"},
              {"/opt/gminer/miner.exe", "gminer"}};
    for (const auto& c : ok) EXPECT_EQ(adapter_key_for_executable_name(c.name), c.key) << c.name;
    for (const char* name :
         {"xmrig-notls.exe", "lolminer.exe", "miner.exe.bak", "cpuminer-.exe", ""})
        EXPECT_EQ(test::error_of<InvalidValueError>([&] { adapter_key_for_executable_name(name); }),
                  std::string("Für den Miner-Dateinamen '") + name +
                      "' ist kein eindeutiger Adapter eingerichtet.");
}

// The coin key is trimmed and case is ignored. A catalog row for the ticker decides the adapter
// through its miner name, and without one a built-in coin table is used. The error message quotes
// the key as typed, for example "Kas".
TEST(MinerAdapterTableTest, AdapterForACoin) {
    EXPECT_EQ(adapter_for_coin("rvn", SHIPPED).key, "trex");  // T-Rex comes later than GMiner
    EXPECT_EQ(adapter_for_coin("ETC", SHIPPED).key, "trex");
    EXPECT_EQ(adapter_for_coin("xmr", SHIPPED).key, "xmrig");
    EXPECT_EQ(adapter_for_coin("doge", SHIPPED).key, "cpuminer");
    EXPECT_EQ(adapter_for_coin(" firo ", SHIPPED).key, "trex");
    // A catalog row naming miner.exe for RVN overrides the built-in choice of trex.
    const std::vector<CoinCatalogEntry> with_rvn{{"Ravencoin", "RVN", "kawpow", "miner.exe"}};
    EXPECT_EQ(adapter_for_coin("rvn", with_rvn).key, "gminer");
    EXPECT_EQ(test::error_of<InvalidValueError>([] { adapter_for_coin("Kas", SHIPPED); }),
              "Für Kas ist kein Miner-Adapter eingerichtet.");
    // An empty catalog lists nothing: only the fallback map and the built-in algorithms.
    EXPECT_EQ(adapter_for_coin("zano", {}).key, "trex");
    EXPECT_EQ(trex_algorithm_for_coin("ETC", {}), "etchash");
    EXPECT_EQ(test::error_of<InvalidValueError>([] { adapter_for_coin("kas", {}); }),
              "Für kas ist kein Miner-Adapter eingerichtet.");
}

TEST_F(MinerFolder, ValidatesTheExecutable) {
    // The file on disk has a mixed-case name, and the Windows name check ignores case.
    const std::string xmrig = miner("XMRig.EXE");
    miner("xmrig-notls.exe");
    miner("xmrig.bin");
    // A folder carrying the program's exact name, to show that existence means a regular file.
    fs::create_directory(dir.path() / "xmrig.exe");
    // Exists and is named right, but its folder's name holds a control character.
    const std::string control_folder = miner("rig\x7f/xmrig.exe");
    EXPECT_EQ(validate_miner_path(xmrig, "xmrig", WIN), fs::path(xmrig));

    const std::string d = dir.path().string() + "/";
    // The error cases show existence is checked before the .exe suffix and the program name. An
    // empty path and a path with a leading space both count as missing, and an unknown adapter key
    // fails with its own message even for a valid file.
    const struct {
        std::string path;
        const char* adapter;
        std::string message;
    } cases[] = {
        {d + "fehlt.exe", "xmrig", "Die ausgewählte XMRig-Datei wurde nicht gefunden."},
        {d + "xmrig.exe", "xmrig", "Die ausgewählte XMRig-Datei wurde nicht gefunden."},  // folder
        {"", "trex", "Die ausgewählte T-Rex-Datei wurde nicht gefunden."},
        {" " + xmrig, "xmrig", "Die ausgewählte XMRig-Datei wurde nicht gefunden."},  // not trimmed
        // The file system reads up to the NUL (an existing xmrig.bin), the name check beyond it.
        {d + "xmrig.bin" + std::string("\0/xmrig.exe", 11), "xmrig",
         "Die ausgewählte XMRig-Datei wurde nicht gefunden."},
        {control_folder, "xmrig", "Die ausgewählte XMRig-Datei wurde nicht gefunden."},
        {d + "xmrig.bin", "xmrig", "Für Windows muss eine Miner-EXE ausgewählt werden."},
        {d + "xmrig-notls.exe", "xmrig",
         "Die Datei heißt nicht wie eine erwartete XMRig-EXE. Bitte das offizielle Windows-Paket "
         "oder die automatische Bereitstellung verwenden."},
        {xmrig, "gminer",
         "Die Datei heißt nicht wie eine erwartete GMiner-EXE. Bitte das offizielle Windows-Paket "
         "oder die automatische Bereitstellung verwenden."},
        {xmrig, "nbminer", "Unbekannter Miner-Adapter: nbminer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.adapter);
        EXPECT_EQ(
            test::error_of<InvalidValueError>([&] { validate_miner_path(c.path, c.adapter, WIN); }),
            c.message);
    }
}

// "~/" is expanded from HOME, ".." is resolved, and the symbolic link is followed, so the link's
// target path is returned in both calls.
TEST_F(MinerFolder, ResolvesHomeFolderAndLinks) {
    const std::string target = miner("bin/t-rex.exe");
    fs::create_symlink(target, dir.path() / "t-rex.exe");
    ScopedEnv home("HOME", dir.path().c_str());
    EXPECT_EQ(validate_miner_path("~/t-rex.exe", "trex", WIN), fs::path(target));
    EXPECT_EQ(validate_miner_path("~/bin/../t-rex.exe", "trex", WIN), fs::path(target));
}

// ---------------------------------------------------------------------------------------------
// Linux rows

constexpr MinerPlatform LINUX = MinerPlatform::Linux;

// Linux rows differ from Windows rows only in platform, asset pattern, executables and
// no_release_note. Display name, repository, fee note, purpose note and supported coins are
// compared row by row.
TEST(LinuxAdapterTableTest, OfficialLinuxBuildsAndNothingElseDiffers) {
    const struct {
        const char* key;
        const char* asset;  // a real asset name of the project
        const char* executable;
    } rows[] = {
        {"xmrig", "xmrig-6.26.0-linux-static-x64.tar.gz", "xmrig"},
        {"cpuminer", "", "cpuminer"},
        {"gminer", "gminer_3_30_linux64.tar.xz", "miner"},
        {"trex", "t-rex-0.26.8-linux.tar.gz", "t-rex"},
    };
    // ASSERT, not EXPECT: the loop below indexes four rows of both tables and must not run past a
    // shorter table.
    ASSERT_EQ(miner_adapters(LINUX).size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const MinerAdapter& linux_row = miner_adapters(LINUX)[i];
        const MinerAdapter& windows_row = miner_adapters(WIN)[i];
        SCOPED_TRACE(linux_row.key);
        EXPECT_EQ(linux_row.key, rows[i].key);
        EXPECT_EQ(linux_row.platform, LINUX);
        EXPECT_EQ(linux_row.preferred_executables, Args{rows[i].executable});
        // at(0) throws if a row has no executable pattern, which gtest reports as a failure
        // instead of reading past the end.
        EXPECT_TRUE(matches_pattern(linux_row.executable_patterns.at(0), rows[i].executable));
        EXPECT_FALSE(matches_pattern(linux_row.executable_patterns.at(0),
                                     std::string(rows[i].executable) + ".exe"));
        // cpuminer's Linux asset is an empty string because it has no Linux release, so its asset
        // pattern is skipped here.
        if (*rows[i].asset != '\0') {
            EXPECT_TRUE(matches_pattern(linux_row.asset_pattern, rows[i].asset));
        }
        // Pointers to members let one loop compare four string fields of the two rows.
        for (const auto& field : {&MinerAdapter::display_name, &MinerAdapter::github_repo,
                                  &MinerAdapter::fee_note, &MinerAdapter::purpose_note})
            EXPECT_EQ(linux_row.*field, windows_row.*field);
        EXPECT_EQ(linux_row.supported_coins, windows_row.supported_coins);
        EXPECT_EQ(windows_row.platform, WIN);
        EXPECT_EQ(windows_row.no_release_note, "");
    }
    // The static build only: not the ones for one distribution, nor other systems.
    for (const char* name :
         {"xmrig-6.26.0-focal-x64.tar.gz", "xmrig-6.26.0-jammy-x64.tar.gz",
          "xmrig-6.26.0-noble-x64.tar.gz", "xmrig-6.26.0-freebsd-static-x64.tar.gz",
          "xmrig-6.26.0-windows-x64.zip", "xmrig-6.26.0-linux-static-x64.tar.gz.sig"})
        EXPECT_FALSE(matches_pattern(get_adapter("xmrig", LINUX).asset_pattern, name)) << name;
    // gminer's Linux pattern takes only the .tar.xz archive, not a .tar.gz of the same name.
    EXPECT_FALSE(
        matches_pattern(get_adapter("gminer", LINUX).asset_pattern, "gminer_3_30_linux64.tar.gz"));
    EXPECT_EQ(get_adapter("cpuminer", LINUX).no_release_note,
              "Für cpuminer-opt wird keine Linux-Version veröffentlicht; bitte das Programm "
              "selbst bauen und mit „Auswählen“ wählen.");
    // The catalog names its miners the Windows way on every system.
    EXPECT_EQ(adapter_key_for_executable_name("miner.exe"), "gminer");
    // "btc" is not in SHIPPED, so the built-in table picks cpuminer, and with the Linux platform
    // the adapter's Linux row, whose single executable is "cpuminer", is returned.
    EXPECT_EQ(adapter_for_coin("btc", SHIPPED, LINUX).preferred_executables, Args{"cpuminer"});
}

// Linux programs have no suffix, so their filters list every file. program_file_filter without an
// argument follows running_miner_platform.
TEST(LinuxAdapterTableTest, ChooserFilters) {
    EXPECT_EQ(program_file_filter(WIN), "Windows-Programme (*.exe)");
    EXPECT_EQ(program_file_filter(LINUX), "Programme (*)");
    EXPECT_EQ(named_program_file_filter(get_adapter("xmrig", WIN)), "XMRig (xmrig.exe)");
    EXPECT_EQ(named_program_file_filter(get_adapter("xmrig", LINUX)), "XMRig (xmrig)");
    EXPECT_EQ(all_files_filter(WIN), "Alle Dateien (*.*)");
    EXPECT_EQ(all_files_filter(LINUX), "Alle Dateien (*)");
    EXPECT_EQ(program_file_word(WIN), "EXE");
    EXPECT_EQ(program_file_word(LINUX), "Programm");
    EXPECT_EQ(program_file_filter(), program_file_filter(running_miner_platform()));
}

TEST_F(MinerFolder, LinuxExecutablesNeedTheirNameAndTheExecuteBit) {
    // fs::permissions replaces all mode bits by default, so each fake program ends up with exactly
    // the given mode.
    const auto program = [&](const std::string& name, fs::perms perms) {
        const std::string path = miner(name);
        fs::permissions(path, perms);
        return path;
    };
    const std::string xmrig = program("bin/xmrig", fs::perms::owner_all);
    // Read and execute without write still counts as a runnable program.
    const std::string cpuminer = program("cpuminer", fs::perms::owner_read | fs::perms::owner_exec);
    // The right name but no execute bit, placed in its own folder so it does not clash with
    // bin/xmrig.
    const std::string plain =
        program("plain/xmrig", fs::perms::owner_read | fs::perms::owner_write);
    // On Linux the .exe suffix makes the name wrong, even with the execute bit set.
    const std::string exe = program("xmrig.exe", fs::perms::owner_all);
    // A directory named xmrig is refused as not found, not as unrunnable.
    fs::create_directories(dir.path() / "folder" / "xmrig");

    EXPECT_EQ(validate_miner_path(xmrig, "xmrig", LINUX), fs::path(xmrig));
    EXPECT_EQ(validate_miner_path(cpuminer, "cpuminer", LINUX), fs::path(cpuminer));
    const struct {
        std::string path;
        const char* adapter;
        const char* message;
    } refused[] = {
        {plain, "xmrig", "Die ausgewählte XMRig-Datei ist nicht als Programm ausführbar."},
        {exe, "xmrig", "Die Datei heißt nicht wie das erwartete XMRig-Programm „xmrig“."},
        {xmrig, "trex", "Die Datei heißt nicht wie das erwartete T-Rex-Programm „t-rex“."},
        {(dir.path() / "folder" / "xmrig").string(), "xmrig",
         "Die ausgewählte XMRig-Datei wurde nicht gefunden."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(test::error_of<InvalidValueError>(
                      [&] { validate_miner_path(c.path, c.adapter, LINUX); }),
                  c.message);
    }
    // A start command for a self-built cpuminer chosen by hand.
    EXPECT_EQ(build_miner_command({.coin_key = "btc",
                                   .executable = cpuminer,
                                   .endpoint = "http://127.0.0.1:8332",
                                   .wallet = "bc1qtest",
                                   .password = "pw",
                                   .rpc_user = "rpc"},
                                  SHIPPED, LINUX)
                  .front(),
              cpuminer);
}

TEST(EndpointTest, ParsesHostPortAndScheme) {
    const struct {
        const char* text;
        const char* host;
        int port;
        const char* scheme;
        bool local;
    } cases[] = {
        {"127.0.0.1:18081", "127.0.0.1", 18081, "", true},
        {"localhost:18081", "localhost", 18081, "", true},
        {"LOCALHOST:18081", "localhost", 18081, "", true},
        {"[::1]:18081", "::1", 18081, "", true},
        {"  127.0.0.1:3333\t", "127.0.0.1", 3333, "", true},
        {"http://127.0.0.1:8332/", "127.0.0.1", 8332, "http", true},
        {"HTTPS://LocalHost:8332/json_rpc", "localhost", 8332, "https", true},
        {"stratum+ssl://[::1]:4444", "::1", 4444, "stratum+ssl", true},
        {"127.0.0.1:065535", "127.0.0.1", 65535, "", true},
        {"127.0.0.2:3333", "127.0.0.2", 3333, "", false},
        {"192.168.1.20:3333", "192.168.1.20", 3333, "", false},
        {"[fe80::1]:3333", "fe80::1", 3333, "", false},
        {"[not-ipv6]:80", "not-ipv6", 80, "", false},
        {"pool.example:3333", "pool.example", 3333, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Endpoint e = endpoint_host_port(c.text);
        EXPECT_EQ(e.host, c.host);
        EXPECT_EQ(e.port, c.port);
        EXPECT_EQ(e.scheme, c.scheme);
        EXPECT_EQ(is_local_endpoint(c.text), c.local);
    }
}

TEST(EndpointTest, RejectsMalformedEndpoints) {
    const std::string format = "Das Ziel muss als Server:Port oder als URL angegeben werden.";
    const std::string server = "Das Ziel benötigt einen gültigen Server und Port.";
    const std::string port = "Der Port in der Zieladresse ist ungültig.";
    const std::string userinfo = "Benutzername und Passwort gehören nicht in die Ziel-URL.";
    const std::string control = "Ziel enthält ungültige Steuerzeichen.";
    const std::string other_host =
        "Das Ziel darf kein @, #, ? oder \\ und kein :// außer nach dem Schema enthalten.";
    // The cases show the categories. A space or no-break space inside the text, or an unbalanced
    // bracket, is a format error. An unbracketed IPv6 address, a missing host or a port of 0 is a
    // server error. Non-ASCII digits, a sign or a value above 65535 is a port error. NUL, DEL and
    // C1 controls are control errors. Any "@" counts as user info.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", format},
        {"   ", format},
        {"127.0.0.1: 3333", format},
        {"127.0.0.1:\u00A03333", format},
        {"[::1:18081", format},
        {"::1]:18081", format},
        {"::1:18081", server},
        {"127.0.0.1", server},
        {"127.0.0.1:", server},
        {"127.0.0.1:0", server},
        {"127.0.0.1:000", server},
        {":3333", server},
        {"[]:3333", server},
        {"[::1]", server},
        {"[::1]:", server},
        {"[::1]x:80", server},
        {"x[::1]:80", server},
        {"http://", server},
        {"1http://127.0.0.1:80", server},
        {"127.0.0.1:80a", port},
        {"127.0.0.1:65536", port},
        {"127.0.0.1:99999999999999999999", port},
        {"127.0.0.1:-1", port},
        {"127.0.0.1:\u0663\u0663", port},
        {"user:pw@127.0.0.1:3333", userinfo},
        {"@127.0.0.1:3333", userinfo},
        {"stratum+tcp://x@localhost:3333", userinfo},
        {"127.0.0.1:3333\x7f", control},
        {std::string("127.0.0.1:3333\0/x", 17), control},
        {"127.0.0.1:\u009B3333", control},
        // Read by our parser as local, but possibly as another host by a miner's parser.
        {"127.0.0.1:3333#@pool.example.com:3333", other_host},
        {"//127.0.0.1:18081/x://pool.example.com:3333", other_host},
        {"http://127.0.0.1:18081/x://pool.example.com:3333", other_host},
        {"127.0.0.1:3333/@pool.example.com", other_host},
        {"127.0.0.1:3333?pool.example.com:1", other_host},
        {"127.0.0.1:3333\\pool.example.com", other_host},
    };
    // Both functions must throw the same message, so is_local_endpoint throws on malformed text
    // rather than answering false.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(test::error_of<InvalidValueError>([&] { endpoint_host_port(c.text); }),
                  c.message);
        EXPECT_EQ(test::error_of<InvalidValueError>([&] { is_local_endpoint(c.text); }), c.message);
    }
}

TEST_F(MinerFolder, CommandLinesOfTheFourMiners) {
    const std::string xmrig = miner("xmrig.exe");
    const std::string cpuminer = miner("cpuminer-avx2.exe");
    const std::string gminer = miner("miner.exe");
    const std::string trex = miner("t-rex.exe");

    // The endpoint and wallet are trimmed. Worker, password and RPC user do not appear in the
    // xmrig command, and "XMR" adds "--coin monero" and "--daemon".
    EXPECT_EQ(command(SHIPPED, {.coin_key = "XMR",
                                .executable = xmrig,
                                .endpoint = " http://127.0.0.1:18081 ",
                                .wallet = " 4Wallet ",
                                .worker = "rig1",
                                .password = "secret",
                                .rpc_user = "user",
                                .threads = 6}),
              (Args{xmrig, "-o", "http://127.0.0.1:18081", "-u", "4Wallet", "--threads", "6",
                    "--no-color", "--coin", "monero", "--daemon"}));
    // For cpuminer the endpoint keeps its trailing slash, and the trimmed RPC user is joined with
    // the password as "rpc:pw" after -O. 1024 threads is the top value allowed;
    // CommandChecksInOrder refuses 1025.
    EXPECT_EQ(command(SHIPPED, {.coin_key = "btc",
                                .executable = cpuminer,
                                .endpoint = "http://127.0.0.1:8332/",
                                .wallet = "bc1q",
                                .worker = "",
                                .password = "pw",
                                .rpc_user = " rpc ",
                                .threads = 1024}),
              (Args{cpuminer, "-a", "sha256d", "-t", "1024", "-o", "http://127.0.0.1:8332/", "-O",
                    "rpc:pw", "--coinbase-addr", "bc1q"}));
    // Index 2 is the algorithm after "-a"; "ltc" is not in SHIPPED and takes its algorithm from
    // the built-in table.
    EXPECT_EQ(command(SHIPPED, {.coin_key = "ltc",
                                .executable = cpuminer,
                                .endpoint = "https://localhost:9332",
                                .wallet = "ltc1",
                                .password = "pw",
                                .rpc_user = "rpc"})[2],
              "scrypt");
    // The "etc" row's catalog algorithm "x" does not reach gminer, which gets "etchash" below. The
    // T-Rex cases further down do take the catalog's algorithm.
    const std::vector<CoinCatalogEntry> gminer_catalog{
        {"Ravencoin", "RVN", "kawpow", "miner.exe"}, {"Ethereum Classic", "ETC", "x", "miner.exe"}};
    // The stratum+ssl scheme becomes "--ssl 1", the server is host:port with the brackets kept, a
    // blank worker becomes "worker" after the wallet's dot, and a missing password becomes "x".
    EXPECT_EQ(command(gminer_catalog, {.coin_key = "rvn",
                                       .executable = gminer,
                                       .endpoint = "stratum+ssl://[::1]:4444",
                                       .wallet = "RW",
                                       .worker = "  ",
                                       .threads = 0}),
              (Args{gminer, "--algo", "kawpow", "--server", "[::1]:4444", "--user", "RW.worker",
                    "--pass", "x", "--ssl", "1", "--color", "0"}));
    // LOCALHOST is lower-cased in --server, and without a scheme "--ssl 0" is passed.
    EXPECT_EQ(command(gminer_catalog, {.coin_key = "etc",
                                       .executable = gminer,
                                       .endpoint = "LOCALHOST:3333",
                                       .wallet = "0xW",
                                       .worker = "w",
                                       .password = "p"}),
              (Args{gminer, "--algo", "etchash", "--server", "localhost:3333", "--user", "0xW.w",
                    "--pass", "p", "--ssl", "0", "--color", "0"}));
    EXPECT_EQ(command(SHIPPED, {.coin_key = "rvn",
                                .executable = trex,
                                .endpoint = "127.0.0.1:3333",
                                .wallet = "RW",
                                .worker = "rig",
                                .threads = 0}),
              (Args{trex, "-a", "kawpow", "-o", "stratum+tcp://127.0.0.1:3333", "-u", "RW.rig",
                    "-p", "x", "--no-color"}));
    // With a scheme the endpoint passes as typed, not rebuilt from host and port.
    EXPECT_EQ(command(SHIPPED, {.coin_key = "erg",
                                .executable = trex,
                                .endpoint = " stratum+tcp://LOCALHOST:03333/solo ",
                                .wallet = "9W"}),
              (Args{trex, "-a", "autolykos2", "-o", "stratum+tcp://LOCALHOST:03333/solo", "-u",
                    "9W.worker", "-p", "x", "--no-color"}));
    // The catalog's algorithm reaches T-Rex as stored, and the catalog's executable name
    // "T-REX.exe" is matched regardless of case.
    const std::vector<CoinCatalogEntry> own_algo{{"Firo", "FIRO", "firopow-new", "T-REX.exe"}};
    const auto firo =
        command(own_algo,
                {.coin_key = "firo", .executable = trex, .endpoint = "[::1]:3333", .wallet = "aW"});
    EXPECT_EQ(firo[2], "firopow-new");
    // The rebuilt URL keeps the brackets around ::1.
    EXPECT_EQ(firo[4], "stratum+tcp://[::1]:3333");
    // A catalog entry overrides a built-in coin too: its algorithm, not the built-in "kawpow".
    const std::vector<CoinCatalogEntry> rvn_trex{{"Ravencoin", "RVN", "kawpow2", "t-rex.exe"}};
    EXPECT_EQ(command(rvn_trex, {.coin_key = "rvn",
                                 .executable = trex,
                                 .endpoint = "127.0.0.1:3333",
                                 .wallet = "RW"})[2],
              "kawpow2");
}

// The algorithm reaches T-Rex as the catalog file stores it: fully case-folded, so "ẞ" (capital
// sharp s) becomes "ss", which no simple lower-casing gives.
TEST_F(MinerFolder, TrexTakesTheCaseFoldedAlgorithmOfTheCatalogFile) {
    const fs::path file = dir.write(
        "coins.json",
        R"([{"coin": "Ravencoin", "ticker": "RVN", "algo": "KawPoẞ", "test_miner": "t-rex.exe"}])");
    // The catalog is read from the file on disk, so the algorithm arrives in its stored,
    // case-folded form.
    const auto catalog = load_coin_catalog(file);
    EXPECT_EQ(command(catalog, {.coin_key = "RVN",
                                .executable = miner("t-rex.exe"),
                                .endpoint = "127.0.0.1:3333",
                                .wallet = "RW"})[2],
              "kawposs");
}

TEST_F(MinerFolder, CommandChecksInOrder) {
    const std::string xmrig = miner("xmrig.exe");
    const std::string cpuminer = miner("cpuminer-sse2.exe");
    const std::string trex = miner("t-rex.exe");
    const std::string local = "127.0.0.1:3333";
    // The first eight fields follow the order of MinerCommandRequest's members, so the call below
    // can initialise the request positionally.
    struct Case {
        const char* what;
        std::string coin, exe, endpoint, wallet, worker, password, user;
        int threads;
        std::string message;
    };
    // Each case gives several inputs that could fail, and the expected message shows which check
    // runs first. The order is: coin, executable name, wallet, control characters in the text
    // fields, endpoint, thread count for CPU miners (T-Rex ignores it), locality, then cpuminer's
    // scheme, RPC user and password.
    const std::vector<Case> cases{
        {"unknown coin", "kas", xmrig, local, "", "", "", "", 1,
         "Für kas ist kein Miner-Adapter eingerichtet."},
        {"executable of another miner", "xmr", trex, local, "", "", "", "", 1,
         "Die Datei heißt nicht wie eine erwartete XMRig-EXE. Bitte das offizielle Windows-Paket "
         "oder die automatische Bereitstellung verwenden."},
        {"blank wallet", "xmr", xmrig, "", "  ", "", "", "", 1,
         "Eine öffentliche Wallet-Adresse ist erforderlich."},
        {"wallet with inner space", "xmr", xmrig, "", "4A B", "", "", "", 1,
         "Eine öffentliche Wallet-Adresse ist erforderlich."},
        {"worker with space", "rvn", trex, "", "RW", "my rig", "", "", 1,
         "Der Worker-Name darf keine Leerzeichen enthalten."},
        {"line feed in password", "rvn", trex, "", "RW", "", "a\nb", "", 1,
         "Passwort enthält ungültige Steuerzeichen."},
        {"NUL in the wallet", "xmr", xmrig, "", std::string("4A\0B", 4), "", "", "", 1,
         "Wallet-Adresse enthält ungültige Steuerzeichen."},
        {"C1 control in the worker", "rvn", trex, "", "RW", "r\u009Big", "", "", 1,
         "Worker-Name enthält ungültige Steuerzeichen."},
        {"tab in the password", "rvn", trex, "", "RW", "", "a\tb", "", 1,
         "Passwort enthält ungültige Steuerzeichen."},
        {"escape in the RPC user", "btc", cpuminer, "", "bc1", "", "p", "u\x1b", 1,
         "RPC-Benutzer enthält ungültige Steuerzeichen."},
        {"NUL in the endpoint", "xmr", xmrig, std::string("127.0.0.1:18081\0x", 17), "4A", "", "",
         "", 1, "Ziel enthält ungültige Steuerzeichen."},
        {"carriage return in cpuminer password", "btc", cpuminer, "", "bc1", "", "\r", "u", 1,
         "Passwort enthält ungültige Steuerzeichen."},
        {"line feed inside the RPC user", "btc", cpuminer, "", "bc1", "", "p", "a\nb", 1,
         "RPC-Benutzer enthält ungültige Steuerzeichen."},
        {"endpoint before threads", "xmr", xmrig, "127.0.0.1", "4A", "", "", "", 0,
         "Das Ziel benötigt einen gültigen Server und Port."},
        {"zero threads for XMRig", "xmr", xmrig, "192.168.0.2:1", "4A", "", "", "", 0,
         "Die CPU-Threadzahl muss zwischen 1 und 1024 liegen."},
        {"1025 threads for cpuminer", "btc", cpuminer, local, "bc1", "", "p", "u", 1025,
         "Die CPU-Threadzahl muss zwischen 1 und 1024 liegen."},
        {"remote host", "xmr", xmrig, "127.0.0.2:18081", "4A", "", "", "", 1,
         "Der Modus 'alles auf diesem Rechner' erlaubt für XMR nur 127.0.0.1, localhost oder ::1."},
        {"remote host, threads ignored", "erg", trex, "10.0.0.1:3333", "9W", "", "", "", 0,
         "Der Modus 'alles auf diesem Rechner' erlaubt für ERG nur 127.0.0.1, localhost oder ::1."},
        {"cpuminer without scheme", "btc", cpuminer, "127.0.0.1:8332/", "bc1", "", "p", "u", 1,
         "Solo-Mining mit cpuminer-opt benötigt die lokale RPC-URL mit http:// oder https://."},
        {"cpuminer with stratum", "ltc", cpuminer, "stratum+tcp://127.0.0.1:3333", "L", "", "p",
         "u", 1,
         "Solo-Mining mit cpuminer-opt benötigt die lokale RPC-URL mit http:// oder https://."},
        {"cpuminer without RPC user", "btc", cpuminer, "http://127.0.0.1:8332", "bc1", "", "p",
         "  ", 1, "Der RPC-Benutzer des lokalen Full Nodes ist erforderlich."},
        {"cpuminer without password", "btc", cpuminer, "http://127.0.0.1:8332", "bc1", "", "", "u",
         1, "RPC-Passwort ist erforderlich."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(test::error_of<InvalidValueError>([&] {
                      command(SHIPPED, {c.coin, c.exe, c.endpoint, c.wallet, c.worker, c.password,
                                        c.user, c.threads});
                  }),
                  c.message);
    }
}

// The limit is the given percentage of the processors rounded down, and at least 1. For example,
// 50% of 8 is 4, 33% of 8 is 2.64, giving 2, and 10% of 4 is 0.4, giving 1. A processor count of
// zero or less gives 1, and a percentage outside 1..100 throws.
TEST(XmrigBenchmarkTest, ThreadLimit) {
    const struct {
        int percent, processors, limit;
    } cases[] = {{50, 8, 4}, {33, 8, 2}, {10, 4, 1}, {100, 12, 12},
                 {1, 1, 1},  {75, 0, 1}, {50, -3, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(xmrig_benchmark_thread_limit(c.percent, c.processors), c.limit)
            << c.percent << "% of " << c.processors;
    // Without a processor count, only a result of at least 1 is checked.
    const int all = xmrig_benchmark_thread_limit(100);
    EXPECT_GE(all, 1);
    for (int percent : {0, 101, -5})
        EXPECT_EQ(
            test::error_of<InvalidValueError>([&] { xmrig_benchmark_thread_limit(percent, 8); }),
            "Das XMRig-CPU-Limit muss zwischen 1 und 100 Prozent liegen.");
}

TEST_F(MinerFolder, XmrigBenchmarkCommand) {
    const std::string xmrig = miner("xmrig.exe");
    // "--threads=2" is xmrig_benchmark_thread_limit(33, 8), and the same percentage goes to
    // --cpu-max-threads-hint.
    EXPECT_EQ(build_xmrig_benchmark_command(xmrig, 33, 8, WIN),
              (Args{xmrig, "--bench=1M", "--threads=2", "--cpu-max-threads-hint=33",
                    "--randomx-init=1", "--cpu-priority=0", "--print-time=1", "--no-color"}));
    // The executable is checked before the percentage.
    EXPECT_EQ(test::error_of<InvalidValueError>(
                  [&] { build_xmrig_benchmark_command(miner("t-rex.exe"), 0, 8, WIN); }),
              "Die Datei heißt nicht wie eine erwartete XMRig-EXE. Bitte das offizielle "
              "Windows-Paket oder die automatische Bereitstellung verwenden.");
    EXPECT_EQ(
        test::error_of<InvalidValueError>([&] { build_xmrig_benchmark_command(xmrig, 0, 8, WIN); }),
        "Das XMRig-CPU-Limit muss zwischen 1 und 100 Prozent liegen.");
}

// With hide_wallet set, the value after -u, --user or --coinbase-addr keeps its first 8 and last 6
// characters around "…" when it is longer than 18 characters, and shrinks to just "…" otherwise.
// Characters are counted, not bytes. Values after -O, -p and --pass always become six dots, even
// when empty. A flag without a value stays as it is, and the flags are matched by their exact
// spelling, so "--password" and "-U" pass unchanged.
TEST(CommandPreviewTest, MasksCredentialsAndShortensWallets) {
    const std::string wallet19 = "ABCDEFGHIJKLMNOPQRS";
    const struct {
        Args args;
        bool hide_wallet;
        std::string preview;
    } cases[] = {
        {{"C:\\Miner\\xmrig.exe", "-o", "127.0.0.1:18081", "-u", wallet19},
         true,
         "C:\\Miner\\xmrig.exe -o 127.0.0.1:18081 -u ABCDEFGH…NOPQRS"},
        {{"x", "-u", "ABCDEFGHIJKLMNOPQR"}, true, "x -u …"},
        {{"x", "-u", "ÄÖÜäöüßabcdefghijklmn"}, true, "x -u ÄÖÜäöüßa…ijklmn"},
        {{"x", "-u", wallet19}, false, "x -u " + wallet19},
        {{"x", "-O", "u:p", "-p", "", "--pass", "a b"},
         false,
         "x -O •••••• -p •••••• --pass ••••••"},
        {{"x", "--user", "RWALLETADDRESSXYZ12.rig1", "--coinbase-addr", "bc1"},
         true,
         "x --user RWALLETA…2.rig1 --coinbase-addr …"},
        {{"x", "-p"}, true, "x -p"},
        {{"x", "-u", "-p", "secret"}, true, "x -u … ••••••"},
        {{"x", "--password", "secret", "-U", "wallet"}, true, "x --password secret -U wallet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preview);
        EXPECT_EQ(format_command_preview(c.args, c.hide_wallet), c.preview);
    }
}

TEST(CommandPreviewTest, WindowsQuotingRule) {
    const struct {
        Args args;
        std::string line;
    } cases[] = {
        {{"C:\\Program Files\\xmrig.exe", "-o", "x"}, "\"C:\\Program Files\\xmrig.exe\" -o x"},
        {{"a", "", "b"}, "a \"\" b"},
        {{"tab\there"}, "\"tab\there\""},
        {{"say\"hi\""}, "say\\\"hi\\\""},
        {{"back\\\\\"quote"}, "back\\\\\\\\\\\"quote"},
        {{"C:\\dir with space\\"}, "\"C:\\dir with space\\\\\""},
        {{"C:\\dir\\"}, "C:\\dir\\"},
        {{"a\\b c"}, "\"a\\b c\""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(platform::windows_command_line(c.args), c.line);
    }
}

}  // namespace
}  // namespace tarvelo
