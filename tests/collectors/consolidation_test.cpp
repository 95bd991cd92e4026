// Consolidation groups: members on R-Series simulators (each on a loopback
// address of its own) and a T-Series simulator, collected through the report
// job or member by member as the job does it. The group's reports are found
// by what they show, so a member that fails never writes into the reports of
// another source.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "CollectorFixture.h"
#include "ReportDump.h"
#include "TSeriesPeer.h"
#include "collectors/KVFNetworkDataCollector.h"
#include "collectors/VFWNetworkDataCollector.h"
#include "core/ADServerConfigItem.h"
#include "core/ApplianceConfigItem.h"
#include "core/ConsolidationConfigItem.h"
#include "core/CustomizationConfigItem.h"
#include "core/DocumentConfigItem.h"
#include "core/DocumentSourceNode.h"
#include "core/Logger.h"
#include "core/ReportConfigItem.h"
#include "report/KVFReportDataItem.h"
#include "report/PDFReportWorker.h"
#include "report/ReportCollection.h"
#include "report/ReportData.h"
#include "report/SortedReportDataCollection.h"
#include "rsim/RsimProcess.h"
#include "testpeer/LoopbackAddress.h"
#include "tlspeer/TestPki.h"

namespace {

namespace fs = std::filesystem;

// Replaces `from` where no digit follows it ("127.0.0.1" stays inside "127.0.0.12").
std::string ReplaceAddress(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        const size_t end = at + from.size();
        if (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
            at = end;
            continue;
        }
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

class ConsolidationTest : public CollectorTest {
protected:
    ConsolidationTest() : CollectorTest("consolidation") {}
    void SetUp() override {
        CollectorTest::SetUp();
        for (int i = 0; i < 2; ++i) {
            auto appliance = std::make_unique<CApplianceConfigItem>();
            appliance->SetId(std::to_string(i + 1).c_str());
            appliance->SetDescription(i == 0 ? "Edge A" : "Edge B");
            appliance->SetAddress(m_addresses[i].Text().c_str());
            appliance->SetConnection(1);
            appliance->SetType(1);
            (void)appliance->SetUsername("admin");
            (void)appliance->SetPassword("secret");
            appliance->SetShortTimeout(2);
            appliance->SetLongTimeout(3);
            m_appliances.push_back(std::move(appliance));
        }
        m_group.SetId("9");
        m_group.SetDescription("Head office");
    }

    void StartRsim(int index, const std::string& scenario) {
        m_sims[index] = std::make_unique<rsim::RsimProcess>();
        ::StartRsim(*m_sims[index], m_addresses[index].Text(), scenario);
    }
    void AddTSeriesMember() {
        m_appliances.push_back(std::make_unique<CApplianceConfigItem>());
        CApplianceConfigItem& appliance = *m_appliances.back();
        appliance.SetId("3");
        appliance.SetDescription("Branch T");
        appliance.SetAddress(m_tsim.Host().c_str());
        appliance.SetConnection(1);
        appliance.SetType(2);
        (void)appliance.SetUsername("tsim-key");
        (void)appliance.SetPassword("tsim-secret");
    }

    // The collector of an appliance's model line, pointed at its simulator.
    std::unique_ptr<CDataCollector> NewCollector(CApplianceConfigItem& appliance) {
        if (appliance.GetType() == 2) return std::make_unique<CVFWNetworkDataCollector>();
        auto collector = std::make_unique<CKVFNetworkDataCollector>();
        for (int i = 0; i < 2; ++i) {
            if (!m_sims[i] || appliance.GetAddress() != m_addresses[i].Text().c_str()) continue;
            collector->SetPorts(RsimPorts(*m_sims[i]));
        }
        return collector;
    }

    CReportConfigItem* AddItem(const char* id, int type) { return AddReportItem(m_items, m_list, id, type); }

    // The members in turn, as the report job merges them.
    void MergeMembers(CReportCollection& collection, const std::vector<CApplianceConfigItem*>& members) {
        bool first = true;
        for (CApplianceConfigItem* member : members) {
            auto collector = NewCollector(*member);
            collector->m_pApplianceConfig = member;
            collector->m_pConsolidationConfig = &m_group;
            collector->m_pReportConfigList = &m_list;
            collector->SetTopDataFilter(&m_topData);
            collector->MergeCollectData(&collection, first);
            first = false;
        }
    }

    std::string Dump(const CReportCollection& collection) const {
        std::string text = DumpReportCollection(collection);
        text = ReplaceAddress(text, m_tsim.Host(), "TSIM");
        text = ReplaceAddress(text, m_addresses[0].Text(), "RSIM-A");
        return ReplaceAddress(text, m_addresses[1].Text(), "RSIM-B");
    }

    static std::vector<std::string> RowTexts(const CSortedReportDataCollection& report, int kind) {
        std::vector<std::string> texts;
        const auto found = report.SubReports().find(kind);
        if (found == report.SubReports().end()) return texts;
        for (const auto& row : found->second->Items()) {
            if (const auto* stats = dynamic_cast<const CKVFReportDataItem*>(row.get())) {
                texts.push_back(stats->GetText().CStr());
            }
        }
        return texts;
    }

    testpeer::LoopbackAddress m_addresses[2];
    std::unique_ptr<rsim::RsimProcess> m_sims[2];
    TSeriesPeer m_tsim{[] {
        tsim::Scenario scenario;
        scenario.tables["app"] = "HTTP Proxy|1|1\nFTP|3|3\n";
        scenario.iconSerial = "12";
        return scenario;
    }()};
    std::vector<std::unique_ptr<CApplianceConfigItem>> m_appliances;
    CConsolidationConfigItem m_group;
    std::vector<std::unique_ptr<CReportConfigItem>> m_items;
    std::vector<CReportConfigItem*> m_list;
    TopDataMap m_topData;
};

// Two R-Series members and a T-Series member through the report job: the
// member list first, then the item's report with the rows of all three
// merged and the highest icon serial of the members.
TEST_F(ConsolidationTest, ConsolidationThroughTheReportJob) {
    StartRsim(0, R"({"tables": {"app": ["HTTP Proxy|100|10", "DNS|5|1"]}})");
    StartRsim(1, R"({"iconSerial": 9, "tables": {"app": ["HTTP Proxy|50|5", "SSH|7|0"]}})");
    AddTSeriesMember();
    for (const auto& appliance : m_appliances) m_group.AddAppliance(appliance.get());
    CReportConfigItem* item = AddItem("21", 2);

    CCustomizationConfigItem layout;
    CDocumentConfigItem document;
    document.SetCustomization(&layout);
    auto node = std::make_unique<CDocumentSourceNode>();
    node->SetConsolidation(&m_group);
    node->AddReport(item);
    document.AddSourceNode(std::move(node));

    ReportJobSeams seams;
    seams.createCollector = [this](CApplianceConfigItem& appliance) { return NewCollector(appliance); };
    seams.clock = CollectorTestReportTime;
    std::string dump;
    std::vector<std::string> members;
    std::vector<std::string> rows;
    std::vector<int> serials;
    std::vector<std::string> headings;
    seams.createPdfDocument = [&](CReportCollection* collection, const char*) -> HPDF_Doc {
        dump = Dump(*collection);
        for (const auto& report : collection->Reports()) serials.push_back(report->GetIconSerial());
        members = RowTexts(*collection->Reports().front(), kKindStatus);
        rows = RowTexts(*collection->Reports().back(), 5);
        for (const auto& [kind, subReport] : collection->Reports().back()->SubReports()) {
            if (kind >= 5) headings.push_back(FormatHeadlineContent(*subReport, std::locale::classic()));
        }
        return nullptr;
    };
    CPDFReportWorker job(&document, std::move(seams));
    job.ProcessDocument();

    ASSERT_EQ(serials.size(), 2u);
    EXPECT_EQ(serials, (std::vector<int>{12, 12}));
    EXPECT_EQ(members, (std::vector<std::string>{"member=Edge A (" + m_addresses[0].Text() + ")",
                                                 "member=Edge B (" + m_addresses[1].Text() + ")",
                                                 "member=Branch T (" + m_tsim.Host() + ")"}));
    EXPECT_EQ(rows, (std::vector<std::string>{"HTTP Proxy|151|16", "SSH|7|0", "DNS|5|1", "FTP|3|3"}));
    // Every table of the group is named after the group, whichever member filed it last.
    ASSERT_FALSE(headings.empty());
    EXPECT_EQ(headings, std::vector<std::string>(headings.size(), "Head office"));
    ExpectGolden("consolidation_job.txt", dump);
}

// How many reports one group makes for its report data items and filter entries.
TEST_F(ConsolidationTest, ConsolidationReportPlans) {
    struct Case {
        const char* name;
        const char* filter;
        bool mergeEntries;
        std::vector<std::string> topNames;
        size_t reports;  // the member list included
    };
    const Case cases[] = {
        {"no filter", "", false, {}, 2},
        {"two entries", "a;b", false, {}, 3},
        {"two entries merged", "a;b", true, {}, 2},
        {"three top names", "", false, {"carol", "dave", "erin"}, 4},
        {"three top names merged", "", true, {"carol", "dave", "erin"}, 2},
    };
    StartRsim(0, R"({"tables": {"app": ["HTTP Proxy|100|10"]}})");
    StartRsim(1, R"({"tables": {"app": ["HTTP Proxy|50|5"]}})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_items.clear();
        m_list.clear();
        m_topData.clear();
        CReportConfigItem* item = AddItem("31", 2);
        item->SetFilterString(c.filter);
        item->SetMergeMultiFilter(c.mergeEntries);
        item->SetTopDataFilter(10);
        for (const std::string& name : c.topNames) {
            auto row = std::make_shared<CKVFReportDataItem>();
            row->SetText(CBasicString((name + "|10|1").c_str()));
            m_topData["31"].push_back(row);
        }
        CReportCollection collection;
        collection.SetReportTime(CollectorTestReportTime());
        MergeMembers(collection, {m_appliances[0].get(), m_appliances[1].get()});

        ASSERT_EQ(collection.Reports().size(), c.reports);
        auto report = collection.Reports().begin();
        EXPECT_EQ(RowTexts(**report, kKindStatus).size(), 2u);
        const size_t entries = c.reports - 1;
        for (++report; report != collection.Reports().end(); ++report) {
            EXPECT_EQ((*report)->GetReportConfigItem(), item);
            EXPECT_EQ((*report)->SubReports().count(kKindHeadline), 1u);
            // Both members' rows, once per entry that went into the report.
            const size_t perReport = c.mergeEntries ? (c.topNames.empty() ? 2 : 3) : 1;
            EXPECT_EQ(RowTexts(**report, 5),
                      (std::vector<std::string>{"HTTP Proxy|" + std::to_string(150 * perReport) + "|" +
                                                std::to_string(15 * perReport)}))
                << entries;
        }
    }
}

// A member that cannot connect leaves its error in the group's own report;
// the reports of a source before the group stay as they were, and a later
// member still finds (or makes) the group's reports.
TEST_F(ConsolidationTest, ConsolidationFailingMemberTouchesNoOtherSource) {
    struct Case {
        const char* name;
        int failing;  // index of the member that cannot connect
    };
    const Case cases[] = {{"first member fails", 0}, {"second member fails", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_items.clear();
        m_list.clear();
        m_sims[0].reset();
        m_sims[1].reset();
        StartRsim(1 - c.failing, R"({"tables": {"app": ["HTTP Proxy|100|10"]}})");
        AddItem("41", 2)->SetFilterString("a;b");
        AddItem("42", 2);

        CReportCollection collection;
        collection.SetReportTime(CollectorTestReportTime());
        // An appliance source before the group: the working member alone.
        {
            auto collector = NewCollector(*m_appliances[1 - c.failing]);
            collector->m_pApplianceConfig = m_appliances[1 - c.failing].get();
            collector->m_pReportConfigList = &m_list;
            collector->AddCollectData(&collection);
        }
        const size_t before = collection.Reports().size();
        const std::string sourceDump = Dump(collection);

        MergeMembers(collection, {m_appliances[0].get(), m_appliances[1].get()});

        // Only the group's reports follow: member list, a, b, the second item.
        ASSERT_EQ(collection.Reports().size(), before + 4);
        CReportCollection source;
        auto report = collection.Reports().begin();
        for (size_t i = 0; i < before; ++i, ++report) source.Reports().push_back(*report);
        source.SetReportTime(collection.GetReportTime());
        EXPECT_EQ(Dump(source), sourceDump);

        const auto& memberList = *report;
        EXPECT_EQ(RowTexts(*memberList, kKindStatus).size(), 2u);
        const auto& firstItemReport = *std::next(report);
        ASSERT_EQ(firstItemReport->SubReports().count(kKindErrors), 1u);
        const auto& errors = firstItemReport->SubReports().find(kKindErrors)->second;
        EXPECT_EQ(boost::get<IntStringPair>(errors->GetHeading()),
                  IntStringPair(kErrorSourceAppliance, c.failing == 0 ? "Edge A" : "Edge B"));
        for (auto it = std::next(report); it != collection.Reports().end(); ++it) {
            EXPECT_EQ(RowTexts(**it, 5), (std::vector<std::string>{"HTTP Proxy|100|10"}));
        }
    }
}

// A T-Series member logs in once for its whole part of the group, on either
// channel, however many report data items and entries the group has.
TEST_F(ConsolidationTest, ConsolidationTSeriesMemberConnectsOnce) {
    struct Case {
        const char* name;
        bool rest;
        const char* login;  // what only a login request carries
    };
    const Case cases[] = {{"REST API", true, "/restapi/v1/appstat/appidfeaturelevel"},
                          {"web interface", false, "enctype=bc"}};
    AddItem("71", 2);
    AddItem("72", 2)->SetFilterString("a;b");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tsim::Scenario scenario;
        scenario.rest = c.rest;
        scenario.user = "tsim-key";
        scenario.password = "tsim-secret";
        scenario.tables["app"] = "FTP|3|3\n";
        TSeriesPeer peer(scenario);
        CApplianceConfigItem appliance;
        appliance.SetId("3");
        appliance.SetDescription("Branch T");
        appliance.SetAddress(peer.Host().c_str());
        appliance.SetConnection(1);
        appliance.SetType(2);
        (void)appliance.SetUsername("tsim-key");
        (void)appliance.SetPassword("tsim-secret");
        CReportCollection collection;
        collection.SetReportTime(CollectorTestReportTime());
        MergeMembers(collection, {&appliance});

        size_t logins = 0;
        for (const std::string& line : peer.Lines()) logins += line.find(c.login) != std::string::npos ? 1 : 0;
        EXPECT_EQ(logins, 1u) << peer.Text();
        // Member list, the first item, and the second item's a and b.
        ASSERT_EQ(collection.Reports().size(), 4u);
        for (auto it = std::next(collection.Reports().begin()); it != collection.Reports().end(); ++it) {
            EXPECT_EQ(RowTexts(**it, 5), (std::vector<std::string>{"FTP|3|3"})) << peer.Text();
        }
    }
}

// A group without report data items: every member, first or not, adds its
// invalid-configuration report, and nothing is asked of the appliances.
TEST_F(ConsolidationTest, ConsolidationWithoutItemsEveryMemberReportsIt) {
    CReportCollection collection;
    collection.SetReportTime(CollectorTestReportTime());
    MergeMembers(collection, {m_appliances[0].get(), m_appliances[1].get()});
    ASSERT_EQ(collection.Reports().size(), 2u);
    const char* const names[] = {"Edge A", "Edge B"};
    size_t i = 0;
    for (const auto& report : collection.Reports()) {
        ASSERT_EQ(report->SubReports().count(kKindErrors), 1u);
        const auto& errors = report->SubReports().find(kKindErrors)->second;
        EXPECT_EQ(boost::get<std::string>(errors->GetHeading()),
                  std::string("Error Message from Appliance \"") + names[i] + "\"");
        EXPECT_EQ(RowTexts(*report, kKindErrors),
                  (std::vector<std::string>{std::string("INVALID CONFIGURATION, NO REPORT DATA CONFIGURED FOR APPLIANCE \"") +
                                            names[i] + "\""}));
        ++i;
    }
}

// A directory that cannot be reached while the group is planned: the item's
// report shows the directory's error once, and its statistics are collected
// without a user filter.
TEST_F(ConsolidationTest, ConsolidationDirectoryFailureShowsInTheItemReport) {
    StartRsim(0, R"({"tables": {"app": ["HTTP Proxy|100|10"]}})");
    StartRsim(1, R"({"tables": {"app": ["HTTP Proxy|50|5"]}})");
    CReportConfigItem* item = AddItem("51", 2);
    item->SetAdQueryFilter("(memberOf=cn=Staff,ou=Groups,dc=corp,dc=test)");
    testpeer::LoopbackAddress nowhere;
    CADServerConfigItem server;
    server.SetDescription("Corp DC");
    server.SetADServer(nowhere.Text());
    server.SetADPort(1);
    CReportCollection collection;
    collection.SetReportTime(CollectorTestReportTime());
    collection.SetDirectoryServer(&server);
    MergeMembers(collection, {m_appliances[0].get(), m_appliances[1].get()});

    ASSERT_EQ(collection.Reports().size(), 2u);
    const auto& report = *collection.Reports().back();
    ASSERT_EQ(report.SubReports().count(kKindErrors), 1u);
    const auto& errors = report.SubReports().find(kKindErrors)->second;
    EXPECT_EQ(boost::get<IntStringPair>(errors->GetHeading()), IntStringPair(kErrorSourceDirectoryServer, "Corp DC"));
    EXPECT_EQ(RowTexts(report, 5), (std::vector<std::string>{"HTTP Proxy|150|15"}));
}

}  // namespace
