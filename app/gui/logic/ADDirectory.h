#pragma once

// What the Active Directory windows need of a directory: a client that binds
// and runs paged searches (CADClient in the program, scripted fakes in
// tests), and a way for a worker thread to tell the window thread that its
// result waits in the future. The window thread takes the result itself.

#include "report/DirectoryClient.h"

#include <memory>
#include <string>
#include <vector>

namespace gui {

// One client serves one bind, one search and its continuations, on one
// thread at a time (its search may continue on another thread later).
class IADClient {
public:
    virtual ~IADClient() = default;
    virtual HRESULT Connect(const std::string& server, int port, const std::string& user,
                            const std::string& password) = 0;
    // kind 0 groups, else users; the filter terms go inside the class filter.
    // `page` gets every entry of the first page, in order of distinguished
    // name: kHrAdsPageFull when more may follow, kHrAdsNoMoreRows, or a failure.
    virtual HRESULT Search(int kind, const std::string& filter, int pageSize, std::vector<ADEntry>& page) = 0;
    // The next page of the search, results as for Search.
    virtual HRESULT ContinueSearch(std::vector<ADEntry>& page) = 0;
    // The text a window shows for a failure; called on the thread where it failed.
    virtual std::string ErrorText(HRESULT hr) const = 0;
};

class IADClientFactory {
public:
    virtual ~IADClientFactory() = default;
    // use-SSL on: LDAPS; off: StartTLS.
    virtual std::unique_ptr<IADClient> Make(bool useSSL) = 0;
};

// CADClient behind the port.
class CADClientFactory final : public IADClientFactory {
public:
    std::unique_ptr<IADClient> Make(bool useSSL) override;
};

// Posts a message without data to the window thread; callable from any thread.
class IThreadPoster {
public:
    virtual ~IThreadPoster() = default;
    virtual void Post(int message) = 0;
};

// The messages of the directory tasks.
inline constexpr int kMsgADTestDone = 0x8000;
inline constexpr int kMsgADGroupDone = 0x8000;
inline constexpr int kMsgADCustomDone = 0x8001;

}  // namespace gui
