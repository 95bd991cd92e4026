// Application-id file reader on arbitrary bytes: the lines fed one by one as
// the collectors do, and the same bytes loaded as a file, must give the same
// result; afterwards the links must hold together: no cycle in the parent
// links, children and descendants that agree with them, every record found by
// its id and its name.

#include "transobj7/AppDB.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// A file in memory, loaded by its /proc path.
std::string MemoryFile(const uint8_t* data, size_t size, int& fd) {
    fd = memfd_create("appid", MFD_CLOEXEC);
    if (fd < 0) return {};
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

void CheckLinks(const CT7AppDB& db) {
    const int count = db.Count();
    const CT7AppMap& map = db.AppMap();
    int visited = 0;
    for (const CT7AppMapNode* node = map.First(); node != nullptr; node = map.Next(node)) {
        ++visited;
        const CT7AppRecord& r = node->Record();
        Check(r.m_nId == node->Id() && r.m_nId != 0);
        Check(map.Lookup(r.m_nId) == &r);
        const CT7AppRecord* byName = db.FindByName(r.m_strName.CStr());
        Check(byName != nullptr && std::strcmp(byName->m_strLowerName.CStr(), r.m_strLowerName.CStr()) == 0);
        const CT7AppMapNode* next = map.Next(node);
        Check(r.m_pNext == (next != nullptr ? &next->Record() : nullptr));
        // The parent walk ends within the record count.
        int steps = 0;
        for (const CT7AppRecord* a = r.m_pParent; a != nullptr; a = a->m_pParent) {
            Check(a != &r && ++steps <= count);
        }
        if (r.m_pParent != nullptr) {
            Check(r.m_pParent->m_nId == r.m_nParentId);
            Check(r.m_pParent->m_descendants.Find(r.m_nId) != nullptr);
        }
        int children = 0;
        for (const CT7AppRecord* c = r.m_pFirstChild; c != nullptr; c = c->m_pNextSibling) {
            Check(c->m_pParent == &r && ++children <= r.m_children.Count());
        }
        Check(children == r.m_children.Count());
        for (auto* range = r.m_ranges.First(); range != nullptr; range = r.m_ranges.Next(range)) {
            Check(range->First() <= range->Last() && range->Record()->m_nId == range->Last());
        }
    }
    Check(visited == count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A deep parent chain costs depth squared in descendant entries; larger
    // inputs only slow the search down.
    if (size > 2048) return 0;

    CT7AppDB fed;
    int failedLine = 0;
    int number = 0;
    CStatus fedStatus(0);
    size_t start = 0;
    while (start < size) {
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data + start, '\n', size - start));
        const size_t stop = end != nullptr ? static_cast<size_t>(end - data) + 1 : size;
        CBasicString line;
        line.Assign(reinterpret_cast<const char*>(data + start), 0, static_cast<int>(stop - start));
        ++number;
        const CStatus status = fed.ParseLine(line);
        if (!status.IsOk()) {
            Check(status.Code() == 2);
            failedLine = number;
            fedStatus = status;
            break;
        }
        start = stop;
    }
    // A failed read leaves the records unlinked; linking them must still hold,
    // and linking twice must too.
    fed.LinkHierarchy();
    CheckLinks(fed);
    fed.LinkHierarchy();
    CheckLinks(fed);

    int fd = -1;
    const std::string path = MemoryFile(data, size, fd);
    if (path.empty()) return 0;
    CT7AppDB loaded;
    const CStatus status = loaded.Load(path.c_str());
    close(fd);
    Check(loaded.Count() == fed.Count());
    if (failedLine == 0) {
        Check(status.IsOk());
    } else {
        char expected[64];
        std::snprintf(expected, sizeof expected, "Line %d: ", failedLine);
        Check(status.Code() == 2 && std::strncmp(status.Text().CStr(), expected, std::strlen(expected)) == 0);
    }
    return 0;
}
