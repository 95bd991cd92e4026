/*
 * Answers a filter clause by deriving a new set of tables from those of the scenario. ReadClause
 * turns the clause into flags and terms; the flags alone can empty the result, and without terms
 * the tables come back unchanged. Otherwise the app and proto rows that match are kept whole, and
 * risk, cat and appProp are summed anew from the kept app rows. The remaining tables cannot be
 * matched to applications, so their counters are scaled by the kept share of all app traffic and
 * sessions. That share is complete only after the first loop, so the scaling has to come second.
 */
#include "rsim/RsimFilter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace rsim {

namespace {

// One application's record from the appid lines. `properties` is a bit set, so an application can
// belong to several properties but has one category and one risk.
struct Application {
    int category = 0;
    int risk = 0;
    long long properties = 0;
};

// Two ways to the same records, since a row may name its application by number or by name.
struct Applications {
    std::map<int, Application> byId;
    std::map<std::string, int> idByName;  // lower-cased
};

// Changes ASCII letters only, whatever the locale; names are stored and looked up through it, so
// both sides match.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

// Keeps empty fields, so "a||b" gives three. Even an empty line gives one empty field, which is
// why callers may read fields[0] without a size test.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t bar = line.find('|', start);
        fields.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) return fields;
        start = bar + 1;
    }
}

// Digits only, no sign; 18 of them stay below the limit of a signed 64-bit integer, so the later
// conversions cannot overflow.
bool IsNumber(const std::string& text) {
    return !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
}

// The appid.csv lines: id, parent, four numbers, name, category, risk, properties, ...
Applications ReadApplications(const std::vector<std::string>& lines) {
    Applications out;
    for (const std::string& line : lines) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> fields = Fields(line);
        const int id = std::atoi(fields[0].c_str());
        // atoi gives 0 for text that is no number, which drops such lines; 0 is also what
        // RowApplication returns for an unknown name. Ten fields are needed because fields[9] is
        // read below.
        if (id == 0 || fields.size() < 10) continue;
        Application application;
        application.category = std::atoi(fields[7].c_str());
        application.risk = std::atoi(fields[8].c_str());
        application.properties = std::atoll(fields[9].c_str());
        // emplace keeps the first entry when an id or a name occurs twice.
        out.byId.emplace(id, application);
        out.idByName.emplace(Lower(fields[6]), id);
    }
    return out;
}

// What a clause asks for. The terms are joined by "and", and a keyword given twice stays as two
// terms that must both hold.
struct Selection {
    std::vector<std::pair<std::string, long long>> terms;  // application terms
    unsigned long long flags = 0;
    bool flagsGiven = false;
};

// Reads the clause as pairs of keyword and value. "app 17 risk 3 flags active" gives the terms app
// 17 and risk 3, and flags 1. A pair with an unknown keyword or a value that is no number adds no
// term, and a last word without a partner is ignored.
Selection ReadClause(const std::string& clause) {
    std::istringstream in(clause);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    Selection selection;
    for (size_t k = 0; k + 1 < words.size(); k += 2) {
        const std::string& keyword = words[k];
        const std::string& value = words[k + 1];
        if (keyword == "flags") {
            // Set for any value, so FilterTables can tell a clause without flags from one whose
            // flags add up to 0.
            selection.flagsGiven = true;
            if (value == "active") {
                selection.flags |= 1;
            } else if (value == "blocked") {
                selection.flags |= 2;
            } else if (IsNumber(value)) {
                selection.flags |= std::strtoull(value.c_str(), nullptr, 10);
            }
        } else if ((keyword == "risk" || keyword == "proto" || keyword == "appProp" || keyword == "app" ||
                    keyword == "cat") &&
                   IsNumber(value)) {
            selection.terms.emplace_back(keyword, std::atoll(value.c_str()));
        }
    }
    return selection;
}

// The application id a row's key names: the number, or the id of the name.
int RowApplication(const std::string& key, const Applications& applications) {
    // A number is taken as it is, even when the appid lines do not list it; Selected then decides
    // what that means for each term.
    if (IsNumber(key)) return std::atoi(key.c_str());
    const auto found = applications.idByName.find(Lower(key));
    return found == applications.idByName.end() ? 0 : found->second;
}

// True only when every term holds; the first that does not ends the search.
bool Selected(int id, const Selection& selection, const Applications& applications, const Scenario& scenario) {
    const auto record = applications.byId.find(id);
    for (const auto& [keyword, value] : selection.terms) {
        if (keyword == "app") {
            if (id != value) return false;
        } else if (keyword == "proto") {
            const auto carried = scenario.protocols.find(static_cast<int>(value));
            // A protocol term matches the protocol's own id and the applications that the scenario
            // lists under it.
            const bool carries = carried != scenario.protocols.end() &&
                                 std::find(carried->second.begin(), carried->second.end(), id) != carried->second.end();
            if (id != value && !carries) return false;
        } else if (record == applications.byId.end()) {
            // The terms below need a record, so an unlisted id fails them, while app and proto
            // above work without one.
            return false;
        } else if (keyword == "risk") {
            if (record->second.risk != value) return false;
        } else if (keyword == "cat") {
            // One shared bit is enough: with properties 6, the value 2 matches (6 & 2 = 2) and the
            // value 9 does not (6 & 9 = 0).
            if (record->second.category != value) return false;
        } else if ((record->second.properties & value) == 0) {  // appProp
            return false;
        }
    }
    return true;
}

struct Counters {
    unsigned long long traffic = 0;
    unsigned long long sessions = 0;
};

// Expects "key|traffic|sessions", with or without further fields. On false the counters are left
// untouched.
bool ReadCounters(const std::vector<std::string>& fields, Counters& counters) {
    if (fields.size() < 3 || !IsNumber(fields[1]) || !IsNumber(fields[2])) return false;
    counters.traffic = std::strtoull(fields[1].c_str(), nullptr, 10);
    counters.sessions = std::strtoull(fields[2].c_str(), nullptr, 10);
    return true;
}

// value * part / whole, rounded down: 100 * 1 / 3 gives 33. The product is formed in 128 bits
// because two large counters would overflow 64; a whole of 0 gives 0 instead of a division by
// zero.
unsigned long long Scale(unsigned long long value, unsigned long long part, unsigned long long whole) {
    if (whole == 0) return 0;
    return static_cast<unsigned long long>(static_cast<unsigned __int128>(value) * part / whole);
}

// Rows "key|traffic|sessions" summed by key, most traffic first.
std::vector<std::string> Summed(const std::map<long long, Counters>& sums) {
    std::vector<std::pair<long long, Counters>> rows(sums.begin(), sums.end());
    // The map delivers its keys in ascending order and the stable sort preserves that among rows
    // of equal traffic, so the output is the same on each run.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.second.traffic > b.second.traffic; });
    std::vector<std::string> out;
    for (const auto& [key, counters] : rows) {
        out.push_back(std::to_string(key) + "|" + std::to_string(counters.traffic) + "|" +
                      std::to_string(counters.sessions));
    }
    return out;
}

}  // namespace

TableSet FilterTables(const Scenario& scenario, const std::string& clause) {
    const Selection selection = ReadClause(clause);
    if (selection.flagsGiven) {
        // Rows survive only if one of the bits 1 and 4 is set and none above 4. "active" sets 1
        // and passes; "blocked" alone sets 2 and gives an empty set.
        const bool active = (selection.flags & 5) != 0;
        const bool verdict = (selection.flags & ~0x7ULL) != 0;
        if (!active || verdict) return {};
    }
    if (selection.terms.empty()) return scenario.tables;

    const Applications applications = ReadApplications(scenario.appid);
    TableSet out;
    // `all` sums every readable app row, `kept` only the selected ones; their ratio scales the
    // other tables below.
    Counters all;
    Counters kept;
    std::map<long long, Counters> byRisk;
    std::map<long long, Counters> byCategory;
    std::map<long long, Counters> byProperty;
    for (const char* keyword : {"app", "proto"}) {
        const auto table = scenario.tables.find(keyword);
        if (table == scenario.tables.end()) continue;
        // Creates the table even if no row matches, so that the second loop finds it present and
        // does not scale it.
        std::vector<std::string>& rows = out[keyword];
        for (const std::string& row : table->second) {
            const std::vector<std::string> fields = Fields(row);
            const int id = RowApplication(fields[0], applications);
            Counters counters;
            const bool counted = ReadCounters(fields, counters);
            // Comes before the selection test, since the total has to include rows that are
            // filtered out. Proto rows are left out of both totals, so traffic is not counted
            // twice.
            if (counted && std::string(keyword) == "app") {
                all.traffic += counters.traffic;
                all.sessions += counters.sessions;
            }
            if (id == 0 || !Selected(id, selection, applications, scenario)) continue;
            rows.push_back(row);
            // A row without readable counters is still passed on above, but adds nothing to the
            // sums.
            if (!counted || std::string(keyword) != "app") continue;
            kept.traffic += counters.traffic;
            kept.sessions += counters.sessions;
            const auto record = applications.byId.find(id);
            // An application without a record counts in `kept` but has no risk, category or
            // property to add to.
            if (record == applications.byId.end()) continue;
            auto add = [&counters](Counters& sum) {
                sum.traffic += counters.traffic;
                sum.sessions += counters.sessions;
            };
            add(byRisk[record->second.risk]);
            add(byCategory[record->second.category]);
            // An application counts once for each property bit it has: properties 6 adds its
            // counters to the keys 2 and 4. The appProp rows may therefore add up to more than
            // `kept`.
            for (int bit = 0; bit < 31; ++bit) {
                if ((record->second.properties >> bit) & 1) add(byProperty[1LL << bit]);
            }
        }
    }
    out["risk"] = Summed(byRisk);
    out["cat"] = Summed(byCategory);
    out["appProp"] = Summed(byProperty);

    for (const auto& [keyword, rows] : scenario.tables) {
        // Leaves alone the five tables handled above; the rest are scaled.
        if (out.count(keyword) != 0) continue;
        std::vector<std::string>& scaled = out[keyword];
        for (const std::string& row : rows) {
            std::vector<std::string> fields = Fields(row);
            Counters counters;
            if (!ReadCounters(fields, counters)) {
                // There is nothing to scale in such a row, so it stays whole as long as any
                // traffic was kept.
                if (kept.traffic > 0) scaled.push_back(row);
                continue;
            }
            // With 250 of 1000 traffic and 10 of 40 sessions kept, "x|400|8" becomes "x|100|2".
            counters.traffic = Scale(counters.traffic, kept.traffic, all.traffic);
            counters.sessions = Scale(counters.sessions, kept.sessions, all.sessions);
            // A row whose counters both round down to 0 is dropped.
            if (counters.traffic == 0 && counters.sessions == 0) continue;
            fields[1] = std::to_string(counters.traffic);
            fields[2] = std::to_string(counters.sessions);
            std::string text = fields[0];
            // Puts the row together again, with any fields after the third unchanged.
            for (size_t k = 1; k < fields.size(); ++k) text += "|" + fields[k];
            scaled.push_back(text);
        }
    }
    return out;
}

}  // namespace rsim
