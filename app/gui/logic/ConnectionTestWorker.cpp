/*
 * Runs one connection test on the worker thread and keeps its outcome; a null appliance or another
 * connection kind leaves the preset failure untouched.
 */
#include "gui/logic/ConnectionTestWorker.h"

#include "collectors/ConnectionTest.h"
#include "core/ApplianceConfigItem.h"

namespace gui {

namespace {
constexpr int32_t kConnectionNetwork = 1;
}

CStatus CNetworkCollectorFactory::TestConnection(CApplianceConfigItem& appliance,
                                                 const std::shared_ptr<CSocketAbort>& abort) {
    return TestApplianceConnection(appliance, abort);
}

void CTestConnectionWorkerThread::Run() {
    if (m_pApplianceConfig == nullptr || m_pApplianceConfig->GetConnection() != kConnectionNetwork) return;
    const CStatus status = m_factory.TestConnection(*m_pApplianceConfig, m_pAbort);
    m_bResult = status.IsOk();
    // Only a failure replaces the text, so after a success it still reads "not set".
    if (!m_bResult) m_strResultText = status.Text().CStr();
}

}  // namespace gui
