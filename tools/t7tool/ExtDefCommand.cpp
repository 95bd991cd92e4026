// t7tool extdef --root DIR servers | def NAME | merge FILE: what the
// external definition access reads from an active tree.
//
//   servers     "server <name>" per server read, then "stamp <path> <time>"
//   def NAME    the definition file's sections ("[name]") and entries
//               ("key=value"), in key order
//   merge FILE  the merge file's rule set, printed

#include "ToolCommon.h"

#include "transobj7/ruleobj7.h"
#include "transobj7/t7external.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

template <typename Node, typename Map>
Node* First(const Map& map) {
    return static_cast<Node*>(map.GetFirst());
}

template <typename Node, typename Map>
Node* Next(const Map& map, Node* node) {
    return static_cast<Node*>(map.StepForward(node, 1));
}

void PrintTree(const TConf& tree) {
    const TConfSectionMap& sections = tree.m_layers[tree.m_currentLayer];
    for (auto* s = First<TConfSectionMapNode>(sections); s != nullptr; s = Next(sections, s)) {
        const TConfSection& section = s->GetValue();
        std::printf("[%s]\n", section.m_name.CStr());
        for (auto* e = First<TConfEntryMapNode>(section.m_entries); e != nullptr; e = Next(section.m_entries, e))
            std::printf("%s=%s\n", e->GetValue().m_key.CStr(), e->GetValue().m_value.CStr());
    }
}

}  // namespace

int T7ToolExtDef(int argc, char** argv) {
    if (argc < 5 || std::strcmp(argv[2], "--root") != 0) return 1;
    T7SetActiveRoot(argv[3]);
    const char* what = argv[4];
    CT7External& external = CT7External::Instance();
    CStatus status(0);
    if (std::strcmp(what, "servers") == 0 && argc == 5) {
        TConfFileMap servers;
        CT7FileStampMap stamps;
        (void)external.LoadServerConfigs(status, servers, &stamps);
        for (auto* node = First<TConfFileMapNode>(servers); node != nullptr; node = Next(servers, node))
            std::printf("server %s\n", node->GetKey().CStr());
        for (auto* node = stamps.First(); node != nullptr; node = stamps.Next(node))
            std::printf("stamp %s %lld\n", node->GetKey().CStr(), static_cast<long long>(node->m_value));
        return 0;
    }
    if (std::strcmp(what, "def") == 0 && argc == 6) {
        TConf tree;
        if (!external.LoadDefinitionFile(status, tree, CBasicString(argv[5])).IsOk()) return T7ToolRefused(status);
        PrintTree(tree);
        return 0;
    }
    if (std::strcmp(what, "merge") == 0 && argc == 6) {
        CT7RuleSet* raw = nullptr;
        if (!external.LoadMergeFile(status, raw, CBasicString(argv[5])).IsOk()) return T7ToolRefused(status);
        std::unique_ptr<CT7RuleSet> set(raw);
        if (set != nullptr) {
            const CBasicString text = T7ToolPrinted(*set);
            std::fwrite(text.CStr(), 1, static_cast<size_t>(text.Length()), stdout);
        }
        return 0;
    }
    return 1;
}
