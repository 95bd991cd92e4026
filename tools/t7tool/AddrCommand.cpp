// t7tool addr [--v6|--mac|--pair|--list] TEXT
//
// Parses TEXT with the model's address parsers and prints the normalised
// text: an IPv4 address expression by default, an IPv6 address with prefix
// (--v6), a MAC address (--mac), an address-pair list (--pair) or an IP
// target list (--list). Refused input prints "code <n>: <message>" (exit 2).

#include "transobj7/t7addr.h"

#include <cstdio>
#include <cstring>

int AddrCommand(int argc, char** argv);

namespace {

int Usage() {
    std::fputs("usage: t7tool addr [--v6|--mac|--pair|--list] TEXT\n", stderr);
    return 1;
}

int Refused(const CStatus& status) {
    const CStatusEntry* entry = status.Newest();
    const char* message = entry != nullptr && entry->message != nullptr ? entry->message->CStr() : status.Text().CStr();
    std::printf("code %d: %s\n", status.Code(), message);
    return 2;
}

int Print(const CBasicString& text) {
    std::printf("%s\n", text.CStr());
    return 0;
}

}  // namespace

// argv[0] is "addr".
int AddrCommand(int argc, char** argv) {
    const char* mode = "";
    const char* text = nullptr;
    if (argc == 2) {
        text = argv[1];
    } else if (argc == 3 && std::strncmp(argv[1], "--", 2) == 0) {
        mode = argv[1];
        text = argv[2];
    } else {
        return Usage();
    }

    if (*mode == '\0') {
        uint32_t addr = 0;
        uint32_t mask = 0xFFFFFFFFu;
        int32_t count = -1;
        const CStatus status = T7ParseAddrExpr(text, addr, mask, count);
        if (!status.IsOk()) return Refused(status);
        CBasicString out;
        (void)T7FormatAddrExpr(out, addr, mask, count);
        return Print(out);
    }
    if (std::strcmp(mode, "--v6") == 0) {
        uint8_t addr[16];
        int prefix = 128;
        if (T7ParseIPv6Prefix(text, addr, prefix) != 0) return Refused(CStatus(2, "Invalid IPV6 address"));
        const char* out = T7FormatIPv6Prefix(addr, prefix);
        if (out == nullptr) return Refused(CStatus(2, "Invalid IPV6 address"));
        return Print(out);
    }
    if (std::strcmp(mode, "--mac") == 0) {
        uint8_t mac[6];
        const CStatus status = T7ParseMac(text, mac);
        if (!status.IsOk()) return Refused(status);
        CBasicString out;
        T7FormatMac(mac, out);
        return Print(out);
    }
    if (std::strcmp(mode, "--pair") == 0) {
        CT7IPPairList list;
        const CStatus status = list.Parse(text);
        if (!status.IsOk()) return Refused(status);
        CBasicString out;
        list.Print(out);
        out.TrimLeft(" ");
        return Print(out);
    }
    if (std::strcmp(mode, "--list") == 0) {
        CT7IPList list;
        const CStatus status = list.Parse(text);
        if (!status.IsOk()) return Refused(status);
        CBasicString out;
        list.Print(out);
        return Print(out);
    }
    return Usage();
}
