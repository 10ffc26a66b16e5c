#pragma once

// UTF-8 <-> UTF-16 for the Windows API. Only Windows sources include this.
#include <string>
#include <string_view>

namespace tarvelo::platform {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace tarvelo::platform
