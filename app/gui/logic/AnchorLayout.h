#pragma once

// Anchor layout: a window records, once, its client rectangle and the
// rectangles of the controls named in a constant table; after every size
// change each control is placed again from its recorded rectangle, the
// change of the client size and the flags and percentages of its entry.
// Both steps are pure functions here; the toolkit side only reads and moves
// the widgets.

#include "gui/logic/MainDialogLayout.h"

#include <cstdint>
#include <vector>

namespace gui {

inline constexpr uint32_t ANCHOR_LEFT = 0x01;
inline constexpr uint32_t ANCHOR_RIGHT = 0x02;
inline constexpr uint32_t ANCHOR_TOP = 0x04;
inline constexpr uint32_t ANCHOR_BOTTOM = 0x08;
inline constexpr uint32_t ANCHOR_MOVE_X = 0x10;
inline constexpr uint32_t ANCHOR_MOVE_Y = 0x20;
inline constexpr uint32_t ANCHOR_SIZE_X = 0x40;
inline constexpr uint32_t ANCHOR_SIZE_Y = 0x80;

struct AnchorEntry {
    int32_t nID;
    uint32_t nFlags;  // only the low byte counts
    uint8_t nMoveXPercent;
    uint8_t nMoveYPercent;
    uint8_t nSizeXPercent;
    uint8_t nSizeYPercent;
};

// Edges as RECT has them: right and bottom lie one past the area.
using AnchorRect = Rect;

// The client rectangle to record: an empty width or height counts as one
// pixel, so that a window captured before it had a size still has a reference.
AnchorRect CaptureAnchorClient(AnchorRect client);

// The new rectangle of every entry in [first, last), in table order.
// `stored` is the recorded client rectangle, `now` the current one,
// `recorded` the controls' recorded rectangles and `current` where they are
// now (one per entry each).
std::vector<AnchorRect> ApplyAnchorLayout(const AnchorRect& stored, const AnchorRect& now, const AnchorEntry* first,
                                          const AnchorEntry* last, const AnchorRect* recorded,
                                          const AnchorRect* current);

// Control ids of the Active Directory server page.
namespace adpage {
inline constexpr int kServerLabel = 1168;
inline constexpr int kServer = 1164;
inline constexpr int kPortLabel = 1169;
inline constexpr int kPort = 1165;
inline constexpr int kUseSSL = 1173;
inline constexpr int kUserLabel = 1170;
inline constexpr int kUser = 1166;
inline constexpr int kPasswordLabel = 1171;
inline constexpr int kPassword = 1167;
inline constexpr int kTest = 1110;
inline constexpr int kProgress = 1172;
}  // namespace adpage

// Control ids of the Active Directory users dialog.
namespace adusers {
inline constexpr int kIntro = 1182;
inline constexpr int kGroupMode = 1174;
inline constexpr int kCustomMode = 1175;
inline constexpr int kServerLabel = 1181;
inline constexpr int kServer = 1180;
inline constexpr int kLine = 1186;
inline constexpr int kGroupBox = 1176;
inline constexpr int kFilterLabel = 1177;
inline constexpr int kFilter = 1164;
inline constexpr int kTestCustom = 1133;
inline constexpr int kApply = 1187;
inline constexpr int kClear = 1188;
inline constexpr int kUsers = 1178;
inline constexpr int kAvailable = 1179;
inline constexpr int kAdd = 1142;
inline constexpr int kRemove = 1143;
inline constexpr int kSelected = 1185;
inline constexpr int kLoadMore = 1183;
inline constexpr int kProgress = 1184;
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
}  // namespace adusers

inline constexpr AnchorEntry kADServerPageAnchors[] = {
    {adpage::kServerLabel, 0x05, 100, 100, 100, 100}, {adpage::kServer, 0x07, 100, 100, 100, 100},
    {adpage::kPortLabel, 0x05, 100, 100, 100, 100},   {adpage::kPort, 0x07, 100, 100, 100, 100},
    {adpage::kUseSSL, 0x06, 100, 100, 100, 100},      {adpage::kUserLabel, 0x05, 100, 100, 100, 100},
    {adpage::kUser, 0x07, 100, 100, 100, 100},        {adpage::kPasswordLabel, 0x05, 100, 100, 100, 100},
    {adpage::kPassword, 0x07, 100, 100, 100, 100},    {adpage::kTest, 0x14, 50, 100, 0, 0},
    {adpage::kProgress, 0x07, 100, 100, 100, 100},
};

inline constexpr AnchorEntry kADUsersDialogAnchors[] = {
    {adusers::kIntro, 0x07, 100, 100, 100, 100},      {adusers::kGroupMode, 0x07, 100, 100, 100, 100},
    {adusers::kCustomMode, 0x07, 100, 100, 100, 100}, {adusers::kServerLabel, 0x05, 100, 100, 100, 100},
    {adusers::kServer, 0x07, 100, 100, 100, 100},     {adusers::kLine, 0x07, 100, 100, 100, 100},
    {adusers::kGroupBox, 0x0F, 100, 100, 100, 100},   {adusers::kFilterLabel, 0x05, 100, 100, 100, 100},
    {adusers::kFilter, 0x07, 100, 100, 100, 100},     {adusers::kTestCustom, 0x06, 100, 100, 100, 100},
    {adusers::kApply, 0x06, 100, 100, 100, 100},      {adusers::kClear, 0x06, 100, 100, 100, 100},
    {adusers::kUsers, 0x0F, 100, 100, 100, 100},      {adusers::kAvailable, 0x4D, 0, 0, 50, 0},
    {adusers::kAdd, 0x10, 50, 0, 0, 0},               {adusers::kRemove, 0x10, 50, 0, 0, 0},
    {adusers::kSelected, 0x4E, 0, 0, 50, 0},          {adusers::kLoadMore, 0x09, 100, 100, 100, 100},
    {adusers::kProgress, 0x0B, 100, 100, 100, 100},   {adusers::kOk, 0x0A, 100, 100, 100, 100},
    {adusers::kCancel, 0x0A, 100, 100, 100, 100},
};

}  // namespace gui
