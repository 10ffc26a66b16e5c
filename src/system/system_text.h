#pragma once

#include "system/system_probe.h"

#include <string>
#include <string_view>

namespace tarvelo {

// What the window shows of a probe. `system_name` is how texts name the running system
// (platform::running_system_name()): "Windows" there, "Linux" here.

// The System page's text; its last lines are the probe's estimate note as it comes.
std::string system_text(const SystemInfo& info, std::string_view system_name);
// "{cpu} · {n} logische Prozessoren · {memory} GiB RAM".
std::string system_summary(const SystemInfo& info);
// The note above the text on why the power is only estimated.
std::string power_estimate_note(std::string_view system_name);
// The CPU threads proposed for mining: the physical cores, or half the logical processors but at
// least one when the cores were not reported.
int suggested_threads(const SystemInfo& info);

}  // namespace tarvelo
