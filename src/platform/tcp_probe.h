#pragma once

#include <chrono>
#include <string>

namespace tarvelo::platform {

// Whether a TCP connection to host and port can be opened within `timeout`, trying each address
// the host resolves to until the time is used up. The connection is closed again at once and no
// data is exchanged. Name resolution itself is not bound by the time-out.
bool tcp_connect_succeeds(const std::string& host, int port, std::chrono::duration<double> timeout);

}  // namespace tarvelo::platform
