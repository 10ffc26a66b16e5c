#include "platform/text_encoding.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <utility>

namespace tarvelo::platform {

namespace {

// WHATWG names whose iconv name differs; the WHATWG sets are the supersets browsers decode.
constexpr std::array<std::pair<std::string_view, const char*>, 5> ICONV_NAMES{{
    {"ISO-8859-8-I", "ISO-8859-8"},
    {"x-mac-cyrillic", "MAC-CYRILLIC"},
    {"Shift_JIS", "CP932"},
    {"EUC-KR", "CP949"},
    {"Big5", "BIG5-HKSCS"},
}};

class Converter {
  public:
    explicit Converter(const char* from) : cd_(iconv_open("UTF-8", from)) {}
    ~Converter() {
        if (valid()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

  private:
    iconv_t cd_;
};

}  // namespace

std::optional<std::string> decode_to_utf8(std::string_view bytes, std::string_view encoding) {
    std::string name(encoding);
    for (const auto& [whatwg, iconv_name] : ICONV_NAMES)
        if (whatwg == encoding) name = iconv_name;
    const Converter converter(name.c_str());
    if (!converter.valid()) return std::nullopt;

    std::string out;
    out.resize(bytes.size() * 2 + 16);
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    std::size_t done = 0;
    // The final call with no input flushes a pending shift state (ISO-2022-JP).
    for (bool flushing = false;;) {
        char* dest = out.data() + done;
        std::size_t dest_left = out.size() - done;
        const std::size_t rc = flushing
                                   ? iconv(converter.get(), nullptr, nullptr, &dest, &dest_left)
                                   : iconv(converter.get(), &in, &in_left, &dest, &dest_left);
        done = static_cast<std::size_t>(dest - out.data());
        if (rc != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;
            continue;
        }
        if (errno != E2BIG) return std::nullopt;  // EILSEQ, or EINVAL for a cut-off sequence
        out.resize(out.size() * 2);
    }
    out.resize(done);
    return out;
}

}  // namespace tarvelo::platform
