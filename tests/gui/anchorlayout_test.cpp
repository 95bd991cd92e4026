/*
 * Checks how controls follow a window whose client area changes size. Resize captures a client
 * rectangle, applies a change of width and height to a copy, runs ApplyAnchorLayout over an anchor
 * table and returns the new rectangles by control id. Places supplies the starting rectangles, and
 * the table tests compare each result with start plus expected shift. Recorded rectangles, current
 * rectangles and results all run parallel to the anchor table, so they have to be built in table
 * order.
 */
#include "gui/logic/AnchorLayout.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <vector>

namespace {

using gui::AnchorEntry;
using gui::AnchorRect;

// A window of `client` whose controls all sit at `at`; returns where each
// control goes after the client grows by (dw, dh), by id.
std::map<int, AnchorRect> Resize(const AnchorEntry* first, const AnchorEntry* last, AnchorRect client,
                                 const std::map<int, AnchorRect>& at, int dw, int dh) {
    const AnchorRect stored = gui::CaptureAnchorClient(client);
    std::vector<AnchorRect> recorded;
    // Filled in table order, because the layout pairs rectangle and entry by index. An id without
    // a place makes at() throw, which fails the test.
    for (const AnchorEntry* e = first; e != last; ++e) recorded.push_back(at.at(e->nID));
    const AnchorRect now{client.left, client.top, client.right + dw, client.bottom + dh};
    // The same array serves as recorded and current places, so the controls count as not having
    // moved since the capture.
    const std::vector<AnchorRect> placed = gui::ApplyAnchorLayout(stored, now, first, last, recorded.data(),
                                                                  recorded.data());
    std::map<int, AnchorRect> out;
    for (std::size_t i = 0; i < placed.size(); ++i) out[first[i].nID] = placed[i];
    return out;
}

// Every control of a table at its own place, 10 px apart.
template <std::size_t N>
std::map<int, AnchorRect> Places(const AnchorEntry (&table)[N]) {
    // Each rectangle is 100 by 20 px while y steps by 10, so neighbours overlap. That does no harm
    // here: the tests compare shifts against each control's own start.
    std::map<int, AnchorRect> at;
    int y = 0;
    for (const AnchorEntry& e : table) {
        at[e.nID] = {10, y, 110, y + 20};
        y += 10;
    }
    return at;
}

// Expected shift of each edge against the starting place. Equal left and right shifts mean the
// control moves; a right shift alone means it grows.
struct Move {
    int id;
    int dLeft, dTop, dRight, dBottom;
};

// Each row names just the controls it checks. Half shares are truncated toward zero, as C++
// integer division does: 100 px gives 50, 1 px and -1 px give 0, and -101 px gives -50 where
// rounding down would give -51.
TEST(AnchorLayout, TablesMoveAndGrowTheirControls) {
    struct Case {
        const char* what;
        bool dialog;  // the users dialog, else the server page
        int dw, dh;
        std::vector<Move> moves;
    } cases[] = {
        {"users dialog 100 px wider", true, 100, 0,
         {{gui::adusers::kAvailable, 0, 0, 50, 0},
          {gui::adusers::kSelected, 50, 0, 100, 0},
          {gui::adusers::kAdd, 50, 0, 50, 0},
          {gui::adusers::kRemove, 50, 0, 50, 0},
          {gui::adusers::kOk, 100, 0, 100, 0},
          {gui::adusers::kCancel, 100, 0, 100, 0},
          {gui::adusers::kFilter, 0, 0, 100, 0},
          {gui::adusers::kApply, 100, 0, 100, 0},
          {gui::adusers::kServerLabel, 0, 0, 0, 0},
          {gui::adusers::kLoadMore, 0, 0, 0, 0},
          {gui::adusers::kProgress, 0, 0, 100, 0}}},
        {"users dialog 40 px taller", true, 0, 40,
         {{gui::adusers::kGroupBox, 0, 0, 0, 40},
          {gui::adusers::kAvailable, 0, 0, 0, 40},
          {gui::adusers::kSelected, 0, 0, 0, 40},
          {gui::adusers::kUsers, 0, 0, 0, 40},
          {gui::adusers::kAdd, 0, 0, 0, 0},
          {gui::adusers::kLoadMore, 0, 40, 0, 40},
          {gui::adusers::kProgress, 0, 40, 0, 40},
          {gui::adusers::kOk, 0, 40, 0, 40},
          {gui::adusers::kFilter, 0, 0, 0, 0}}},
        {"users dialog 1 px wider: half of it is nothing", true, 1, 0,
         {{gui::adusers::kAvailable, 0, 0, 0, 0}, {gui::adusers::kAdd, 0, 0, 0, 0}, {gui::adusers::kOk, 1, 0, 1, 0}}},
        {"users dialog 1 px narrower", true, -1, 0,
         {{gui::adusers::kAdd, 0, 0, 0, 0}, {gui::adusers::kSelected, -1, 0, -1, 0}}},
        {"users dialog 101 px narrower: truncated toward zero", true, -101, 0,
         {{gui::adusers::kAdd, -50, 0, -50, 0}, {gui::adusers::kAvailable, 0, 0, -50, 0}}},
        {"server page 100 px wider", false, 100, 0,
         {{gui::adpage::kServer, 0, 0, 100, 0},
          {gui::adpage::kPort, 0, 0, 100, 0},
          {gui::adpage::kUser, 0, 0, 100, 0},
          {gui::adpage::kPassword, 0, 0, 100, 0},
          {gui::adpage::kProgress, 0, 0, 100, 0},
          {gui::adpage::kUseSSL, 100, 0, 100, 0},
          {gui::adpage::kTest, 50, 0, 50, 0},
          {gui::adpage::kServerLabel, 0, 0, 0, 0},
          {gui::adpage::kPasswordLabel, 0, 0, 0, 0}}},
        {"server page taller: nothing moves", false, 0, 60,
         {{gui::adpage::kTest, 0, 0, 0, 0}, {gui::adpage::kServer, 0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AnchorEntry* first = c.dialog ? std::begin(gui::kADUsersDialogAnchors) : std::begin(gui::kADServerPageAnchors);
        const AnchorEntry* last = c.dialog ? std::end(gui::kADUsersDialogAnchors) : std::end(gui::kADServerPageAnchors);
        const auto at = c.dialog ? Places(gui::kADUsersDialogAnchors) : Places(gui::kADServerPageAnchors);
        const auto placed = Resize(first, last, {0, 0, 560, 440}, at, c.dw, c.dh);
        for (const Move& m : c.moves) {
            SCOPED_TRACE(m.id);
            const AnchorRect& o = at.at(m.id);
            EXPECT_EQ(placed.at(m.id), (AnchorRect{o.left + m.dLeft, o.top + m.dTop, o.right + m.dRight,
                                                   o.bottom + m.dBottom}));
        }
    }
}

// Half of the one pixel of growth truncates to 0. Had the result been worked out from the recorded
// left edge, the control would jump from 200 back to 10; the current rectangle has to come back
// untouched.
TEST(AnchorLayout, PercentMovesKeepTheCurrentPlaceWhenTheyComeToNothing) {
    // A control somewhere else than recorded stays there when its share is 0.
    const AnchorEntry table[] = {{7, 0x10, 50, 0, 0, 0}};
    const AnchorRect recorded{10, 10, 50, 30};
    const AnchorRect current{200, 10, 240, 30};
    // The table has one entry, so the address of a single rectangle is enough for each of the two
    // parallel arrays.
    const auto placed = gui::ApplyAnchorLayout({0, 0, 100, 100}, {0, 0, 101, 100}, std::begin(table),
                                               std::end(table), &recorded, &current);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0], current);
}

// Width and height are corrected separately: {5, 5, 5, 40} has no width, so its right edge becomes
// 6, while its height of 35 stays.
TEST(AnchorLayout, AnEmptyClientAreaCountsAsOnePixel) {
    struct Case {
        AnchorRect client;
        AnchorRect stored;
    } cases[] = {
        {{0, 0, 0, 0}, {0, 0, 1, 1}},
        {{5, 5, 5, 40}, {5, 5, 6, 40}},
        {{0, 7, 30, 7}, {0, 7, 30, 8}},
        {{0, 0, 30, 40}, {0, 0, 30, 40}},
    };
    for (const Case& c : cases) EXPECT_EQ(gui::CaptureAnchorClient(c.client), c.stored);
    // Growing from that reference moves a right-anchored control by the whole width less one.
    const AnchorEntry table[] = {{1, 0x0A, 100, 100, 100, 100}};
    const AnchorRect at{0, 0, 10, 10};
    // The empty client is captured as 1 by 1, so a client of 101 by 51 means growth of 100 and 50.
    // The control keeps its size of 10 by 10 and lands at 100, 50.
    const auto placed = gui::ApplyAnchorLayout(gui::CaptureAnchorClient({0, 0, 0, 0}), {0, 0, 101, 51},
                                               std::begin(table), std::end(table), &at, &at);
    EXPECT_EQ(placed[0], (AnchorRect{100, 50, 110, 60}));
}

}  // namespace
