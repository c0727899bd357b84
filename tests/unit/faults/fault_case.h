// Fault injection at the host boundary: one command record, the host's
// answers for it, and one service call that answers a failure status. The
// runner checks the box the command shows, its ResultCode, the variables it
// leaves, and that nothing the host or the module held is lost.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include "counters/counter_commands.h"
#include "frame/module_data.h"
#include "serial/serial_commands.h"
#include "support/fake_host.h"

namespace termcmd::test {

struct FaultCase {
    std::string name;
    std::string record;
    Service service;
    int nth;  // the failing call of that service, 1-based; 0 for every call
    uint16_t status;
    std::string box;  // the "BAD CFR" code, "M2" for the write box, "" for none
    uint16_t result = 0;
    // The variables afterwards; every other variable must keep its text.
    std::map<int, std::string> vars;
    std::function<void(FakeHost&)> arrange;  // the host's answers
    std::function<void(const FakeHost&)> check;
    // False where the command's own tables may change in spite of the fault
    // (SET keeps the codes it computed, POPUPWN and complaints save rows).
    bool keepsModuleTables = true;

    FaultCase& Given(std::function<void(FakeHost&)> f) {
        arrange = std::move(f);
        return *this;
    }
    FaultCase& Returns(uint16_t r) {
        result = r;
        return *this;
    }
    FaultCase& Leaves(std::map<int, std::string> v) {
        vars = std::move(v);
        return *this;
    }
    FaultCase& Then(std::function<void(const FakeHost&)> f) {
        check = std::move(f);
        return *this;
    }
    FaultCase& MayChangeTables() {
        keepsModuleTables = false;
        return *this;
    }
};

// The record's command, with the nth call of the service answering status,
// shows the box (or none).
inline FaultCase Fault(const std::string& name, const std::string& record, Service service, int nth,
                       uint16_t status, const std::string& box) {
    FaultCase c;
    c.name = name;
    c.record = record;
    c.service = service;
    c.nth = nth;
    c.status = status;
    c.box = box;
    return c;
}

inline std::ostream& operator<<(std::ostream& out, const FaultCase& c) {
    return out << c.name;
}

// The module's lasting data that a failed command must leave alone.
struct ModuleTables {
    PortSettingsEntries ports;
    int16_t rateInterval;
    char savedScreen[sizeof ModuleData.SavedScreen];
    char recentValues[sizeof ModuleData.RecentValues];
    int16_t nextSlot[2];

    static ModuleTables Now() {
        ModuleTables t;
        t.ports = PortSettingsTable;
        t.rateInterval = RateInterval;
        memcpy(t.savedScreen, ModuleData.SavedScreen, sizeof t.savedScreen);
        memcpy(t.recentValues, ModuleData.RecentValues, sizeof t.recentValues);
        memcpy(t.nextSlot, ModuleData.NextSlot, sizeof t.nextSlot);
        return t;
    }
    bool operator==(const ModuleTables& o) const { return memcmp(this, &o, sizeof o) == 0; }
};

class FaultTest : public FakeHostTest, public ::testing::WithParamInterface<FaultCase> {
  protected:
    // The box on the display after the run: its code, "M2" or "".
    std::string ShownBox() const {
        const std::string row = host.row(0);
        if (row.compare(0, 8, "BAD CFR ") == 0) return row.substr(8, 2);
        if (row.compare(0, 3, "M2:") == 0) return "M2";
        return "";
    }

    void RunCase(const FaultCase& c) {
        if (c.arrange) c.arrange(host);
        if (!c.box.empty()) host.pushKey(kKeyEnter);  // closes the box; left unread without one
        const std::map<int, std::string> varsBefore = host.vars;
        const std::map<int, uint32_t> countersBefore = host.counters;
        const ModuleTables tablesBefore = ModuleTables::Now();
        host.failCall(c.service, c.nth, c.status);

        EXPECT_EQ(Run(c.record), c.result);
        EXPECT_EQ(ShownBox(), c.box);
        for (const auto& [number, text] : varsBefore) {
            auto expected = c.vars.find(number);
            EXPECT_EQ(host.var(number), expected == c.vars.end() ? text : expected->second)
                << "variable " << number;
        }
        for (const auto& [number, text] : c.vars)
            EXPECT_EQ(host.var(number), text);
        for (const auto& [number, count] : countersBefore)
            EXPECT_EQ(host.counters[number], count) << "counter " << number;
        if (c.keepsModuleTables) {
            EXPECT_TRUE(ModuleTables::Now() == tablesBefore) << "the module's tables changed";
        }
        if (c.check) c.check(host);
    }
};

// Answers: the variables and counters the host holds.
inline std::function<void(FakeHost&)> Holds(std::map<int, std::string> vars,
                                            std::map<int, uint32_t> counters = {}) {
    return [=](FakeHost& host) {
        for (const auto& [n, text] : vars)
            host.setVar(n, text);
        for (const auto& [n, count] : counters)
            host.counters[n] = count;
    };
}

// A check: the command never called the service.
inline std::function<void(const FakeHost&)> Never(Service service) {
    return [=](const FakeHost& h) { EXPECT_EQ(h.countOf(service), 0u) << ServiceName(service); };
}

// Test names from the cases' names.
inline std::string FaultName(const ::testing::TestParamInfo<FaultCase>& info) {
    return info.param.name;
}

}  // namespace termcmd::test
