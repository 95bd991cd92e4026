#pragma once

// Services without the world: a store that counts its writes, a fixed
// environment and shell, workers and posts the test runs by hand.

#include "gui/logic/Services.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace guitest {

using namespace gui;

// Counts the reads and writes that reach the store behind it.
class CountingStore final : public IConfigStore {
public:
    explicit CountingStore(IConfigStore& store) : m_store(store) {}
    std::unique_ptr<CConfiguration> Read() override {
        // Counted before the call, so a read that yields no configuration counts too.
        ++m_reads;
        return m_store.Read();
    }
    bool Write(const CConfiguration& configuration) override {
        ++m_writes;
        return m_store.Write(configuration);
    }
    int Reads() const { return m_reads; }
    int Writes() const { return m_writes; }

private:
    // Held by reference, so the wrapped store must outlive this object.
    IConfigStore& m_store;
    int m_reads = 0;
    int m_writes = 0;
};

struct FakeEnv final : IEnv {
    std::optional<std::string> userName = "admin";
    std::optional<std::string> domain = "EXAMPLE";
    std::string programPath = "/opt/tabulon/VeltraneTabulon";
    std::string currentDirectory = "/opt/tabulon";
    std::string documentsFolder = "/home/admin/Documents/VeltraneKVTabulon";

    std::optional<std::string> UserName() const override { return userName; }
    std::optional<std::string> Domain() const override { return domain; }
    std::string ProgramPath() const override { return programPath; }
    std::string CurrentDirectory() const override { return currentDirectory; }
    std::string DocumentsFolder() const override { return documentsFolder; }
};

struct FakeShell final : IShell {
    std::optional<std::string> folder;
    std::optional<std::string> file;
    bool terminalStarts = true;
    std::vector<std::vector<std::string>> terminals;

    std::optional<std::string> ChooseFolder(const std::string&, const std::string&) override { return folder; }
    std::optional<std::string> ChooseFile(const std::string&, const std::string&) override { return file; }
    bool OpenInTerminal(const std::vector<std::string>& argv) override {
        // Recorded even when terminalStarts is false, so a test can see the arguments of a failed
        // start.
        terminals.push_back(argv);
        return terminalStarts;
    }
};

// Runs the work when the test says so; until then every wait times out.
class FakeWorkerRunner final : public IWorkerRunner {
public:
    class Worker final : public IWorker {
    public:
        explicit Worker(std::function<void()> work) : m_work(std::move(work)) {}
        bool Wait(std::chrono::milliseconds) override {
            ++m_waits;
            return m_done;
        }
        void Finish() {
            // The work runs at most once, and m_done is set after it, so a Wait() from inside the
            // work still reports false.
            if (!m_done && m_work) m_work();
            m_done = true;
        }
        int Waits() const { return m_waits; }

    private:
        std::function<void()> m_work;
        bool m_done = false;
        int m_waits = 0;
    };

    std::unique_ptr<IWorker> Start(std::function<void()> work) override {
        auto worker = std::make_unique<Worker>(std::move(work));
        // The caller owns the worker. This pointer dangles once the caller destroys it, and
        // entries are never removed.
        m_started.push_back(worker.get());
        return worker;
    }
    const std::vector<Worker*>& Started() const { return m_started; }

private:
    std::vector<Worker*> m_started;
};

// Keeps posted tasks until the test runs them, as the window thread would.
class FakeAsyncPoster final : public IAsyncPoster {
public:
    void Post(std::function<void()> task) override { m_tasks.push_back(std::move(task)); }
    int RunPending() {
        int ran = 0;
        while (!m_tasks.empty()) {
            // Taken off the queue before it runs, so a task may post another; that one runs in
            // this same call and is counted.
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            task();
            ++ran;
        }
        return ran;
    }

private:
    std::deque<std::function<void()>> m_tasks;
};

}  // namespace guitest
