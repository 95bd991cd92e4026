// Starts or stops the test directory server of a CTest fixture:
//   slapd_fixture start <folder>   makes and starts the server, writes <folder>/state
//   slapd_fixture start <folder> <extra.ldif>   the same with more entries
//   slapd_fixture stop <folder>    stops it and removes the folder
#include "ldap/SlapdPeer.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (std::strcmp(argv[1], "start") != 0 && std::strcmp(argv[1], "stop") != 0)) {
        std::fprintf(stderr, "usage: slapd_fixture start <folder> [<extra.ldif>] | stop <folder>\n");
        return 2;
    }
    const std::string folder = argv[2];
    slapdpeer::Instance instance;
    if (std::strcmp(argv[1], "stop") == 0) {
        if (!slapdpeer::ReadState(folder, instance)) instance.folder = folder;
        slapdpeer::Stop(instance);
        return 0;
    }
    if (slapdpeer::ReadState(folder, instance)) slapdpeer::Stop(instance);
    std::string error;
    std::string extra;
    if (argc == 4) {
        std::ifstream file(argv[3], std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        if (!file) {
            std::fprintf(stderr, "slapd_fixture: cannot read %s\n", argv[3]);
            return 1;
        }
        extra = text.str();
    }
    if (!slapdpeer::Start(folder, instance, error, extra) || !slapdpeer::WriteState(instance, error)) {
        std::fprintf(stderr, "slapd_fixture: %s\n", error.c_str());
        slapdpeer::Stop(instance);
        return 1;
    }
    std::printf("slapd %d on ldap://127.0.0.1:%d and ldaps://127.0.0.1:%d\n", instance.pid, instance.ldapPort,
                instance.ldapsPort);
    return 0;
}
