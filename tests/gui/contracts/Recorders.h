/*
 * Records what a control reports so that a test can compare it afterwards. A test binds a recorder
 * by address, drives the control, then reads the public counters or lists. These only grow, so a
 * test that wants one step's events clears them first. The text helper below builds input of an
 * exact length for the field limit tests.
 */
#pragma once

// What the contract suites hear from a control.

#include "gui/logic/Ports.h"

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace contracts {

using namespace gui;

struct ShownRecorder final : IWindowEvents {
    void OnShown(bool shown) override { calls.push_back(shown); }
    std::vector<bool> calls;
};

struct TextRecorder final : ITextEditEvents {
    void OnTextUpdate() override { ++updates; }
    int updates = 0;
};

struct ListRecorder final : IListViewEvents {
    void OnItemChanged(int row, unsigned oldState, unsigned newState) override {
        changes.emplace_back(row, oldState, newState);
    }
    // The edit is logged before the answer is given, so a refused text still appears in the list;
    // nullopt and an empty string stay distinct.
    bool OnEndLabelEdit(int row, const std::optional<std::string>& text) override {
        edits.emplace_back(row, text);
        return accept;
    }
    std::vector<std::tuple<int, unsigned, unsigned>> changes;
    std::vector<std::pair<int, std::optional<std::string>>> edits;
    // Read at each call, so a test can switch between accepting and refusing from one edit to the
    // next.
    bool accept = true;
};

struct TreeRecorder final : ITreeViewEvents {
    void OnSelChanged(TreeItem oldItem, TreeItem newItem) override { changes.emplace_back(oldItem, newItem); }
    bool OnBeginLabelEdit(TreeItem item) override {
        begun.push_back(item);
        return allowEdit;
    }
    bool OnEndLabelEdit(TreeItem item, const std::optional<std::string>& text) override {
        edits.emplace_back(item, text);
        return accept;
    }
    std::vector<std::pair<TreeItem, TreeItem>> changes;
    std::vector<TreeItem> begun;
    std::vector<std::pair<TreeItem, std::optional<std::string>>> edits;
    bool allowEdit = true;
    bool accept = true;
};

struct ComboRecorder final : IComboBoxEvents {
    void OnSelChange() override { ++selChanges; }
    void OnEditChange() override { ++editChanges; }
    int selChanges = 0;
    int editChanges = 0;
};

struct CheckRecorder final : ICheckEvents {
    void OnClicked() override { ++clicks; }
    int clicks = 0;
};

// Texts of a length in UTF-16 units: Japanese (one unit, three UTF-8 bytes a
// character) and a character outside the BMP (two units, four bytes).
inline std::string Japanese(std::size_t characters) {
    static const char* const kKana[] = {"あ", "い", "う", "え", "お", "設", "定", "日", "本", "語"};
    std::string text;
    // The modulus must match the table's ten entries: 12 characters give all ten, then "あ" and
    // "い", which is 12 units or 36 bytes.
    for (std::size_t i = 0; i < characters; ++i) text += kKana[i % 10];
    return text;
}
inline const std::string kOutsideBmp = "\xF0\xA0\xAE\xB7";  // U+20BB7

}  // namespace contracts
