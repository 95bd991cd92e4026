#pragma once

// Reads a report fixture (JSON) into a report collection, so that any report
// can be drawn without appliances. The fixture holds the layout, the
// collection's flags, the reports with their sub-reports and rows, and the
// shared data the renderers look names up in: a small application database
// (appid.csv lines), an IPS rules table and threat details.
//
// Every field is optional; a field of the wrong type, an unknown row form or
// malformed JSON is an error naming where it is. The loaded fixture owns
// everything the collection points to.

#include "core/CustomizationConfigItem.h"
#include "core/MaliciousFileRecord.h"
#include "report/ReportCollection.h"

#include <memory>
#include <string>

struct LoadedFixture {
    CCustomizationConfigItem layout;
    CReportCollection collection;
    std::unique_ptr<MaliciousFileTable> threats;
};

// Fills `fixture` from the JSON text; false with `error` set on bad input.
bool LoadFixture(const std::string& json, LoadedFixture& fixture, std::string& error);
