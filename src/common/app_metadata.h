#pragma once

#include "common/app_version.h"

#include <string_view>

namespace tarvelo {

inline constexpr std::string_view APP_NAME = "Tarvelo";
inline constexpr std::string_view TECHNICAL_NAME = "Tarvelo";
inline constexpr std::string_view COMPANY_FOLDER = "KelbrandSoftware";
inline constexpr std::string_view VERSION = TARVELO_VERSION_TEXT;
// The maker's addresses: a reserved .example domain until a real one exists.
inline constexpr std::string_view AUTHOR_EMAIL = "kontakt@tarvelo.example";
inline constexpr std::string_view WEBSITE_URL = "https://www.tarvelo.example/";
inline constexpr std::string_view UPDATE_URL = "https://www.tarvelo.example/Tarvelo/version.json";
inline constexpr int UPDATE_GRACE_DAYS = 90;

}  // namespace tarvelo
