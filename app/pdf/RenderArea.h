#pragma once

// The free area of the current page, passed from section to section, and the
// rectangle of a table cell: PDF points, origin bottom left, y upwards.
struct RenderArea {
    float x = 0;       // left edge of the usable width
    float y = 0;       // top of the free space (a body cell: its lower edge)
    float width = 0;   // usable width
    float height = 0;  // height of the block drawn last (a fresh page: down to 20 pt above the bottom margin)
};
