// RoadSimulation: one seed's run of the whole road a mail takes, with the
// real KavrinSrv between a scripted mailbox (RoadMailbox) and a scripted
// Exchange (RoadExchange). The seed draws the peers' behaviour, the mails
// (with and without Message-ID, recipients known and unknown), when new
// mail arrives, and where the service is stopped or killed. A few
// disturbed cycles run, then the peers heal and cycles run until nothing
// is left to do (or a bound is reached).
//
// What must hold for every seed, each broken rule one line of `violations`:
// - each (mail, recipient) is accepted by Exchange at most once, plus one
//   copy when a kill fell right after Exchange accepted that transaction
//   (the one window SMTP leaves), and exactly once at the end; no mail is
//   accepted for an address that is not its recipient;
// - nothing is deleted on the mailbox server that the service had neither
//   queued nor delivered;
// - the queue is empty at the end; a stop ends the service cleanly.
#pragma once

#include <string>
#include <vector>

namespace kavrin::test::road {

struct RoadResult {
    unsigned seed = 0;
    std::string scenario; // what the seed drew, one line
    std::vector<std::string> violations;
    int mails = 0;
    int cycles = 0;
    int kills = 0;
    int stops = 0;
    double seconds = 0;
};

RoadResult RunRoad(unsigned seed);

// The seeds named by KAVRIN_ROAD_SEEDS ("17", "1-500", "3,9,12"), or
// `fallback` when it is not set.
std::vector<unsigned> RoadSeeds(const std::vector<unsigned>& fallback);

// A shell line that runs this one seed again.
std::string ReplayCommand(unsigned seed);

} // namespace kavrin::test::road
