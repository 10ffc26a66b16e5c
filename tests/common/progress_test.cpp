#include "common/progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvelo {
namespace {

TEST(ProgressThrottleTest, PassesPhaseChangesWholePercentStepsAndCompletion) {
    std::vector<Progress> seen;
    const auto frozen = std::chrono::steady_clock::now();
    ProgressThrottle throttle([&](const Progress& p) { seen.push_back(p); },
                              [&] { return frozen; });
    throttle.report({ProgressPhase::Connecting, 0, std::nullopt});
    // A thousand reports of 1 byte out of 1000 within far less than 100 ms: only whole percents.
    for (std::uint64_t done = 1; done <= 1000; ++done)
        throttle.report({ProgressPhase::Downloading, done, 1000});
    throttle.report({ProgressPhase::Downloading, 1000, 1000});
    throttle.report({ProgressPhase::Extracting, 0, 3});

    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.front().phase, ProgressPhase::Connecting);
    EXPECT_EQ(seen[1].phase, ProgressPhase::Downloading);
    EXPECT_EQ(seen[1].done, 1u);
    EXPECT_LE(seen.size(), 2u + 100u + 1u);
    EXPECT_EQ(seen.back().phase, ProgressPhase::Extracting);
    const Progress& last_download = seen[seen.size() - 2];
    EXPECT_EQ(last_download.done, 1000u);
    for (std::size_t i = 2; i + 2 < seen.size(); ++i)
        EXPECT_GE(seen[i].done - seen[i - 1].done, 10u);
}

TEST(ProgressThrottleTest, PassesSmallStepsAfterAHundredMilliseconds) {
    auto now = std::chrono::steady_clock::now();
    std::vector<Progress> seen;
    ProgressThrottle throttle([&](const Progress& p) { seen.push_back(p); }, [&] { return now; });
    throttle.report({ProgressPhase::Downloading, 1, 1'000'000});
    throttle.report({ProgressPhase::Downloading, 2, 1'000'000});
    now += std::chrono::milliseconds(99);
    throttle.report({ProgressPhase::Downloading, 3, 1'000'000});
    now += std::chrono::milliseconds(1);
    throttle.report({ProgressPhase::Downloading, 4, 1'000'000});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].done, 4u);
}

}  // namespace
}  // namespace tarvelo
