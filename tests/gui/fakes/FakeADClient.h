#pragma once

// A scripted directory for the Active Directory windows: every client made
// from the factory binds with the scripted result and serves the scripted
// pages in turn; searches and their use-SSL flags are recorded. A gate holds
// the clients' calls until the test opens it, to keep a task running.
// The poster records the messages tasks post, for the test to wait on.

#include "gui/logic/ADDirectory.h"

#include "collectors/ADClient.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace guitest {

struct FakeDirectory {
    std::mutex mutex;
    HRESULT connectResult = 0;
    HRESULT searchResult = 0;  // a failure here fails every Search
    std::vector<std::vector<ADEntry>> pages;
    std::vector<std::string> searches;  // "kind|filter"
    std::vector<bool> useSSL;
    std::shared_future<void> gate;  // when valid, calls wait for it

    void Hold(std::promise<void>& open) { gate = open.get_future().share(); }
    std::vector<std::string> Searches() {
        std::lock_guard<std::mutex> lock(mutex);
        return searches;
    }
};

class FakeADClient final : public gui::IADClient {
public:
    explicit FakeADClient(FakeDirectory& directory) : m_directory(directory) {}

    HRESULT Connect(const std::string&, int, const std::string&, const std::string&) override {
        Wait();
        std::lock_guard<std::mutex> lock(m_directory.mutex);
        return m_directory.connectResult;
    }
    HRESULT Search(int kind, const std::string& filter, int pageSize, std::vector<ADEntry>& page) override {
        Wait();
        std::lock_guard<std::mutex> lock(m_directory.mutex);
        m_directory.searches.push_back(std::to_string(kind) + "|" + filter);
        if (HrFailed(m_directory.searchResult)) return m_directory.searchResult;
        m_pageSize = pageSize;
        m_next = 0;
        return Page(page);
    }
    HRESULT ContinueSearch(std::vector<ADEntry>& page) override {
        Wait();
        std::lock_guard<std::mutex> lock(m_directory.mutex);
        return Page(page);
    }
    std::string ErrorText(HRESULT hr) const override { return DirectorySystemMessage(hr); }

private:
    void Wait() {
        std::shared_future<void> gate;
        {
            std::lock_guard<std::mutex> lock(m_directory.mutex);
            gate = m_directory.gate;
        }
        if (gate.valid()) gate.wait();
    }
    HRESULT Page(std::vector<ADEntry>& page) {
        page.clear();
        if (m_next < m_directory.pages.size()) page = m_directory.pages[m_next++];
        return static_cast<int>(page.size()) >= m_pageSize ? kHrAdsPageFull : kHrAdsNoMoreRows;
    }

    FakeDirectory& m_directory;
    std::size_t m_next = 0;
    int m_pageSize = 0;
};

class FakeADClientFactory final : public gui::IADClientFactory {
public:
    explicit FakeADClientFactory(FakeDirectory& directory) : m_directory(directory) {}
    std::unique_ptr<gui::IADClient> Make(bool useSSL) override {
        {
            std::lock_guard<std::mutex> lock(m_directory.mutex);
            m_directory.useSSL.push_back(useSSL);
        }
        return std::make_unique<FakeADClient>(m_directory);
    }

private:
    FakeDirectory& m_directory;
};

class FakePoster final : public gui::IThreadPoster {
public:
    void Post(int message) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted.push_back(message);
        m_changed.notify_all();
    }
    // The next message posted, waiting up to five seconds; -1 without one.
    int Next() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return !m_posted.empty(); })) return -1;
        const int message = m_posted.front();
        m_posted.pop_front();
        return message;
    }
    bool Empty() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_posted.empty();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<int> m_posted;
};

}  // namespace guitest
