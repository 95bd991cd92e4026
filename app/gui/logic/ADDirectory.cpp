/*
 * Adapts CADClient to the IADClient port by turning its map of entries, keyed by distinguished
 * name, into one plain vector per page. Search creates the result object and ContinueSearch goes
 * on with that same object, so a search has to come before its continuations.
 */
#include "gui/logic/ADDirectory.h"

#include "collectors/ADClient.h"

namespace gui {

namespace {

class CRealADClient final : public IADClient {
public:
    explicit CRealADClient(bool useSSL) : m_client(useSSL) {}

    HRESULT Connect(const std::string& server, int port, const std::string& user,
                    const std::string& password) override {
        return m_client.Connect(server, port, user, password);
    }
    HRESULT Search(int kind, const std::string& filter, int pageSize, std::vector<ADEntry>& page) override {
        m_result = std::make_unique<ADSearchResult>();
        const HRESULT hr = m_client.Search(kind, filter, pageSize, *m_result);
        // Done whatever hr says, so the caller's vector holds this call's entries and no rows of
        // an earlier page.
        Take(page);
        return hr;
    }
    HRESULT ContinueSearch(std::vector<ADEntry>& page) override {
        page.clear();
        if (!m_result) return kHrPointer;
        const HRESULT hr = m_client.ContinueSearch(*m_result);
        Take(page);
        return hr;
    }
    std::string ErrorText(HRESULT hr) const override { return DirectorySystemMessage(hr); }

private:
    void Take(std::vector<ADEntry>& page) {
        page.clear();
        page.reserve(m_result->entriesByDn.size());
        for (auto& [dn, entry] : m_result->entriesByDn) page.push_back(std::move(entry));
        // Only moved-from entries are left here; dropping them while keeping the result object
        // stops the next page from delivering them again.
        m_result->entriesByDn.clear();
    }

    CADClient m_client;
    std::unique_ptr<ADSearchResult> m_result;  // declared after the client: destroyed first
};

}  // namespace

std::unique_ptr<IADClient> CADClientFactory::Make(bool useSSL) { return std::make_unique<CRealADClient>(useSSL); }

}  // namespace gui
