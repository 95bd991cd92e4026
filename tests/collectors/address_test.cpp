// Appliances whose address is empty or cannot be read: a configuration
// error in the report, no connection attempt, and the document's other
// sources are still collected.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CollectorFixture.h"
#include "collectors/CollectorFactory.h"
#include "collectors/KVFNetworkDataCollector.h"
#include "core/ApplianceConfigItem.h"
#include "core/ConsolidationConfigItem.h"
#include "core/CustomizationConfigItem.h"
#include "core/DocumentConfigItem.h"
#include "core/DocumentSourceNode.h"
#include "core/Logger.h"
#include "core/ReportConfigItem.h"
#include "report/ErrorReportDataItem.h"
#include "report/KVFReportDataItem.h"
#include "report/PDFReportWorker.h"
#include "report/ReportCollection.h"
#include "report/ReportData.h"
#include "report/SortedReportDataCollection.h"

namespace {

// Runs a whole report job on a document whose first appliance has an unusable address and whose
// second is served by the simulator. The job gets its collectors, its clock and its PDF step
// through seams; the PDF seam hands the finished collection to Inspect(), which copies out the
// connection errors and application rows. The test then compares these copies and searches the log
// for traces of a connection attempt. The log has to be open and the seams filled before the job
// starts.
class AddressTest : public RSeriesSimTest {
protected:
    AddressTest() : RSeriesSimTest("address") {}
};

// The status texts of the connection errors in the collection, and the
// statistics rows of kind 5 (the applications table).
struct Collected {
    std::vector<std::string> connectionErrors;
    std::vector<std::string> applications;
};

Collected Inspect(const CReportCollection& collection) {
    // The texts are copied into strings of their own, so the result stays valid after the job and
    // its collection are gone.
    Collected found;
    for (const auto& report : collection.Reports()) {
        for (const auto& [kind, subReport] : report->SubReports()) {
            for (const auto& row : subReport->Items()) {
                if (const auto* error = dynamic_cast<const CErrorReportDataItem*>(row.get())) {
                    // Errors of other categories are passed over, so the test neither counts them
                    // nor fails on them.
                    if (error->GetCategory() == kErrorConnectionFailed) {
                        found.connectionErrors.push_back(error->GetStatus().Text().CStr());
                    }
                } else if (const auto* stats = dynamic_cast<const CKVFReportDataItem*>(row.get()); stats && kind == 5) {
                    found.applications.push_back(stats->GetText().CStr());
                }
            }
        }
    }
    return found;
}

// A document with the broken appliance first, then the working R-Series
// appliance on the simulator; both alone, or both members of one group.
TEST_F(AddressTest, ApplianceWithoutUsableAddress) {
    // The rows expect one and the same text, whether the address is blank, lacks a host, or has a
    // port that is no number or lies outside 1 to 65535, such as 70000.
    struct Case {
        const char* name;
        int type;  // 1 R-Series, 2 T-Series
        const char* address;
        bool inGroup;
        const char* error;
    };
    const Case cases[] = {
        {"R-Series, empty", 1, "", false, kNoApplianceAddress},
        {"R-Series, blanks only", 1, "   ", false, kNoApplianceAddress},
        {"R-Series, port without host", 1, ":807", false, kNoApplianceAddress},
        {"R-Series, blank inside", 1, "edge fw", false, kNoApplianceAddress},
        {"R-Series, port not a number", 1, "10.0.0.1:http", false, kNoApplianceAddress},
        {"R-Series, port out of range", 1, "10.0.0.1:70000", false, kNoApplianceAddress},
        {"R-Series, port zero", 1, "10.0.0.1:0", false, kNoApplianceAddress},
        {"R-Series, group member", 1, "", true, kNoApplianceAddress},
        {"T-Series, empty", 2, "", false, kNoApplianceAddress},
        {"T-Series, port without host", 2, ":443", false, kNoApplianceAddress},
        {"T-Series, bracketed", 2, "[::1]:443", false, kNoApplianceAddress},
        {"T-Series, group member", 2, "", true, kNoApplianceAddress},
        // A name with a port is usable: RSeriesConnectByHostName reaches rsim so.
    };
    StartSim(R"({"tables": {"app": ["HTTP Proxy|100|10"]}})");
    // Owns the report item outside the loop; the source nodes of every case receive the same plain
    // pointer to it.
    std::vector<std::unique_ptr<CReportConfigItem>> items;
    std::vector<CReportConfigItem*> list;
    CReportConfigItem* item = AddReportItem(items, list, "61", 2);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The document takes the addresses of this appliance, the layout and the group, so all of
        // them have to live until ProcessDocument() has returned.
        CApplianceConfigItem broken;
        broken.SetId("8");
        broken.SetDescription("Edge broken");
        broken.SetAddress(c.address);
        broken.SetConnection(1);
        broken.SetType(c.type);
        (void)broken.SetUsername("admin");
        (void)broken.SetPassword("secret");
        // Small limits, so that a connection attempt that should not happen costs little time
        // before the case fails.
        broken.SetShortTimeout(2);
        broken.SetLongTimeout(3);
        // Gives each case a fresh working appliance. It has to happen before the pointer is taken
        // for the group or the node below, and the settings after it have to be made again.
        ResetAppliance();
        m_appliance->SetConnection(1);
        m_appliance->SetType(1);
        m_appliance->SetDescription("Edge ok");

        CCustomizationConfigItem layout;
        CDocumentConfigItem document;
        document.SetCustomization(&layout);
        CConsolidationConfigItem group;
        group.SetId("9");
        group.SetDescription("Head office");
        // In a group both appliances hang on one source node through the consolidation item;
        // otherwise each has a node of its own. The broken one is added first either way, so its
        // failure comes before the good one's turn.
        if (c.inGroup) {
            group.AddAppliance(&broken);
            group.AddAppliance(m_appliance.get());
            auto node = std::make_unique<CDocumentSourceNode>();
            node->SetConsolidation(&group);
            node->AddReport(item);
            document.AddSourceNode(std::move(node));
        } else {
            for (CApplianceConfigItem* appliance : {&broken, m_appliance.get()}) {
                auto node = std::make_unique<CDocumentSourceNode>();
                node->SetAppliance(appliance);
                node->AddReport(item);
                document.AddSourceNode(std::move(node));
            }
        }

        ReportJobSeams seams;
        seams.createCollector = [this](CApplianceConfigItem& appliance) {
            std::unique_ptr<CDataCollector> collector = CreateNetworkCollector(appliance);
            // The collector comes from the real factory, and only an R-Series one is redirected to
            // the simulator's ports. For a T-Series appliance the cast gives null and the
            // collector stays as it was made.
            if (auto* rSeries = dynamic_cast<CKVFNetworkDataCollector*>(collector.get())) rSeries->SetPorts(Ports());
            return collector;
        };
        seams.clock = CollectorTestReportTime;
        Collected found;
        // The collection is inspected at the point where the document would be drawn. The test
        // needs no PDF, so the seam returns none.
        seams.createPdfDocument = [&](CReportCollection* collection, const char*) -> HPDF_Doc {
            found = Inspect(*collection);
            return nullptr;
        };
        CLogger::Open((m_dir / "test.log").c_str());
        CPDFReportWorker job(&document, std::move(seams));
        job.ProcessDocument();

        // Without this check the loop below would pass on an empty list.
        ASSERT_FALSE(found.connectionErrors.empty());
        for (const std::string& error : found.connectionErrors) EXPECT_EQ(error, c.error);
        // The working appliance after it is collected all the same.
        EXPECT_EQ(found.applications, (std::vector<std::string>{"HTTP Proxy|100|10"}));
        // Nothing tried to reach the broken appliance.
        EXPECT_EQ(Log().find("Connect() FAILED"), std::string::npos) << Log();
        // This is how the error value of inet_addr() prints when it is taken for an address, so
        // finding it would mean that the unreadable text had been converted and used.
        EXPECT_EQ(Log().find("255.255.255.255"), std::string::npos) << Log();
    }
}

}  // namespace
