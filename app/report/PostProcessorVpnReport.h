#pragma once

// CPostProcessorVpnReport: shortens the VPN client version (kind 70) and
// client operating system (kind 69) texts of a VPN report so that equal
// versions from differently configured clients merge into one row. Keeps no
// state; the patterns are built once per process and only read.

#include "report/PostProcessor.h"

#include <string>

class CPostProcessorVpnReport : public CPostProcessor {
public:
    void Process(CSortedReportDataCollection* report) override;
};

// "Veltrane Waypoint Agent 3.6" (optionally " - Hotfix N") from a full
// client version text; empty when the text is not a client version.
std::string NormalizeVpnClientVersion(const std::string& text);
// "Windows 7(x64)" or "Windows XP SP3" from an operating system text, without
// the adapter clause; empty when the text is not a Windows version.
std::string NormalizeWindowsVersion(const std::string& text);
