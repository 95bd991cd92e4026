// The report job with a fake collector, fake post-processors and a minimal
// PDF from the assembly seam; the last case delivers through the real mail
// program to an SMTP peer.

#include "DeliveryFixtures.h"
#include "MountSandbox.h"
#include "SmtpPeer.h"
#include "core/ApplianceConfigItem.h"
#include "core/ConsolidationConfigItem.h"
#include "core/CustomizationConfigItem.h"
#include "core/DocumentConfigItem.h"
#include "mp2string/Base64.h"
#include "report/DataCollector.h"
#include "report/HeadlineReportDataItem.h"
#include "report/KVFReportDataItem.h"
#include "report/PDFReportWorker.h"
#include "report/PostProcessor.h"
#include "report/ReportCollection.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using deliverytest::CapturedLog;
using testfiles::ReadFile;
using testfiles::ScopedEnv;
using testfiles::TempFolder;

// The text stays in one piece as "name|counter1|counter2". The row itself splits it, so
// StatRow("bob|6|2") later reads back as name bob, counter 6 and counter 2 in SetTopDataFilter.
std::shared_ptr<CKVFReportDataItem> StatRow(const std::string& text) {
    auto row = std::make_shared<CKVFReportDataItem>();
    row->SetText(text.c_str());
    return row;
}

// The empty flag matters beyond display: two headline reports that start with the same text but
// differ in this flag are not joined, which RepeatedHeadlineReportsAreJoined relies on.
std::shared_ptr<CHeadlineReportDataItem> HeadlineRow(const std::string& text, bool empty = false) {
    auto row = std::make_shared<CHeadlineReportDataItem>(text, 1);
    row->SetKind(kKindHeadline);
    row->SetEmpty(empty);
    return row;
}

// A report with one sub-report of the given kind holding `rows`.
std::shared_ptr<CSortedReportDataCollection> Report(const std::string& name, int kind,
                                                    std::vector<std::shared_ptr<CReportDataItem>> rows) {
    auto report = std::make_shared<CSortedReportDataCollection>();
    report->SetFirstText(name.c_str());
    // The constructor argument has to go with the kind: 8 for a headline sub-report and 2 for the
    // statistics kinds, the same 2 the fake collector uses for its users table.
    auto sub = std::make_shared<CReportData>(kind == kKindHeadline ? 8 : 2);
    sub->SetKind(kind);
    for (auto& row : rows) sub->AddItem(row);
    report->Add(sub);
    return report;
}

// What one appliance gives: the reports it appends and its top users.
struct ApplianceScript {
    // Factories instead of finished reports, so a collection gets newly built objects. The job
    // joins and reorders what it collected, and shared rows would carry those changes back into
    // the script.
    std::vector<std::function<std::shared_ptr<CSortedReportDataCollection>()>> reports;
    std::vector<std::string> topUsers;  // "name|counter1|counter2"
};

// The log and script shared by the fakes. They hold it by reference, so it has to outlive the job
// and its collectors.
struct Recorder {
    // One list for collectors and post-processors together, in the order things happened. That is
    // what allows a check such as "delete a" directly following "add a".
    std::vector<std::string> calls;
    // Keyed by address. Looking up an appliance without a script adds an empty one, so such an
    // appliance is collected normally but contributes no reports and no top users.
    std::map<const CApplianceConfigItem*, ApplianceScript> scripts;
    std::map<const CApplianceConfigItem*, std::string> names;
    // The top-data map as each SetTopDataFilter saw it: id -> "name:c1:c2 ...".
    std::vector<std::map<std::string, std::string>> topSnapshots;
    // Called with each add or merge call as it is recorded.
    std::function<void(const std::string& call)> onCollect;
};

// Stands in for a collector that talks to an appliance. It is created without being told its
// appliance and finds its name and script through the inherited m_pApplianceConfig, so that
// pointer has to be set before the first recorded call.
class CFakeCollector : public CDataCollector {
public:
    explicit CFakeCollector(Recorder& recorder) : m_recorder(recorder) {}
    // Recording the destruction shows how long the job keeps a collector. The inherited appliance
    // pointer is still usable here because the base part is destroyed after this body.
    ~CFakeCollector() override { m_recorder.calls.push_back("delete " + Name()); }

    void AddCollectData(CReportCollection* collection) override {
        m_recorder.calls.push_back("add " + Name());
        // The hook runs after the call is logged but before the reports are appended. A stop
        // requested from it therefore lands in the middle of a collection, and this collector
        // still delivers its reports afterwards.
        if (m_recorder.onCollect) m_recorder.onCollect(m_recorder.calls.back());
        Append(collection);
    }
    void MergeCollectData(CReportCollection* collection, bool firstMember) override {
        m_recorder.calls.push_back("merge " + Name() + (firstMember ? " first" : ""));
        if (m_recorder.onCollect) m_recorder.onCollect(m_recorder.calls.back());
        Append(collection);
    }
    void CollectMarketingReportData(CReportCollection*) override {}
    CStatus SendCommand(const std::string&) override { return CStatus(0); }
    CStatus ReadResponse(std::string&, bool) override { return CStatus(0); }
    void Log(const CBasicString&) override {}
    // Turns the lists into text at once, because the map belongs to the caller and may change
    // later. Rows of alice with 12 and 4 and bob with 6 and 2 become "alice:12:4 bob:6:2"; an id
    // with an empty list would still appear as a key.
    void SetTopDataFilter(TopDataMap* topData) override {
        std::map<std::string, std::string> snapshot;
        for (const auto& [id, list] : *topData) {
            std::string text;
            for (const auto& row : list) {
                text += (text.empty() ? "" : " ") + GetItemName(row) + ":" + std::to_string(row->GetCounter1()) + ":" +
                        std::to_string(row->GetCounter2());
            }
            snapshot[id] = text;
        }
        m_recorder.topSnapshots.push_back(snapshot);
    }
    // Adds a users table to the report passed in, which must already exist. A member without top
    // users adds an empty table and still returns status 0, so the merge has to cope with tables
    // that have no rows.
    CStatus AddDataToCollection(bool, CReportConfigItem*, const std::string&,
                                std::shared_ptr<CSortedReportDataCollection>& report, CReportCollection*) override {
        m_recorder.calls.push_back("top " + Name());
        auto users = std::make_shared<CReportData>(2);
        users->SetKind(kKindUsers);
        for (const std::string& text : m_recorder.scripts[m_pApplianceConfig].topUsers) users->AddItem(StatRow(text));
        report->Add(users);
        return CStatus(0);
    }

private:
    // The lookup can insert into the map although the method is const, since constness does not
    // reach through the reference member.
    std::string Name() const { return m_recorder.names[m_pApplianceConfig]; }
    void Append(CReportCollection* collection) {
        for (const auto& make : m_recorder.scripts[m_pApplianceConfig].reports) {
            collection->Reports().push_back(make());
        }
    }
    Recorder& m_recorder;
};

class CRecordingPostProcessor : public CPostProcessor {
public:
    CRecordingPostProcessor(Recorder& recorder, std::string name) : m_recorder(recorder), m_name(std::move(name)) {}
    // Leaves the report untouched and logs "<pass> <report>", for example "vpn h1". The joining
    // test picks out one report's passes by that ending.
    void Process(CSortedReportDataCollection* report) override {
        m_recorder.calls.push_back(m_name + " " + report->GetFirstText().CStr());
    }

private:
    Recorder& m_recorder;
    std::string m_name;
};

// A document built in the test, with the items it refers to.
struct Fixture {
    Recorder recorder;
    CCustomizationConfigItem layout;
    std::vector<std::unique_ptr<CApplianceConfigItem>> appliances;
    std::vector<std::unique_ptr<CConsolidationConfigItem>> groups;
    std::vector<std::unique_ptr<CDeliveryConfigItem>> deliveries;
    CReportConfigItem item;
    CDocumentConfigItem document;
    int pdfCount = 0;
    int clockTicks = 0;
    std::vector<std::string> collectionTexts;  // each report's first text as the assembly saw them

    Fixture() {
        // This id is the key under which the item's top list appears in topSnapshots, so
        // TopEntriesAreMergedByNameAndOrderedByCounter looks up "7".
        item.SetId("7");
        item.SetCategory(2);
        item.SetTopDataFilter(10);
    }
    // The defaults describe an appliance the job collects from; connection 2 or type 3 makes it
    // skip the source. The returned pointer stays valid as more are added, because the vector
    // holds owners and not the objects.
    CApplianceConfigItem* Appliance(const std::string& name, int connection = 1, int type = 1) {
        appliances.push_back(std::make_unique<CApplianceConfigItem>());
        CApplianceConfigItem* appliance = appliances.back().get();
        appliance->SetConnection(connection);
        appliance->SetType(type);
        // A leftover entry, so that finding the table empty after a run proves the job cleared it.
        appliance->MaliciousFiles()["old"] = CMaliciousFileRecord{};
        recorder.names[appliance] = name;
        return appliance;
    }
    // The sources share the one report item, and the document takes over the node but only points
    // at the appliance.
    void AddSource(CApplianceConfigItem* appliance) {
        auto node = std::make_unique<CDocumentSourceNode>();
        node->SetAppliance(appliance);
        node->AddReport(&item);
        document.AddSourceNode(std::move(node));
    }
    // Members keep the order given, which decides the order of both passes and which member is
    // merged first. The group gets its own leftover entry because its table is cleared separately
    // from those of its members.
    CConsolidationConfigItem* AddGroup(const std::vector<CApplianceConfigItem*>& members) {
        groups.push_back(std::make_unique<CConsolidationConfigItem>());
        for (auto* member : members) groups.back()->AddAppliance(member);
        groups.back()->MaliciousFiles()["old"] = CMaliciousFileRecord{};
        auto node = std::make_unique<CDocumentSourceNode>();
        node->SetConsolidation(groups.back().get());
        node->AddReport(&item);
        document.AddSourceNode(std::move(node));
        return groups.back().get();
    }
    // The lambdas capture this, so the fixture must stay in place and outlive a job using them.
    // Tests take this set and replace single seams before handing it to the job.
    ReportJobSeams Seams() {
        ReportJobSeams seams;
        seams.createCollector = [this](CApplianceConfigItem&) { return std::make_unique<CFakeCollector>(recorder); };
        seams.createPostProcessors = [this] {
            std::vector<std::unique_ptr<CPostProcessor>> list;
            // The order of this list is the order in which the passes are expected to run on a
            // report.
            for (const char* name : {"security", "filecontent", "empty", "vpn", "reputation"}) {
                list.push_back(std::make_unique<CRecordingPostProcessor>(recorder, name));
            }
            return list;
        };
        seams.createPdfDocument = [this](CReportCollection* collection, const char* author) -> HPDF_Doc {
            ++pdfCount;
            EXPECT_EQ(std::string(author).rfind("Veltrane Tabulon ", 0), 0u);
            // Cleared first, so the texts describe the latest assembly and do not pile up over
            // several.
            collectionTexts.clear();
            for (const auto& report : collection->Reports()) collectionTexts.push_back(report->GetFirstText().CStr());
            lastReportTime = collection->GetReportTime();
            lastApplianceType = collection->GetApplianceType();
            // Copies the shared pointers, which keeps the reports alive for the test's checks
            // after the job has dropped its collection.
            lastReports.assign(collection->Reports().begin(), collection->Reports().end());
            return deliverytest::NewMinimalPdf();
        };
        seams.clock = [this] {
            struct tm time = deliverytest::FixedTime();
            // Gives readings one second apart: the first is the fixed time itself with 9 seconds,
            // the second has 10. A test can thus tell which reading ended up in the report time.
            // Tests that check file names install the plain fixed clock instead.
            time.tm_sec += clockTicks++;
            return time;
        };
        return seams;
    }
    struct tm lastReportTime {};
    int lastApplianceType = 0;
    std::vector<std::shared_ptr<CSortedReportDataCollection>> lastReports;
    std::string failure;  // the job's, after Run

    // Runs the job the way its callers do; returns the dispatchers' statuses.
    std::vector<int> Run(ReportJobSeams seams) {
        CPDFReportWorker job(&document, std::move(seams));
        job.CreateDispatchers();
        job.ProcessDocument();
        std::vector<int> statuses;
        for (const auto& dispatcher : job.Dispatchers()) statuses.push_back(dispatcher->GetStatus());
        failure = job.GetFailure();
        job.DeleteDispatchers();
        return statuses;
    }
    std::vector<int> Run() { return Run(Seams()); }
};

// The document's one source: appliance "a", giving one statistics report.
void AddOneReportSource(Fixture& f) {
    f.document.SetCustomization(&f.layout);
    CApplianceConfigItem* a = f.Appliance("a");
    f.recorder.scripts[a].reports = {[] { return Report("r", 10, {StatRow("x|1|1")}); }};
    f.AddSource(a);
}

// Does not create the directory; a delivery to one that does not exist ends with status 1. Without
// a filename the field is left untouched.
std::unique_ptr<CDeliveryConfigItem> FolderDelivery(const std::string& directory, const char* filename = nullptr) {
    auto folder = std::make_unique<CDeliveryConfigItem>();
    folder->SetType(kDeliveryTypeFolder);
    folder->SetDirectory(directory.c_str());
    if (filename != nullptr) folder->SetFilename(filename);
    return folder;
}

// An e-mail delivery through the SMTP peer on loopback.
std::unique_ptr<CDeliveryConfigItem> MailDelivery(int port, const char* receivers) {
    auto mail = std::make_unique<CDeliveryConfigItem>();
    mail->SetType(kDeliveryTypeEmail);
    mail->SetSMTPServerAddress("127.0.0.1");
    mail->SetSMTPServerPort(port);
    mail->SetSender("reports@example.org");
    // One string with the addresses separated by semicolons, not a list.
    mail->SetReceivers(receivers);
    return mail;
}

// Compares only at position 0 and keeps the recorded order. Because matching is by text, "add"
// finds "add a" but not a name that merely contains it.
std::vector<std::string> CallsStartingWith(const Recorder& recorder, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& call : recorder.calls) {
        if (call.rfind(prefix, 0) == 0) out.push_back(call);
    }
    return out;
}

struct NoCollectionCase {
    const char* name;
    bool withSource;
    int connection;
    int type;
};

// Distinguishes a document with nothing to collect from one whose collected sources gave no
// reports. The first leaves the failure text blank, the second is covered by
// NoReportMadeIsAFailure.
TEST(ReportJob, NothingCollectedMeansNoLayoutAndNoDelivery) {
    const NoCollectionCase cases[] = {
        {"no sources", false, 1, 1},
        {"database connection", true, 2, 1},
        {"unknown model line", true, 1, 3},
    };
    for (const NoCollectionCase& c : cases) {
        Fixture f;
        f.document.SetCustomization(&f.layout);
        auto delivery = std::make_unique<CDeliveryConfigItem>();
        f.document.AddDelivery(delivery.get());
        if (c.withSource) f.AddSource(f.Appliance("a", c.connection, c.type));
        CapturedLog log;
        // One dispatcher exists per delivery even if nothing is sent, and it keeps -1 as the sign
        // that it was not run.
        EXPECT_EQ(f.Run(), std::vector<int>{-1}) << c.name;
        EXPECT_EQ(f.pdfCount, 0) << c.name;
        EXPECT_TRUE(CallsStartingWith(f.recorder, "add").empty()) << c.name;
        // The message about the layout is expected although one was set above: the layout only
        // counts once a source has been collected.
        EXPECT_NE(log.Text().find("Cannot create report - no layout config set\n"), std::string::npos) << c.name;
        // Nothing was asked of the document (the store's placeholder looks
        // like this): not a failure.
        EXPECT_EQ(f.failure, "") << c.name;
        // The delivery is declared after the fixture and so is freed before it. Taking it out
        // keeps the document from holding a pointer to a freed object during teardown. The other
        // tests do the same.
        f.document.RemoveDelivery(delivery.get());
    }
}

TEST(ReportJob, LayoutWithoutDeliveriesBuildsAndFreesOnePdf) {
    Fixture f;
    f.document.SetCustomization(&f.layout);
    CApplianceConfigItem* a = f.Appliance("a");
    f.recorder.scripts[a].reports = {[] { return Report("r1", 10, {StatRow("x|1|1")}); }};
    f.AddSource(a);
    CapturedLog log;
    // Without deliveries there are no dispatchers and so no statuses, yet the PDF is still built
    // before the job notices that nobody wants it.
    EXPECT_TRUE(f.Run().empty());
    EXPECT_EQ(f.pdfCount, 1);
    EXPECT_NE(log.Text().find("Cannot create report - no delivery set\n"), std::string::npos);
    EXPECT_EQ(f.failure, "");
    // The tables were emptied before collecting.
    EXPECT_TRUE(a->MaliciousFiles().empty());
}

TEST(ReportJob, TwoAppliancesAddInSourceOrderAndTheLaterSetsTimeAndType) {
    Fixture f;
    f.document.SetCustomization(&f.layout);
    CApplianceConfigItem* a = f.Appliance("a", 1, 1);
    CApplianceConfigItem* b = f.Appliance("b", 1, 2);
    // Reports without rows still reach the assembly; having no rows does not remove them.
    f.recorder.scripts[a].reports = {[] { return Report("a1", 10, {}); }, [] { return Report("a2", 11, {}); }};
    f.recorder.scripts[b].reports = {[] { return Report("b1", 10, {}); }};
    f.AddSource(a);
    f.AddSource(b);
    f.Run();
    EXPECT_EQ(f.collectionTexts, (std::vector<std::string>{"a1", "a2", "b1"}));
    // The value comes from b, the second source. With a's type 1 and b's type 2, taking the first
    // source's type would show up here.
    EXPECT_EQ(f.lastApplianceType, 2);
    EXPECT_EQ(f.lastReportTime.tm_sec, 9 + 1);  // the second reading of the clock
    EXPECT_EQ(CallsStartingWith(f.recorder, "add"), (std::vector<std::string>{"add a", "add b"}));
    // Each collector is gone before the next source starts.
    EXPECT_EQ(f.recorder.calls[1], "delete a");
}

TEST(ReportJob, ConsolidationSkipsUncollectedMemberInBothPasses) {
    Fixture f;
    f.document.SetCustomization(&f.layout);
    CApplianceConfigItem* db = f.Appliance("db", 2, 1);
    CApplianceConfigItem* net = f.Appliance("net", 1, 2);
    CApplianceConfigItem* third = f.Appliance("third", 1, 1);
    f.recorder.scripts[net].reports = {[] { return Report("n", 10, {StatRow("x|1|1")}); }};
    // The uncollected member is deliberately first. The "first" mark must then go to net, the
    // first member actually merged, and not to the first one in the list.
    CConsolidationConfigItem* group = f.AddGroup({db, net, third});
    f.Run();
    // third has no script but is still asked in both passes, so a member is skipped for its
    // connection and not for having no data.
    EXPECT_EQ(CallsStartingWith(f.recorder, "top"), (std::vector<std::string>{"top net", "top third"}));
    EXPECT_EQ(CallsStartingWith(f.recorder, "merge"), (std::vector<std::string>{"merge net first", "merge third"}));
    EXPECT_TRUE(group->MaliciousFiles().empty());
    // The fixture starts this at 0, so 1 also shows that the assembly ran. A 2 would mean that
    // net's type had got through.
    EXPECT_EQ(f.lastApplianceType, 1);  // a group does not change it
}

struct TopCase {
    const char* name;
    std::vector<std::vector<std::string>> memberUsers;  // top users per member
    std::string expected;  // the item's list as the merge pass sees it; "-" none
};

// In the first case bob leads alice by 6 to 5 within the first member, but 5+7=12 puts alice ahead
// after summing, and her second counter becomes 1+3=4. Ordering therefore has to follow the merge,
// and rows with equal counters must not change places.
TEST(ReportJob, TopEntriesAreMergedByNameAndOrderedByCounter) {
    const TopCase cases[] = {
        {"same user summed", {{"alice|5|1", "bob|6|2"}, {"alice|7|3"}}, "alice:12:4 bob:6:2"},
        {"ties keep first-seen order", {{"carol|4|0", "dave|4|0"}, {"erin|4|0"}}, "carol:4:0 dave:4:0 erin:4:0"},
        {"member without entries changes nothing", {{"alice|2|2"}, {}}, "alice:2:2"},
        {"no entries at all: no list", {{}, {}}, "-"},
    };
    for (const TopCase& c : cases) {
        Fixture f;
        f.document.SetCustomization(&f.layout);
        std::vector<CApplianceConfigItem*> members;
        for (size_t i = 0; i < c.memberUsers.size(); ++i) {
            CApplianceConfigItem* m = f.Appliance("m" + std::to_string(i));
            f.recorder.scripts[m].topUsers = c.memberUsers[i];
            members.push_back(m);
        }
        f.AddGroup(members);
        f.Run();
        // The filter is handed over once per member. This has to stop the test on a mismatch,
        // because front() below needs an entry.
        ASSERT_EQ(f.recorder.topSnapshots.size(), members.size()) << c.name;
        // The list given to the first merged member already contains the second member's numbers,
        // which shows that the top pass runs over the whole group before any merging starts.
        const auto& snapshot = f.recorder.topSnapshots.front();
        if (std::string(c.expected) == "-") {
            EXPECT_TRUE(snapshot.empty()) << c.name;
        } else {
            ASSERT_EQ(snapshot.count("7"), 1u) << c.name;
            EXPECT_EQ(snapshot.at("7"), c.expected) << c.name;
        }
    }
}

// Six reports go in and four come out. h2 and h3 share h1's opening row, so their remaining rows
// move to h1 and their own opening rows are dropped; the joined report keeps h1's text.
TEST(ReportJob, RepeatedHeadlineReportsAreJoined) {
    Fixture f;
    f.document.SetCustomization(&f.layout);
    CApplianceConfigItem* a = f.Appliance("a");
    f.recorder.scripts[a].reports = {
        [] { return Report("h1", kKindHeadline, {HeadlineRow("Users", true), HeadlineRow("one")}); },
        [] { return Report("h2", kKindHeadline, {HeadlineRow("Users", true), HeadlineRow("two")}); },
        [] { return Report("h3", kKindHeadline, {HeadlineRow("Users", true), HeadlineRow("three")}); },
        // Same headline text, not empty: a different key.
        [] { return Report("h4", kKindHeadline, {HeadlineRow("Users", false), HeadlineRow("four")}); },
        [] { return Report("stats", 10, {StatRow("low|1|0"), StatRow("high|9|0"), StatRow("mid|5|0")}); },
        [] { return Report("order", kKindHeadline, {HeadlineRow("b"), HeadlineRow("a")}); },
    };
    f.AddSource(a);
    f.Run();
    EXPECT_EQ(f.collectionTexts, (std::vector<std::string>{"h1", "h4", "stats", "order"}));
    ASSERT_EQ(f.lastReports.size(), 4u);
    auto rowTexts = [](const std::shared_ptr<CSortedReportDataCollection>& report) {
        std::vector<std::string> texts;
        // Looking at the first sub-report is enough because Report() creates exactly one.
        for (const auto& row : report->SubReports().begin()->second->Items()) {
            if (auto* headline = dynamic_cast<CHeadlineReportDataItem*>(row.get())) {
                // This form of boost::get throws if the content is of another type, so a wrong row
                // ends the test instead of giving a misleading text.
                texts.push_back(boost::get<IntStringPair>(headline->GetContent()).m_strText);
            } else {
                texts.push_back(CDataCollector::GetItemName(row));
            }
        }
        return texts;
    };
    EXPECT_EQ(rowTexts(f.lastReports[0]), (std::vector<std::string>{"Users", "one", "two", "three"}));
    // Statistics rows are sorted by counter, largest first: 9, 5, 1.
    EXPECT_EQ(rowTexts(f.lastReports[2]), (std::vector<std::string>{"high", "mid", "low"}));
    // Headline rows stay in collected order. Sorting them would detach lines from the headline
    // they belong to.
    EXPECT_EQ(rowTexts(f.lastReports[3]), (std::vector<std::string>{"b", "a"}));
    // Every report went through the five passes in their order.
    const auto firstReport = CallsStartingWith(f.recorder, "security");
    // Six calls although four reports remain, so the passes run on h2 and h3 too, before these are
    // joined into h1.
    EXPECT_EQ(firstReport.size(), 6u);
    std::vector<std::string> onH1;
    for (const auto& call : f.recorder.calls) {
        // The length check comes first because substr throws when its start lies past the end, as
        // it would for a call shorter than the suffix.
        if (call.size() > 3 && call.substr(call.size() - 3) == " h1") onH1.push_back(call);
    }
    EXPECT_EQ(onH1, (std::vector<std::string>{"security h1", "filecontent h1", "empty h1", "vpn h1", "reputation h1"}));
}

// From a document through the job to a folder and an e-mail delivery; the
// mail's attachment is the same PDF as the file, and the recipient the server
// refused is named in the log.
TEST(ReportJob, DeliversToFolderAndByMail) {
    TempFolder work;
    TempFolder tmp;
    // Temporary files go to a folder of the test's own, so the emptiness check at the end can
    // detect a file left behind.
    ScopedEnv tmpEnv("TMPDIR", tmp.Path());
    smtptest::SmtpPeer peer({"--mode", "plain", "--refuse-rcpt", "c@example.org"}, work.Path());
    CapturedLog log;
    ASSERT_NE(peer.Port(), 0);

    Fixture f;
    AddOneReportSource(f);
    auto folder = FolderDelivery(work / "out", "Weekly");
    // Has to happen before the run, since the folder delivery needs an existing directory.
    std::filesystem::create_directory(work / "out");
    auto mail = MailDelivery(peer.Port(), "a@example.org;c@example.org;b@example.org");
    f.document.AddDelivery(folder.get());
    f.document.AddDelivery(mail.get());

    ReportJobSeams seams = f.Seams();
    // A constant time makes both names predictable. The ticking clock from Seams() would shift the
    // seconds with each reading.
    seams.clock = deliverytest::FixedTime;
    seams.mailProgram = TABULON_MAILDELIVERY;
    // The mail delivery counts as successful although one of its three recipients is refused.
    // EachDeliveryStandsOnItsOwn covers the case where the only one is.
    EXPECT_EQ(f.Run(std::move(seams)), (std::vector<int>{0, 0}));

    // The name is the delivery's filename followed by the time stamp. The mail delivery has no
    // filename set, and its attachment below starts with "Report" instead.
    const std::string file = ReadFile(work / "out/Weekly_2016_05_03_14_07_09.pdf");
    ASSERT_EQ(file.rfind("%PDF-", 0), 0u);
    const std::string message = ReadFile(work / "1.eml");
    EXPECT_EQ(ReadFile(work / "1.rcpt"), "a@example.org\nb@example.org");
    const size_t at = message.find("filename=\"Report_2016_05_03_14_07_09.pdf\"");
    ASSERT_NE(at, std::string::npos);
    // The attachment's data starts after the blank line that ends its part headers, and the 4
    // skips those two line breaks. It ends before the line break and dashes that open the next
    // boundary.
    const size_t body = message.find("\r\n\r\n", at) + 4;
    const std::string encoded = message.substr(body, message.find("\r\n--", body) - body);
    // Used in both directions: it goes in as the length of the encoded text and comes back as the
    // number of decoded bytes, which is the length compared below.
    int length = static_cast<int>(encoded.size());
    // The decoded buffer is released with free, so the default delete of unique_ptr would not
    // match how it was allocated.
    std::unique_ptr<unsigned char, decltype(&std::free)> bytes(Base64Decode(encoded.c_str(), length), &std::free);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.get()), length), file);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));
    EXPECT_NE(log.Text().find("maildelivery: RCPT TO:<c@example.org> refused: 550 5.1.1 Mailbox unavailable\n"),
              std::string::npos)
        << log.Text();
    f.document.RemoveDelivery(folder.get());
    f.document.RemoveDelivery(mail.get());
}

// No report made: sources that were collected but gave no report (a PDF
// without pages is refused by viewers, so none is made), or an assembly that
// could not make the PDF. Nothing is delivered, and the document counts as
// failed.
TEST(ReportJob, NoReportMadeIsAFailure) {
    struct Case {
        const char* name;
        bool withReport;
        bool assemblyFails;
        int pdfCount;
        const char* failure;
        const char* logLine;
    };
    const Case cases[] = {
        {"no reports", false, false, 0, "no reports collected",
         "Cannot create report - the document's sources gave no reports\n"},
        {"no PDF", true, true, 1, "the PDF document could not be made", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        Fixture f;
        f.document.SetCustomization(&f.layout);
        CApplianceConfigItem* a = f.Appliance("a");
        // Without a script the collector still runs and appends nothing. That is what makes this a
        // failure, unlike a source that is not collected at all.
        if (c.withReport) f.recorder.scripts[a].reports = {[] { return Report("r", 10, {StatRow("x|1|1")}); }};
        f.AddSource(a);
        auto folder = FolderDelivery(work.Path());
        f.document.AddDelivery(folder.get());
        ReportJobSeams seams = f.Seams();
        if (c.assemblyFails) {
            seams.createPdfDocument = [&f](CReportCollection*, const char*) -> HPDF_Doc {
                // Counts like the normal seam does, so 1 shows the assembly was reached and
                // failed, while 0 in the other case shows it was not tried.
                ++f.pdfCount;
                return nullptr;
            };
        }
        CapturedLog log;
        EXPECT_EQ(f.Run(std::move(seams)), std::vector<int>{-1});
        EXPECT_EQ(f.pdfCount, c.pdfCount);
        EXPECT_TRUE(std::filesystem::is_empty(work.Path()));
        EXPECT_EQ(f.failure, c.failure);
        EXPECT_NE(log.Text().find(c.logLine), std::string::npos);
        f.document.RemoveDelivery(folder.get());
    }
}

// A folder and an e-mail delivery in one document: whichever fails, the other
// still delivers, the document is freed (LeakSanitizer watches the asan
// build), nothing half-written is left, and the job reports the failed
// delivery with its status (the mail program's exit code counts). The
// read-only folder is a tmpfs in a mount namespace of the test's own.
struct OwnDeliveryCase {
    const char* name;
    const char* tmpfs;  // mount options for the folder; "" none
    bool folderMissing;
    std::vector<std::string> peerOptions;
    // In the order the deliveries are added: folder first, then mail.
    std::vector<int> statuses;
    bool mailSent;
    const char* failure;
};

TEST(ReportJob, EachDeliveryStandsOnItsOwn) {
    const OwnDeliveryCase cases[] = {
        {"missing folder", "", true, {}, {1, 0}, true, "delivery 1 failed with status 1"},
        {"read-only folder", "ro", false, {}, {1, 0}, true, "delivery 1 failed with status 1"},
        {"mail refused", "", false, {"--refuse-rcpt", "a@example.org"}, {0, 6}, false,
         "delivery 2 failed with status 6"},
    };
    for (const OwnDeliveryCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        TempFolder tmp;
        ScopedEnv tmpEnv("TMPDIR", tmp.Path());
        std::vector<std::string> peerOptions = {"--mode", "plain"};
        peerOptions.insert(peerOptions.end(), c.peerOptions.begin(), c.peerOptions.end());
        smtptest::SmtpPeer peer(peerOptions, work.Path());
        ASSERT_NE(peer.Port(), 0);
        const std::string out = work / "out";
        if (!c.folderMissing) std::filesystem::create_directory(out);

        Fixture f;
        AddOneReportSource(f);
        auto folder = FolderDelivery(out, "Weekly");
        // The ids appear in the failure text, which is how "delivery 1" means the folder and
        // "delivery 2" the mail.
        folder->SetId("1");
        // A single receiver, so refusing it leaves nobody to send to and the mail program's exit
        // code 6 becomes the delivery's status.
        auto mail = MailDelivery(peer.Port(), "a@example.org");
        mail->SetId("2");
        f.document.AddDelivery(folder.get());
        f.document.AddDelivery(mail.get());
        ReportJobSeams seams = f.Seams();
        seams.clock = deliverytest::FixedTime;
        seams.mailProgram = TABULON_MAILDELIVERY;

        CapturedLog log;
        // The callback writes its results to a file beside the target folder, where a read-only
        // mount on that folder does not get in the way. The checks afterwards use this file and
        // not the fixture's members.
        const mountsandbox::Result run = mountsandbox::RunWithTmpfs(out, c.tmpfs, work / "stdout", [&] {
            std::ofstream result(work / "result");
            for (int status : f.Run(std::move(seams))) result << status << " ";
            // The failure text is set by Run, so it has to be written after the loop above. The
            // listing is taken inside the callback, where a folder mounted for it can be seen.
            result << "\n" << f.failure << "\n" << mountsandbox::Listing(out);
            return 0;
        });
        // Done before the skip and the assertion below, because both return from the test and
        // would leave the document pointing at freed deliveries.
        f.document.RemoveDelivery(folder.get());
        f.document.RemoveDelivery(mail.get());
        if (!run.mounted) GTEST_SKIP() << "no mount namespace with a tmpfs here";
        ASSERT_EQ(run.exitCode, 0) << "the job did not return";

        std::string expected;
        for (int status : c.statuses) expected += std::to_string(status) + " ";
        expected += std::string("\n") + c.failure + "\n";
        // For the refused mail the whole file reads "0 6 ", then the failure line, then the PDF's
        // name. When the folder delivery fails nothing may be listed, so a partly written file
        // would break the comparison.
        if (c.statuses[0] == 0) expected += "Weekly_2016_05_03_14_07_09.pdf\n";
        EXPECT_EQ(ReadFile(work / "result"), expected) << log.Text();
        EXPECT_EQ(std::filesystem::exists(work / "1.eml"), c.mailSent);
        EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));
    }
}

// A stop request ends the run where it stands: the collector in use is
// aborted, no later source or member is collected, nothing is built or
// delivered, the delivery keeps status -1 and the job counts as failed.
TEST(ReportJob, StopRequestEndsTheRunWithoutDelivery) {
    struct Case {
        const char* name;
        const char* stopAt;  // the collect call that requests the stop; "" before the run
        bool group;
        std::vector<std::string> collects;
        int aborts;
    };
    const Case cases[] = {
        {"before the run", "", false, {}, 0},
        {"during the first of two appliances", "add a", false, {"add a"}, 1},
        {"during a group's first member", "merge a first", true, {"merge a first"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        Fixture f;
        f.document.SetCustomization(&f.layout);
        CApplianceConfigItem* a = f.Appliance("a");
        CApplianceConfigItem* b = f.Appliance("b");
        for (auto* appliance : {a, b}) {
            // Both appliances have something to report, so a missing PDF can only come from the
            // stop and not from an empty collection.
            f.recorder.scripts[appliance].reports = {[] { return Report("r", 10, {StatRow("x|1|1")}); }};
        }
        if (c.group) {
            f.AddGroup({a, b});
        } else {
            f.AddSource(a);
            f.AddSource(b);
        }
        auto folder = FolderDelivery(work.Path(), "Weekly");
        f.document.AddDelivery(folder.get());
        int aborts = 0;
        ReportJobSeams seams = f.Seams();
        // Only counts. The fake collector carries on and appends its reports, so the job itself
        // has to notice the stop after the collect call returns.
        seams.abortCollector = [&](CDataCollector&) { ++aborts; };
        // Built here instead of through Run(), because the hook needs the job to call RequestStop
        // and the checks need its dispatchers afterwards.
        CPDFReportWorker job(&f.document, std::move(seams));
        job.CreateDispatchers();
        // A request made before processing starts has to be remembered; ProcessDocument must not
        // reset it.
        if (std::string(c.stopAt).empty()) job.RequestStop();
        f.recorder.onCollect = [&](const std::string& call) {
            // Runs on the thread that is inside ProcessDocument, so RequestStop must be callable
            // from within a collection. A plain mutex held across the collect call and taken again
            // there would hang.
            if (call == c.stopAt) job.RequestStop();
        };
        job.ProcessDocument();
        // A case uses either plain sources or a group, so one of the two lists is empty and
        // joining them does not mix up the order.
        std::vector<std::string> collects = CallsStartingWith(f.recorder, "add ");
        for (const auto& merge : CallsStartingWith(f.recorder, "merge ")) collects.push_back(merge);
        EXPECT_EQ(collects, c.collects);
        // Before the run no collector is in use, so there is nothing to abort and the count stays
        // 0.
        EXPECT_EQ(aborts, c.aborts);
        EXPECT_EQ(f.pdfCount, 0);
        ASSERT_EQ(job.Dispatchers().size(), 1u);
        EXPECT_EQ(job.Dispatchers().front()->GetStatus(), -1);
        EXPECT_NE(job.GetFailure().find("stopped on request"), std::string::npos) << job.GetFailure();
        EXPECT_TRUE(std::filesystem::is_empty(work.Path()));
        job.DeleteDispatchers();
        f.document.RemoveDelivery(folder.get());
    }
}

// From another thread, as the window cancels: a collector blocked on its
// appliance returns once aborted, and the job ends without delivering.
TEST(ReportJob, StopFromAnotherThreadAbortsTheBlockedCollector) {
    TempFolder work;
    Fixture f;
    AddOneReportSource(f);
    auto folder = FolderDelivery(work.Path(), "Weekly");
    f.document.AddDelivery(folder.get());
    // Guards both flags below, which the worker and the test thread exchange.
    std::mutex mutex;
    std::condition_variable changed;
    bool collecting = false;
    bool aborted = false;
    f.recorder.onCollect = [&](const std::string&) {
        std::unique_lock lock(mutex);
        collecting = true;
        changed.notify_all();
        // Waiting releases the mutex, which lets the abort take it. The condition covers wakeups
        // without cause; if the collector were not aborted, this would block and the join below
        // would not return.
        changed.wait(lock, [&] { return aborted; });
    };
    ReportJobSeams seams = f.Seams();
    seams.abortCollector = [&](CDataCollector&) {
        std::lock_guard lock(mutex);
        aborted = true;
        changed.notify_all();
    };
    CPDFReportWorker job(&f.document, std::move(seams));
    // The dispatchers are made before the thread starts, so the worker finds them complete.
    job.CreateDispatchers();
    std::thread worker([&] { job.ProcessDocument(); });
    {
        std::unique_lock lock(mutex);
        // Wait until the collector is really blocked. A stop sent earlier could arrive before any
        // collection, and then there would be no collector to abort.
        changed.wait(lock, [&] { return collecting; });
    }
    job.RequestStop();
    // Joining first makes it sound to read the flag, the count and the dispatchers below without
    // the lock.
    worker.join();
    EXPECT_TRUE(aborted);
    EXPECT_EQ(f.pdfCount, 0);
    EXPECT_EQ(job.Dispatchers().front()->GetStatus(), -1);
    EXPECT_TRUE(std::filesystem::is_empty(work.Path()));
    job.DeleteDispatchers();
    f.document.RemoveDelivery(folder.get());
}

}  // namespace
