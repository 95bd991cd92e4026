// appdb_dump: loads an application-id file and prints what the database made
// of it: the counts, then the applications as a tree by parent link, then the
// applications whose parent is missing or would close a cycle.
//
// Exit codes: 0 loaded, 1 usage, otherwise the load's status code.

#include "transobj7/AppDB.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

void PrintRecord(const CT7AppRecord& r, int depth) {
    std::printf("%*s%d %s [%s]", depth * 2, "", r.m_nId, r.m_strName.CStr(), T7AppCategoryName(r.m_nCategory));
    if (r.m_nParentId > 0 && r.m_pParent == nullptr) std::printf(" (parent %d not linked)", r.m_nParentId);
    std::printf("\n");
}

// Prints a record and its subtree by first-child and next-sibling links,
// without recursion so that a long chain cannot exhaust the stack.
void PrintTree(const CT7AppRecord& root, int bound) {
    std::vector<std::pair<const CT7AppRecord*, int>> stack{{&root, 0}};
    int printed = 0;
    while (!stack.empty() && printed++ < bound) {
        auto [record, depth] = stack.back();
        stack.pop_back();
        PrintRecord(*record, depth);
        // Children go on the stack in reverse so that they print in order.
        const size_t mark = stack.size();
        for (const CT7AppRecord* c = record->m_pFirstChild; c != nullptr; c = c->m_pNextSibling) {
            stack.emplace_back(c, depth + 1);
        }
        std::reverse(stack.begin() + static_cast<long>(mark), stack.end());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s APPID_FILE\n", argc > 0 ? argv[0] : "appdb_dump");
        return 1;
    }
    CT7AppDB db;
    const CStatus status = db.Load(argv[1]);
    if (!status.IsOk()) {
        std::fprintf(stderr, "%s\n", status.Text().CStr());
        return status.Code();
    }
    const CT7AppMap& map = db.AppMap();
    int top = 0;
    int unlinked = 0;
    for (const CT7AppMapNode* n = map.First(); n != nullptr; n = map.Next(n)) {
        const CT7AppRecord& r = n->Record();
        if (r.m_nParentId <= 0) {
            ++top;
        } else if (r.m_pParent == nullptr) {
            ++unlinked;
        }
    }
    std::printf("records=%d top=%d\n", db.Count(), top);
    if (unlinked > 0) std::printf("unlinked=%d\n", unlinked);
    for (const CT7AppMapNode* n = map.First(); n != nullptr; n = map.Next(n)) {
        if (n->Record().m_nParentId <= 0) PrintTree(n->Record(), db.Count());
    }
    for (const CT7AppMapNode* n = map.First(); n != nullptr; n = map.Next(n)) {
        const CT7AppRecord& r = n->Record();
        if (r.m_nParentId > 0 && r.m_pParent == nullptr) PrintTree(r, db.Count());
    }
    return 0;
}
