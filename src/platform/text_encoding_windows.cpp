#include "platform/text_encoding.h"

#include "platform/wide_text.h"

#include <windows.h>

#include <climits>
#include <utility>

namespace tarvelo::platform {

namespace {

// Code pages of the WHATWG encodings Windows can decode.
constexpr std::pair<std::string_view, UINT> CODE_PAGES[] = {
    {"UTF-8", 65001},       {"IBM866", 866},
    {"ISO-8859-2", 28592},  {"ISO-8859-3", 28593},
    {"ISO-8859-4", 28594},  {"ISO-8859-5", 28595},
    {"ISO-8859-6", 28596},  {"ISO-8859-7", 28597},
    {"ISO-8859-8", 28598},  {"ISO-8859-8-I", 38598},
    {"ISO-8859-13", 28603}, {"ISO-8859-15", 28605},
    {"KOI8-R", 20866},      {"KOI8-U", 21866},
    {"macintosh", 10000},   {"windows-874", 874},
    {"windows-1250", 1250}, {"windows-1251", 1251},
    {"windows-1252", 1252}, {"windows-1253", 1253},
    {"windows-1254", 1254}, {"windows-1255", 1255},
    {"windows-1256", 1256}, {"windows-1257", 1257},
    {"windows-1258", 1258}, {"x-mac-cyrillic", 10007},
    {"GBK", 936},           {"gb18030", 54936},
    {"Big5", 950},          {"EUC-JP", 20932},
    {"ISO-2022-JP", 50220}, {"Shift_JIS", 932},
    {"EUC-KR", 949},
};

std::optional<std::string> from_utf16(std::string_view bytes, bool big_endian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::wstring wide(bytes.size() / 2, L'\0');
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const auto a = static_cast<unsigned char>(bytes[2 * i]);
        const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        wide[i] = static_cast<wchar_t>(big_endian ? (a << 8) | b : (b << 8) | a);
    }
    // Lone surrogates do not decode.
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const wchar_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= wide.size() || wide[i + 1] < 0xDC00 || wide[i + 1] > 0xDFFF)
                return std::nullopt;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
    }
    return narrow(wide);
}

}  // namespace

std::optional<std::string> decode_to_utf8(std::string_view bytes, std::string_view encoding) {
    if (encoding == "UTF-16LE") return from_utf16(bytes, false);
    if (encoding == "UTF-16BE") return from_utf16(bytes, true);
    UINT code_page = 0;
    for (const auto& [name, page] : CODE_PAGES)
        if (name == encoding) code_page = page;
    if (code_page == 0 || !IsValidCodePage(code_page)) return std::nullopt;
    if (bytes.empty()) return std::string();
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    // These code pages refuse the strict flag.
    const DWORD flags = code_page == 50220 ? 0 : MB_ERR_INVALID_CHARS;
    const int length = static_cast<int>(bytes.size());
    const int wide_length = MultiByteToWideChar(code_page, flags, bytes.data(), length, nullptr, 0);
    if (wide_length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    if (MultiByteToWideChar(code_page, flags, bytes.data(), length, wide.data(), wide_length) !=
        wide_length)
        return std::nullopt;
    return narrow(wide);
}

}  // namespace tarvelo::platform
