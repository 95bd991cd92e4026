#pragma once

// A canonical text of a report collection, for golden files: every field of
// the collection, of each report in list order, of each sub-report in kind
// order and of each row, one per line, indented by level. Texts are quoted
// with \\, \", \n, \r, \t and \xHH escaped; times print as
// YYYY-MM-DD hh:mm:ss (all zeros for an unset time); borrowed configuration
// items print as their id text (or "-"); the application database and the
// IPS rules table print as their size and stamp. Rows of a class the dump does
// not know print as "row ?" with their counters, so a new class shows up in a
// diff instead of vanishing.

#include <string>

class CReportCollection;

std::string DumpReportCollection(const CReportCollection& collection);
