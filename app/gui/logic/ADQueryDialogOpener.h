#pragma once

// Joins the report data grid's "Active Directory Users" row to the AD users
// dialog: the row speaks of a custom flag, the dialog of the stored filter type.

#include "gui/logic/ADUsersDialogPort.h"
#include "gui/logic/ReportDataRows.h"

namespace gui {

class CADQueryDialogOpener final : public IOpenADUsersDialog {
public:
    explicit CADQueryDialogOpener(IADUsersDialogs& dialogs) : m_dialogs(dialogs) {}

    std::optional<ADUsersDialogResult> Open(const ConfigItemMap<CADServerConfigItem>* servers,
                                            const std::string& filter, bool custom) override {
        const auto choice = m_dialogs.EditADQueryFilter(servers, filter, custom ? kADFilterCustom : kADFilterGroups);
        if (!choice) return std::nullopt;
        return ADUsersDialogResult{choice->filter, choice->filterType == kADFilterCustom};
    }

private:
    IADUsersDialogs& m_dialogs;
};

}  // namespace gui
