// The road simulation in the suite: a fixed set of seeds, each a scenario of
// peers, mails and interruptions drawn from it (RoadSimulation.h says what
// is asserted). KAVRIN_ROAD_SEEDS runs others; scripts/road-simulation.sh
// runs thousands. A failing seed names itself and the line that replays it.
#include "tests/service/RoadSimulation.h"
#include "tests/support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace kavrin::test::road {
namespace {

// Chosen to cover both protocols, every mailbox mode, all three servers'
// words, both kinds of recipient limit, kills and stops.
const std::vector<unsigned> kSuiteSeeds = {1, 2, 3, 4, 8, 9, 12, 14, 15, 16};

TEST(RoadSimulation, EachMailReachesEachRecipientOnceWhateverThePeersAndInterruptionsDo)
{
    int failed = 0;
    for (const unsigned seed : RoadSeeds(kSuiteSeeds)) {
        const RoadResult result = RunRoad(seed);
        std::printf("seed %u: %s; %d cycles, %.1f s: %s\n", seed, result.scenario.c_str(), result.cycles,
                    result.seconds, result.violations.empty() ? "ok" : "FAILED");
        if (result.violations.empty())
            continue;
        ++failed;
        std::string lines;
        for (const auto& violation : result.violations)
            lines += "\n  " + violation;
        ADD_FAILURE() << "seed " << seed << " (" << result.scenario << "):" << lines
                      << "\nreplay: " << ReplayCommand(seed);
        std::printf("seed %u failed; replay: %s\n", seed, ReplayCommand(seed).c_str());
    }
    std::fflush(stdout);
    EXPECT_EQ(failed, 0);
}

} // namespace
} // namespace kavrin::test::road
