#pragma once

// Tables that the rule import and export share, so that a rule written to the
// T-Series variables reads back the same.

#include "mp2string/mp2string.h"

#include <cstdint>

// One service entry of an application redirect.
struct T7RedirectService {
    enum When { kAlways, kHttpsForward, kSipTls, kSipPlain };
    int protocol;        // 6 TCP, 17 UDP, else an IP protocol number
    const char* ports;   // TCP and UDP only
    int timeout;         // session and balanced time-out; 0 keeps the default
    When when;
};

// An application redirect ("fw_access_rule_redir_to"): the local target
// (null: the rule-set variable "system_ip"), its services, and the connection
// by which the export recognises the row's services.
struct T7AppRedirect {
    const char* name;
    const char* target;
    const T7RedirectService* services;
    int serviceCount;
    int probeProtocol;
    int probePort;
};

const T7AppRedirect* T7AppRedirects(int& count);
const T7AppRedirect* T7FindAppRedirect(const char* name);

// "fw_access_rule_redir_mode" and the redirect target list's type: 1 cycles
// through the targets ("cycle"), 0 falls back in order ("fallback").
int T7RedirectListType(const CBasicString* mode);
const char* T7RedirectModeText(int listType);
