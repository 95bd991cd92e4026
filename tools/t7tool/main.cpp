// t7tool: developer tool for rule-set texts and T-Series variable files.
//
//   t7tool tokens FILE   every object of the file, tokenized one after another
//   t7tool vars FILE     a variable file written back in canonical form
//   t7tool types         every type id: id, type name, factory name or "-"
//   t7tool new NAME      creates an object through the factory: "<id> <type name>"
// Options may stand anywhere after the command.
//
//   t7tool roundtrip FILE [--strict] [--print]
//                        print(read(print(read(x)))) must equal print(read(x))
//   t7tool check FILE    read, bind, bind references: "OK" or the refusal
//   t7tool featurelevel FILE N
//                        the rule set moved to feature level N, printed
//   t7tool diff A B      the difference tree of two objects (exit 1 when they differ)
//   t7tool extdef --root DIR servers | def NAME | merge FILE
//                        the external definition files of an active tree
//   t7tool netmatch FILE SET ADDR [COUNTRY] [MAC]
//                        "1" or "0" and the usage count of network set SET
//   t7tool addr [--v6|--mac|--pair|--list] TEXT   an address text, normalised
//   t7tool srvmatch FILE SET PROTO SRCPORT DSTPORT [NAME]
//                        1 when the service set SET covers the connection, else 0
//   t7tool match FILE    every test connection of the rule set through the matching
//   t7tool vfw-obj ...   T-Series variable conversions (VfwObjCommand.cpp)
//   t7tool vfw-import VARS [--old FILE] | vfw-export FILE
//                        whole rule sets to and from variables (VfwRulesCommand.cpp)
//
// Exit 0 on success, 1 on a usage error, 2 when the input is refused (the
// status is printed on standard output as "code <n>: <messages>").

#include "ToolCommon.h"
#include "transobj7/VfwVarMap.h"
#include "transobj7/tobj7.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int AddrCommand(int argc, char** argv);
int T7ToolSrvMatch(int argc, char** argv);
int T7ToolMatch(int argc, char** argv);

namespace {

// Every command with its arguments, as the usage text lists them.
constexpr const char* kCommands[] = {
    "tokens FILE",
    "vars FILE",
    "types",
    "new NAME",
    "roundtrip FILE [--strict] [--print]",
    "check FILE",
    "featurelevel FILE N",
    "diff A B",
    "extdef --root DIR servers | def NAME | merge FILE",
    "addr [--v6|--mac|--pair|--list] TEXT",
    "netmatch FILE SET ADDR [COUNTRY] [MAC]",
    "srvmatch FILE SET PROTO SRCPORT DSTPORT [NAME]",
    "match FILE",
    "vfw-obj FAMILY VARS N",
    "vfw-obj-export FILE",
    "vfw-import VARS [--old FILE]",
    "vfw-export FILE",
};

int Usage() {
    const char* lead = "usage:";
    for (const char* command : kCommands) {
        std::fprintf(stderr, "%s t7tool %s\n", lead, command);
        lead = "      ";
    }
    return 1;
}

int Refused(const CStatus& status) { return T7ToolRefused(status); }

bool ReadFile(const char* path, std::string& text) { return T7ToolReadFile(path, text); }

std::string Shown(const char* value) {
    std::string out;
    for (; *value != '\0'; ++value) {
        switch (*value) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += *value; break;
        }
    }
    return out;
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int Tokens(const char* path) {
    std::string bytes;
    if (!ReadFile(path, bytes)) return Refused(CStatus(2, "File %s could not be read", path));
    CBasicString text;
    text.Assign(bytes.data(), 0, static_cast<int>(bytes.size()));
    int pos = 0;
    for (;;) {
        while (pos < text.Length() && IsSpace(text.CStr()[pos])) ++pos;
        if (pos >= text.Length()) break;
        CBasicString type;
        mp2map tags;
        const CStatus status = T7TokenizeObject(text, pos, type, tags);
        if (!status.IsOk()) {
            std::fflush(stdout);
            return Refused(status);
        }
        std::printf("type=%s\n", Shown(type.CStr()).c_str());
        for (auto* node = static_cast<const mp2mapNode*>(tags.GetFirst()); node != nullptr;
             node = static_cast<const mp2mapNode*>(tags.StepForward(const_cast<mp2mapNode*>(node), 1)))
            std::printf("%s=%s\n", Shown(node->GetKey().CStr()).c_str(), Shown(node->GetValue().CStr()).c_str());
        std::printf("end=%d\n", pos);
    }
    return 0;
}

int Vars(const char* path) {
    mp2map vars;
    const CStatus status = T7LoadVars(path, vars);
    if (!status.IsOk()) return Refused(status);
    const CBasicString text = T7DumpVars(vars);
    std::fwrite(text.CStr(), 1, static_cast<size_t>(text.Length()), stdout);
    return 0;
}

int Types() {
    for (int i = 0; i < kT7TypeCount; ++i) {
        const T7TypeInfo& info = kT7Types[i];
        CT7Obj* object = T7CreateObject(info.name, nullptr);
        std::printf("%d\t%s\t%s\n", info.id, info.name, object != nullptr ? info.name : "-");
        delete object;
    }
    return 0;
}

int New(const char* name) {
    CT7Obj* object = T7CreateObject(name, nullptr);
    if (object == nullptr) return Refused(CStatus(2, "object of type '%s' does not exist", name));
    std::printf("%d %s\n", object->GetType(), object->GetTypeName());
    delete object;
    return 0;
}

// The options of every command, wherever they stand, moved right behind the
// command, each with its value; the other arguments follow in their order.
std::vector<char*> OptionsFirst(int argc, char** argv) {
    std::vector<char*> options, others;
    for (int i = 2; i < argc; ++i) {
        if (std::strncmp(argv[i], "--", 2) != 0) {
            others.push_back(argv[i]);
            continue;
        }
        options.push_back(argv[i]);
        const bool takesValue = std::strcmp(argv[i], "--root") == 0 || std::strcmp(argv[i], "--old") == 0;
        if (takesValue && i + 1 < argc) options.push_back(argv[++i]);
    }
    std::vector<char*> all(argv, argv + 2);
    all.insert(all.end(), options.begin(), options.end());
    all.insert(all.end(), others.begin(), others.end());
    all.push_back(nullptr);
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::vector<char*> arguments = OptionsFirst(argc, argv);
    argv = arguments.data();
    const std::string command = argv[1];
    T7RegisterTypes();
    if (command == "types") return argc == 2 ? Types() : Usage();
    if (command == "roundtrip") return argc >= 3 ? T7ToolRoundtrip(argc, argv) : Usage();
    if (command == "check") return argc == 3 ? T7ToolCheck(argc, argv) : Usage();
    if (command == "featurelevel") return argc == 4 ? T7ToolFeatureLevel(argc, argv) : Usage();
    if (command == "diff") return argc == 4 ? T7ToolDiff(argc, argv) : Usage();
    if (command == "netmatch") return argc >= 5 && argc <= 7 ? T7ToolNetMatch(argc, argv) : Usage();
    if (command == "extdef") {
        const int answer = T7ToolExtDef(argc, argv);
        return answer == 1 ? Usage() : answer;
    }
    if (command == "vfw-obj" || command == "vfw-obj-export") return T7ToolVfwObj(argc, argv);
    if (command == "vfw-import" || command == "vfw-export") return T7ToolVfwRules(argc, argv);
    if (command == "addr") return AddrCommand(argc - 1, argv + 1);
    if (command == "srvmatch") return T7ToolSrvMatch(argc, argv);
    if (command == "match") return argc == 3 ? T7ToolMatch(argc, argv) : Usage();
    if (argc != 3) return Usage();
    if (command == "new") return New(argv[2]);
    if (command == "tokens") return Tokens(argv[2]);
    if (command == "vars") return Vars(argv[2]);
    return Usage();
}
