#pragma once

// The appliance import dialog's decisions ("Import Appliance(s) from
// Fleetdeck"): Connect logs in to the central management service with the
// typed address, login and password, reads its listing and shows it as a
// tree of ranges, clusters and appliances with check boxes; checking an item
// with children checks (and opens) everything under it; OK adds every
// checked appliance to the configuration as a new R-Series appliance with
// the typed login and password, on the lowest free ids.
//
// The tree's items point at the records of the client of the last Connect,
// which this class owns until the next Connect or its end. Everything runs
// on the window thread, the network exchange included.

#include "core/Configuration.h"
#include "gui/logic/MCImportClient.h"
#include "gui/logic/Ports.h"
#include "gui/logic/Texts.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace gui {

// The command that opens the import dialog from the appliance list.
inline constexpr int kCmdImport = 32776;

class ICheckTreeEvents {
public:
    // A click on the check box of `item`, before the tree toggles the
    // item's own check (NM_CLICK on the state icon).
    virtual void OnCheckBoxClick(TreeItem item) = 0;

protected:
    ~ICheckTreeEvents() = default;
};

// A tree with a check box on every item. Items are added at the end of
// their parent's children; the logic decides the order.
class ICheckTreeView : public virtual IWindow {
public:
    virtual TreeItem AppendItem(TreeItem parent, const std::string& text, std::intptr_t data) = 0;
    virtual void DeleteAllItems() = 0;
    virtual int GetCount() const = 0;
    virtual std::string GetItemText(TreeItem item) const = 0;
    virtual std::intptr_t GetItemData(TreeItem item) const = 0;
    virtual TreeItem GetRootItem() const = 0;
    virtual TreeItem GetChildItem(TreeItem item) const = 0;
    virtual TreeItem GetNextSiblingItem(TreeItem item) const = 0;
    virtual void Expand(TreeItem item, bool expand) = 0;
    virtual bool IsExpanded(TreeItem item) const = 0;
    virtual void SetCheck(TreeItem item, bool checked) = 0;
    virtual bool GetCheck(TreeItem item) const = 0;
    virtual void BindCheckTreeEvents(ICheckTreeEvents* events) = 0;
};

// The controls of the dialog.
struct BoxImportControls {
    ITextEdit& address;
    ITextEdit& login;
    ITextEdit& password;
    ICheckTreeView& tree;
};

class CBoxImportLogic final : public ICheckTreeEvents {
public:
    static constexpr const char* kDefaultLogin = "root";

    CBoxImportLogic(BoxImportControls controls, IMessageBoxes& boxes);
    ~CBoxImportLogic();
    CBoxImportLogic(const CBoxImportLogic&) = delete;
    CBoxImportLogic& operator=(const CBoxImportLogic&) = delete;

    // The configuration that receives the imported appliances (not owned).
    void SetConfiguration(CConfiguration* configuration) { m_pConfiguration = configuration; }

    // Limits the fields and presets them: an empty address, the login
    // "root", an empty password.
    void OnInitDialog();
    void OnConnect();
    // True: the dialog ends with OK (appliances may have been added);
    // false: as Cancel (the tree was empty).
    bool OnOK();
    void OnCheckBoxClick(TreeItem item) override;

    // The tree of a listing: ranges by number, clusters and appliances by
    // name (byte order); range 0 is left out.
    static void FillTree(ICheckTreeView& tree, const MCRangeList& ranges);
    // Adds one appliance with the item defaults on the lowest free id and
    // returns that id.
    static int32_t AddImportedAppliance(CConfiguration& configuration, const std::string& name,
                                        const std::string& address, const std::string& login,
                                        const std::string& password);

    const MCImportClient* Client() const { return m_pClient.get(); }

private:
    void ShowError(ETextId text, const std::string& reason = {});
    void CheckSubtree(TreeItem item, bool checked);
    void ImportChecked(TreeItem item, const std::string& login, const std::string& password);

    BoxImportControls m_controls;
    IMessageBoxes& m_boxes;
    CConfiguration* m_pConfiguration = nullptr;
    std::unique_ptr<MCImportClient> m_pClient;
};

}  // namespace gui
