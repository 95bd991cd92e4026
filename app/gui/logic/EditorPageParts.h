#pragma once

// What the delivery, layout and consolidation group pages share: the
// notifications of one control handed to a function (a page listens to many
// edits, and ITextEditEvents does not say which one spoke), the text colours
// of an edit, and the rectangles their size handlers compute.

#include "gui/logic/Ports.h"

#include <functional>
#include <string>
#include <utility>

namespace gui {

class CTextUpdateCall final : public ITextEditEvents {
public:
    explicit CTextUpdateCall(std::function<void()> call) : m_call(std::move(call)) {}
    void OnTextUpdate() override { m_call(); }

private:
    std::function<void()> m_call;
};

class CSelChangeCall final : public IComboBoxEvents {
public:
    explicit CSelChangeCall(std::function<void()> call) : m_call(std::move(call)) {}
    void OnSelChange() override { m_call(); }
    void OnEditChange() override {}

private:
    std::function<void()> m_call;
};

class CClickedCall final : public ICheckEvents {
public:
    explicit CClickedCall(std::function<void()> call) : m_call(std::move(call)) {}
    void OnClicked() override { m_call(); }

private:
    std::function<void()> m_call;
};

// The colours an edit draws its text and its background in (WM_CTLCOLOREDIT).
class IEditColours {
public:
    virtual void SetEditColours(Rgb text, Rgb background) = 0;

protected:
    ~IEditColours() = default;
};

inline constexpr Rgb kPageWhite{255, 255, 255};
inline constexpr Rgb kTextBlack{0, 0, 0};
inline constexpr Rgb kValidText{0, 130, 0};
inline constexpr Rgb kInvalidText{130, 0, 0};
inline constexpr Rgb kDisabledEditBackground{240, 240, 240};

// A control's place in its page's client area.
struct CtlRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int Right() const { return x + width; }
    bool operator==(const CtlRect&) const = default;
};

struct CtlSize {
    int width = 0;
    int height = 0;
};

// Labels stand 100 pixels wide before fields that start 130 pixels in; the
// toolkit's font is wider than the one those widths were made for, so a
// label whose text needs more takes it, up to 5 pixels short of the field.
inline int LabelWidth(int natural) { return natural < 100 ? 100 : (natural > 125 ? 125 : natural); }
// The least room between two rows of controls on an editor page.
inline constexpr int kRowGap = 6;

// Puts `text` into `edit` only when it differs, as dialog data exchange
// does: an edit whose text stays the same sends no update.
inline void PutText(ITextEdit& edit, const std::string& text) {
    if (edit.GetText() != text) edit.SetText(text);
}

}  // namespace gui
