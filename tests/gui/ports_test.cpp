// The contract suites of the ports run against the fakes: the logic's tests
// lean on the fakes, so the fakes must keep the same rules as the adapters.

#include "contracts/CheckContract.h"
#include "contracts/ComboBoxContract.h"
#include "contracts/ListViewContract.h"
#include "contracts/PopupMenuContract.h"
#include "contracts/ProgressContract.h"
#include "contracts/StaticContract.h"
#include "contracts/TextEditContract.h"
#include "contracts/TreeViewContract.h"
#include "contracts/WindowContract.h"
#include "fakes/FakePorts.h"

#include <memory>

namespace {

using namespace guitest;
using namespace contracts;

// Gives every control traits struct below the same Make() and an empty Settle(), so that a derived
// struct adds only the user actions its own suite calls, as static functions.
template <typename Control>
struct FakeTraits {
    static std::unique_ptr<Control> Make() { return std::make_unique<Control>(); }
    static void Settle() {}
};

struct FakeButtonTraits : FakeTraits<FakeButton> {};
struct FakeStaticTraits : FakeTraits<FakeStatic> {};
struct FakeHeaderBandTraits : FakeTraits<FakeHeaderBand> {};
struct FakeProgressTraits : FakeTraits<FakeProgress> {};

struct FakeTextEditTraits : FakeTraits<FakeTextEdit> {
    using FakeTraits::Make;
    // Declaring a Make here hides the one inherited from FakeTraits, so the using-declaration is
    // needed to keep the call without arguments working. The same traits serve WindowContract and
    // TextEditContract.
    static std::unique_ptr<FakeTextEdit> Make(EditKind kind) {
        auto edit = std::make_unique<FakeTextEdit>();
        // Any kind other than MultiLine gives a single-line edit.
        edit->SetMultiLine(kind == EditKind::MultiLine);
        return edit;
    }
    // The suites hold the port interface, which has no typing action, so the call goes down to the
    // fake. The cast is unchecked: the edit must come from Make() of these traits.
    static bool Type(ITextEdit& edit, const std::string& text) { return static_cast<FakeTextEdit&>(edit).Type(text); }
};

struct FakeListViewTraits : FakeTraits<FakeListView> {
    static void Click(IListView& list, int row) { static_cast<FakeListView&>(list).Click(row); }
    static bool TypeLabel(IListView& list, const std::string& text) { return static_cast<FakeListView&>(list).TypeLabel(text); }
    static void EndLabelEdit(IListView& list, const std::optional<std::string>& text) {
        static_cast<FakeListView&>(list).EndLabelEdit(text);
    }
};

struct FakeTreeViewTraits : FakeTraits<FakeTreeView> {
    static void Click(ITreeView& tree, TreeItem item) { static_cast<FakeTreeView&>(tree).Click(item); }
    static bool IsEditingLabel(ITreeView& tree) { return static_cast<FakeTreeView&>(tree).IsEditingLabel(); }
    static bool TypeLabel(ITreeView& tree, const std::string& text) { return static_cast<FakeTreeView&>(tree).TypeLabel(text); }
    static void EndLabelEdit(ITreeView& tree, const std::optional<std::string>& text) {
        static_cast<FakeTreeView&>(tree).EndLabelEdit(text);
    }
};

struct FakeComboBoxTraits : FakeTraits<FakeComboBox> {
    using FakeTraits::Make;
    // Hides the inherited Make() just as in the text edit traits, hence the using-declaration here
    // too.
    static std::unique_ptr<FakeComboBox> Make(bool editable) { return std::make_unique<FakeComboBox>(editable); }
    static void Choose(IComboBox& combo, int index) { static_cast<FakeComboBox&>(combo).Choose(index); }
    static void Type(IComboBox& combo, const std::string& text) { static_cast<FakeComboBox&>(combo).Type(text); }
};

struct FakeCheckTraits : FakeTraits<FakeCheck> {
    // The group outlives its buttons: each test makes one group at a time.
    static std::vector<std::unique_ptr<FakeCheck>> MakeRadioGroup(int count) {
        // Static, because the buttons are used after this function has returned and still need
        // their group then.
        static std::vector<FakeCheck*> group;
        // All calls share the one vector, so each call starts it empty. Making a second group
        // while the first is in use would take the first one's members away.
        group.clear();
        std::vector<std::unique_ptr<FakeCheck>> radios;
        for (int i = 0; i < count; ++i) radios.push_back(std::make_unique<FakeCheck>(group));
        return radios;
    }
    static void Click(ICheck& check) { static_cast<FakeCheck&>(check).Click(); }
};

struct FakePopupMenusTraits {
    static std::unique_ptr<FakePopupMenus> Make() { return std::make_unique<FakePopupMenus>(); }
    // The command is queued before the menu is tracked, and the fake needs no look at the menu
    // model for that.
    static void ScriptChoice(IPopupMenus& menus, const MenuModel&, int command) {
        static_cast<FakePopupMenus&>(menus).Choose(command);
    }
    // A dismissal needs no script: without Choose() there is no command queued.
    static void ScriptDismiss(IPopupMenus&) {}
};

using WindowTraits = ::testing::Types<FakeButtonTraits, FakeTextEditTraits, FakeListViewTraits, FakeTreeViewTraits,
                                      FakeComboBoxTraits, FakeCheckTraits, FakeStaticTraits, FakeHeaderBandTraits,
                                      FakeProgressTraits>;
// Runs the nine control fakes through the common window rules. FakeButtonTraits has this suite
// only; the other eight also run through the suite of their own kind below.
INSTANTIATE_TYPED_TEST_SUITE_P(Fake, WindowContract, WindowTraits);
INSTANTIATE_TYPED_TEST_SUITE_P(Fake, TextEditContract, FakeTextEditTraits);
INSTANTIATE_TYPED_TEST_SUITE_P(Fake, ListViewContract, FakeListViewTraits);
INSTANTIATE_TYPED_TEST_SUITE_P(Fake, TreeViewContract, FakeTreeViewTraits);
INSTANTIATE_TYPED_TEST_SUITE_P(Fake, ComboBoxContract, FakeComboBoxTraits);
INSTANTIATE_TYPED_TEST_SUITE_P(Fake, CheckContract, FakeCheckTraits);
INSTANTIATE_TYPED_TEST_SUITE_P(Fake, StaticContract, FakeStaticTraits);
INSTANTIATE_TYPED_TEST_SUITE_P(Fake, HeaderBandContract, FakeHeaderBandTraits);
INSTANTIATE_TYPED_TEST_SUITE_P(Fake, ProgressContract, FakeProgressTraits);
INSTANTIATE_TYPED_TEST_SUITE_P(Fake, PopupMenuContract, FakePopupMenusTraits);

// A scripted choice of a grayed entry is refused: no administrator can make it.
TEST(FakePopupMenusTest, AGrayedEntryCannotBeChosen) {
    FakePopupMenus menus;
    menus.Choose(32772);
    // The refusal is expected here and not from Choose(), because only Track() has both the queued
    // command and the menu with its grayed entries.
    EXPECT_THROW(menus.Track(contracts::ItemCommandsMenu(), Point{}), std::logic_error);
}

}  // namespace

