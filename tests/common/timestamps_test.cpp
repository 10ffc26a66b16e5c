#include "common/timestamps.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <time.h>

namespace tarvelo {
namespace {

TEST(Timestamps, UtcAndLocalOfAGivenInstant) {
    // 2026-03-01 12:34:56 UTC
    const std::chrono::system_clock::time_point when(std::chrono::seconds(1772368496));
    EXPECT_EQ(utc_timestamp(when), "2026-03-01T12:34:56+00:00");
    // POSIX zone rules need no zone database: one east of UTC, one with half an hour.
    const std::pair<const char*, const char*> zones[] = {
        {"CET-1", "2026-03-01T13:34:56+01:00"},
        {"NST3:30", "2026-03-01T09:04:56-03:30"},
        {"UTC0", "2026-03-01T12:34:56+00:00"},
    };
    for (const auto& [zone, expected] : zones) {
        test::ScopedEnv tz("TZ", zone);
        tzset();
        EXPECT_EQ(local_timestamp(when), expected) << zone;
    }
    tzset();
}

}  // namespace
}  // namespace tarvelo
