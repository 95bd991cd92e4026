/*
 * Drives a dialog that either picks directory groups or edits a custom query, and yields one
 * filter text. In group mode the filter edit holds search text while m_strFilter holds the real
 * filter; in custom mode the edit holds the filter itself until OnOK reads it. StartQuery or
 * OnLoadMore puts a task into m_queryFuture, the task posts a message, and OnQueryDone takes the
 * result and fills the lists. A result with more pages waits in m_pPendingResult together with its
 * client. The two group vectors match the rows of their lists by index.
 */
#include "gui/logic/ADUsersDialogLogic.h"

#include "gui/logic/ADGroupFilter.h"
#include "gui/logic/AnchorLayout.h"
#include "gui/logic/Texts.h"

#include <algorithm>
#include <cctype>

namespace gui {

namespace {

// The order of a sorted combo: case folded, then as typed.
bool ComboBefore(const std::string& a, const std::string& b) {
    const auto fold = [](const std::string& s) {
        std::string folded = s;
        // The parameter is unsigned char because std::tolower is undefined for negative values,
        // which bytes above 127 can be in a plain char.
        std::transform(folded.begin(), folded.end(), folded.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return folded;
    };
    const std::string fa = fold(a), fb = fold(b);
    // "sales" and "Sales" fold to the same text, so the raw comparison decides and puts "Sales"
    // first.
    return fa != fb ? fa < fb : a < b;
}

void SortUsers(std::vector<ADEntry>& users) { SortGroups(users); }

}  // namespace

CADUsersDialogLogic::CADUsersDialogLogic(ADUsersDialogControls controls, IMessageBoxes& boxes,
                                         IADClientFactory& clients, IThreadPoster& poster, std::string filter,
                                         bool customQuery, const ADServerMap* servers)
    : m_c(controls), m_boxes(boxes), m_clients(clients), m_poster(poster), m_strFilter(std::move(filter)),
      m_pADServers(servers), m_bCustomQuery(customQuery) {
    m_onGroupMode.fn = [this] { OnGroupMode(); };
    m_onCustomMode.fn = [this] { OnCustomQueryMode(); };
    m_onServer.owner = this;
    m_c.groupMode->BindCheckEvents(&m_onGroupMode);
    m_c.customMode->BindCheckEvents(&m_onCustomMode);
    m_c.server->BindComboEvents(&m_onServer);
}

CADUsersDialogLogic::~CADUsersDialogLogic() {
    // The wait comes first because a running task still uses the client factory, the poster and a
    // server item by reference. Unbinding follows, as the controls would otherwise keep pointers
    // to forwarders that are about to go.
    OnDestroy();
    m_c.groupMode->BindCheckEvents(nullptr);
    m_c.customMode->BindCheckEvents(nullptr);
    m_c.server->BindComboEvents(nullptr);
}

void CADUsersDialogLogic::OnInitDialog() {
    // Saved because OnGroupMode, which runs below in either case, resets m_bCustomQuery to false.
    const bool customAtStart = m_bCustomQuery;
    m_c.groupMode->SetCheck(true);
    m_c.customMode->SetCheck(false);
    m_c.server->ResetContent();
    if (m_pADServers != nullptr) {
        for (const auto& [id, item] : *m_pADServers) {
            const std::string text = item->GetDescription().CStr();
            // Finds the first row that sorts after the new text, so equal descriptions keep the
            // order of the map.
            int index = 0;
            while (index < m_c.server->GetCount() && !ComboBefore(text, m_c.server->GetLBText(index))) ++index;
            index = m_c.server->InsertString(index, text);
            // The row carries the item's address, which SelectedServer casts back. The map's items
            // must therefore stay alive while the dialog is in use.
            m_c.server->SetItemData(index, reinterpret_cast<std::intptr_t>(item.get()));
        }
    }
    // Has to precede OnGroupMode, which reads m_strFilter back from this edit; with the edit still
    // empty the stored filter would be lost.
    m_c.filter->SetText(m_strFilter);
    m_c.progress->Show(false);
    OnGroupMode();
    // OnGroupMode has just tried to read the filter as groups. A filter such as "(mail=*)" names
    // none, so it is shown as a custom query; an empty one stays in group mode unless custom was
    // asked for.
    if ((!m_strFilter.empty() && m_selectedByDN.empty()) || customAtStart) {
        m_c.groupMode->SetCheck(false);
        m_c.customMode->SetCheck(true);
        OnCustomQueryMode();
    }
}

void CADUsersDialogLogic::OnGroupMode() {
    m_nQueryMode = 0;
    // The edit changes its meaning here: its text is saved as the filter, then the edit is emptied
    // to take search text.
    m_strFilter = m_c.filter->GetText();
    m_c.filter->SetText("");
    m_c.filterLabel->SetText(std::string(Text(ETextId::ADGroupFilter)));
    m_c.testCustom->SetText(std::string(Text(ETextId::ADApplyFilter)));
    m_c.available->Show(true);
    m_c.selected->Show(true);
    m_c.users->Show(false);
    m_c.users->DeleteAllItems();
    m_c.available->DeleteAllItems();
    m_c.selected->DeleteAllItems();
    m_availableGroups.clear();
    m_c.add->Show(true);
    m_c.remove->Show(true);
    m_c.testCustom->Show(false);
    m_c.apply->Show(true);
    m_c.clear->Show(true);
    // The selection is built anew from the filter text, so edits made in custom mode show up as
    // groups. m_strFilter itself stays as it was until a group is added or removed.
    m_selectedByDN.clear();
    for (ADEntry& group : ParseGroupFilter(m_strFilter)) {
        std::string dn = group.distinguishedName;
        m_selectedByDN[dn] = std::move(group);
    }
    FillSelectedGroups();
    UpdateControls();
    // The edit is empty at this point, so the search goes out as "cn=*" and lists groups without a
    // name restriction.
    if (!m_queryFuture.valid() && SelectedServer() != nullptr) StartQuery();
    m_bCustomQuery = false;
}

void CADUsersDialogLogic::OnCustomQueryMode() {
    m_nQueryMode = 1;
    // The filter made from the chosen groups becomes the starting text of the custom query. No
    // search starts here; the user has to ask for one.
    m_c.filter->SetText(m_strFilter);
    m_c.filterLabel->SetText(std::string(Text(ETextId::ADCustomQuery)));
    m_c.available->Show(false);
    m_c.selected->Show(false);
    m_c.users->Show(true);
    m_c.users->DeleteAllItems();
    m_c.available->DeleteAllItems();
    m_c.selected->DeleteAllItems();
    m_availableGroups.clear();
    m_selectedGroups.clear();
    m_c.loadMore->Enable(false);
    m_c.add->Show(false);
    m_c.remove->Show(false);
    m_c.testCustom->Show(true);
    m_c.apply->Show(false);
    m_c.clear->Show(false);
    m_bCustomQuery = true;
}

const CADServerConfigItem* CADUsersDialogLogic::SelectedServer() const {
    if (m_pADServers == nullptr) return nullptr;
    const int index = m_c.server->GetCurSel();
    // OnInitDialog adds one row per map entry, so a valid index is below the map's size. No
    // selection gives a negative index and thus null, which callers take as "no query possible".
    if (index < 0 || index >= static_cast<int>(m_pADServers->size())) return nullptr;
    return reinterpret_cast<const CADServerConfigItem*>(m_c.server->GetItemData(index));
}

void CADUsersDialogLogic::StartMarquee() {
    m_c.progress->SetMarquee(true);
    m_c.progress->Show(true);
}

void CADUsersDialogLogic::StartQuery() {
    const std::string text = m_c.filter->GetText();
    const CADServerConfigItem* server = SelectedServer();
    // A valid future means that a task runs or that its result has not been collected. Assigning
    // over it would lose that result and block until the task ended.
    if (m_queryFuture.valid() || server == nullptr) return;
    auto task = m_nQueryMode == 0 ? &CADUsersDialogLogic::GroupQueryTask : &CADUsersDialogLogic::CustomQueryTask;
    // The text is copied, but the server item goes by reference and is read on the worker thread,
    // so it has to outlive the task; OnDestroy waits for that reason.
    m_queryFuture = std::async(std::launch::async, task, std::ref(m_clients), std::ref(m_poster), std::cref(*server),
                               text);
    StartMarquee();
    UpdateControls();
}

namespace {

// Does the shared work of both query tasks on the worker thread: connect, fetch the first page and
// note any error. The client is stored in the result because a later page can only come from the
// client that began the search.
std::unique_ptr<CADUsersDialogLogic::QueryResult> RunQuery(IADClientFactory& clients,
                                                           const CADServerConfigItem& server, int kind,
                                                           const std::string& text, bool custom) {
    auto result = std::make_unique<CADUsersDialogLogic::QueryResult>();
    result->client = clients.Make(server.GetUseSSL());
    result->customQuery = custom;
    result->hr = result->client->Connect(server.GetADServer(), server.GetADPort(), server.GetUsername(),
                                         server.GetPassword());
    // Skipped after a failed connect, so hr and the error text describe the connect.
    if (!HrFailed(result->hr)) result->hr = result->client->Search(kind, text, kADPageSize, result->entries);
    // A full page is excluded by name, so it counts as success even if HrFailed would class its
    // code as a failure.
    if (HrFailed(result->hr) && result->hr != kHrAdsPageFull) result->error = result->client->ErrorText(result->hr);
    return result;
}

}  // namespace

std::unique_ptr<CADUsersDialogLogic::QueryResult> CADUsersDialogLogic::GroupQueryTask(
    IADClientFactory& clients, IThreadPoster& poster, const CADServerConfigItem& server, std::string text) {
    auto result = RunQuery(clients, server, 0, GroupSearchText(text), false);
    // Posted once the result is complete. If the window thread is quicker than the return, get()
    // in OnQueryDone waits for it.
    poster.Post(kMsgADGroupDone);
    return result;
}

std::unique_ptr<CADUsersDialogLogic::QueryResult> CADUsersDialogLogic::CustomQueryTask(
    IADClientFactory& clients, IThreadPoster& poster, const CADServerConfigItem& server, std::string text) {
    // The administrator's query goes as typed: running it is the point.
    auto result = RunQuery(clients, server, 1, text, true);
    poster.Post(kMsgADCustomDone);
    return result;
}

std::unique_ptr<CADUsersDialogLogic::QueryResult> CADUsersDialogLogic::LoadMoreTask(
    IThreadPoster& poster, std::unique_ptr<QueryResult> result) {
    // The entries of the previous page are replaced, not extended; the rows already shown live in
    // the lists.
    result->hr = result->client->ContinueSearch(result->entries);
    // Tells OnQueryDone to add below the existing rows instead of clearing them first.
    result->appended = true;
    result->error.clear();
    if (HrFailed(result->hr) && result->hr != kHrAdsPageFull) result->error = result->client->ErrorText(result->hr);
    // One task continues both kinds of search, so the message follows the kind stored in the
    // result.
    poster.Post(result->customQuery ? kMsgADCustomDone : kMsgADGroupDone);
    return result;
}

void CADUsersDialogLogic::OnLoadMore() {
    if (m_pPendingResult != nullptr && !m_queryFuture.valid()) {
        // The pending result moves into the task, which then owns the client alone. The pointer is
        // null afterwards and the future valid, so a second click starts nothing.
        m_queryFuture = std::async(std::launch::async, &CADUsersDialogLogic::LoadMoreTask, std::ref(m_poster),
                                   std::move(m_pPendingResult));
        StartMarquee();
    }
    UpdateControls();
}

void CADUsersDialogLogic::OnGroupQueryDone() { OnQueryDone(false); }

void CADUsersDialogLogic::OnCustomQueryDone() { OnQueryDone(true); }

void CADUsersDialogLogic::OnQueryDone(bool custom) {
    m_c.progress->SetMarquee(false);
    m_c.progress->Show(false);
    if (!m_queryFuture.valid()) {
        UpdateControls();
        return;
    }
    // A continuation has already moved its result out, so what is still here belongs to an earlier
    // search that the new result replaces.
    m_pPendingResult.reset();
    std::unique_ptr<QueryResult> result = m_queryFuture.get();
    // The user may have switched modes while the task ran. A result of the other kind is dropped,
    // since its rows would go into the wrong list.
    if (result == nullptr || m_nQueryMode != (custom ? 1 : 0) || result->customQuery != custom) {
        UpdateControls();
        return;
    }
    if (!HrFailed(result->hr) || result->hr == kHrAdsPageFull) {
        if (!custom) {
            if (!result->appended) {
                m_availableGroups.clear();
                m_c.available->DeleteAllItems();
            }
            // Sorting covers this page alone: a later page goes below the earlier ones, even if
            // its names sort before theirs.
            std::vector<ADEntry> page = result->entries;
            SortGroups(page);
            for (ADEntry& group : page) {
                // A group already chosen is left out, so it does not appear in both lists.
                if (m_selectedByDN.count(group.distinguishedName) != 0) continue;
                m_c.available->InsertItem(m_c.available->GetItemCount(), group.name, 0);
                // The list row and the vector element are added together; OnAddGroup and ToolTip
                // find the group by its row number.
                m_availableGroups.push_back(std::move(group));
            }
        } else {
            if (!result->appended) m_c.users->DeleteAllItems();
            std::vector<ADEntry> page = result->entries;
            SortUsers(page);
            for (const ADEntry& user : page) {
                const int row = m_c.users->InsertItem(m_c.users->GetItemCount(), user.name, 0);
                m_c.users->SetItemText(row, 1, user.distinguishedName);
            }
        }
    } else {
        m_boxes.Show({std::string(Text(ETextId::ADQueryFailed)) + result->error, std::string(Text(ETextId::Caption)),
                      EMsgButtons::Ok, EMsgIcon::Warning});
    }
    // Only a full page can have a successor. Any other result is destroyed on return, and its
    // client with it.
    if (result->hr == kHrAdsPageFull) m_pPendingResult = std::move(result);
    UpdateControls();
}

// Derives the enabled state from the future, the selected server and the pending result. It has to
// run after a change to any of them, or the buttons show an outdated state.
void CADUsersDialogLogic::UpdateControls() {
    const bool may = !m_queryFuture.valid() && SelectedServer() != nullptr;
    m_c.testCustom->Enable(may);
    m_c.apply->Enable(may);
    m_c.clear->Enable(may);
    m_c.loadMore->Enable(may && m_pPendingResult != nullptr);
}

void CADUsersDialogLogic::FillSelectedGroups() {
    m_c.selected->DeleteAllItems();
    m_selectedGroups.clear();
    // The map gives one entry per DN in DN order; the sort below turns that into display order
    // before the rows are inserted, so rows and vector agree.
    for (const auto& [dn, group] : m_selectedByDN) m_selectedGroups.push_back(group);
    SortGroups(m_selectedGroups);
    for (const ADEntry& group : m_selectedGroups) {
        m_c.selected->InsertItem(m_c.selected->GetItemCount(), group.name, 0);
    }
}

void CADUsersDialogLogic::RebuildFilter() { m_strFilter = BuildGroupFilter(m_selectedGroups); }

void CADUsersDialogLogic::OnAddGroup() {
    const int row = m_c.available->GetNextSelected(-1);
    if (row < 0 || row >= static_cast<int>(m_availableGroups.size())) return;
    // A copy, because the element is erased from its vector further down while the group is still
    // needed.
    const ADEntry group = m_availableGroups[static_cast<std::size_t>(row)];
    m_selectedGroups.push_back(group);
    m_c.selected->InsertItem(m_c.selected->GetItemCount(), group.name, 0);
    m_c.available->DeleteItem(row);
    // The map is kept in step with the vector so that OnQueryDone leaves this group out of later
    // results.
    m_selectedByDN[group.distinguishedName] = group;
    m_availableGroups.erase(m_availableGroups.begin() + row);
    // Runs last, because the filter is written from m_selectedGroups in its current order. A new
    // group stands at the end until FillSelectedGroups sorts again.
    RebuildFilter();
}

// Mirrors OnAddGroup: the group goes to the end of the available list, and list row, vector and
// map change together before the filter is rebuilt.
void CADUsersDialogLogic::OnRemoveGroup() {
    const int row = m_c.selected->GetNextSelected(-1);
    if (row < 0 || row >= static_cast<int>(m_selectedGroups.size())) return;
    const ADEntry group = m_selectedGroups[static_cast<std::size_t>(row)];
    m_availableGroups.push_back(group);
    m_c.available->InsertItem(m_c.available->GetItemCount(), group.name, 0);
    m_c.selected->DeleteItem(row);
    m_selectedByDN.erase(group.distinguishedName);
    m_selectedGroups.erase(m_selectedGroups.begin() + row);
    RebuildFilter();
}

void CADUsersDialogLogic::OnListDblClk(int listId) {
    // The group is the one selected in the list, as with the buttons; the double click passes no
    // row.
    if (listId == adusers::kAvailable) OnAddGroup();
    if (listId == adusers::kSelected) OnRemoveGroup();
}

void CADUsersDialogLogic::OnServerSelChange() {
    UpdateControls();
    if (!m_queryFuture.valid() && SelectedServer() != nullptr) StartQuery();
}

void CADUsersDialogLogic::OnClearFilter() {
    m_c.filter->SetText("");
    // StartQuery checks for a running task and a missing server itself, so in those cases the edit
    // is cleared and no search follows.
    StartQuery();
}

void CADUsersDialogLogic::OnOK() {
    // In group mode the edit holds only search text and must not be read here; RebuildFilter has
    // already stored the filter after each change.
    if (m_nQueryMode == 1) m_strFilter = m_c.filter->GetText();
    m_bCustomQuery = m_nQueryMode == 1;
}

void CADUsersDialogLogic::OnDestroy() {
    // The result is left uncollected, so the future stays valid and StartQuery starts no new task
    // after this.
    if (m_queryFuture.valid()) m_queryFuture.wait();
}

std::string CADUsersDialogLogic::ToolTip(int listId, int row) const {
    const std::vector<ADEntry>* groups = listId == adusers::kAvailable  ? &m_availableGroups
                                         : listId == adusers::kSelected ? &m_selectedGroups
                                                                        : nullptr;
    // Other lists and rows outside the vector give an empty text.
    if (groups == nullptr || row < 0 || row >= static_cast<int>(groups->size())) return {};
    // The limit counts UTF-16 units while the DN is UTF-8, so a plain cut by bytes could split a
    // character.
    return CutToUtf16Units((*groups)[static_cast<std::size_t>(row)].distinguishedName, kADToolTipUnits);
}

}  // namespace gui
