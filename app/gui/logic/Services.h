#pragma once

// What the window logic asks of the world outside its controls. Each service
// is an interface so that the logic runs in tests without a display, a store
// of the user's or threads.

#include "core/Configuration.h"
#include "core/CredentialKeys.h"
#include "core/RegistryConfigReader.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gui {

// The configuration store as CConfigReader offers it.
class IConfigStore {
public:
    virtual ~IConfigStore() = default;
    // A new configuration; throws CConfigStoreError when the store cannot be used.
    virtual std::unique_ptr<CConfiguration> Read() = 0;
    // False when the configuration could not be stored; the store is then as it was.
    virtual bool Write(const CConfiguration& configuration) = 0;
};

// The store in the user's registry (TABULON_REGISTRY names another file).
class CRegistryConfigStore final : public IConfigStore {
public:
    CRegistryConfigStore() = default;
    // With a key pair of its own, for tools and tests.
    explicit CRegistryConfigStore(CCredentialKeyTexts keys) : m_reader(std::move(keys)) {}

    std::unique_ptr<CConfiguration> Read() override { return m_reader.Read(); }
    bool Write(const CConfiguration& configuration) override { return m_reader.Write(configuration); }

private:
    CRegistryConfigReader m_reader;
};

// The user, the machine and the program's folders.
class IEnv {
public:
    virtual ~IEnv() = default;
    // The login name; nullopt when it cannot be found.
    virtual std::optional<std::string> UserName() const = 0;
    // USERDOMAIN when set, else the short host name; nullopt when neither exists.
    virtual std::optional<std::string> Domain() const = 0;
    // The full path of the running program's file; empty when unreadable.
    virtual std::string ProgramPath() const = 0;
    virtual std::string CurrentDirectory() const = 0;
    // The Documents folder followed by "/VeltraneKVTabulon"; empty without a home.
    virtual std::string DocumentsFolder() const = 0;
};

class CSystemEnv final : public IEnv {
public:
    std::optional<std::string> UserName() const override;
    std::optional<std::string> Domain() const override;
    std::string ProgramPath() const override;
    std::string CurrentDirectory() const override;
    std::string DocumentsFolder() const override;
};

// Shell dialogs and programs.
class IShell {
public:
    virtual ~IShell() = default;
    // A folder chosen by the administrator; nullopt when cancelled.
    virtual std::optional<std::string> ChooseFolder(const std::string& title, const std::string& initial) = 0;
    // An existing file matching `filter` ("Supported Images (*.png)|*.png"); nullopt when cancelled.
    virtual std::optional<std::string> ChooseFile(const std::string& filter, const std::string& initial) = 0;
    // Runs `argv` in a terminal window without waiting; false when it could not start.
    virtual bool OpenInTerminal(const std::vector<std::string>& argv) = 0;
};

// Work on a thread of its own, which the window thread waits for in slices.
class IWorker {
public:
    virtual ~IWorker() = default;
    // Waits at most `slice`; true once the work has ended.
    virtual bool Wait(std::chrono::milliseconds slice) = 0;
};

class IWorkerRunner {
public:
    virtual ~IWorkerRunner() = default;
    virtual std::unique_ptr<IWorker> Start(std::function<void()> work) = 0;
};

// Hands a task from any thread to the window thread, which runs it later.
class IAsyncPoster {
public:
    virtual ~IAsyncPoster() = default;
    virtual void Post(std::function<void()> task) = 0;
};

}  // namespace gui
