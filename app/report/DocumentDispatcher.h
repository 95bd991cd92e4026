#pragma once

// CDocumentDispatcher: hands the finished PDF document of a report job to one
// delivery. The status is -1 until ProcessReport has run, then 0 delivered,
// 1 failed, or for e-mail the mail program's exit status. The report job owns
// its dispatchers through std::unique_ptr; a dispatcher borrows its delivery
// item from the configuration.
//
// Used by the report job's thread only.

#include "core/DeliveryConfigItem.h"
#include "report/ReportTime.h"

#include <utility>

typedef struct _HPDF_Doc_Rec* HPDF_Doc;

class CDocumentDispatcher {
public:
    explicit CDocumentDispatcher(CDeliveryConfigItem* delivery = nullptr, ReportClock clock = LocalTimeNow)
        : m_pDelivery(delivery), m_clock(std::move(clock)) {}
    CDocumentDispatcher(const CDocumentDispatcher&) = delete;
    CDocumentDispatcher& operator=(const CDocumentDispatcher&) = delete;
    virtual ~CDocumentDispatcher() = default;

    virtual void ProcessReport(HPDF_Doc document) = 0;
    virtual int GetStatus() const { return m_nStatus; }

    CDeliveryConfigItem* GetDelivery() const { return m_pDelivery; }
    void SetDelivery(CDeliveryConfigItem* delivery) { m_pDelivery = delivery; }
    void SetStatus(int status) { m_nStatus = status; }

protected:
    struct tm Now() const { return m_clock ? m_clock() : LocalTimeNow(); }

    CDeliveryConfigItem* m_pDelivery;  // not owned
    int m_nStatus = -1;
    ReportClock m_clock;
};
