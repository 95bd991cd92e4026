/*
 * Computes where each anchored control goes after a size change. Every new edge comes from the
 * recorded rectangle plus the total change since recording, so truncated shares never add up over
 * many resizes. On each axis the percentage move and growth are worked out first, then the edge
 * flags may overwrite them; an edge that neither step sets keeps its current position.
 */
#include "gui/logic/AnchorLayout.h"

namespace gui {

namespace {

// The share of a change, truncated toward zero.
int Share(uint8_t percent, int change) { return static_cast<int>(percent / 100.0 * change); }

}  // namespace

AnchorRect CaptureAnchorClient(AnchorRect client) {
    if (client.top == client.bottom) ++client.bottom;
    if (client.left == client.right) ++client.right;
    return client;
}

std::vector<AnchorRect> ApplyAnchorLayout(const AnchorRect& stored, const AnchorRect& now, const AnchorEntry* first,
                                          const AnchorEntry* last, const AnchorRect* recorded,
                                          const AnchorRect* current) {
    std::vector<AnchorRect> placed;
    if (first == nullptr || last == nullptr || last < first) return placed;
    placed.reserve(static_cast<std::size_t>(last - first));
    const int dW = now.Width() - stored.Width();
    const int dH = now.Height() - stored.Height();
    // The index walks all three arrays together, so `recorded` and `current` must hold an entry
    // for every one in the table, in table order.
    for (std::size_t i = 0; first + i != last; ++i) {
        const AnchorEntry& entry = first[i];
        const uint32_t flags = entry.nFlags & 0xFFu;
        const AnchorRect& o = recorded[i];
        AnchorRect r = current[i];

        const int mx = (flags & ANCHOR_MOVE_X) != 0 ? Share(entry.nMoveXPercent, dW) : 0;
        const int gx = (flags & ANCHOR_SIZE_X) != 0 ? Share(entry.nSizeXPercent, dW) : 0;
        if (mx != 0 || gx != 0) {
            r.left = o.left + mx;
            r.right = o.right + gx + mx;
        }
        switch (flags & 0x03u) {
        // Right edge alone: the control follows that edge and grows leftward. With dW = 100 and a
        // 50 percent size share, right moves by 100 and left by 100 - 50 = 50, so the width gains
        // 50.
        case 2:
            r.right = o.right + dW;
            r.left = o.left - gx + dW;
            break;
        case 3:
            r.right = o.right + dW;
            break;
        default:
            break;
        }

        const int my = (flags & ANCHOR_MOVE_Y) != 0 ? Share(entry.nMoveYPercent, dH) : 0;
        const int gy = (flags & ANCHOR_SIZE_Y) != 0 ? Share(entry.nSizeYPercent, dH) : 0;
        if (my != 0 || gy != 0) {
            r.top = o.top + my;
            r.bottom = o.bottom + gy + my;
        }
        switch (flags & 0x0Cu) {
        case 8:
            r.bottom = o.bottom + dH;
            r.top = o.top - gy + dH;
            break;
        case 12:
            r.bottom = o.bottom + gy + my + dH;
            break;
        default:
            break;
        }
        placed.push_back(r);
    }
    return placed;
}

}  // namespace gui
