#pragma once

// CReportSectionFlags: which sections of a security report a report data item
// includes, and how many entries each shows. Held by value in every
// CReportConfigItem; the configuration store reads and writes each field under
// the registry name given in the tables below. A plain record: all fields 0
// after construction (0 leaves a section out).

#include <cstdint>

// One group of nine section settings (malware, advanced threat detection, or
// botnet and spyware alerts).
struct CSectionFlagSet {
    int32_t m_nUsers = 0;
    int32_t m_nDestinations = 0;
    int32_t m_nGeoDestinations = 0;
    int32_t m_nSources = 0;
    int32_t m_nGeoSources = 0;
    int32_t m_nProtocols = 0;
    int32_t m_nApplications = 0;
    int32_t m_nURLs = 0;
    int32_t m_nUserAgents = 0;
};

struct CReportSectionFlags {
    CReportSectionFlags() = default;

    bool m_bIpsSeverities = false;        // "SecurityIpsSeverities"
    bool m_bIpsCategories = false;        // "SecurityIpsCategories"
    bool m_bIpsDetailsBySeverity = false; // "SecurityIpsDetailsBySeverity"
    int32_t m_nIpsUsers = 0;
    int32_t m_nIpsDestinations = 0;
    int32_t m_nIpsGeoDestinations = 0;
    int32_t m_nIpsSources = 0;
    int32_t m_nIpsGeoSources = 0;
    CSectionFlagSet m_virus;   // "SecurityVirus..."
    CSectionFlagSet m_atd;     // "SecurityATD..."
    CSectionFlagSet m_botnet;  // "SecurityBotnet..."
};

// Registry names, in field order, for the readers and writers.
struct SectionSwitchName {
    const char* name;
    bool CReportSectionFlags::*field;
};
inline constexpr SectionSwitchName kIpsSwitchNames[] = {
    {"SecurityIpsSeverities", &CReportSectionFlags::m_bIpsSeverities},
    {"SecurityIpsCategories", &CReportSectionFlags::m_bIpsCategories},
    {"SecurityIpsDetailsBySeverity", &CReportSectionFlags::m_bIpsDetailsBySeverity},
};

struct SectionCountName {
    const char* name;
    int32_t CReportSectionFlags::*field;
};
inline constexpr SectionCountName kIpsCountNames[] = {
    {"SecurityIpsUsers", &CReportSectionFlags::m_nIpsUsers},
    {"SecurityIpsDestinations", &CReportSectionFlags::m_nIpsDestinations},
    {"SecurityIpsGeoDestinations", &CReportSectionFlags::m_nIpsGeoDestinations},
    {"SecurityIpsSources", &CReportSectionFlags::m_nIpsSources},
    {"SecurityIpsGeoSources", &CReportSectionFlags::m_nIpsGeoSources},
};

// A group's registry names are its prefix followed by each section name.
struct SectionSetName {
    const char* prefix;
    CSectionFlagSet CReportSectionFlags::*field;
};
inline constexpr SectionSetName kSectionSetNames[] = {
    {"SecurityVirus", &CReportSectionFlags::m_virus},
    {"SecurityATD", &CReportSectionFlags::m_atd},
    {"SecurityBotnet", &CReportSectionFlags::m_botnet},
};

struct SectionName {
    const char* name;
    int32_t CSectionFlagSet::*field;
};
inline constexpr SectionName kSectionNames[] = {
    {"Users", &CSectionFlagSet::m_nUsers},
    {"Destinations", &CSectionFlagSet::m_nDestinations},
    {"GeoDestinations", &CSectionFlagSet::m_nGeoDestinations},
    {"Sources", &CSectionFlagSet::m_nSources},
    {"GeoSources", &CSectionFlagSet::m_nGeoSources},
    {"Protocols", &CSectionFlagSet::m_nProtocols},
    {"Applications", &CSectionFlagSet::m_nApplications},
    {"URLs", &CSectionFlagSet::m_nURLs},
    {"UserAgents", &CSectionFlagSet::m_nUserAgents},
};
