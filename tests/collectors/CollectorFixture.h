#pragma once

// What the collector tests against the appliance simulators share: golden
// files, a test environment of its own (folder, cache, trust setting, time
// zone, "now", log), and the R-Series simulator as a process with the
// collector pointed at it.
//
// Golden files live in TABULON_COLLECTORS_GOLDEN; TABULON_UPDATE_GOLDEN=1
// rewrites them instead of comparing (then check the diff by hand).

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Harness.h"
#include "collectors/KVFNetworkDataCollector.h"
#include "core/ApplianceConfigItem.h"
#include "core/ReportConfigItem.h"
#include "rsim/RsimProcess.h"
#include "testpeer/LoopbackAddress.h"

class CStatus;

std::string ReadText(const std::filesystem::path& path);
void ExpectGolden(const std::string& name, const std::string& actual);
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);
std::string Text(const CStatus& status);

// "now" of the report windows: 2024-06-01 12:00:00 UTC.
constexpr int64_t kCollectorTestNow = 1717243200;
// The same moment as the report time of a collection.
struct tm CollectorTestReportTime();

// Appends an item of `type` showing five applications, with id `id` and
// description "Item <id>", to the owned items and to the list collectors read.
CReportConfigItem* AddReportItem(std::vector<std::unique_ptr<CReportConfigItem>>& items,
                                 std::vector<CReportConfigItem*>& list, const char* id, int type);

// A folder of the test's own (<temp>/<prefix>-<pid>-<test name>) with the
// cache below it, the test CA as the trust setting, UTC and the fixed "now",
// the log captured in the folder. All undone in TearDown.
class CollectorTest : public ::testing::Test {
protected:
    explicit CollectorTest(std::string folderPrefix) : m_prefix(std::move(folderPrefix)) {}
    void SetUp() override;
    void TearDown() override;

    std::string Log() const { return ReadText(m_dir / "test.log"); }

    std::filesystem::path m_dir;
    std::unique_ptr<ScopedTimeZone> m_zone;
    std::unique_ptr<ScopedCollectorClock> m_clock;

private:
    std::string m_prefix;
};

// Starts the R-Series simulator on `address` with ports of the kernel's
// choice; a failure to start fails the test.
void StartRsim(rsim::RsimProcess& sim, const std::string& address, const std::string& scenario);

// Every service port of a running simulator, for the collector's port map.
RSeriesPorts RsimPorts(const rsim::RsimProcess& sim);

// One line of the simulator's transcript.
struct RsimLine {
    int connection = 0;
    std::string service;
    std::string direction;  // "in", "out" or "event"
    std::string line;
};
std::vector<RsimLine> RsimTranscript(const rsim::RsimProcess& sim);

// One R-Series simulator on a loopback address of the test's own and an
// appliance item pointing at it.
class RSeriesSimTest : public CollectorTest {
protected:
    using CollectorTest::CollectorTest;
    void SetUp() override {
        CollectorTest::SetUp();
        ResetAppliance();
    }

    // A fresh appliance item, as a new process would have it.
    void ResetAppliance();
    // `address` empty: the test's own address.
    void StartSim(const std::string& scenario, const std::string& address = "");
    RSeriesPorts Ports() const { return RsimPorts(*m_sim); }
    std::unique_ptr<CKVFNetworkDataCollector> NewCollector();
    // Collects `list` as one source at the fixed report time; the dump of
    // the collection with the test's address shown as "ADDR".
    std::string CollectAndDump(const std::vector<CReportConfigItem*>& list);

    testpeer::LoopbackAddress m_address;
    std::unique_ptr<rsim::RsimProcess> m_sim;
    std::unique_ptr<CApplianceConfigItem> m_appliance;
};
