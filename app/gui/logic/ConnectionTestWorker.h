#pragma once

// The connection test of the appliance page on a worker of the hand-shake
// (WorkerHandshake.h). The collectors come in through ICollectorFactory:
// the program's connects to the appliance, the tests' answer as told.

#include "gui/logic/WorkerHandshake.h"
#include "mp2iolib/SocketAbort.h"
#include "status/Status.h"

#include <memory>
#include <string>

class CApplianceConfigItem;

namespace gui {

class ICollectorFactory {
public:
    virtual ~ICollectorFactory() = default;
    // Makes the collector of the appliance's Type, connects, disconnects
    // after a success and returns the connect's status. Runs on the worker
    // thread; `abort`, triggered from the window thread, ends it at once.
    [[nodiscard]] virtual CStatus TestConnection(CApplianceConfigItem& appliance,
                                                 const std::shared_ptr<CSocketAbort>& abort) = 0;
};

// The appliance collectors of the program (TestApplianceConnection).
class CNetworkCollectorFactory final : public ICollectorFactory {
public:
    CStatus TestConnection(CApplianceConfigItem& appliance, const std::shared_ptr<CSocketAbort>& abort) override;
};

// Tests one appliance. With Connection 1 the factory's collector connects;
// any other Connection fails at once with "not set". The input is set
// before the start; the result is read between done and release. The item
// and the factory are read in Run only, which ends before done, so neither
// needs to outlive the window's wait.
class CTestConnectionWorkerThread final : public CWorkerThread {
public:
    CTestConnectionWorkerThread(ICollectorFactory& factory, CApplianceConfigItem* appliance)
        : m_factory(factory), m_pApplianceConfig(appliance) {}

    void Run() override;
    // Shuts the collector's connection down; the test ends at once.
    void RequestStop() override { m_pAbort->Abort(); }

    bool GetResult() const { return m_bResult; }
    std::string GetResultText() const { return m_strResultText; }

private:
    ICollectorFactory& m_factory;
    CApplianceConfigItem* m_pApplianceConfig;  // not owned
    std::shared_ptr<CSocketAbort> m_pAbort = std::make_shared<CSocketAbort>();
    bool m_bResult = false;
    std::string m_strResultText = "not set";
};

}  // namespace gui
