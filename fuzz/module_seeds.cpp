#include "module_seeds.h"

#include <cstdio>

#include "module_input.h"

namespace termcmd::fuzz {
namespace {

// "NN" + text: the length digits count the characters after them.
std::string Rec(const std::string& afterLength) {
    char digits[8];
    snprintf(digits, sizeof digits, "%02zu", afterLength.size() % 100);
    return digits + afterLength;
}

InputBuilder One(const std::string& record) {
    InputBuilder b;
    b.command(3, record);
    return b;
}

Seed Ok(const std::string& name, const InputBuilder& b, std::vector<uint16_t> results) {
    return {name, b.build(), {}, std::move(results)};
}

Seed Box(const std::string& name, const InputBuilder& b, const std::string& code,
         std::vector<uint16_t> results = {0}) {
    return {name, b.build(), {code}, std::move(results)};
}

/// Events and dispatch ///

void FrameSeeds(std::vector<Seed>& out) {
    InputBuilder events;
    events.command(0, "").command(2, "").command(1, "99XX").command(-1, "99XX");
    out.push_back(Ok("event_other_codes", events, {0, 0, 0, 0}));
    out.push_back(Box("dispatch_m1_unknown", One(Rec("FOOBAR1 THIS RECORD NAMES NONE")), "M1"));
    out.push_back(Box("dispatch_m1_short_record", One("05SE"), "M1"));
}

}  // namespace

std::vector<Seed> ModuleSeeds() {
    std::vector<Seed> seeds;
    FrameSeeds(seeds);
    return seeds;
}

}  // namespace termcmd::fuzz
