/*
 * Turns a listing read from the management service into a check tree, and the checked part of that
 * tree into configuration items. OnConnect checks the fields, replaces the client, logs in, reads
 * the ranges and hands them to FillTree, which stores a record pointer in each item. OnOK walks
 * the tree back through ImportChecked, and every checked appliance goes to AddImportedAppliance.
 * The tree and m_pClient are tied together: items must be deleted before the client whose records
 * they point at is replaced or destroyed.
 */
#include "gui/logic/BoxImportLogic.h"

#include "gui/logic/Texts.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace gui {

namespace {

// Every pointer goes into the tree as an MCRecord* and comes back as one through RecordOf. The
// base type must be the same in both directions, because the reader learns the real type from
// m_nKind only afterwards.
std::intptr_t DataOf(const MCRecord* record) { return reinterpret_cast<std::intptr_t>(record); }
const MCRecord* RecordOf(std::intptr_t data) { return reinterpret_cast<const MCRecord*>(data); }

// With `always` the brackets appear even around nothing: an appliance "box" without an address
// shows as "box ()". Without it an empty extra leaves the name alone, so range 5 without a name
// shows as "5".
std::string Labelled(const CBasicString& name, const CBasicString& extra, bool always) {
    std::string text = name.CStr();
    if (always || !extra.IsEmpty()) text += std::string(" (") + extra.CStr() + ")";
    return text;
}

// Records in the tree's order: the key first, then the item's text, which
// the tree's sorted insertion put them in before the key sort.
template <typename Record, typename Less>
std::vector<const Record*> Sorted(const std::deque<std::unique_ptr<Record>>& list, Less less,
                                  std::string (*text)(const Record&)) {
    // The text is built once per record here, not again in each comparison. Only pointers are
    // kept, so the list must outlive the result.
    std::vector<std::pair<std::string, const Record*>> order;
    order.reserve(list.size());
    for (const auto& record : list) order.emplace_back(text(*record), record.get());
    // Less is asked in both directions to find out whether the keys are equal, and only then do
    // the texts decide. Two clusters named "A" with details "y" and "x" come out as "A (x)", "A
    // (y)". Records equal in both keep the order of the listing.
    std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        if (less(*a.second, *b.second)) return true;
        if (less(*b.second, *a.second)) return false;
        return a.first < b.first;
    });
    std::vector<const Record*> out;
    out.reserve(order.size());
    for (const auto& entry : order) out.push_back(entry.second);
    return out;
}

std::string RangeText(const MCRange& range) {
    return Labelled(CBasicString(std::to_string(range.m_nNumber).c_str()), range.m_strName, false);
}
std::string ClusterText(const MCCluster& cluster) { return Labelled(cluster.m_strName, cluster.m_strDetail, false); }
std::string ApplianceText(const MCAppliance& appliance) {
    return Labelled(appliance.m_strName, appliance.m_strAddress, true);
}

// Compares as numbers, so range 2 comes before range 10; by text "10" would come first.
bool ByNumber(const MCRange& a, const MCRange& b) { return a.m_nNumber < b.m_nNumber; }
template <typename Record>
bool ByName(const Record& a, const Record& b) {
    // Byte order puts upper case ASCII before lower case: "Zeta" comes before "alpha".
    return std::strcmp(a.m_strName.CStr(), b.m_strName.CStr()) < 0;
}

}  // namespace

CBoxImportLogic::CBoxImportLogic(BoxImportControls controls, IMessageBoxes& boxes)
    : m_controls(controls), m_boxes(boxes) {
    m_controls.tree.BindCheckTreeEvents(this);
}

CBoxImportLogic::~CBoxImportLogic() {
    // Unbinding comes first so that emptying the tree cannot call into an object that is being
    // destroyed. Both steps run before m_pClient goes, as members are destroyed after this body.
    m_controls.tree.BindCheckTreeEvents(nullptr);
    // The items point into the client's records.
    m_controls.tree.DeleteAllItems();
}

void CBoxImportLogic::OnInitDialog() {
    // What the imported appliances store is what the fields may hold.
    m_controls.address.LimitToField(EField::ApplianceAddress);
    m_controls.login.LimitToField(EField::ApplianceUsername);
    m_controls.password.LimitToField(EField::AppliancePassword);
    m_controls.address.SetText("");
    m_controls.login.SetText(kDefaultLogin);
    m_controls.password.SetText("");
}

void CBoxImportLogic::ShowError(ETextId text, const std::string& reason) {
    std::string shown(Text(text));
    // The reason goes on a line of its own under the text; an empty one adds no line break.
    if (!reason.empty()) shown += "\n" + reason;
    m_boxes.Show({shown, std::string(Text(ETextId::Caption)), EMsgButtons::Ok, EMsgIcon::Error});
}

void CBoxImportLogic::OnConnect() {
    std::string address = m_controls.address.GetText();
    const std::string login = m_controls.login.GetText();
    const std::string password = m_controls.password.GetText();
    // Both input checks come before anything is dropped, so a missing field leaves the tree and
    // the client of the last Connect as they were.
    if (address.empty()) {
        ShowError(ETextId::ImportNoAddress);
        return;
    }
    if (login.empty() || password.empty()) {
        ShowError(ETextId::ImportNoCredentials);
        return;
    }
    address = WithDefaultPort(address);
    // The old items must go before the assignment below destroys the client that owns their
    // records.
    m_controls.tree.DeleteAllItems();
    m_pClient = std::make_unique<MCImportClient>(address.c_str(), login.c_str(), password.c_str());
    // This `login` is the status of the attempt and hides the user name of the same name until the
    // end of the if. After a failure the tree stays empty, which makes OnOK return false.
    if (const CStatus login = m_pClient->Login(); !login.IsOk()) {
        // The service's own answer (a wrong password, a refused peer) is what
        // the administrator can act on.
        ShowError(ETextId::ImportConnectionFailed, login.Text().CStr());
        return;
    }
    m_pClient->FreeRanges();
    if (!m_pClient->ReadRanges().IsOk()) {
        ShowError(ETextId::ImportRetrievalFailed);
        return;
    }
    // Closing does not end the client's life: its ranges are read next, and the tree keeps
    // pointers to them until the next Connect.
    m_pClient->Close();
    if (m_pClient->Ranges() != nullptr) FillTree(m_controls.tree, *m_pClient->Ranges());
}

// Each parent is appended before its children, because they need its handle, and is expanded once
// they are in place. Sorting happens level by level, as AppendItem adds at the end.
void CBoxImportLogic::FillTree(ICheckTreeView& tree, const MCRangeList& ranges) {
    for (const MCRange* range : Sorted<MCRange>(ranges, ByNumber, RangeText)) {
        // Skipping the range also skips every cluster and appliance below it.
        if (range->m_nNumber == 0) continue;
        const TreeItem rangeItem = tree.AppendItem(kTreeRoot, RangeText(*range), DataOf(range));
        for (const MCCluster* cluster : Sorted<MCCluster>(range->m_clusters, ByName<MCCluster>, ClusterText)) {
            const TreeItem clusterItem = tree.AppendItem(rangeItem, ClusterText(*cluster), DataOf(cluster));
            for (const MCAppliance* appliance :
                 Sorted<MCAppliance>(cluster->m_appliances, ByName<MCAppliance>, ApplianceText)) {
                tree.AppendItem(clusterItem, ApplianceText(*appliance), DataOf(appliance));
            }
            tree.Expand(clusterItem, true);
        }
        tree.Expand(rangeItem, true);
    }
}

// An item without children needs nothing here, since the tree toggles it alone. For a parent the
// check read now is still the old one: an unchecked range passes true, its children get checked,
// and the tree then checks the range itself.
void CBoxImportLogic::OnCheckBoxClick(TreeItem item) {
    if (item == kTreeNone || m_controls.tree.GetChildItem(item) == kTreeNone) return;
    // The tree toggles the clicked item itself afterwards.
    CheckSubtree(item, !m_controls.tree.GetCheck(item));
}

// Sets everything below `item` but not `item` itself. Unchecking does not collapse anything, so
// opened branches stay open.
void CBoxImportLogic::CheckSubtree(TreeItem item, bool checked) {
    ICheckTreeView& tree = m_controls.tree;
    if (checked) tree.Expand(item, true);
    for (TreeItem child = tree.GetChildItem(item); child != kTreeNone; child = tree.GetNextSiblingItem(child)) {
        tree.SetCheck(child, checked);
        if (tree.GetChildItem(child) != kTreeNone) CheckSubtree(child, checked);
    }
}

bool CBoxImportLogic::OnOK() {
    ICheckTreeView& tree = m_controls.tree;
    if (tree.GetCount() == 0) return false;
    // The credentials are read at OK, so what is typed after Connect is what the new appliances
    // get.
    const std::string login = m_controls.login.GetText();
    const std::string password = m_controls.password.GetText();
    for (TreeItem item = tree.GetRootItem(); item != kTreeNone; item = tree.GetNextSiblingItem(item)) {
        ImportChecked(item, login, password);
    }
    return true;
}

// Only an appliance's own check counts. Children are visited whatever the parent's check says, so
// in a checked cluster with one appliance unchecked again the others are still imported. Without a
// configuration the walk adds nothing.
void CBoxImportLogic::ImportChecked(TreeItem item, const std::string& login, const std::string& password) {
    ICheckTreeView& tree = m_controls.tree;
    const MCRecord* record = RecordOf(tree.GetItemData(item));
    if (record != nullptr && record->m_nKind == kMCKindAppliance && tree.GetCheck(item) && m_pConfiguration != nullptr) {
        // The kind test above is what makes this downcast valid; ranges and clusters travel
        // through the same item data.
        const auto* appliance = static_cast<const MCAppliance*>(record);
        AddImportedAppliance(*m_pConfiguration, appliance->m_strName.CStr(), appliance->m_strAddress.CStr(), login,
                             password);
    }
    for (TreeItem child = tree.GetChildItem(item); child != kTreeNone; child = tree.GetNextSiblingItem(child)) {
        ImportChecked(child, login, password);
    }
}

int32_t CBoxImportLogic::AddImportedAppliance(CConfiguration& configuration, const std::string& name,
                                              const std::string& address, const std::string& login,
                                              const std::string& password) {
    auto& map = configuration.m_appliances;
    // The search starts at 0 and takes the first gap: with ids 0, 1 and 3 in use the result is 2.
    // Each call searches again, so appliances added in one import fill successive gaps.
    int32_t id = 0;
    while (map.count(id) != 0) ++id;
    auto item = std::make_unique<CApplianceConfigItem>();
    item->SetDescription(CBasicString(name.c_str()));
    // The item carries its id as text, and it must match the key used for the insertion below.
    item->SetId(CBasicString("%d", id));
    item->SetAddress(CBasicString(address.c_str()));
    (void)item->SetUsername(CBasicString(login.c_str()));
    (void)item->SetPassword(CBasicString(password.c_str()));
    item->SetType(1);
    // Ownership moves into the call. The -1 for a refused insertion cannot be mistaken for an id,
    // as the search starts at 0.
    if (!CConfiguration::Insert(map, id, std::move(item))) return -1;
    return id;
}

}  // namespace gui
