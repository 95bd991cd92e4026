#pragma once

// Popup menus: Track returns the command chosen, 0 when the menu was
// dismissed; grayed entries and separators cannot be chosen.
//
// Traits: `Make()` an IPopupMenus; `ScriptChoice(menus, model, command)`
// makes the next Track choose `command` as the administrator would;
// `ScriptDismiss(menus)` makes it dismiss the menu.

#include "contracts/Recorders.h"

#include <gtest/gtest.h>

namespace contracts {

inline MenuModel ItemCommandsMenu() {
    MenuModel model;
    model.entries = {
        {32771, "Create", false, 0, false, {}},
        {32772, "Delete", true, 0, false, {}},
        {0, "", false, 0, true, {}},
        {32774, "Rename", false, 0, false, {}},
        {32777, "Duplicate", false, 0, false, {}},
        {0, "More", false, 0, false, {{32780, "日本語", false, 0, false, {}}}},
    };
    return model;
}

template <typename Traits>
class PopupMenuContract : public ::testing::Test {};
TYPED_TEST_SUITE_P(PopupMenuContract);

TYPED_TEST_P(PopupMenuContract, ReturnsTheChosenCommandOrZero) {
    auto menus = TypeParam::Make();
    const MenuModel model = ItemCommandsMenu();
    for (int command : {32771, 32774, 32777}) {
        TypeParam::ScriptChoice(*menus, model, command);
        EXPECT_EQ(menus->Track(model, Point{200, 200}), command);
    }
    TypeParam::ScriptDismiss(*menus);
    EXPECT_EQ(menus->Track(model, Point{200, 200}), 0);
}

REGISTER_TYPED_TEST_SUITE_P(PopupMenuContract, ReturnsTheChosenCommandOrZero);

}  // namespace contracts
