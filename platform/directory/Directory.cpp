/*
 * Searches an LDAP directory and hands the results back as rows and columns. OpenDirectorySearch
 * parses the path, connects under TLS, binds when a user is given, settles the search base and
 * only then creates the CDirectorySearch. ExecuteSearch fetches the first page; the row calls move
 * a cursor over it and fetch further pages as it runs out, and the column calls read the row under
 * the cursor. Searches of one object share its connection and preferences, and a handle stays
 * valid until it is closed or the object is destroyed. Most failures pass through Fail, so
 * DirectoryMessage must be asked on the same thread, before another failure replaces the detail.
 */
#include "directory/Directory.h"

#include <ldap.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <strings.h>

namespace directory {

namespace {

// The last failure of this thread, for DirectoryMessage.
struct LastError {
    // The code that `detail` belongs to. DirectoryMessage compares it with the code it is asked
    // about and leaves the detail out when they differ. Successful calls do not reset it.
    HRESULT hr = kHrOk;
    std::string detail;
};
thread_local LastError t_lastError;

// Returns `hr` unchanged so that callers can record and return in one statement. An omitted detail
// clears the previous one, so an old text cannot be attached to a new failure.
HRESULT Fail(HRESULT hr, std::string detail = std::string()) {
    t_lastError.hr = hr;
    t_lastError.detail = std::move(detail);
    return hr;
}

// Reads the message libldap keeps on the handle for its latest operation. It must be read before
// another call on `ld` overwrites it, and before the handle is unbound. The result is empty for a
// null handle or when there is no message.
std::string Diagnostic(LDAP* ld) {
    char* text = nullptr;
    std::string result;
    // libldap allocates the text and the caller owns it, hence the copy and the ldap_memfree.
    if (ld != nullptr && ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &text) == LDAP_OPT_SUCCESS &&
        text != nullptr) {
        result = text;
        ldap_memfree(text);
    }
    return result;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Maps a libldap result code to our code, with the server's or library's
// detail recorded for the thread.
HRESULT FailLdap(LDAP* ld, int rc, const std::string& server = std::string()) {
    // Text taken from a parsed result message takes precedence; the handle's own diagnostic is the
    // fallback.
    std::string detail = server.empty() ? Diagnostic(ld) : server;
    switch (rc) {
        case LDAP_INVALID_CREDENTIALS:
            return Fail(kHrLogonFailure, std::move(detail));
        case LDAP_SERVER_DOWN:
        case LDAP_CONNECT_ERROR:
            // libldap reports a failed TLS handshake as a connection failure;
            // the TLS library's reason is the diagnostic.
            if (Contains(detail, "certificate") || Contains(detail, "verify")) {
                // Tested before the general TLS words, because a message such as "SSL routines:
                // certificate verify failed" contains both kinds and would otherwise be reported
                // as a plain TLS failure.
                return Fail(kHrUntrustedCert, std::move(detail));
            }
            if (Contains(detail, "SSL") || Contains(detail, "TLS") || Contains(detail, "tls")) {
                return Fail(kHrTlsFailed, std::move(detail));
            }
            return Fail(kHrServerDown, detail.empty() ? std::string(ldap_err2string(rc)) : std::move(detail));
        case LDAP_TIMEOUT:
            return Fail(kHrTimeout, std::move(detail));
        case LDAP_NO_MEMORY:
            return Fail(kHrOutOfMemory, std::move(detail));
        case LDAP_FILTER_ERROR:
            return Fail(kHrInvalidArg, detail.empty() ? std::string("Bad search filter") : std::move(detail));
        case LDAP_PARAM_ERROR:
            return Fail(kHrInvalidArg, std::move(detail));
        default:
            break;
    }
    // Result codes sent by a server are positive, while libldap's own errors are negative. Codes 1
    // to 80 keep their number inside the HRESULT, and IsLdapResultCode accepts the same range. The
    // rest share one general code and are told apart only by their text.
    if (rc > 0 && rc <= 80) return Fail(HrFromLdapResult(rc), std::move(detail));
    return Fail(HrCode(0x80004005u), std::string(ldap_err2string(rc)) + (detail.empty() ? "" : ": " + detail));
}

// Attributes whose values are DNs, and those that hold integers.
constexpr const char* kDnAttributes[] = {"distinguishedName", "memberOf", "member", "manager", "directReports",
                                         "managedBy", "owner", "seeAlso"};
constexpr const char* kIntegerAttributes[] = {"primaryGroupToken", "primaryGroupID", "userAccountControl",
                                              "groupType", "sAMAccountType", "uidNumber", "gidNumber"};

// Linear search that ignores case, as LDAP attribute names do. The array is taken by reference so
// that its length N is deduced from the table.
template <size_t N>
bool InTable(const char* const (&table)[N], const std::string& name) {
    return std::any_of(std::begin(table), std::end(table),
                       [&](const char* entry) { return strcasecmp(entry, name.c_str()) == 0; });
}

// Accepts a whole decimal number in the int32_t range and leaves `value` untouched otherwise.
// Eleven characters are enough for the longest case, "-2147483648".
bool ParseInt32(const std::string& text, int32_t& value) {
    if (text.empty() || text.size() > 11) return false;
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // strtoll would skip leading spaces and accept a plus sign, so the first character is checked
    // as well. The end pointer must reach the full length, which rejects "12x" and text with an
    // embedded NUL.
    if (errno != 0 || end != text.c_str() + text.size() || parsed < std::numeric_limits<int32_t>::min() ||
        parsed > std::numeric_limits<int32_t>::max() || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) {
        return false;
    }
    value = static_cast<int32_t>(parsed);
    return true;
}

// Builds a column from the raw values. The text is kept for integer columns too, so `text` is
// filled whatever the type.
AdsColumn MakeColumn(const std::string& name, std::vector<std::string> texts) {
    AdsColumn column;
    column.name = name;
    column.type = InTable(kDnAttributes, name) ? kAdsTypeDnString : kAdsTypeCaseIgnoreString;
    for (auto& text : texts) column.values.push_back(AdsValue{std::move(text), 0});
    if (InTable(kIntegerAttributes, name) && !column.values.empty()) {
        // One value that does not parse keeps the whole column a string: "513" and "abc" together
        // stay text. The `&&` also stops parsing after the first failure, so `integer` means
        // something only when the type is kAdsTypeInteger.
        bool all = true;
        for (auto& value : column.values) all = all && ParseInt32(value.text, value.integer);
        if (all) column.type = kAdsTypeInteger;
    }
    return column;
}

// The value of the first RDN of `dn`, unescaped; empty when it does not parse.
std::string FirstRdnValue(const char* dn) {
    LDAPDN parsed = nullptr;
    if (dn == nullptr || ldap_str2dn(dn, &parsed, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS || parsed == nullptr) {
        return std::string();
    }
    std::string value;
    if (parsed[0] != nullptr && parsed[0][0] != nullptr) {
        const berval& bv = parsed[0][0]->la_value;
        // Copied by length and before ldap_dnfree, since the berval points into the parsed DN.
        value.assign(bv.bv_val, bv.bv_len);
    }
    ldap_dnfree(parsed);
    return value;
}

struct Row {
    std::vector<AdsColumn> columns;
};

}  // namespace

// The state of one search. `rows`, `next`, `current` and `pageResult` describe the current page
// only and are reset together by FetchPage; `cookie` and `morePages` carry over to the next
// request.
struct SearchState {
    std::string filter;
    std::vector<std::string> attributes;
    std::string cookie;      // paged-results cookie of the next page
    bool morePages = false;  // the server has pages after the current one
    std::vector<Row> rows;   // the current server page
    size_t next = 0;         // index of the row GetNextRow moves to
    size_t current = 0;      // index + 1 of the current row, 0 before the first
    size_t nextColumn = 0;
    // Kept apart from FetchPage's return value so that the rows which arrived before the failure,
    // for example up to a size limit, can be read first. Advance reports it once they are used up.
    HRESULT pageResult = kHrOk;  // the failure the current page ended with
    // Set once the rows have run out or a failure has been reported; from then on Advance returns
    // kHrNoMoreRows without asking the server. Only GetFirstRow clears it.
    bool atEnd = false;
    // Zero while the first page is still in memory, which is the condition for GetFirstRow to
    // rewind.
    size_t page = 0;  // pages fetched before the current one
};

// Holds the connection, the preferences and the open searches. Scope, time limits and page size
// are read anew for each page, so a changed preference also affects the later pages of a search
// already open.
struct CDirectorySearch::Impl {
    LDAP* ld = nullptr;
    std::string base;
    int scope = LDAP_SCOPE_SUBTREE;
    int deref = LDAP_DEREF_NEVER;
    int timeLimit = 0;
    int pagedTimeLimit = 0;
    int pageSize = 0;
    std::vector<std::unique_ptr<SearchState>> searches;

    ~Impl() {
        // Closes the connection on every path that drops an Impl, including the early returns of
        // OpenDirectorySearch. The null check serves the temporary Impl in SetSearchPreference,
        // which has no connection.
        if (ld != nullptr) ldap_unbind_ext_s(ld, nullptr, nullptr);
    }

    // Compares addresses only, so a handle that is not in the list is turned down without being
    // dereferenced. Callers report the null result as kHrPointer.
    SearchState* Find(ADS_SEARCH_HANDLE handle) {
        for (auto& search : searches) {
            if (search.get() == handle) return handle;
        }
        return nullptr;
    }

    // Sends the request for the next page and reads it whole into `s.rows`.
    HRESULT FetchPage(SearchState& s) {
        s.rows.clear();
        s.next = 0;
        s.current = 0;
        s.pageResult = kHrOk;

        LDAPControl* pageControl = nullptr;
        LDAPControl* controls[2] = {nullptr, nullptr};
        // A page size of 0 sends no control, and the server then answers with everything in one
        // go. The first request has no cookie; later ones return the cookie of the previous answer
        // so that the server continues from there.
        if (pageSize > 0) {
            berval cookie{static_cast<ber_len_t>(s.cookie.size()), s.cookie.data()};
            const int rc = ldap_create_page_control(ld, static_cast<ber_int_t>(pageSize),
                                                    s.cookie.empty() ? nullptr : &cookie, 0, &pageControl);
            if (rc != LDAP_SUCCESS) return FailLdap(ld, rc);
            controls[0] = pageControl;
        }
        std::vector<char*> attrs;
        for (auto& attribute : s.attributes) attrs.push_back(attribute.data());
        // libldap expects a null-terminated array. The pointers refer to the strings in
        // `s.attributes`, which must not change until the request is sent.
        attrs.push_back(nullptr);

        int limit = timeLimit;
        // The server-side limit is an option of the shared handle, so it is set again before each
        // request. `pagedTimeLimit` below is separate and limits how long this side waits for one
        // page.
        ldap_set_option(ld, LDAP_OPT_TIMELIMIT, &limit);
        int messageId = 0;
        int rc = ldap_search_ext(ld, base.c_str(), scope, s.filter.c_str(), attrs.data(), 0,
                                 pageControl != nullptr ? controls : nullptr, nullptr, nullptr, LDAP_NO_LIMIT,
                                 &messageId);
        // The control is encoded into the request by now, so it can be freed before the result is
        // checked, which covers success and failure alike.
        if (pageControl != nullptr) ldap_control_free(pageControl);
        if (rc != LDAP_SUCCESS) return FailLdap(ld, rc);

        timeval wait{pagedTimeLimit, 0};
        LDAPMessage* result = nullptr;
        // LDAP_MSG_ALL waits for the complete answer and returns entries and final result as one
        // chain. Zero means that the wait ran out, a negative value that the operation failed.
        rc = ldap_result(ld, messageId, LDAP_MSG_ALL, pagedTimeLimit > 0 ? &wait : nullptr, &result);
        if (rc == 0) {
            // Tells the server and libldap to forget the request, so that a late answer does not
            // pile up on a connection other searches use.
            ldap_abandon_ext(ld, messageId, nullptr, nullptr);
            if (result != nullptr) ldap_msgfree(result);
            s.morePages = false;
            return Fail(kHrTimeout, "no answer to the search within the paged time limit");
        }
        if (rc < 0) {
            int code = LDAP_OTHER;
            // ldap_result returns only -1 on failure; the actual reason is stored on the handle.
            ldap_get_option(ld, LDAP_OPT_RESULT_CODE, &code);
            if (result != nullptr) ldap_msgfree(result);
            s.morePages = false;
            return FailLdap(ld, code);
        }

        // Cleared first, so the search continues only if ReadResult finds a new cookie in this
        // answer.
        s.morePages = false;
        for (LDAPMessage* message = ldap_first_message(ld, result); message != nullptr;
             message = ldap_next_message(ld, message)) {
            const int type = ldap_msgtype(message);
            if (type == LDAP_RES_SEARCH_ENTRY) {
                s.rows.push_back(ReadEntry(s, message));
            } else if (type == LDAP_RES_SEARCH_RESULT) {
                ReadResult(s, message);
            }
        }
        ldap_msgfree(result);
        // Success here means that the answer was received. An error the server put in it is in
        // `pageResult`, so ExecuteSearch can succeed for a search whose first GetFirstRow then
        // fails.
        return kHrOk;
    }

    // Makes the columns in the order the attributes were asked for, with the caller's spelling of
    // the names. An attribute the entry lacks gets no column, apart from the two that can be
    // derived from the DN.
    Row ReadEntry(const SearchState& s, LDAPMessage* entry) {
        Row row;
        char* dn = ldap_get_dn(ld, entry);
        for (const std::string& wanted : s.attributes) {
            std::vector<std::string> texts;
            bool found = false;
            BerElement* ber = nullptr;
            for (char* attribute = ldap_first_attribute(ld, entry, &ber); attribute != nullptr;
                 attribute = ldap_next_attribute(ld, entry, ber)) {
                // The first match wins, but the loop goes on to the end because each name returned
                // by libldap has to be freed.
                if (!found && strcasecmp(attribute, wanted.c_str()) == 0) {
                    found = true;
                    berval** values = ldap_get_values_len(ld, entry, attribute);
                    for (int i = 0; values != nullptr && values[i] != nullptr; ++i) {
                        // The length is passed because values may be binary and contain NUL bytes.
                        texts.emplace_back(values[i]->bv_val, values[i]->bv_len);
                    }
                    ldap_value_free_len(values);
                }
                ldap_memfree(attribute);
            }
            // The second argument is 0 because the buffer belongs to the message, which FetchPage
            // frees with the whole chain.
            if (ber != nullptr) ber_free(ber, 0);
            // Fills in distinguishedName and name for servers that do not return them as
            // attributes. A value the server did send is not replaced.
            if (!found && dn != nullptr) {
                if (strcasecmp(wanted.c_str(), "distinguishedName") == 0) {
                    texts.emplace_back(dn);
                    found = true;
                } else if (strcasecmp(wanted.c_str(), "name") == 0) {
                    std::string value = FirstRdnValue(dn);
                    found = !value.empty();
                    if (found) texts.push_back(std::move(value));
                }
            }
            if (found) row.columns.push_back(MakeColumn(wanted, std::move(texts)));
        }
        if (dn != nullptr) ldap_memfree(dn);
        return row;
    }

    // Takes the outcome and the next cookie from the message that ends a page. The message itself
    // stays part of FetchPage's chain, which is why ldap_parse_result is told not to free it.
    void ReadResult(SearchState& s, LDAPMessage* message) {
        int code = LDAP_SUCCESS;
        char* text = nullptr;
        LDAPControl** controls = nullptr;
        if (ldap_parse_result(ld, message, &code, nullptr, &text, nullptr, &controls, 0) != LDAP_SUCCESS) {
            s.pageResult = FailLdap(ld, LDAP_DECODING_ERROR);
            return;
        }
        const std::string detail = text != nullptr ? text : "";
        if (text != nullptr) ldap_memfree(text);
        if (code != LDAP_SUCCESS) s.pageResult = FailLdap(ld, code, detail.empty() ? ldap_err2string(code) : detail);
        if (controls != nullptr) {
            LDAPControl* page = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, controls, nullptr);
            ber_int_t estimate = 0;
            berval cookie{0, nullptr};
            if (page != nullptr && ldap_parse_pageresponse_control(ld, page, &estimate, &cookie) == LDAP_SUCCESS) {
                s.cookie.assign(cookie.bv_val != nullptr ? cookie.bv_val : "", cookie.bv_len);
                // An empty cookie marks the last page. A page that ended with an error is not
                // continued either, even if it carried a cookie.
                s.morePages = code == LDAP_SUCCESS && !s.cookie.empty();
                if (cookie.bv_val != nullptr) ber_memfree(cookie.bv_val);
            }
            // `page` points into this array, so the array is freed only after the cookie has been
            // copied out.
            ldap_controls_free(controls);
        }
    }

    // Moves to the row after the current one, fetching pages as needed.
    HRESULT Advance(SearchState& s) {
        s.nextColumn = 0;
        // A loop because a server may send a page without entries and still have more; such pages
        // are skipped. With two rows on a page, `next` goes 0, 1, 2, and the third call moves on
        // to the page's result or the next page.
        while (true) {
            if (s.atEnd) return kHrNoMoreRows;
            if (s.next < s.rows.size()) {
                // `next` is an index and `current` is an index plus one, so one increment sets
                // both: the first row gives 1 for each, and the column calls read rows[0].
                s.current = ++s.next;
                return kHrOk;
            }
            // Comes after the rows and before `morePages`, so a failed page first yields its rows,
            // then its error once.
            if (Failed(s.pageResult)) {
                s.atEnd = true;
                // Another failure on this thread may have replaced the detail since the page was
                // read. It is reused only if the code still matches; otherwise the error is
                // reported without a detail.
                return Fail(s.pageResult, t_lastError.hr == s.pageResult ? t_lastError.detail : std::string());
            }
            if (!s.morePages) {
                s.atEnd = true;
                // No row is current any more, so the column calls answer as they do before the
                // first row.
                s.current = 0;
                return kHrNoMoreRows;
            }
            ++s.page;
            const HRESULT hr = FetchPage(s);
            if (Failed(hr)) {
                s.atEnd = true;
                return hr;
            }
        }
    }
};

CDirectorySearch::CDirectorySearch(std::unique_ptr<Impl> impl) : m_pImpl(std::move(impl)) {}

// Closes each search properly so that the server can release its paged results. This has to happen
// while the connection is still open; the Impl is destroyed after this body. Each call removes one
// entry, which ends the loop.
CDirectorySearch::~CDirectorySearch() {
    while (!m_pImpl->searches.empty()) (void)CloseSearchHandle(m_pImpl->searches.back().get());
}

const std::string& CDirectorySearch::BaseDn() const { return m_pImpl->base; }

HRESULT CDirectorySearch::SetSearchPreference(const AdsSearchPref* prefs, size_t count) {
    if (prefs == nullptr && count != 0) return Fail(kHrPointer);
    // Changes are collected in a copy and applied only after the whole list has passed. A bad
    // third entry therefore leaves the first two without effect. When a kind occurs twice, the
    // last one counts.
    Impl next = {};
    next.scope = m_pImpl->scope;
    next.deref = m_pImpl->deref;
    next.timeLimit = m_pImpl->timeLimit;
    next.pagedTimeLimit = m_pImpl->pagedTimeLimit;
    next.pageSize = m_pImpl->pageSize;
    for (size_t i = 0; i < count; ++i) {
        const int value = prefs[i].value;
        switch (prefs[i].kind) {
            case kAdsPrefSearchScope:
                if (value < 0 || value > 2) return Fail(kHrInvalidArg, "search scope");
                next.scope = value == 0 ? LDAP_SCOPE_BASE : value == 1 ? LDAP_SCOPE_ONELEVEL : LDAP_SCOPE_SUBTREE;
                break;
            case kAdsPrefDerefAliases:
                if (value < 0 || value > 3) return Fail(kHrInvalidArg, "dereference aliases");
                next.deref = value;  // LDAP_DEREF_NEVER..ALWAYS have the same numbers
                break;
            case kAdsPrefTimeLimit:
                if (value < 0) return Fail(kHrInvalidArg, "time limit");
                next.timeLimit = value;
                break;
            case kAdsPrefPagedTimeLimit:
                if (value < 0) return Fail(kHrInvalidArg, "paged time limit");
                next.pagedTimeLimit = value;
                break;
            case kAdsPrefPageSize:
                if (value < 0) return Fail(kHrInvalidArg, "page size");
                next.pageSize = value;
                break;
            case kAdsPrefChaseReferrals:
            case kAdsPrefTimeout:
                // These two are checked for range but change nothing; referrals stay off, as
                // NewHandle sets them.
                if (value < 0) return Fail(kHrInvalidArg, "referrals or time-out");
                break;
            default:
                return Fail(kHrInvalidArg, "unknown search preference");
        }
    }
    m_pImpl->scope = next.scope;
    m_pImpl->deref = next.deref;
    m_pImpl->timeLimit = next.timeLimit;
    m_pImpl->pagedTimeLimit = next.pagedTimeLimit;
    m_pImpl->pageSize = next.pageSize;
    return kHrOk;
}

HRESULT CDirectorySearch::ExecuteSearch(const std::string& filter, const std::vector<std::string>& attributes,
                                        ADS_SEARCH_HANDLE* handle) {
    if (handle == nullptr) return Fail(kHrPointer);
    *handle = nullptr;
    // The filter is passed on as a C string, which would end silently at an embedded NUL and
    // search for something else. EscapeFilterValue writes such a byte as \00.
    if (filter.find('\0') != std::string::npos) return Fail(kHrInvalidArg, "Bad search filter");
    int deref = m_pImpl->deref;
    // Alias handling is an option of the handle and not an argument of the search call, so it is
    // set before the first page.
    ldap_set_option(m_pImpl->ld, LDAP_OPT_DEREF, &deref);

    auto search = std::make_unique<SearchState>();
    search->filter = filter.empty() ? "(objectClass=*)" : filter;
    search->attributes = attributes;
    const HRESULT hr = m_pImpl->FetchPage(*search);
    if (Failed(hr)) return hr;
    *handle = search.get();
    m_pImpl->searches.push_back(std::move(search));
    return kHrOk;
}

HRESULT CDirectorySearch::GetFirstRow(ADS_SEARCH_HANDLE handle) {
    SearchState* s = m_pImpl->Find(handle);
    if (s == nullptr) return Fail(kHrPointer);
    // Rows of the first server page can be read again; later pages are gone.
    if (s->page == 0 && !Failed(s->pageResult)) {
        s->next = 0;
        s->atEnd = false;
    }
    return m_pImpl->Advance(*s);
}

HRESULT CDirectorySearch::GetNextRow(ADS_SEARCH_HANDLE handle) {
    SearchState* s = m_pImpl->Find(handle);
    if (s == nullptr) return Fail(kHrPointer);
    return m_pImpl->Advance(*s);
}

// Walks the columns of the current row; Advance resets the position, so each row starts with its
// first column. The end is an ordinary outcome and is not recorded as a failure.
HRESULT CDirectorySearch::GetNextColumnName(ADS_SEARCH_HANDLE handle, std::string& name) {
    SearchState* s = m_pImpl->Find(handle);
    if (s == nullptr) return Fail(kHrPointer);
    if (s->current == 0) return kHrNoMoreColumns;
    const Row& row = s->rows[s->current - 1];
    if (s->nextColumn >= row.columns.size()) return kHrNoMoreColumns;
    name = row.columns[s->nextColumn++].name;
    return kHrOk;
}

HRESULT CDirectorySearch::GetColumn(ADS_SEARCH_HANDLE handle, const std::string& name, AdsColumn& column) {
    SearchState* s = m_pImpl->Find(handle);
    if (s == nullptr) return Fail(kHrPointer);
    if (s->current == 0) return Fail(kHrColumnNotSet, name);
    for (const AdsColumn& candidate : s->rows[s->current - 1].columns) {
        if (strcasecmp(candidate.name.c_str(), name.c_str()) == 0) {
            // The caller gets a copy, which stays valid when the next page replaces the rows.
            column = candidate;
            return kHrOk;
        }
    }
    return Fail(kHrColumnNotSet, name);
}

HRESULT CDirectorySearch::CloseSearchHandle(ADS_SEARCH_HANDLE handle) {
    auto& searches = m_pImpl->searches;
    const auto found = std::find_if(searches.begin(), searches.end(),
                                    [&](const std::unique_ptr<SearchState>& s) { return s.get() == handle; });
    if (found == searches.end()) return Fail(kHrPointer);
    // Only an unfinished paged search leaves something on the server to release.
    if ((*found)->morePages && m_pImpl->pageSize > 0) {
        // Tell the server to drop the rest: a paged search with size 0 and
        // the cookie ends it.
        LDAPControl* control = nullptr;
        berval cookie{static_cast<ber_len_t>((*found)->cookie.size()), (*found)->cookie.data()};
        if (ldap_create_page_control(m_pImpl->ld, 0, &cookie, 0, &control) == LDAP_SUCCESS) {
            LDAPControl* controls[2] = {control, nullptr};
            char* noAttributes[] = {const_cast<char*>(LDAP_NO_ATTRS), nullptr};
            LDAPMessage* result = nullptr;
            timeval wait{5, 0};
            // The outcome is ignored, since the search is being dropped anyway. The request asks
            // for no attributes, and the wait is bounded to five seconds so that closing does not
            // hang.
            ldap_search_ext_s(m_pImpl->ld, m_pImpl->base.c_str(), m_pImpl->scope, (*found)->filter.c_str(),
                              noAttributes, 0, controls, nullptr, &wait, LDAP_NO_LIMIT, &result);
            if (result != nullptr) ldap_msgfree(result);
            ldap_control_free(control);
        }
    }
    searches.erase(found);
    return kHrOk;
}

HRESULT ParseLdapPath(const std::string& path, LdapPath& out) {
    static constexpr char kScheme[] = "LDAP://";
    constexpr size_t schemeLength = sizeof kScheme - 1;
    if (path.size() < schemeLength || strncasecmp(path.c_str(), kScheme, schemeLength) != 0) return kHrBadPathname;
    out = LdapPath{};
    size_t pos = schemeLength;
    // An IPv6 address needs brackets because its colons would otherwise be taken for the start of
    // the port. The brackets are not stored; Uri puts them back.
    if (pos < path.size() && path[pos] == '[') {
        const size_t close = path.find(']', pos);
        if (close == std::string::npos || close == pos + 1) return kHrBadPathname;
        out.host = path.substr(pos + 1, close - pos - 1);
        if (out.host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos ||
            out.host.find(':') == std::string::npos) {
            return kHrBadPathname;
        }
        pos = close + 1;
    } else {
        const size_t end = path.find_first_of(":/", pos);
        out.host = path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        for (const char c : out.host) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_';
            if (!ok) return kHrBadPathname;
        }
        if (out.host.empty()) return kHrBadPathname;
        pos = end == std::string::npos ? path.size() : end;
    }
    if (pos < path.size() && path[pos] == ':') {
        ++pos;
        const size_t end = path.find('/', pos);
        const std::string digits = path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // At most five digits reach atoi, so it cannot overflow; the range check then rejects 0
        // and values such as 70000.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
            return kHrBadPathname;
        }
        out.port = std::atoi(digits.c_str());
        if (out.port < 1 || out.port > 65535) return kHrBadPathname;
        pos = end == std::string::npos ? path.size() : end;
    }
    if (pos < path.size()) {
        if (path[pos] != '/') return kHrBadPathname;
        out.dn = path.substr(pos + 1);
        if (out.dn.empty() || out.dn.find('\0') != std::string::npos) return kHrBadPathname;
        LDAPDN parsed = nullptr;
        // Parsed only to check the syntax, so that a malformed DN is reported as a bad path
        // instead of failing later on the server. The text is stored as it was given.
        if (ldap_str2dn(out.dn.c_str(), &parsed, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS) return kHrBadPathname;
        ldap_dnfree(parsed);
    }
    return kHrOk;
}

namespace {

// The search base from the rootDSE.
HRESULT ReadDefaultNamingContext(LDAP* ld, int timeoutSeconds, std::string& base) {
    char defaultContext[] = "defaultNamingContext";
    char contexts[] = "namingContexts";
    char* attributes[] = {defaultContext, contexts, nullptr};
    timeval wait{timeoutSeconds, 0};
    LDAPMessage* result = nullptr;
    const int rc = ldap_search_ext_s(ld, "", LDAP_SCOPE_BASE, "(objectClass=*)", attributes, 0, nullptr, nullptr,
                                     &wait, 1, &result);
    if (rc != LDAP_SUCCESS) {
        if (result != nullptr) ldap_msgfree(result);
        return FailLdap(ld, rc);
    }
    LDAPMessage* entry = ldap_first_entry(ld, result);
    // defaultNamingContext is preferred; the first value of namingContexts serves servers that
    // lack it. `base` must be empty on entry, as a filled one ends the loop at once.
    for (const char* name : {"defaultNamingContext", "namingContexts"}) {
        if (entry == nullptr || !base.empty()) break;
        berval** values = ldap_get_values_len(ld, entry, name);
        if (values != nullptr && values[0] != nullptr) base.assign(values[0]->bv_val, values[0]->bv_len);
        ldap_value_free_len(values);
    }
    ldap_msgfree(result);
    if (base.empty()) return Fail(HrFromLdapResult(LDAP_NO_SUCH_OBJECT), "the server names no naming context");
    return kHrOk;
}

// A new handle for `uri` with our settings; TLS verified as `requireCert` says.
HRESULT NewHandle(const std::string& uri, const DirectoryOptions& options, int requireCert, LDAP** out) {
    *out = nullptr;
    LDAP* ld = nullptr;
    // libldap reads the URI here but does not connect yet, so the options below are in place
    // before any traffic.
    if (ldap_initialize(&ld, uri.c_str()) != LDAP_SUCCESS || ld == nullptr) return Fail(kHrBadPathname, uri);
    const int version = LDAP_VERSION3;
    const timeval connectTimeout{options.connectTimeoutSeconds, 0};
    const timeval operationTimeout{options.operationTimeoutSeconds, 0};
    const int minimum = LDAP_OPT_X_TLS_PROTOCOL_TLS1_2;
    const int newContext = 0;
    if (ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version) != LDAP_OPT_SUCCESS ||
        ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF) != LDAP_OPT_SUCCESS ||
        ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &connectTimeout) != LDAP_OPT_SUCCESS ||
        ldap_set_option(ld, LDAP_OPT_TIMEOUT, &operationTimeout) != LDAP_OPT_SUCCESS ||
        ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, options.trustFile.c_str()) != LDAP_OPT_SUCCESS ||
        ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTDIR, nullptr) != LDAP_OPT_SUCCESS ||
        ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &requireCert) != LDAP_OPT_SUCCESS ||
        ldap_set_option(ld, LDAP_OPT_X_TLS_PROTOCOL_MIN, &minimum) != LDAP_OPT_SUCCESS ||
        ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &newContext) != LDAP_OPT_SUCCESS) {
        // Read before the unbind, which frees the handle together with its message.
        const std::string detail = Diagnostic(ld);
        ldap_unbind_ext_s(ld, nullptr, nullptr);
        return Fail(kHrTlsFailed, "the TLS settings were not accepted: " + detail);
    }
    *out = ld;
    return kHrOk;
}

std::string Uri(bool ldaps, const std::string& host, int port) {
    const bool ipv6 = host.find(':') != std::string::npos;
    return std::string(ldaps ? "ldaps://" : "ldap://") + (ipv6 ? "[" : "") + host + (ipv6 ? "]" : "") + ":" +
           std::to_string(port);
}

// libldap reports a refused connection, a failed handshake and a
// certificate it does not trust alike. Two probes that send nothing but the
// handshake tell them apart: a plain TCP connection, then TLS without
// verification.
HRESULT ClassifyConnectFailure(const LdapPath& path, int port, bool ldaps, const DirectoryOptions& options) {
    const std::string hostPort = (path.host.find(':') != std::string::npos ? "[" + path.host + "]" : path.host) +
                                 ":" + std::to_string(port);
    LDAP* probe = nullptr;
    // Plain "ldap" even for an LDAPS port, so that ldap_connect opens the TCP connection without a
    // handshake. If this fails, the server cannot be reached and TLS is not the question.
    if (Failed(NewHandle(Uri(false, path.host, port), options, LDAP_OPT_X_TLS_DEMAND, &probe))) {
        return Fail(kHrServerDown, hostPort);
    }
    int rc = ldap_connect(probe);
    ldap_unbind_ext_s(probe, nullptr, nullptr);
    if (rc != LDAP_SUCCESS) return Fail(kHrServerDown, "cannot connect to " + hostPort);

    // Verification is off for this probe alone, and the handle is closed right after the
    // handshake. It must not be used for a bind or a search.
    if (Failed(NewHandle(Uri(ldaps, path.host, port), options, LDAP_OPT_X_TLS_NEVER, &probe))) {
        return Fail(kHrTlsFailed, hostPort);
    }
    rc = ldap_connect(probe);
    if (rc == LDAP_SUCCESS && !ldaps) rc = ldap_start_tls_s(probe, nullptr, nullptr);
    ldap_unbind_ext_s(probe, nullptr, nullptr);
    // The handshake works once the certificate is not checked, so the certificate was what the
    // real connection stumbled over.
    if (rc == LDAP_SUCCESS) {
        return Fail(kHrUntrustedCert, "the certificate of " + hostPort +
                                          " is not signed by a trusted authority or does not name the server");
    }
    return Fail(kHrTlsFailed, "no TLS handshake with " + hostPort);
}

}  // namespace

HRESULT OpenDirectorySearch(const std::string& path, const std::string& user, const std::string& password,
                            uint32_t flags, const DirectoryOptions& options, std::unique_ptr<CDirectorySearch>& out) {
    out.reset();
    LdapPath parsed;
    if (ParseLdapPath(path, parsed) != kHrOk) return Fail(kHrBadPathname, path);
    // A simple bind with a name and an empty password counts as unauthenticated in LDAP, and a
    // server may answer it with success. A forgotten password would then look like a valid logon.
    if (!user.empty() && password.empty()) return Fail(kHrLogonFailure, "an empty password is not sent");

    // Fail closed on a trust file that cannot be read: libldap would
    // otherwise fall back to its own defaults.
    FILE* trust = options.trustFile.empty() ? nullptr : std::fopen(options.trustFile.c_str(), "r");
    if (trust == nullptr) return Fail(kHrTrustFile, options.trustFile.empty() ? "no trust file named" : options.trustFile);
    std::fclose(trust);

    const bool ldaps = (flags & kAdsUseEncryption) != 0;
    // The flag selects LDAPS from the start, with default port 636; without it the connection
    // begins plain on 389 and is upgraded by StartTLS. A port in the path takes precedence over
    // both defaults.
    const int port = parsed.port != 0 ? parsed.port : (ldaps ? 636 : 389);
    const std::string uri = Uri(ldaps, parsed.host, port);

    auto impl = std::make_unique<CDirectorySearch::Impl>();
    HRESULT hr = NewHandle(uri, options, LDAP_OPT_X_TLS_DEMAND, &impl->ld);
    if (Failed(hr)) return hr;
    LDAP* ld = impl->ld;

    // Connects (LDAPS: with the TLS handshake), then StartTLS on plain LDAP.
    int rc = ldap_connect(ld);
    if (rc == LDAP_SUCCESS && !ldaps) {
        rc = ldap_start_tls_s(ld, nullptr, nullptr);
        // Positive codes are the server's answer to the StartTLS request, negative ones come from
        // libldap and are handled below.
        if (rc > 0) {
            // The server answered but will not start TLS: it gets no bind.
            hr = FailLdap(ld, rc);
            t_lastError.detail = "StartTLS refused: " + t_lastError.detail;
            return hr;
        }
    }
    if (rc == LDAP_SERVER_DOWN || rc == LDAP_CONNECT_ERROR) return ClassifyConnectFailure(parsed, port, ldaps, options);
    if (rc != LDAP_SUCCESS) return FailLdap(ld, rc);

    berval credentials{static_cast<ber_len_t>(password.size()), const_cast<char*>(password.data())};
    // Placed after the TLS steps so that the password does not travel in plain text. Without a
    // user no bind is sent and the searches run anonymously.
    if (!user.empty()) {
        rc = ldap_sasl_bind_s(ld, user.c_str(), LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr, nullptr);
        if (rc != LDAP_SUCCESS) return FailLdap(ld, rc);
    }

    // Looked up after the bind, so the query runs with the user's rights. A DN in the path saves
    // this request.
    if (!parsed.dn.empty()) {
        impl->base = parsed.dn;
    } else {
        const HRESULT hr = ReadDefaultNamingContext(ld, options.operationTimeoutSeconds, impl->base);
        if (Failed(hr)) return hr;
    }
    // `out` is set only here, so it stays empty after any failure.
    out.reset(new CDirectorySearch(std::move(impl)));
    return kHrOk;
}

namespace {

struct CodeText {
    HRESULT hr;
    const char* text;
};

constexpr CodeText kCodeTexts[] = {
    {kHrOk, "The operation completed successfully."},
    {kHrNoMoreRows, "There are no more rows to be obtained by the search result."},
    {kHrNoMoreColumns, "There are no more columns to be obtained for the current row."},
    {kHrPointer, "Invalid pointer."},
    {kHrInvalidArg, "The parameter is incorrect."},
    {kHrOutOfMemory, "Not enough memory resources are available to complete this operation."},
    {kHrBadPathname, "An invalid directory pathname was passed."},
    {kHrColumnNotSet, "The specified column in the directory was not set."},
    {kHrLogonFailure, "The user name or password is incorrect."},
    {kHrServerDown, "The server is not operational."},
    {kHrTimeout, "This operation returned because the timeout period expired."},
    {kHrUntrustedCert, "The server's certificate could not be verified against the trusted authorities."},
    {kHrTlsFailed, "A secure connection (TLS) to the server could not be established."},
    {kHrTrustFile, "The file of trusted certificate authorities could not be read."},
    {kHrSizeLimit, "The size limit for this request was exceeded."},
};

// Returns the fixed text for a code, or null if the table has none, which HasDirectoryMessage and
// DirectoryMessage use as the test.
const char* TableText(HRESULT hr) {
    for (const CodeText& entry : kCodeTexts) {
        if (entry.hr == hr) return entry.text;
    }
    return nullptr;
}

bool IsLdapResultCode(HRESULT hr) {
    const uint32_t code = static_cast<uint32_t>(hr);
    // The low word carries the LDAP result plus 8223, giving 8224 to 8303 for results 1 to 80. For
    // 0x8007203F the low word is 8255, so the result is 32.
    return (code & 0xFFFF0000u) == 0x80070000u && (code & 0xFFFFu) > 8223 && (code & 0xFFFFu) <= 8223 + 80;
}

}  // namespace

bool HasDirectoryMessage(HRESULT hr) { return TableText(hr) != nullptr || IsLdapResultCode(hr); }

std::string DirectoryMessage(HRESULT hr) {
    std::string text;
    // The table is tried first, so a code that also lies in the LDAP range keeps its own text.
    if (const char* own = TableText(hr)) text = own;
    const uint32_t code = static_cast<uint32_t>(hr);
    if (text.empty() && IsLdapResultCode(hr)) {
        text = std::string("Directory error: ") + ldap_err2string(static_cast<int>((code & 0xFFFFu) - 8223)) + ".";
    }
    if (text.empty()) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "Error 0x%08X.", code);
        text = buffer;
    }
    // Two failures with the same code cannot be told apart here; the detail is that of the latest
    // one on this thread.
    if (t_lastError.hr == hr && !t_lastError.detail.empty()) text += " (" + t_lastError.detail + ")";
    return text;
}

// Makes a value usable as literal text inside a search filter: "a*b" becomes "a\2ab" and no longer
// acts as a wildcard. Apply it to the value alone, not to a finished filter, whose own parentheses
// would be escaped as well. Other bytes, UTF-8 included, pass unchanged.
std::string EscapeFilterValue(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        if (c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0') {
            // Room for the backslash, two hex digits and the terminating NUL.
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "\\%02x", static_cast<unsigned char>(c));
            out += buffer;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace directory
