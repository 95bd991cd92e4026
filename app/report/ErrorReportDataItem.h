#pragma once

// CErrorReportDataItem: one failure shown in an error sub-report (kind 2):
// what failed (the category), its status and two detail texts. Error rows do
// not merge. Used by one thread at a time.

#include "report/ReportDataItem.h"
#include "report/ReportMessages.h"
#include "status/Status.h"

#include <string>

// What failed.
enum EErrorCategory : int {
    kErrorConnectionFailed = 0,
    kErrorRequestRefused = 1,  // text: the request, second text: the reply
    kErrorIconsFailed = 2,
    kErrorFetchingData = 3,
    kErrorInvalidResponse = 4,
    kErrorOwnMessage = 5,
};

// The connection status of an appliance whose address is empty or cannot be
// read; the error text shows it in the report's language.
inline constexpr const char* kNoApplianceAddress = MessageId("the appliance has no address");

class CErrorReportDataItem : public CReportDataItem {
public:
    // An empty second text.
    CErrorReportDataItem(int category, const CStatus& status, const std::string& text);
    // A status of code 2.
    CErrorReportDataItem(int category, const std::string& text, const std::string& secondText);

    // The text becomes the given one.
    void SetText(CBasicString text) override;
    // Same class, and category, status code and both texts equal.
    bool IsSameKey(const CReportDataItem* other) const override;
    // Same class, and (category, status code, text, second text) of the other
    // row less than this row's: larger first, like the statistics rows.
    bool IsLess(const CReportDataItem* other) const override;
    void Merge(const CReportDataItem*) override {}
    std::optional<std::size_t> KeyHash() const override;

    int GetCategory() const { return m_nCategory; }
    const CStatus& GetStatus() const { return m_status; }
    const std::string& GetText() const { return m_strText; }
    const std::string& GetSecondText() const { return m_strSecondText; }

private:
    int m_nCategory;
    CStatus m_status;
    std::string m_strText;
    std::string m_strSecondText;
};
