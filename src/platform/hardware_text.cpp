#include "platform/hardware.h"
#include "platform/json_input.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <tuple>

namespace tarvelo::platform {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

std::string_view trim_ascii(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Length of the valid UTF-8 sequence at the start of `s`, 0 when it is not one.
std::size_t valid_sequence_length(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (s.size() < len) return 0;
    if (b(1) < lo || b(1) > hi) return 0;
    for (std::size_t i = 2; i < len; ++i)
        if (b(i) < 0x80 || b(i) > 0xBF) return 0;
    return len;
}

std::optional<std::uint64_t> positive_integer(const json& value) {
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        return v > 0 ? std::optional(v) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        return v > 0 ? std::optional(static_cast<std::uint64_t>(v)) : std::nullopt;
    }
    if (value.is_number_float()) {
        const double v = std::trunc(value.get<double>());
        if (!(v >= 1.0) || v >= 18446744073709551616.0) return std::nullopt;
        return static_cast<std::uint64_t>(v);
    }
    if (value.is_string()) {
        const std::string_view text = trim_ascii(value.get_ref<const std::string&>());
        std::uint64_t v = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc() || end != text.data() + text.size() || v == 0) return std::nullopt;
        return v;
    }
    return std::nullopt;
}

std::string scalar_text(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return {};
    return value.dump();
}

// "Name [1234]" -> {"Name", "1234"}; text without a trailing bracket stays whole.
std::pair<std::string_view, std::string_view> split_numeric_id(std::string_view text) {
    text = trim_ascii(text);
    if (text.size() < 3 || text.back() != ']') return {text, {}};
    const auto open = text.rfind('[');
    if (open == std::string_view::npos) return {text, {}};
    const std::string_view id = text.substr(open + 1, text.size() - open - 2);
    if (id.empty()) return {text, {}};
    for (char c : id)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {text, {}};
    return {trim_ascii(text.substr(0, open)), id};
}

template <typename Fn>
void for_each_line(std::string_view text, Fn&& fn) {
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        fn(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

// "key<TAB>: value" -> key and value, both trimmed.
bool split_key_value(std::string_view line, std::string_view& key, std::string_view& value) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    key = trim_ascii(line.substr(0, colon));
    value = trim_ascii(line.substr(colon + 1));
    return true;
}

std::optional<std::string> read_small_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(content).str();
}

std::optional<long long> read_integer_file(const fs::path& path) {
    const auto text = read_small_file(path);
    if (!text) return std::nullopt;
    const std::string_view digits = trim_ascii(*text);
    long long v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return v;
}

}  // namespace

std::string replace_invalid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t len = valid_sequence_length(bytes);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            bytes.remove_prefix(1);
        } else {
            out.append(bytes.substr(0, len));
            bytes.remove_prefix(len);
        }
    }
    return out;
}

std::optional<int> parse_cim_core_sum(std::string_view output) {
    output = trim_ascii(output);
    if (output.empty()) return std::nullopt;
    const json value = parse_json_input_or_discarded(output);
    if (value.is_discarded() || !value.is_number()) return std::nullopt;
    const auto cores = positive_integer(value);
    if (!cores || *cores > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    return static_cast<int>(*cores);
}

std::vector<GraphicsAdapter> parse_cim_video_controllers(std::string_view output) {
    output = trim_ascii(output);
    if (output.empty()) return {};
    const json value = parse_json_input_or_discarded(output);
    if (value.is_discarded()) return {};
    std::vector<json> items;
    if (value.is_object())
        items.push_back(value);
    else if (value.is_array())
        items.assign(value.begin(), value.end());
    else
        return {};
    std::vector<GraphicsAdapter> adapters;
    for (const json& item : items) {
        if (!item.is_object()) return {};
        GraphicsAdapter adapter;
        if (auto it = item.find("Name"); it != item.end()) adapter.name = scalar_text(*it);
        if (auto it = item.find("AdapterRAM"); it != item.end())
            adapter.memory_bytes = positive_integer(*it);
        if (auto it = item.find("DriverVersion"); it != item.end())
            adapter.driver_version = scalar_text(*it);
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

std::optional<std::string> parse_cpuinfo_processor_name(std::string_view cpuinfo) {
    // x86 uses "model name"; ARM, MIPS and POWER kernels name the field differently.
    static constexpr std::string_view keys[] = {"model name", "Processor", "cpu model", "cpu"};
    for (std::string_view wanted : keys) {
        std::optional<std::string> found;
        for_each_line(cpuinfo, [&](std::string_view line) {
            std::string_view key, value;
            if (!found && split_key_value(line, key, value) && key == wanted && !value.empty())
                found = std::string(value);
        });
        if (found) return found;
    }
    return std::nullopt;
}

std::optional<int> parse_cpuinfo_physical_cores(std::string_view cpuinfo) {
    std::set<std::pair<std::string, std::string>> cores;
    std::string package, core;
    bool complete = true;
    bool in_block = false;
    const auto flush = [&] {
        if (in_block) {
            if (core.empty())
                complete = false;
            else
                cores.emplace(package, core);
        }
        package.clear();
        core.clear();
        in_block = false;
    };
    for_each_line(cpuinfo, [&](std::string_view line) {
        std::string_view key, value;
        if (!split_key_value(line, key, value)) {
            if (trim_ascii(line).empty()) flush();
            return;
        }
        if (key == "processor") {
            flush();
            in_block = true;
        } else if (key == "physical id") {
            package = value;
        } else if (key == "core id") {
            core = value;
        }
    });
    flush();
    if (!complete || cores.empty()) return std::nullopt;
    return static_cast<int>(cores.size());
}

std::optional<int> topology_physical_cores(const fs::path& cpu_root) {
    std::set<std::tuple<long long, long long, long long>> cores;
    std::error_code ec;
    for (fs::directory_iterator it(cpu_root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
            name.find_first_not_of("0123456789", 3) != std::string::npos)
            continue;
        const fs::path topology = it->path() / "topology";
        const auto package = read_integer_file(topology / "physical_package_id");
        const auto core = read_integer_file(topology / "core_id");
        if (!package || !core) return std::nullopt;
        const auto die = read_integer_file(topology / "die_id").value_or(0);
        cores.emplace(*package, die, *core);
    }
    if (cores.empty()) return std::nullopt;
    return static_cast<int>(cores.size());
}

std::vector<PciDisplayDevice> parse_lspci_display_devices(std::string_view output) {
    std::vector<PciDisplayDevice> devices;
    std::string slot, class_id, vendor, device, driver;
    const auto flush = [&] {
        // Base class 03: VGA compatible, XGA, 3D and other display controllers.
        if (!slot.empty() && class_id.size() == 4 && class_id.compare(0, 2, "03") == 0) {
            std::string name = vendor;
            if (!device.empty()) name += (name.empty() ? "" : " ") + device;
            devices.push_back({slot, name, driver});
        }
        slot.clear();
        class_id.clear();
        vendor.clear();
        device.clear();
        driver.clear();
    };
    for_each_line(output, [&](std::string_view line) {
        if (trim_ascii(line).empty()) {
            flush();
            return;
        }
        const auto tab = line.find(":\t");
        if (tab == std::string_view::npos) return;
        const std::string_view key = line.substr(0, tab);
        const std::string_view value = line.substr(tab + 2);
        if (key == "Slot") {
            if (!slot.empty()) flush();
            slot = trim_ascii(value);
        } else if (key == "Class") {
            class_id = split_numeric_id(value).second;
        } else if (key == "Vendor") {
            vendor = split_numeric_id(value).first;
        } else if (key == "Device") {
            device = split_numeric_id(value).first;
        } else if (key == "Driver") {
            driver = trim_ascii(value);
        }
    });
    flush();
    return devices;
}

std::vector<GraphicsAdapter> describe_pci_display_devices(
    const std::vector<PciDisplayDevice>& devices, const fs::path& sysfs_root) {
    const auto safe_component = [](const std::string& part) {
        return !part.empty() && part != "." && part != ".." &&
               part.find('/') == std::string::npos && part.find('\\') == std::string::npos;
    };
    std::vector<GraphicsAdapter> adapters;
    for (const PciDisplayDevice& device : devices) {
        GraphicsAdapter adapter;
        adapter.name = device.name;
        if (safe_component(device.slot)) {
            const auto vram = read_integer_file(sysfs_root / "bus" / "pci" / "devices" /
                                                device.slot / "mem_info_vram_total");
            if (vram && *vram > 0) adapter.memory_bytes = static_cast<std::uint64_t>(*vram);
        }
        if (safe_component(device.driver)) {
            // Driver names use "-" where module names use "_" (virtio-pci, virtio_pci).
            std::string module = device.driver;
            for (char& c : module)
                if (c == '-') c = '_';
            for (const std::string& candidate : {device.driver, module}) {
                if (auto version = read_small_file(sysfs_root / "module" / candidate / "version")) {
                    adapter.driver_version = trim_ascii(*version);
                    break;
                }
            }
        }
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

std::string running_system_name() {
    std::string name = operating_system_names().system;
    return name.empty() ? std::string("Betriebssystem") : name;
}

}  // namespace tarvelo::platform
