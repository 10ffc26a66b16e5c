#include "platform/display.h"

#include "platform/dynamic_library.h"
#include "platform/environment.h"

#include <exception>

namespace tarvelo::platform {

bool graphical_display_reachable() {
    const auto display = env_value("DISPLAY");
    if (!display || display->empty()) return false;
    try {
        const DynamicLibrary xcb("libxcb.so.1");
        using Connect = void* (*)(const char*, int*);
        using HasError = int (*)(void*);
        using Disconnect = void (*)(void*);
        auto connect = reinterpret_cast<Connect>(xcb.symbol("xcb_connect"));
        auto has_error = reinterpret_cast<HasError>(xcb.symbol("xcb_connection_has_error"));
        auto disconnect = reinterpret_cast<Disconnect>(xcb.symbol("xcb_disconnect"));
        if (!connect || !has_error || !disconnect) return false;
        void* connection = connect(nullptr, nullptr);
        const bool ok = connection != nullptr && has_error(connection) == 0;
        if (connection != nullptr) disconnect(connection);
        return ok;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace tarvelo::platform
