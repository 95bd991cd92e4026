#pragma once

// RequestListRow: the fields of one row of a request-list sub-report (web
// requests per category, domain, user or address). A row class of such a
// sub-report derives from CReportDataItem and from this struct; the
// request-list renderer finds the fields through a cast and skips rows that
// carry none. No collector fills these rows yet.

#include "mp2string/mp2string.h"

#include <cstdint>

struct RequestListRow {
    virtual ~RequestListRow() = default;

    uint32_t duration = 0;      // seconds
    uint32_t bandwidth = 0;     // bytes
    int32_t requestCount = 0;
    CBasicString domain;
    CBasicString category;
    CBasicString user;
    CBasicString address;
};
