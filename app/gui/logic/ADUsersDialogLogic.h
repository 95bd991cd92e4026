#pragma once

// The "Active Directory Users" dialog: decides which directory users a user
// report covers. Group mode lists the groups of the chosen server in pages of
// 256 ("Load more results" fetches the next) and moves groups between
// "Available Groups" and "Selected Groups"; the filter becomes an LDAP OR of
// one membership term pair per selected group. Custom mode takes a typed LDAP
// user filter, which can be run to list the users it finds.
//
// Every search runs on a task of the standard asynchronous facility with a
// new client of its own (honouring the server's use-SSL setting); the task
// posts kMsgADGroupDone or kMsgADCustomDone without data, and the window
// thread takes the result from the future. One task result is outstanding at
// a time; a result that arrives in the other mode is dropped. Groups are kept
// by distinguished name and listed by name, then DN, so two groups of one
// name in different OUs can both be chosen.
//
// Runs on the window thread; the tasks touch only their own result, their
// copies of the server's settings and text, the client factory and the poster.

#include "core/ADServerConfigItem.h"
#include "core/Configuration.h"
#include "gui/logic/ADDirectory.h"
#include "gui/logic/ADServerPageLogic.h"
#include "gui/logic/Ports.h"

#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gui {

inline constexpr int kADPageSize = 256;
// The tool tip text buffer holds 80 characters with the terminating zero.
inline constexpr std::size_t kADToolTipUnits = 79;

struct ADUsersDialogControls {
    ICheck* groupMode = nullptr;
    ICheck* customMode = nullptr;
    IComboBox* server = nullptr;
    IStatic* filterLabel = nullptr;
    ITextEdit* filter = nullptr;
    IButton* testCustom = nullptr;
    IButton* apply = nullptr;
    IButton* clear = nullptr;
    IButton* loadMore = nullptr;
    IListView* users = nullptr;
    IListView* available = nullptr;
    IListView* selected = nullptr;
    IWindow* add = nullptr;
    IWindow* remove = nullptr;
    IProgress* progress = nullptr;
};

class CADUsersDialogLogic final {
public:
    // The result of one task, handed over through the future.
    struct QueryResult {
        std::unique_ptr<IADClient> client;  // keeps the search open; destroyed last
        std::vector<ADEntry> entries;       // the last page
        HRESULT hr = 0;
        std::string error;
        bool appended = false;
        bool customQuery = false;
    };
    using ADServerMap = ConfigItemMap<CADServerConfigItem>;

    // `filter` and `customQuery` are the report data item's; `servers` may be null.
    CADUsersDialogLogic(ADUsersDialogControls controls, IMessageBoxes& boxes, IADClientFactory& clients,
                        IThreadPoster& poster, std::string filter, bool customQuery, const ADServerMap* servers);
    ~CADUsersDialogLogic();
    CADUsersDialogLogic(const CADUsersDialogLogic&) = delete;
    CADUsersDialogLogic& operator=(const CADUsersDialogLogic&) = delete;

    void OnInitDialog();
    void OnGroupMode();
    void OnCustomQueryMode();
    void StartQuery();
    void OnLoadMore();
    void OnGroupQueryDone();
    void OnCustomQueryDone();
    void OnAddGroup();
    void OnRemoveGroup();
    // A double click in a list (its control id).
    void OnListDblClk(int listId);
    void OnServerSelChange();
    void OnClearFilter();
    void OnOK();
    // The window goes: waits for an outstanding task; its post is not handled.
    void OnDestroy();

    // The tool tip of a row of a group list (its control id): the group's
    // DN cut to 79 UTF-16 units; empty for no group.
    std::string ToolTip(int listId, int row) const;

    // After OK: the filter and whether it is a custom query.
    const std::string& Filter() const { return m_strFilter; }
    bool CustomQuery() const { return m_bCustomQuery; }
    int QueryMode() const { return m_nQueryMode; }
    bool TaskOutstanding() const { return m_queryFuture.valid(); }
    const std::vector<ADEntry>& AvailableGroups() const { return m_availableGroups; }
    const std::vector<ADEntry>& SelectedGroups() const { return m_selectedGroups; }

    static std::unique_ptr<QueryResult> GroupQueryTask(IADClientFactory& clients, IThreadPoster& poster,
                                                       const CADServerConfigItem& server, std::string text);
    static std::unique_ptr<QueryResult> CustomQueryTask(IADClientFactory& clients, IThreadPoster& poster,
                                                        const CADServerConfigItem& server, std::string text);
    static std::unique_ptr<QueryResult> LoadMoreTask(IThreadPoster& poster, std::unique_ptr<QueryResult> result);

private:
    const CADServerConfigItem* SelectedServer() const;
    void UpdateControls();
    void FillSelectedGroups();
    void OnQueryDone(bool custom);
    void StartMarquee();
    void RebuildFilter();

    struct ServerForwarder final : IComboBoxEvents {
        CADUsersDialogLogic* owner = nullptr;
        void OnSelChange() override { owner->OnServerSelChange(); }
        void OnEditChange() override {}
    };

    ADUsersDialogControls m_c;
    ClickForwarder m_onGroupMode, m_onCustomMode;
    ServerForwarder m_onServer;
    IMessageBoxes& m_boxes;
    IADClientFactory& m_clients;
    IThreadPoster& m_poster;
    std::string m_strFilter;
    const ADServerMap* m_pADServers;
    std::vector<ADEntry> m_availableGroups;
    std::vector<ADEntry> m_selectedGroups;
    std::map<std::string, ADEntry> m_selectedByDN;
    std::future<std::unique_ptr<QueryResult>> m_queryFuture;
    std::unique_ptr<QueryResult> m_pPendingResult;
    int m_nQueryMode = 0;
    bool m_bCustomQuery;
};

}  // namespace gui
