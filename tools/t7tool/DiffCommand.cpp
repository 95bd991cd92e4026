// t7tool diff A B: the difference tree of two objects; exit 0 when they are
// equal, 1 when they differ.

#include "ToolCommon.h"

#include "transobj7/t7diff.h"

#include <cstdio>
#include <memory>

int T7ToolDiff(int argc, char** argv) {
    if (argc != 4) return 1;
    CT7Obj* raw = nullptr;
    CStatus status = T7ToolLoadObject(argv[2], raw);
    if (!status.IsOk()) return T7ToolRefused(status);
    std::unique_ptr<CT7Obj> first(raw);
    status = T7ToolLoadObject(argv[3], raw);
    if (!status.IsOk()) return T7ToolRefused(status);
    std::unique_ptr<CT7Obj> second(raw);

    CT7DiffSection root;
    const int differs = first->Diff(&root, second.get(), 0);
    CBasicString text;
    T7DumpDiffTree(root, text);
    std::fwrite(text.CStr(), 1, static_cast<size_t>(text.Length()), stdout);
    return differs != 0 ? 1 : 0;
}
