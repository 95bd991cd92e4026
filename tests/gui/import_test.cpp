// The appliance import: the listing parsers, the client's exchange with the
// central management service (fdsim) including its failures, the dialog's
// tree, check boxes and import, and the import command of the Templates tab.

#include "fakes/FakeCheckTree.h"
#include "fakes/FakePorts.h"
#include "fakes/FakeServices.h"
#include "fdsim/FdSim.h"
#include "gui/logic/BoxImportLogic.h"
#include "gui/logic/MCImportClient.h"
#include "gui/logic/TemplatesLogic.h"
#include "tlspeer/TestPki.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace guitest;

using Lines = std::vector<std::string>;

// The trust setting names the test CA while a test runs.
class TrustTestCa {
public:
    TrustTestCa() {
        const char* old = std::getenv("TABULON_CA_FILE");
        m_had = old != nullptr;
        // Copied before setenv(), because the pointer from getenv() need not stay valid once the
        // variable changes.
        if (m_had) m_old = old;
        setenv("TABULON_CA_FILE", tlspeer::TestPki().caFile.c_str(), 1);
    }
    ~TrustTestCa() {
        // Unset and empty are different states to getenv() (null against ""), so a variable that
        // was not there is removed again rather than set to an empty text.
        if (m_had) {
            setenv("TABULON_CA_FILE", m_old.c_str(), 1);
        } else {
            unsetenv("TABULON_CA_FILE");
        }
    }

private:
    bool m_had = false;
    std::string m_old;
};

// ---- listing lines ----

TEST(ImportListing, LinesAreReadOrSkipped) {
    // number and name are compared only for lines that are kept; for a skipped line only the false
    // result counts.
    struct RangeCase {
        const char* line;
        bool kept;
        int number;
        const char* name;
    };
    const RangeCase ranges[] = {
        {"12|Berlin", true, 12, "Berlin"},
        {"7|Munich\n", true, 7, "Munich"},
        {"0|x", true, 0, "x"},
        {"solo", false, 0, ""},
        {"abc|Named", true, 0, "Named"},    // not a number: range 0, hidden in the tree
        {"||5||Far|extra", true, 5, "Far"},  // empty fields are skipped
        {"", false, 0, ""},
    };
    for (const RangeCase& c : ranges) {
        SCOPED_TRACE(c.line);
        // Starts at a value no row expects, so a parser that returns true without setting the
        // number fails even on the rows that want 0.
        int number = -1;
        std::string name;
        ASSERT_EQ(ParseRangeLine(c.line, number, name), c.kept);
        if (!c.kept) continue;
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(name, c.name);
    }

    struct ClusterCase {
        const char* line;
        bool kept;
        const char* name;
        const char* suffix;
        const char* detail;
    };
    // The part before "|" is the name and suffix, the part after it the detail. "my_HA_12|x" gives
    // "my_HA", "12" and "x"; without a "|", as in "Edge_7", the line is still kept and the detail
    // is empty.
    const ClusterCase clusters[] = {
        {"HA_12|primary", true, "HA", "12", "primary"},
        {"Edge_7", true, "Edge", "7", ""},
        {"my_HA_12|x", true, "my_HA", "12", "x"},  // split at the last "_"
        {"nounderscore|x", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const ClusterCase& c : clusters) {
        SCOPED_TRACE(c.line);
        std::string name, suffix, detail;
        ASSERT_EQ(ParseClusterLine(c.line, name, suffix, detail), c.kept);
        if (!c.kept) continue;
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(suffix, c.suffix);
        EXPECT_EQ(detail, c.detail);
    }

    struct StatusCase {
        const char* line;
        bool kept;
        const char* appliance;
        const char* cluster;
        const char* range;
        const char* address;
    };
    // The first word is taken apart from its right end: in "a_b_HA_12" the last part is the range
    // 12, the one before it the cluster HA, and the rest, "a_b", is the appliance, which may hold
    // "_" itself. Spaces or a tab end that word, and the address runs up to the first "|"; later
    // fields are ignored. An address is an IPv4 or IPv6 literal or a host name, with no port.
    const StatusCase status[] = {
        {"fw1_HA_12 192.0.2.5|x", true, "fw1", "HA", "12", "192.0.2.5"},
        {"fw2_Edge_7 198.51.100.7", true, "fw2", "Edge", "7", "198.51.100.7"},
        {"a_b_HA_12\t2001:db8::1|up|more", true, "a_b", "HA", "12", "2001:db8::1"},
        {"fw5_HA_12   fw5.branch-1.example", true, "fw5", "HA", "12", "fw5.branch-1.example"},
        {"bad_line", false, "", "", "", ""},
        {"fw1_12 192.0.2.5", false, "", "", "", ""},  // one "_" only
        {"fw1_HA_12", false, "", "", "", ""},          // no address
        // Addresses a forged plain-text listing could carry are left out.
        {"fw3_HA_12 evil;rm|x", false, "", "", "", ""},
        {"fw3_HA_12 -lead.example", false, "", "", "", ""},
        {"fw3_HA_12 192.0.2.5:22", false, "", "", "", ""},
        {"fw3_HA_12 192.0.2.256", false, "", "", "", ""},
        {"fw3_HA_12 |192.0.2.5", false, "", "", "", ""},
    };
    for (const StatusCase& c : status) {
        SCOPED_TRACE(c.line);
        std::string appliance, cluster, range, address;
        ASSERT_EQ(ParseStatusLine(c.line, appliance, cluster, range, address), c.kept);
        if (!c.kept) continue;
        EXPECT_EQ(appliance, c.appliance);
        EXPECT_EQ(cluster, c.cluster);
        EXPECT_EQ(range, c.range);
        EXPECT_EQ(address, c.address);
    }
}

TEST(ImportListing, TypedAddressGetsTheDefaultPort) {
    // The colons decide. None means the port is missing and ":810" is added; one means the port
    // was typed and stays. Several without brackets are an IPv6 literal, which needs brackets
    // first so that its own colons are not taken for the port: "2001:db8::1" becomes
    // "[2001:db8::1]:810".
    const std::pair<const char*, const char*> cases[] = {
        {"192.0.2.1", "192.0.2.1:810"},
        {"fd.example", "fd.example:810"},
        {"fd.example:900", "fd.example:900"},
        {"2001:db8::1", "[2001:db8::1]:810"},
        {"[2001:db8::1]", "[2001:db8::1]:810"},
        {"[2001:db8::1]:900", "[2001:db8::1]:900"},
    };
    for (const auto& [typed, used] : cases) EXPECT_EQ(WithDefaultPort(typed), used) << typed;
}

// The tree a listing gives, through the dialog's fill.
Lines TreeOf(const fdsim::Listing& listing) {
    MCRangeList ranges;
    MCListingBuilder builder(ranges);
    // Parents come before children: clusters look for a range and appliances for a cluster, and no
    // closing call on the builder would link lines afterwards.
    for (const std::string& line : listing.ranges) builder.AddRangeLine(line);
    for (const std::string& line : listing.clusters) builder.AddClusterLine(line);
    for (const std::string& line : listing.status) builder.AddStatusLine(line);
    FakeCheckTree tree;
    CBoxImportLogic::FillTree(tree, ranges);
    return tree.Lines();
}

// One text per visible item: the check mark, two spaces of indent per level, "+" for an open node,
// then the label with any detail or address in brackets. Range 7 stands before 12 because ranges
// sort by number.
const Lines kExampleTree{
    "[ ] +7 (Munich)", "  [ ] +Edge", "    [ ] fw2 (198.51.100.7)",
    "[ ] +12 (Berlin)", "  [ ] +HA (primary)", "    [ ] fw1 (192.0.2.5)",
};

TEST(ImportListing, ClustersAndAppliancesFindTheirRangeAndTheTreeIsSorted) {
    struct Case {
        const char* name;
        fdsim::Listing listing;
        Lines tree;
    };
    // In the second case text order would put "100" before "20" and "3", so the expected 3, 20,
    // 100 proves a numeric sort. The clusters come out as B, a, b because upper case letters have
    // the smaller byte values. In the case of the text suffix, C_012 finds no range, so the
    // appliance g that names it disappears too, and D_0 lands in the range 0 that the tree leaves
    // out.
    const Case cases[] = {
        {"example", fdsim::ExampleListing(), kExampleTree},
        {"ranges by number, names by bytes",
         {{"100|c", "20|b", "3|a"},
          {"b_3", "B_3", "a_3", "x_20|", "x_100"},
          {"zeta_a_3 192.0.2.9", "Alpha_a_3 192.0.2.8", "beta_a_3 192.0.2.7", "one_x_100 host-1"}},
         {"[ ] +3 (a)", "  [ ] B", "  [ ] +a", "    [ ] Alpha (192.0.2.8)", "    [ ] beta (192.0.2.7)",
          "    [ ] zeta (192.0.2.9)", "  [ ] b", "[ ] +20 (b)", "  [ ] x", "[ ] +100 (c)", "  [ ] +x",
          "    [ ] one (host-1)"}},
        // Two ranges with one number: clusters go to the later line's range
        // (the first in list order); an appliance goes to each range's
        // first cluster of its name.
        {"a number twice",
         {{"5|old", "5|new"}, {"X_5|one", "X_5|two"}, {"fw_X_5 192.0.2.1"}},
         {"[ ] +5 (new)", "  [ ] X (one)", "  [ ] +X (two)", "    [ ] fw (192.0.2.1)", "[ ] 5 (old)"}},
        // "012" is not the text of 12; a range named by text that is no number is range 0.
        {"suffix compared as text",
         {{"12|a", "zz|hidden"}, {"C_012", "C_12", "D_0"}, {"f_D_0 192.0.2.3", "g_C_012 192.0.2.4"}},
         {"[ ] +12 (a)", "  [ ] C"}},
        {"Japanese names",
         {{"3|東京"}, {"本社_3|主系"}, {"火壁一_本社_3 192.0.2.10"}},
         {"[ ] +3 (東京)", "  [ ] +本社 (主系)", "    [ ] 火壁一 (192.0.2.10)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TreeOf(c.listing), c.tree);
    }
}

// ---- the exchange with the service ----

struct Dialog {
    FakeTextEdit address;
    FakeTextEdit login;
    FakeTextEdit password;
    FakeCheckTree tree;
    FakeMessageBoxes boxes;
    CConfiguration configuration;
    // Declared last because it works on the controls and boxes above: members are built in order
    // and destroyed in reverse, so the logic is gone before they are.
    CBoxImportLogic logic{{address, login, password, tree}, boxes};

    Dialog() {
        // The configuration is handed over before the dialog opens, and OnInitDialog() then puts
        // "root" into the login field, which is why Connect() types only the address and the
        // password.
        logic.SetConfiguration(&configuration);
        logic.OnInitDialog();
    }
    // Meant for a fresh dialog: Type() adds to the text a field already holds. A test that
    // connects a second time replaces the address with SetText() and calls OnConnect() itself.
    void Connect(const std::string& where, const std::string& password_ = "fd-secret") {
        address.Type(where);
        password.Type(password_);
        logic.OnConnect();
    }
};

// Gives what follows the first occurrence of the mark, and an empty text when the mark is missing,
// so a check for a certain beginning then fails instead of passing by accident.
std::string After(const std::string& text, const std::string& mark) {
    const size_t at = text.find(mark);
    return at == std::string::npos ? std::string() : text.substr(at + mark.size());
}

TEST(ImportExchange, LoginUnderTlsThenPlainListingsGiveTheTree) {
    TrustTestCa trust;
    for (const bool byName : {false, true}) {
        SCOPED_TRACE(byName ? "host name" : "address");
        // Each round has its own service and dialog. The port is asked for after Start(), and goes
        // into the address the dialog is given.
        fdsim::Service service(fdsim::Scenario{});
        service.Start();
        Dialog dialog;
        // A typed name is resolved and is the name the certificate must carry.
        const std::string where = (byName ? "localhost:" : "127.0.0.1:") + std::to_string(service.Port());
        dialog.Connect(where);
        // OnConnect() has finished the whole exchange when it returns, so the boxes and the tree
        // can be checked without waiting.
        EXPECT_TRUE(dialog.boxes.Shown().empty());
        EXPECT_EQ(dialog.tree.Lines(), kExampleTree);
        // The client's text and the transcript are read after Finish(). When it reports false, the
        // failures and the transcript are printed and the remaining checks are skipped.
        ASSERT_TRUE(service.Finish()) << service.Failures() << "\n" << service.Transcript();

        const std::string sent = service.ClientText();
        // The challenge must carry the address just as it was typed, port included, so the two
        // rounds expect different lines.
        EXPECT_NE(sent.find("challenge " + where + " hash\n"), std::string::npos) << sent;
        // ClientText() holds what the client really sent, password included, while the transcript
        // masks it. Both are checked, so that the masking cannot hide a login that was never sent.
        EXPECT_NE(sent.find("master root  fd-secret\n"), std::string::npos) << sent;
        // The transcript shows the switch to plain text and never the password.
        const std::string transcript = service.Transcript();
        EXPECT_EQ(transcript.find("fd-secret"), std::string::npos) << transcript;
        EXPECT_NE(transcript.find("C: master root  ********\n"), std::string::npos) << transcript;
        // rfind() with position 0 tests only the beginning of the text. The version command must
        // therefore be the very next line after TLS is dropped; a plain find() would also accept
        // it further down.
        EXPECT_EQ(After(transcript, "S: + OK\n-- TLS dropped without close_notify\n").rfind("C: showmcversion\n", 0), 0u)
            << transcript;
    }
}

TEST(ImportExchange, EachFailureGivesItsMessage) {
    TrustTestCa trust;
    // masterSent says whether the login command, and with it the password, may have left the
    // client. It is false for the refused SSL and both certificate failures, which must stop the
    // exchange before the login.
    struct Case {
        fdsim::EFailure failure;
        const char* message;  // nullptr: none
        bool masterSent;
        Lines tree;
    };
    // Failures in the ranges or clusters leave the tree empty, with no partial listing. A refused
    // status listing is no error: ranges and clusters appear without appliances, so the clusters
    // lack the "+" of an open node.
    const Case cases[] = {
        // The failure keeps its text and says why below it.
        {fdsim::EFailure::kRefuseSsl, "FD Connection FAILED!\n- SSL not available", false, {}},
        {fdsim::EFailure::kOtherNameCert,
         "FD Connection FAILED!\nSSL connect failed: error:0A000086:SSL routines::certificate verify failed: IP "
         "address mismatch",
         false,
         {}},
        {fdsim::EFailure::kSelfSignedCert,
         "FD Connection FAILED!\nSSL connect failed: error:0A000086:SSL routines::certificate verify failed: "
         "self-signed certificate",
         false,
         {}},
        {fdsim::EFailure::kRefuseMaster, "FD Connection FAILED!\nthe service answered \"- Access denied\"", true, {}},
        {fdsim::EFailure::kDropInRanges, "FD Data Retrieval FAILED!", true, {}},
        {fdsim::EFailure::kClustersFail, "FD Data Retrieval FAILED!", true, {}},
        {fdsim::EFailure::kRefuseStatus, nullptr, true,
         {"[ ] +7 (Munich)", "  [ ] Edge", "[ ] +12 (Berlin)", "  [ ] HA (primary)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fdsim::FailureName(c.failure));
        fdsim::Scenario scenario;
        scenario.failure = c.failure;
        fdsim::Service service(scenario);
        service.Start();
        {
            Dialog dialog;
            // The answer has to be waiting before Connect(), because the box is shown and answered
            // inside that call. No answer is prepared for the case that expects no box.
            if (c.message != nullptr) dialog.boxes.Answer(EMsgAnswer::Ok);
            dialog.Connect("127.0.0.1:" + std::to_string(service.Port()));
            if (c.message != nullptr) {
                // ASSERT rather than EXPECT, since the next check indexes the first box and would
                // read past the end of an empty list.
                ASSERT_EQ(dialog.boxes.Shown().size(), 1u);
                EXPECT_EQ(dialog.boxes.Shown()[0],
                          (MsgBox{c.message, "Veltrane Tabulon", EMsgButtons::Ok, EMsgIcon::Error}))
                    << dialog.boxes.Shown()[0].text;
            } else {
                EXPECT_TRUE(dialog.boxes.Shown().empty());
            }
            EXPECT_EQ(dialog.tree.Lines(), c.tree);
        }  // the client goes with the dialog
        ASSERT_TRUE(service.Finish()) << service.Failures() << "\n" << service.Transcript();
        const std::string transcript = service.Transcript();
        // The same expectation is held against the raw client text and the masked transcript, so
        // the two records must agree on whether a login took place.
        EXPECT_EQ(service.ClientText().find("master") != std::string::npos, c.masterSent) << transcript;
        EXPECT_EQ(transcript.find("master") != std::string::npos, c.masterSent) << transcript;
        EXPECT_EQ(transcript.find("fd-secret"), std::string::npos) << transcript;
        if (c.failure == fdsim::EFailure::kOtherNameCert) {
            // Keeps the transcript of the rejected certificate name as a file in the folder given
            // by the TABULON_GUI_SHOTS macro. The folder is created if needed, and the temporary
            // stream closes the file at the end of its statement.
            const std::filesystem::path folder(TABULON_GUI_SHOTS);
            std::filesystem::create_directories(folder);
            std::ofstream(folder / "fdsim-badcert.transcript") << transcript;
        }
    }
}

TEST(ImportExchange, ConnectAgainAfterAFailedLoginShowsAnEmptyTree) {
    TrustTestCa trust;
    fdsim::Service good(fdsim::Scenario{});
    good.Start();
    Dialog dialog;
    dialog.Connect("127.0.0.1:" + std::to_string(good.Port()));
    // The second connect proves something only if the tree was filled before it: an empty tree at
    // the end then means that the old listing was removed, not that none was ever shown.
    ASSERT_EQ(dialog.tree.Lines(), kExampleTree);
    ASSERT_TRUE(good.Finish()) << good.Failures();

    fdsim::Scenario refusing;
    refusing.failure = fdsim::EFailure::kRefuseMaster;
    fdsim::Service bad(refusing);
    bad.Start();
    dialog.boxes.Answer(EMsgAnswer::Ok);
    // Only the address is replaced; login and password are still those of the first connect. The
    // refused login must therefore come from the second service and not from a missing field.
    dialog.address.SetText("127.0.0.1:" + std::to_string(bad.Port()));
    dialog.logic.OnConnect();
    EXPECT_TRUE(dialog.tree.Lines().empty());
    EXPECT_TRUE(bad.Finish()) << bad.Failures();
}

// ---- the dialog without the network ----

TEST(ImportDialog, OpensWithRootAndEmptyFieldsAndRefusesMissingOnes) {
    Dialog dialog;
    EXPECT_EQ(dialog.address.GetText(), "");
    EXPECT_EQ(dialog.login.GetText(), "root");
    EXPECT_EQ(dialog.password.GetText(), "");
    struct Case {
        const char* address;
        const char* login;
        const char* password;
        const char* message;
    };
    // Each row leaves out exactly one field. A missing login and a missing password share one
    // message, while the address has its own.
    const Case cases[] = {
        {"", "root", "pw", "FD address must be specified!"},
        {"192.0.2.1", "", "pw", "Username and password must be specified!"},
        {"192.0.2.1", "root", "", "Username and password must be specified!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A new dialog for each row, so that exactly one box is expected and no client can be left
        // over from an earlier row.
        Dialog d;
        d.address.SetText(c.address);
        d.login.SetText(c.login);
        d.password.SetText(c.password);
        d.boxes.Answer(EMsgAnswer::Ok);
        d.logic.OnConnect();
        ASSERT_EQ(d.boxes.Shown().size(), 1u);
        EXPECT_EQ(d.boxes.Shown()[0], (MsgBox{c.message, "Veltrane Tabulon", EMsgButtons::Ok, EMsgIcon::Error}));
        // The refusal comes before a client is created, so nothing goes out to the network.
        EXPECT_EQ(d.logic.Client(), nullptr);
    }
    // A line break cannot be typed into the login line.
    Dialog typed;
    // The field opens with "root" and Type() adds to it, so it is emptied first. The typed literal
    // is "ro", a line feed and "ot"; without the line feed it reads "root" again.
    typed.login.SetText("");
    typed.login.Type("ro\not");
    EXPECT_EQ(typed.login.GetText(), "root");
}

// A dialog showing a listing without a connection.
struct FilledDialog : Dialog {
    MCRangeList ranges;
    // The base constructor has already run OnInitDialog() when this body fills the tree.
    // OnConnect() is never called, so the tests work on the tree and the configuration alone.
    explicit FilledDialog(const fdsim::Listing& listing) {
        MCListingBuilder builder(ranges);
        for (const std::string& line : listing.ranges) builder.AddRangeLine(line);
        for (const std::string& line : listing.clusters) builder.AddClusterLine(line);
        for (const std::string& line : listing.status) builder.AddStatusLine(line);
        CBoxImportLogic::FillTree(tree, ranges);
    }
};

// Edge exists in both ranges, so matching by cluster name alone would put gw or fw9 in the wrong
// place. Range 12 is listed first but shown second, which tells tree order from listing order.
fdsim::Listing TwoClusterListing() {
    return {{"12|Berlin", "7|Munich"},
            {"HA_12|primary", "Edge_12", "Edge_7"},
            {"fw1_HA_12 192.0.2.5", "fw2_HA_12 192.0.2.6", "gw_Edge_12 gw.example", "fw9_Edge_7 198.51.100.9"}};
}

TEST(ImportDialog, ACheckBoxSpreadsToEverythingBelowAndOpensIt) {
    FilledDialog dialog(TwoClusterListing());
    FakeCheckTree& tree = dialog.tree;
    const TreeItem berlin = tree.Find("12 (Berlin)");
    // Closed nodes are opened by checking.
    for (TreeItem item = tree.GetChildItem(berlin); item != kTreeNone; item = tree.GetNextSiblingItem(item)) {
        // The fill leaves nodes with children open. The clusters are closed here and the range
        // after the loop, as otherwise the "+" expected below would say nothing about the click.
        tree.Expand(item, false);
    }
    tree.Expand(berlin, false);
    tree.Click(berlin);
    // The click reaches both clusters of range 12 and their three appliances, and opens the nodes
    // on the way. Range 7 keeps its marks.
    EXPECT_EQ(tree.Lines(), (Lines{"[ ] +7 (Munich)", "  [ ] +Edge", "    [ ] fw9 (198.51.100.9)", "[x] +12 (Berlin)",
                                   "  [x] +Edge", "    [x] gw (gw.example)", "  [x] +HA (primary)",
                                   "    [x] fw1 (192.0.2.5)", "    [x] fw2 (192.0.2.6)"}));
    // A leaf changes alone; unchecking a cluster clears its appliances.
    tree.Click(tree.Find("fw9 (198.51.100.9)"));
    tree.Click(tree.Find("HA (primary)"));
    // Marks spread downwards only. Range 12 stays checked although HA below it is not, and fw9 is
    // checked without its cluster Edge or range 7 following.
    EXPECT_EQ(tree.Lines(), (Lines{"[ ] +7 (Munich)", "  [ ] +Edge", "    [x] fw9 (198.51.100.9)", "[x] +12 (Berlin)",
                                   "  [x] +Edge", "    [x] gw (gw.example)", "  [ ] +HA (primary)",
                                   "    [ ] fw1 (192.0.2.5)", "    [ ] fw2 (192.0.2.6)"}));
}

TEST(ImportDialog, OkImportsCheckedAppliancesOnFreeIdsWithTheTypedCredentials) {
    FilledDialog dialog(TwoClusterListing());
    // Leaves a gap at 1 between two taken ids. The imports must fill the gap first and then go on
    // behind the last one: 1, 3, 4.
    for (const int32_t id : {0, 2}) {
        auto item = std::make_unique<CApplianceConfigItem>();
        // The id is kept twice, as text in the item and as the key in the map, and both have to
        // agree.
        item->SetId(CBasicString("%d", id));
        CConfiguration::Insert(dialog.configuration.m_appliances, id, std::move(item));
    }
    dialog.login.SetText("admin");
    dialog.password.SetText("s3cret");
    // Checking the range first marks gw, fw1 and fw2 together; the next click takes fw2 out again
    // while its cluster HA stays checked. Only the marks of the appliances decide what is
    // imported.
    dialog.tree.Click(dialog.tree.Find("12 (Berlin)"));
    dialog.tree.Click(dialog.tree.Find("fw2 (192.0.2.6)"));  // unchecked again
    dialog.tree.Click(dialog.tree.Find("fw9 (198.51.100.9)"));
    ASSERT_TRUE(dialog.logic.OnOK());

    struct Expected {
        int32_t id;
        const char* description;
        const char* address;
    };
    // Depth first in tree order: range 7 before range 12, Edge before HA.
    const Expected expected[] = {{1, "fw9", "198.51.100.9"}, {3, "gw", "gw.example"}, {4, "fw1", "192.0.2.5"}};
    // Two items that were there plus three imported. The total also shows that neither fw2 nor a
    // range or cluster was added as an appliance.
    ASSERT_EQ(dialog.configuration.m_appliances.size(), 5u);
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.description);
        const CApplianceConfigItem& item = *dialog.configuration.m_appliances.at(e.id);
        EXPECT_STREQ(item.GetDescription().CStr(), e.description);
        EXPECT_STREQ(item.GetId().CStr(), std::to_string(e.id).c_str());
        EXPECT_STREQ(item.GetAddress().CStr(), e.address);
        EXPECT_STREQ(item.GetUsername().CStr(), "admin");
        EXPECT_STREQ(item.GetPassword().CStr(), "s3cret");
        // The listing carries none of the values from here on, so each imported appliance gets the
        // same fixed ones.
        EXPECT_EQ(item.GetType(), 1);
        EXPECT_EQ(item.GetConnection(), 1);
        EXPECT_EQ(item.GetShortTimeout(), 15u);
        EXPECT_EQ(item.GetLongTimeout(), 180u);
        EXPECT_EQ(item.GetUseCount(), 0);
    }
}

TEST(ImportDialog, OkOnAnEmptyTreeIsCancel) {
    Dialog dialog;
    // False is the result of a cancel, so a caller sees no change. An empty tree is thus told
    // apart from a filled one without marks, which returns true below.
    EXPECT_FALSE(dialog.logic.OnOK());
    EXPECT_TRUE(dialog.configuration.m_appliances.empty());
    // A tree with nothing checked ends with OK and adds nothing.
    FilledDialog filled(TwoClusterListing());
    EXPECT_TRUE(filled.logic.OnOK());
    EXPECT_TRUE(filled.configuration.m_appliances.empty());
}

// ---- the command on the Templates tab ----

// A menu that returns one command whatever it offers: the Active Directory
// server list accepts the import command without an entry for it.
struct CommandMenus final : IPopupMenus {
    int command = 0;
    std::vector<MenuModel> tracked;
    int Track(const MenuModel& menu, Point) override {
        // Stores a copy, so the test can still look at the entries after the menu has been closed.
        tracked.push_back(menu);
        return command;
    }
};

// Tells whether the user could pick the command: a grayed entry or a separator with that id does
// not count.
bool Offers(const MenuModel& menu, int command) {
    for (const MenuEntry& entry : menu.entries) {
        if (entry.id == command && !entry.separator && !entry.grayed) return true;
    }
    return false;
}

TEST(ImportCommand, ApplianceAndADServerListsRunTheImport) {
    struct Case {
        ETemplateKind kind;
        bool ok;
    };
    // Both lists are run with a confirmed import; the cancelled one is tried from the appliance
    // list.
    for (const Case c : {Case{ETemplateKind::Appliance, true}, Case{ETemplateKind::ADServer, true},
                         Case{ETemplateKind::Appliance, false}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + (c.ok ? " OK" : " Cancel"));
        FakeHeaderBand header;
        FakeMessageBoxes boxes;
        CommandMenus menus;
        FakeEnv env;
        int modified = 0;
        // The logic works with the fakes declared above it, and the callback writes to modified by
        // reference, so all of them must outlive it.
        CTemplatesLogic logic(header, boxes, menus, env, [&] { ++modified; });
        FakeListView appliances;
        FakeListView servers;
        logic.SetListPane(ETemplateKind::Appliance, {&appliances, nullptr, nullptr});
        // Both panes are set in every case, because an import started from the server list must
        // still show its result in the appliance list.
        logic.SetListPane(ETemplateKind::ADServer, {&servers, nullptr, nullptr});
        CConfiguration configuration;
        logic.SetConfiguration(&configuration);
        int runs = 0;
        // Takes the place of the dialog. It must receive the very configuration set above, not a
        // copy, and its return value stands for OK or Cancel.
        logic.SetImportRunner([&](CConfiguration& target) {
            ++runs;
            EXPECT_EQ(&target, &configuration);
            if (c.ok) CBoxImportLogic::AddImportedAppliance(target, "fw1", "192.0.2.5", "root", "pw");
            return c.ok;
        });
        // Set before the menu opens, since OnContextMenu() asks for the choice and acts on it
        // before it returns.
        menus.command = kCmdImport;
        logic.OnContextMenu(c.kind, {10, 10});
        ASSERT_EQ(menus.tracked.size(), 1u);
        // Only the appliance menu lists the import, yet the command runs from the server list too;
        // the check on runs below proves this.
        EXPECT_EQ(Offers(menus.tracked[0], kCmdImport), c.kind == ETemplateKind::Appliance);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(modified, c.ok ? 1 : 0);
        // The list has to be refilled by the command itself: nothing in the test refreshes it.
        // After a cancel it stays empty, and the change callback has not been called.
        ASSERT_EQ(appliances.GetItemCount(), c.ok ? 1 : 0);
        if (c.ok) {
            EXPECT_EQ(appliances.GetItemText(0, 0), "fw1");
        }
    }
}

}  // namespace
