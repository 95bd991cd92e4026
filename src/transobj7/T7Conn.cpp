// Connection objects: text format, descriptions, references, copies and the
// per-tag comparison.

#include "transobj7/LeadingInt.h"
#include "transobj7/T7RuleText.h"
#include "transobj7/connobj7.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/t7addr.h"
#include "transobj7/t7diff.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using t7tagtext::FindTag;
using t7tagtext::IntTag;
using t7text::PrintObjectTag;

// The position in this table is the connection type number, so T7ConnTypeName(5) gives "EXPLICIT"
// and T7ConnTypeFromName turns the word back into 5. The words go into the written text:
// reordering or renaming them changes what existing texts mean.
constexpr const char* kConnTypeNames[] = {"PROXY_ASSIGNED", "PROXY_FIRST", "PROXY_SECOND", "PROXY_DYNAMIC",
                                          "CLIENT",         "EXPLICIT",    "DEVICE"};
// Bounds the loops over m_cycle here. The newer text form can fill all seven entries, the older
// one carries the first three.
constexpr int kCycleEntries = 7;

CBasicString Dotted(uint32_t address) {
    CBasicString text;
    T7FormatIPv4(address, text);
    return text;
}

// A dotted address; false (and `address` untouched) when it does not read.
bool ParseDotted(const char* text, uint32_t& address) {
    // Parsing into a local buffer is what keeps `address` unchanged on failure. The four bytes are
    // then copied in memory order, so the number has to be compared with addresses and masks held
    // in the same layout.
    uint8_t bytes[4];
    if (T7ParseIPv4(text, bytes) != 0) return false;
    std::memcpy(&address, bytes, sizeof address);
    return true;
}

// Splits at ","; empty tokens between two commas count.
std::vector<std::string> SplitKeepEmpty(const char* text) {
    std::vector<std::string> tokens;
    const char* start = text;
    // The loop also handles the terminator, so the last token is not lost and the result holds at
    // least one token. "a,,b" gives "a", "", "b"; "a," gives "a", ""; an empty text gives one
    // empty token. Callers rely on this to keep positions aligned with cycle entries.
    for (const char* p = text;; ++p) {
        if (*p == ',' || *p == '\0') {
            tokens.emplace_back(start, p);
            if (*p == '\0') break;
            start = p + 1;
        }
    }
    return tokens;
}

// Strips plain spaces at both ends, not tabs or line breaks; DeviceName has its own wider set. A
// text of spaces alone becomes empty.
std::string TrimBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

void CopyDevice(char (&device)[16], const char* name) {
    // strncpy writes no terminator when the name has 15 or more characters, so the last byte is
    // set separately. A null name is stored as an empty one.
    std::strncpy(device, name != nullptr ? name : "", sizeof device - 1);
    device[sizeof device - 1] = '\0';
}

// A device name read from a list keeps its first 15 characters without the
// blanks and line breaks at either end: the written text puts a name at the
// end of a value, where reading it back drops them.
std::string DeviceName(const std::string& token) {
    // The cut comes before the trim, so leading blanks use up part of the 15 characters: three
    // blanks followed by a 15-letter name leave its first 12 letters. Trimming afterwards also
    // removes a blank that the cut has moved to the end.
    const std::string name = token.substr(0, 15);
    const size_t first = name.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    return name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1);
}

// A device name is cut to 15 characters and list tokens are split at ",";
// either may leave braces that no longer balance, which the text could not
// carry.
CStatus CheckDevice(const std::string& name, const char* tag) {
    // Checks at most the 15 characters that CopyDevice will store, so a brace beyond the cut does
    // not matter, while a pair split by the cut is refused.
    if (T7ValueIsBalanced(name.c_str(), static_cast<int>(std::min<size_t>(name.size(), 15)))) return CStatus(0);
    return CStatus(2, "key '%s' contains an invalid device name", tag);
}

// Fills an object that already exists, usually a reference member of the caller, instead of
// creating one. Reading starts at the beginning of the value, and the end position is not passed
// back.
CStatus ReadNested(const CBasicString& value, CT7Obj& object) {
    int pos = 0;
    return T7ReadTypedObject(value, pos, &object);
}

// Writes the type-name line that CloseObject must match at the same indent. Print methods call the
// pair only when `header` is set, so a derived class can let its base write tags inside the braces
// it has opened itself.
void OpenObject(CBasicString& out, int indent, const char* typeName) {
    T7WriteIndent(out, indent, '\t');
    out += typeName;
    out += "{\n";
}

void CloseObject(CBasicString& out, int indent) {
    T7WriteIndent(out, indent, '\t');
    out += "}\n";
}

// Gives `other` as a connection only if it has exactly the type of `self`; null or another type
// gives null, which DiffProperty turns into an empty value for the other side.
CT7ConnBase* SameType(const CT7Obj* self, CT7Obj* other) {
    if (other == nullptr || other->GetType() != self->GetType()) return nullptr;
    return other->AsConnBase();
}

}  // namespace

const char* T7ConnTypeName(int type) {
    // The word for an out-of-range number is not in the table, so a text written with it reads
    // back as type 0.
    if (type < 0 || type >= static_cast<int>(std::size(kConnTypeNames))) return "unkown";
    return kConnTypeNames[type];
}

// Null and unknown names give 0, the same as "PROXY_ASSIGNED". A caller cannot tell the two apart,
// and Parse therefore accepts an unknown connIPType without an error. The comparison is
// case-sensitive.
int T7ConnTypeFromName(const char* name) {
    if (name == nullptr) return 0;
    for (int i = 0; i < static_cast<int>(std::size(kConnTypeNames)); ++i)
        if (std::strcmp(name, kConnTypeNames[i]) == 0) return i;
    return 0;
}

// ---- connection reference ----------------------------------------------------

CStatus CT7ConnRef::Resolve() {
    // Name and id are copied first because SetRef changes the very members they come from. An
    // empty name without a target is a reference that was never set and counts as success; a name
    // that finds nothing gives status 6.
    const CBasicString name(GetRefName());
    int32_t oid[3];
    std::memcpy(oid, m_refOid, sizeof oid);
    (void)SetRef(name.CStr(), oid);
    if (m_pTarget == nullptr && name.Length() > 0) return CStatus(6, "conn object '%s' not found", name.CStr());
    return CStatus(0);
}

// ---- connection base -------------------------------------------------------------

int CT7ConnBase::FeatureLevel() const { return m_pOwner != nullptr ? m_pOwner->m_featureLevel : 0; }

// Changes only the device text of entry `i`; its type and weight stay as they are. An index
// outside the table is ignored and still answers success, so the status does not prove that
// something was stored.
CStatus CT7ConnBase::SetCycleDevice(const char* name, int i) {
    if (i < 0 || i >= kCycleEntries) return CStatus(0);
    const char* text = name != nullptr ? name : "";
    // The length is limited to 15, the part CopyDevice keeps, so the check judges exactly the
    // stored text. A refused name leaves the entry as it was.
    if (!T7ValueIsBalanced(text, static_cast<int>(strnlen(text, sizeof m_cycle[i].dev - 1))))
        return CStatus(2, "unbalanced brackets in value of %s", "device");
    CopyDevice(m_cycle[i].dev, text);
    return CStatus(0);
}

CStatus CT7ConnBase::SetPARPByName(const char* name) {
    if (name == nullptr || *name == '\0') return m_parp.SetTarget(nullptr);
    // The name is copied because it may belong to an object that changing the reference affects.
    // When the owner has no such object, or there is no owner, the reference is cleared and status
    // 6 returned; the earlier target is not kept.
    const CBasicString wanted(name);
    CT7PARP* found = m_pOwner != nullptr ? m_pOwner->FindPARP(wanted.CStr()) : nullptr;
    (void)m_parp.SetTarget(found);
    if (found == nullptr) return CStatus(6, "Object %s not found", wanted.CStr());
    return CStatus(0);
}

CT7PARP* CT7ConnBase::FindOrCreatePARP(const char* name) {
    if (m_pOwner == nullptr) return nullptr;
    if (CT7PARP* found = m_pOwner->FindPARP(name)) return found;
    auto* parp = new (std::nothrow) CT7PARP(m_pOwner);
    if (parp == nullptr) return nullptr;
    (void)parp->SetAddress(name);
    // AddPARP answers the object that is really in the rule set. If that is another one, or null,
    // the new object was not taken over and must be deleted here; the caller gets the stored one
    // and does not own it.
    CT7PARP* stored = m_pOwner->AddPARP(parp, 1 << 30, 1);
    if (stored != parp) delete parp;
    return stored;
}

void CT7ConnBase::Print(CBasicString& out, int indent, int header) const {
    if (header != 0) OpenObject(out, indent, GetTypeName());
    // m_printing is set while CT7ConnApp::Print writes this connection inline. The base tags are
    // left out then, because the application connection has already written its own into the same
    // braces and they would appear twice.
    if (m_printing == 0) CT7Obj::Print(out, indent, 0);
    const int n = indent + 1;
    PrintTag(out, n, "connTimeout", m_connTimeout);
    PrintTag(out, n, "connIPType", T7ConnTypeName(m_connIPType));
    // Parse looks for netRef only on an explicit connection, so it is written only for that type,
    // and only while the reference has a target.
    if (m_connIPType == kT7ConnExplicit) {
        if (m_netRef.GetTarget() != nullptr) PrintTag(out, n, "netRef", m_netRef.GetRefName());
        PrintObjectTag(out, n, "parp", &m_parp);
    }
    PrintTag(out, n, "connIP", Dotted(m_connIP).CStr());
    PrintTag(out, n, "device", m_device.CStr());
    PrintTag(out, n, "connMask", static_cast<int32_t>(m_connMask));  // read back as a signed number
    PrintTag(out, n, "samePort", m_samePort);
    PrintTag(out, n, "cycleType", m_cycleType);
    char buffer[96];
    // From level 14 each used entry gets its own cycleEntry tag. Below that, and for a connection
    // without an owner, whose level is 0, the older comma lists are written, which hold three
    // entries and no dynamic or source type.
    if (FeatureLevel() >= 14) {
        PrintTag(out, n, "cyclePrimWeight", m_cyclePrimWeight);
        int written = 0;
        for (const CT7CycleEntry& entry : m_cycle) {
            switch (entry.type) {
                case kT7CycleIP:
                    std::snprintf(buffer, sizeof buffer, "ip,%d,%s", entry.weight, Dotted(entry.ip).CStr());
                    break;
                case kT7CycleDynamic: std::snprintf(buffer, sizeof buffer, "dyn,%d", entry.weight); break;
                case kT7CycleSource: std::snprintf(buffer, sizeof buffer, "src,%d", entry.weight); break;
                case kT7CycleDevice: std::snprintf(buffer, sizeof buffer, "dev,%d,%s", entry.weight, entry.dev); break;
                default: continue;  // no text form
            }
            char tag[32];
            // The number counts written entries, not table positions, because Parse stops at the
            // first missing number. With entries 0 and 2 in use the tags are cycleEntry1 and
            // cycleEntry2, and reading them back puts the second one at position 1.
            std::snprintf(tag, sizeof tag, "cycleEntry%d", ++written);
            PrintTag(out, n, tag, buffer);
        }
    } else {
        // Three entry weights followed by the primary weight: "5,1,1,2" means 5 for entry 0, 1 for
        // entries 1 and 2, and 2 for the primary. Parse reads them by position.
        std::snprintf(buffer, sizeof buffer, "%d,%d,%d,%d", m_cycle[0].weight, m_cycle[1].weight, m_cycle[2].weight,
                      m_cyclePrimWeight);
        PrintTag(out, n, "cycleWeight", buffer);
        // The older form reads 255.255.255.255 (a "src" entry) as no address:
        // written as 0.0.0.0, the text reads back as it was written.
        auto olderAddress = [](uint32_t ip) { return Dotted(ip == 0xFFFFFFFFu ? 0 : ip); };
        CBasicString list = olderAddress(m_cycle[0].ip);
        for (int i = 1; i < 3; ++i) {
            list += ",";
            list += olderAddress(m_cycle[i].ip);
        }
        PrintTag(out, n, "cycleIP", list.CStr());
        // Repeats entry 0 under a tag of its own. Parse turns to it only when cycleIP is absent;
        // fallbackDevice stands in the same relation to cycleDev.
        PrintTag(out, n, "fallbackConnIP", olderAddress(m_cycle[0].ip).CStr());
        list = m_cycle[0].dev;
        for (int i = 1; i < 3; ++i) {
            list += ",";
            list += m_cycle[i].dev;
        }
        PrintTag(out, n, "cycleDev", list.CStr());
        PrintTag(out, n, "fallbackDevice", m_cycle[0].dev);
    }
    // From here on zero and empty values are not written. That loses nothing, since Parse sets 0
    // or an empty text for each of these tags when it is absent.
    if (m_vpnroute != 0) PrintTag(out, n, "vpnroute", m_vpnroute);
    if (m_vpnroutebalance != 0) PrintTag(out, n, "vpnroutebalance", m_vpnroutebalance);
    if (m_compress != 0) PrintTag(out, n, "compress", m_compress);
    if (m_fwdshape.Length() > 0) PrintTag(out, n, "fwdshape", m_fwdshape.CStr());
    if (m_revshape.Length() > 0) PrintTag(out, n, "revshape", m_revshape.CStr());
    if (header != 0) CloseObject(out, indent);
}

// Reads the tags straight into the members, so an error return leaves the object partly changed.
// connTimeout, samePort, connIPType and connIP are required; the others have defaults. The type
// must be known before netRef, which applies to an explicit connection alone.
CStatus CT7ConnBase::Parse(const mp2map& tags) {
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    const CBasicString* value = FindTag(tags, "connTimeout");
    if (value == nullptr) return CStatus(2, "key 'connTimeout' not found in ConnBase");
    m_connTimeout = T7LeadingInt(value->CStr());
    // A timeout of 0 or less is replaced by 30, so "0" and "-5" both end up as 30 and are written
    // back that way.
    if (m_connTimeout < 1) m_connTimeout = 30;
    value = FindTag(tags, "samePort");
    if (value == nullptr) return CStatus(2, "key 'samePort' not found in ConnBase");
    m_samePort = T7LeadingInt(value->CStr());
    value = FindTag(tags, "connIPType");
    if (value == nullptr) return CStatus(2, "key 'connIPType' not found in ConnBase");
    m_connIPType = T7ConnTypeFromName(value->CStr());

    (void)m_netRef.SetTarget(nullptr);
    if (m_connIPType == kT7ConnExplicit) {
        if (const CBasicString* netRef = FindTag(tags, "netRef")) {
            (void)m_netRef.SetRef(netRef->CStr(), nullptr);
            (void)Resolve();
        }
    }
    (void)m_parp.SetTarget(nullptr);
    if (const CBasicString* parp = FindTag(tags, "parp")) {
        status = ReadNested(*parp, m_parp);
        if (!status.IsOk()) return status;
    }

    // connIP and connMask are read after netRef has been resolved, so the values in the text
    // replace those just taken from the referenced set. A later Resolve takes the address from the
    // set again.
    value = FindTag(tags, "connIP");
    if (value == nullptr) return CStatus(2, "key 'connIP' not found in ConnBase");
    if (!ParseDotted(value->CStr(), m_connIP)) return CStatus(2, "key 'connIP' contains invalid IP address");
    value = FindTag(tags, "device");
    m_device = value != nullptr ? value->CStr() : "";
    m_connMask = static_cast<uint32_t>(IntTag(tags, "connMask", 0));

    // Both forms below fill only the entries they find, so the table has to be reset first or
    // entries of an earlier read would remain.
    ResetCycle();
    m_cycleType = IntTag(tags, "cycleType", 0);
    // The presence of cyclePrimWeight decides which form is read. When it is there, the older tags
    // cycleIP, cycleDev and cycleWeight are not looked at, even if the text holds them too.
    if (const CBasicString* primary = FindTag(tags, "cyclePrimWeight")) {
        // 0 counts as 1 as in the older form, which cannot write a 0: a text
        // read here must read back the same after it was written in either form.
        m_cyclePrimWeight = T7LeadingInt(primary->CStr());
        if (m_cyclePrimWeight == 0) m_cyclePrimWeight = 1;
        int next = 0;  // the next free entry
        // `k` numbers the tags and `next` the table positions. A tag that cannot be used is
        // skipped without taking a position: if cycleEntry1 is "ip,5", which lacks the address,
        // and cycleEntry2 is "dyn,3", the dynamic entry lands at position 0 with weight 3.
        for (int k = 1; k <= kCycleEntries && next < kCycleEntries; ++k) {
            char tag[32];
            std::snprintf(tag, sizeof tag, "cycleEntry%d", k);
            const CBasicString* entryText = FindTag(tags, tag);
            if (entryText == nullptr) break;
            const std::vector<std::string> tokens = SplitKeepEmpty(entryText->CStr());
            if (tokens.size() < 2) continue;
            CT7CycleEntry& entry = m_cycle[next];
            const std::string word = TrimBlanks(tokens[0]);
            entry.weight = T7LeadingInt(TrimBlanks(tokens[1]).c_str());
            if (word == "ip" && tokens.size() >= 3) {
                entry.type = kT7CycleIP;
                uint32_t address = 0;
                entry.ip = ParseDotted(tokens[2].c_str(), address) ? address : 0;
            } else if (word == "dyn") {
                entry.type = kT7CycleDynamic;
                entry.ip = 0;
            } else if (word == "src") {
                entry.type = kT7CycleSource;
                entry.ip = 0xFFFFFFFFu;
            } else if (word == "dev" && tokens.size() >= 3) {
                const std::string device = DeviceName(tokens[2]);
                status = CheckDevice(device, tag);
                if (!status.IsOk()) return status;
                entry.type = kT7CycleDevice;
                CopyDevice(entry.dev, device.c_str());
            } else {
                continue;  // the entry stays free
            }
            ++next;
        }
    } else {
        if (const CBasicString* cycleIP = FindTag(tags, "cycleIP")) {
            const std::vector<std::string> tokens = SplitKeepEmpty(cycleIP->CStr());
            for (int i = 0; i < 3; ++i) {
                CT7CycleEntry& entry = m_cycle[i];
                entry.type = kT7CycleNone;
                entry.ip = 0;
                uint32_t address = 0;
                if (i < static_cast<int>(tokens.size()) && tokens[i] != "0.0.0.0" && tokens[i] != "255.255.255.255" &&
                    ParseDotted(tokens[i].c_str(), address)) {
                    entry.type = kT7CycleIP;
                    entry.ip = address;
                }
            }
        } else if (const CBasicString* fallback = FindTag(tags, "fallbackConnIP")) {
            uint32_t address = 0;
            if (ParseDotted(fallback->CStr(), address)) m_cycle[0].ip = address;
        }
        for (int i = 0; i < 3; ++i) m_cycle[i].dev[0] = '\0';
        if (const CBasicString* cycleDev = FindTag(tags, "cycleDev")) {
            const std::vector<std::string> tokens = SplitKeepEmpty(cycleDev->CStr());
            for (int i = 0; i < 3 && i < static_cast<int>(tokens.size()); ++i) {
                const std::string device = DeviceName(tokens[i]);
                if (device.empty()) continue;
                status = CheckDevice(device, "cycleDev");
                if (!status.IsOk()) return status;
                CopyDevice(m_cycle[i].dev, device.c_str());
                m_cycle[i].type = kT7CycleDevice;
            }
        } else if (const CBasicString* fallback = FindTag(tags, "fallbackDevice")) {
            const std::string device = DeviceName(fallback->CStr());
            status = CheckDevice(device, "fallbackDevice");
            if (!status.IsOk()) return status;
            CopyDevice(m_cycle[0].dev, device.c_str());
        }
        // The default has to be in place before cycleWeight is read, because that tag may be
        // absent or list fewer weights than there are entries.
        for (int i = 0; i < 4; ++i) m_cycle[i].weight = 1;
        if (const CBasicString* cycleWeight = FindTag(tags, "cycleWeight")) {
            const std::vector<std::string> tokens = SplitKeepEmpty(cycleWeight->CStr());
            for (int i = 0; i < 3 && i < static_cast<int>(tokens.size()); ++i) {
                m_cycle[i].weight = T7LeadingInt(tokens[i].c_str());
                // In the older form weight 0 switches an entry off, so this must come after the
                // types are set. "5,0,1,2" keeps entry 0 with weight 5, empties entry 1, gives
                // entry 2 weight 1 and the primary weight 2.
                if (m_cycle[i].weight == 0) m_cycle[i].type = kT7CycleNone;
            }
            if (tokens.size() >= 4) {
                m_cyclePrimWeight = T7LeadingInt(tokens[3].c_str());
                if (m_cyclePrimWeight == 0) m_cyclePrimWeight = 1;
            }
        }
    }

    m_vpnroute = IntTag(tags, "vpnroute", 0);
    m_vpnroutebalance = IntTag(tags, "vpnroutebalance", 0);
    m_compress = IntTag(tags, "compress", 0);
    value = FindTag(tags, "fwdshape");
    m_fwdshape = value != nullptr ? value->CStr() : "";
    value = FindTag(tags, "revshape");
    m_revshape = value != nullptr ? value->CStr() : "";
    return CStatus(0);
}

void CT7ConnBase::Describe(CBasicString& out) const {
    out = "";
    switch (m_connIPType) {
        case kT7ConnProxyAssigned: out = "Proxy Assigned"; break;
        case kT7ConnProxyFirst: out = "First Virtual Server IP"; break;
        case kT7ConnProxySecond: out = "Second Virtual Server IP"; break;
        case kT7ConnProxyDynamic: out = "Dynamic NAT"; break;
        case kT7ConnClient:
            out = "Original Source IP";
            if (m_samePort != 0) out += " (same port)";
            break;
        case kT7ConnDevice:
            out = "Network Interface ";
            out += m_device;
            break;
        case kT7ConnExplicit:
            // Although Describe is const, this branch resolves the reference and so may change
            // m_connIP and set m_connMask to 0 on the object itself. Callers must not count on
            // those members staying the same across the call.
            if (m_netRef.GetTarget() != nullptr) {
                // The address follows the referenced set.
                (void)const_cast<CT7ConnBase*>(this)->Resolve();
                out = "Single IP Network Object ";
                out += Dotted(m_connIP);
                out += " (Ref: ";
                out += m_netRef.GetRefName();
                out += ")";
            } else if (m_connMask != 0) {
                out.Format("Explicit Network Mapping %s/%d", Dotted(m_connIP).CStr(), static_cast<int32_t>(m_connMask));
            } else {
                out = "Explicit IP ";
                out += Dotted(m_connIP);
            }
            break;
        default: break;
    }
    if (m_cycle[0].type != kT7CycleNone) {
        switch (m_cycleType) {
            case 1: out += "; Weighted Round Robin "; break;
            case 2: out += "; Weighted Random "; break;
            case 3: out += "; Source IP Hash "; break;
            // Covers cycle type 0, which Parse sets when the tag is absent, and also unknown
            // numbers.
            default: out += "; Failover "; break;
        }
    }
    for (int i = 0; i < kCycleEntries; ++i) {
        const CT7CycleEntry& entry = m_cycle[i];
        if (entry.type == kT7CycleNone) continue;
        if (i > 0) out += ", ";
        switch (entry.type) {
            case kT7CycleIP:
                out += " ";
                out += Dotted(entry.ip);
                break;
            case kT7CycleDynamic: out += " Dynamic NAT"; break;
            case kT7CycleSource: out += " Original Source IP"; break;
            case kT7CycleDevice:
                out += " ";
                out += entry.dev;
                break;
            default: break;
        }
    }
}

int CT7ConnBase::DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                              CBasicString* theirs, int kind) {
    CT7ConnBase* same = SameType(this, other);
    // Only whether a PARP object is set gets compared, not which one, so two connections with
    // different PARP objects show no difference here. The values are reduced to "1" or "0" before
    // the base class handles them.
    if (tag == "parp") {
        *mine = m_parp.GetTarget() != nullptr ? "1" : "0";
        *theirs = same == nullptr ? "" : (same->m_parp.GetTarget() != nullptr ? "1" : "0");
    } else if (std::strncmp(tag.CStr(), "parp", 4) == 0) {
        // The engine asks twice (first without a section): keep a 0 a 0.
        auto bound = [](const CBasicString& value) { return value.Length() > 0 && !(value == "0"); };
        // Read before either string is overwritten. The test gives the same answer for its own
        // output, "1" staying bound and "0" unbound, so the second call does not alter the result.
        // This branch also serves the numbered parp tags of CT7ConnMap.
        const bool theirsBound = bound(*theirs);
        *mine = bound(*mine) ? "1" : "0";
        *theirs = same == nullptr ? "" : (theirsBound ? "1" : "0");
    }
    return CT7Obj::DiffProperty(section, other, tag, mine, theirs, kind);
}

// A target that is not a connection receives the CT7Obj part only, and copying onto itself stops
// after that part. Any new member must be added here as well as in Print and Parse, or copies will
// lack it.
void CT7ConnBase::CopyTo(CT7Obj* target) const {
    CT7Obj::CopyTo(target);
    CT7ConnBase* copy = target != nullptr ? target->AsConnBase() : nullptr;
    if (copy == nullptr || copy == this) return;
    copy->m_connTimeout = m_connTimeout;
    copy->m_connIPType = m_connIPType;
    copy->m_connIP = m_connIP;
    copy->m_connMask = m_connMask;
    copy->m_device = m_device;
    copy->m_samePort = m_samePort;
    copy->m_cycleType = m_cycleType;
    copy->m_cyclePrimWeight = m_cyclePrimWeight;
    for (int i = 0; i < kCycleEntries; ++i) copy->m_cycle[i] = m_cycle[i];
    // The PARP object is looked up by name in the copy's own rule set, because the copy may belong
    // to a different one than this object. If it is not found there, the copy ends up without one
    // and no error is reported.
    if (m_parp.GetTarget() != nullptr)
        (void)copy->SetPARPByName(m_parp.GetTarget()->GetName());
    else
        (void)copy->SetPARPRef(nullptr);
    copy->m_vpnroute = m_vpnroute;
    copy->m_vpnroutebalance = m_vpnroutebalance;
    // The balancing position is not carried over; a copy starts at the beginning.
    copy->m_balancePos = 0;
    copy->m_compress = m_compress;
    copy->m_fwdshape = m_fwdshape;
    copy->m_revshape = m_revshape;
    (void)copy->m_netRef.SetRef(m_netRef.GetRefName(), nullptr);
}

CStatus CT7ConnBase::ResolveRefs() { return m_netRef.ResolveRefs(); }

CStatus CT7ConnBase::Resolve() {
    CStatus status = m_netRef.Resolve();
    if (!status.IsOk()) return status;
    // Reached only when the reference resolved without an error, so a missing network object
    // leaves the last known address in place. Passing false also means the mask is set to 0
    // whenever a set is followed.
    if (m_connIPType == kT7ConnExplicit) FollowNetSet(false);
    return CStatus(0);
}

void CT7ConnBase::FollowNetSet(bool withHostBits) {
    CT7Obj* target = m_netRef.GetTarget();
    CT7NetBase* net = target != nullptr ? target->AsNetBase() : nullptr;
    CT7NetSet* set = net != nullptr ? net->ToNetSet() : nullptr;
    // Without a network set behind the reference, address and mask stay untouched. From here on
    // the set decides: its first address is taken, and a set without one gives address 0 and mask
    // 0.
    if (set == nullptr) return;
    m_connMask = 0;
    uint32_t address = 0;
    uint32_t mask = 0xFFFFFFFFu;
    if (set->FindFirstAddress(address, mask, 0) == 0) {
        m_connIP = address;
        if (withHostBits) m_connMask = static_cast<uint32_t>(T7MaskToHostBits(mask));
    } else {
        m_connIP = 0;
    }
}

int CT7ConnBase::MatchAddress(int exact, uint32_t address, uint32_t mask, CT7ObjPList* hits) {
    auto matches = [&](uint32_t own) {
        return exact != 0 ? (address == own && mask == 0xFFFFFFFFu) : ((address & mask) == (own & mask));
    };
    int answer = 0;
    auto hit = [&]() {
        answer = 1;
        if (hits != nullptr) hits->Add(this);
    };
    if (matches(m_connIP)) hit();
    for (const CT7CycleEntry& entry : m_cycle)
        if (entry.type == kT7CycleIP && matches(entry.ip)) hit();
    return answer;
}

// ---- mapped connection ------------------------------------------------------------

void CT7ConnMap::Print(CBasicString& out, int indent, int header) const {
    if (header != 0) OpenObject(out, indent, GetTypeName());
    CT7ConnBase::Print(out, indent, 0);
    CBasicString pairs;
    m_mapList.Print(pairs);
    PrintTag(out, indent + 1, "mapList", pairs.CStr());
    for (int i = 0; i < 128; ++i) {
        // The tag number is the table index, so numbers may have gaps; Parse therefore tries all
        // 128 instead of stopping at the first missing one as it does for cycle entries.
        if (m_pPairPARP[i] == nullptr || m_pPairPARP[i]->GetTarget() == nullptr) continue;
        char tag[32];
        std::snprintf(tag, sizeof tag, "parp%d", i);
        PrintObjectTag(out, indent + 1, tag, m_pPairPARP[i]);
    }
    if (header != 0) CloseObject(out, indent);
}

CStatus CT7ConnMap::Parse(const mp2map& tags) {
    CStatus status = CT7ConnBase::Parse(tags);
    if (!status.IsOk()) return status;
    const CBasicString* mapList = FindTag(tags, "mapList");
    if (mapList == nullptr) return CStatus(2, "key 'mapList' not found in ConnBase");
    status = m_mapList.Parse(mapList->CStr());
    if (!status.IsOk()) return status;
    // MatchAddress searches the two derived sets and not the pair list, so they must be rebuilt
    // each time the list changes. CopyTo does the same.
    RebuildNetSets();
    for (int i = 0; i < 128; ++i) {
        // Clears the position even when its tag turns out to be absent; otherwise an earlier
        // read's reference would survive.
        SetEntryPARPRef(i, nullptr);
        char tag[32];
        std::snprintf(tag, sizeof tag, "parp%d", i);
        const CBasicString* value = FindTag(tags, tag);
        if (value == nullptr) continue;
        m_pPairPARP[i] = new (std::nothrow) CT7PARPRef(m_pOwner);
        if (m_pPairPARP[i] == nullptr) return CStatus(2, "out of memory");
        m_pPairPARP[i]->m_pParent = this;
        status = ReadNested(*value, *m_pPairPARP[i]);
        if (!status.IsOk()) return status;
    }
    return CStatus(0);
}

void CT7ConnMap::Describe(CBasicString& out) const {
    out = "ConnMap ";
    if (m_samePort != 0) out += "same-port ";
    out += "(";
    m_mapList.Print(out);
    out += ")";
}

void CT7ConnMap::CopyTo(CT7Obj* target) const {
    CT7ConnBase::CopyTo(target);
    // The exact type test is what makes the cast below valid. Connections of another type have
    // received the base members by now and get no map.
    if (target == nullptr || target == this || target->GetType() != GetType()) return;
    auto* copy = static_cast<CT7ConnMap*>(target->AsConnBase());
    copy->m_mapList = m_mapList;
    // The sets are rebuilt, not copied, so that their entries are created for the copy's own rule
    // set.
    copy->RebuildNetSets();
    for (int i = 0; i < 128; ++i) {
        CT7Obj* parp = GetEntryPARP(i);
        if (parp != nullptr)
            (void)copy->SetPARPByName(i, parp->GetName());
        else
            copy->SetEntryPARPRef(i, nullptr);
    }
}

CStatus CT7ConnMap::SetPARPByName(int i, const char* name) {
    if (name == nullptr || *name == '\0') {
        SetEntryPARPRef(i, nullptr);
        return CStatus(0);
    }
    const CBasicString wanted(name);
    CT7PARP* found = m_pOwner != nullptr ? m_pOwner->FindPARP(wanted.CStr()) : nullptr;
    SetEntryPARPRef(i, found);
    if (found == nullptr) return CStatus(6, "Object %s not found", wanted.CStr());
    return CStatus(0);
}

void CT7ConnMap::RebuildNetSets() {
    m_fwd.Clear();
    m_bwd.Clear();
    // Each pair puts its first address into m_fwd and its second into m_bwd. If memory runs out,
    // the sets stay as far as they were filled.
    for (int i = 0; i < m_mapList.m_count && i < CT7IPPairList::kMax; ++i) {
        for (int side = 0; side < 2; ++side) {
            auto* entry = new (std::nothrow) CT7NetEntry(m_pOwner);
            if (entry == nullptr) return;
            entry->m_addr = side == 0 ? m_mapList.m_first[i] : m_mapList.m_second[i];
            const int rangeCount = m_mapList.m_rangeCount[i];
            // A count of 1 or more describes a run of addresses and the pair's mask is not used.
            // Otherwise the mask applies and -1 marks the entry as having no range.
            if (rangeCount >= 1) {
                entry->m_rangeCount = rangeCount;
            } else {
                entry->m_mask = m_mapList.m_mask[i];
                entry->m_rangeCount = -1;
            }
            CT7NetSet& set = side == 0 ? m_fwd : m_bwd;
            // The set owns an entry only once it has accepted it; a refused one is still ours to
            // delete.
            if (set.AddMember(entry, 1 << 30, 1) == nullptr) delete entry;
        }
    }
}

int CT7ConnMap::MatchAddress(int exact, uint32_t address, uint32_t mask, CT7ObjPList* hits) {
    // The sets get no hit list, since they would report their own members; the connection adds
    // itself once below, even if both sides match.
    if (m_fwd.MatchAddress(exact, address, mask, nullptr) == 0 && m_bwd.MatchAddress(exact, address, mask, nullptr) == 0)
        return 0;
    if (hits != nullptr) hits->Add(this);
    return 1;
}

// ---- application connection ---------------------------------------------------------

CT7ConnBase* CT7ConnApp::EffectiveDefault() const {
    // Follows the default through nested application connections to the first connection of
    // another kind. Starting the list with this object also catches a default that leads back
    // here: A to B to A gives null, while A to B to a standard connection gives that connection.
    std::vector<const CT7Obj*> seen{this};
    CT7Obj* target = m_defaultConn.GetTarget();
    while (target != nullptr) {
        for (const CT7Obj* visited : seen)
            if (visited == target) return nullptr;
        CT7ConnBase* connection = target->AsConnBase();
        if (connection == nullptr) return nullptr;
        CT7ConnApp* app = target->AsConnApp();
        if (app == nullptr) return connection;
        seen.push_back(app);
        target = app->m_defaultConn.GetTarget();
    }
    return nullptr;
}

void CT7ConnApp::Print(CBasicString& out, int indent, int header) const {
    // Readers without this class read a standard connection object.
    if (header != 0) OpenObject(out, indent, T7TypeName(T7ConnStd));
    const int n = indent + 1;
    CT7Obj::Print(out, indent, 0);
    // The type-name line above names the standard class, so this tag is where the real type is
    // kept.
    PrintTag(out, n, "dynType", GetTypeName());
    if (CT7ConnBase* connection = EffectiveDefault()) {
        // The default connection writes its tags at this object's own level, so a reader of
        // standard connections finds usable values. The old flag is saved and put back, not simply
        // set to 0, in case the connection is already being printed inline further out.
        const int32_t inlineBefore = connection->m_printing;
        connection->m_printing = 1;
        connection->Print(out, indent, 0);
        connection->m_printing = inlineBefore;
    }
    t7tagtext::PrintObjects(out, n, "connapplist", m_connapplist);
    PrintObjectTag(out, n, "defaultConn", &m_defaultConn);
    if (header != 0) CloseObject(out, indent);
}

CStatus CT7ConnApp::Parse(const mp2map& tags) {
    // Calls the CT7Obj reader and not that of CT7ConnBase: the connection tags in the text are a
    // copy of the default connection's, which is reached through defaultConn.
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    // Old entries go first, so reading into a used object replaces its list. An error further down
    // keeps the entries read up to that point.
    m_connapplist.DeleteObjects();
    if (const CBasicString* list = FindTag(tags, "connapplist")) {
        int pos = 0;
        for (;;) {
            // White space has to be skipped before the end test; otherwise the line break after
            // the last object would be taken for the start of another one.
            while (pos < list->Length() && (list->CStr()[pos] == ' ' || (list->CStr()[pos] >= '\t' && list->CStr()[pos] <= '\r')))
                ++pos;
            if (pos >= list->Length()) break;
            CT7Obj* object = nullptr;
            status = T7ReadObject(*list, pos, object, m_pOwner);
            if (!status.IsOk()) return status;
            CT7ConnAppEntry* entry = object->AsConnAppEntry();
            if (entry == nullptr) {
                // The type name is copied because the message is built after the object has been
                // deleted.
                const CBasicString typeName(object->GetTypeName());
                delete object;
                return CStatus(2, "illegal object of type '%s' in ConnAppList", typeName.CStr());
            }
            entry->m_pParent = this;
            if (m_connapplist.Add(entry) == nullptr) {
                delete entry;
                return CStatus(2, "out of memory");
            }
        }
    }
    if (const CBasicString* value = FindTag(tags, "defaultConn")) return ReadNested(*value, m_defaultConn);
    (void)m_defaultConn.SetTarget(nullptr);
    return CStatus(0);
}

CStatus CT7ConnApp::ConvertFromVfw(const mp2map&, int) { return CStatus(3); }

CStatus CT7ConnApp::ConvertToVfw(mp2map&, int) const { return CStatus(3); }

void CT7ConnApp::Describe(CBasicString& out) const {
    out.Format("Def Conn: %s (%d specific entries) ", m_defaultConn.GetRefName(), m_connapplist.Count());
}

void CT7ConnApp::CopyTo(CT7Obj* target) const {
    if (target == nullptr) return;
    CT7ConnBase::CopyTo(target);
    CT7ConnApp* copy = target->AsConnApp();
    if (copy == nullptr || copy == this) return;
    // Emptying the list first makes the copy match this object instead of adding to what it had.
    // Each twin is created for the copy's rule set and gets the copy as its parent.
    copy->ClearEntries();
    for (int i = 0; i < m_connapplist.Count(); ++i) {
        const CT7ConnAppEntry* entry = m_connapplist.GetAt(i);
        if (entry == nullptr) continue;
        auto* twin = new (std::nothrow) CT7ConnAppEntry(copy->m_pOwner);
        if (twin == nullptr) return;
        entry->CopyTo(twin);
        twin->m_pParent = copy;
        if (copy->m_connapplist.Add(twin) == nullptr) delete twin;
    }
    m_defaultConn.CopyTo(&copy->m_defaultConn);
}

// Tries every reference and drops the single results, so one missing object does not keep the
// others from being resolved. The success returned here does not mean that all of them were found.
CStatus CT7ConnApp::Resolve() {
    (void)CT7ConnBase::Resolve();
    (void)m_defaultConn.Resolve();
    for (int i = 0; i < m_connapplist.Count(); ++i)
        if (CT7ConnAppEntry* entry = m_connapplist.GetAt(i)) (void)entry->Resolve();
    return CStatus(0);
}

// ---- application connection entry ---------------------------------------------------

void CT7ConnAppEntry::Print(CBasicString& out, int indent, int header) const {
    if (header != 0) OpenObject(out, indent, GetTypeName());
    const int n = indent + 1;
    CT7Obj::Print(out, indent, 0);
    if (m_appList.m_ids.Count() > 0) PrintObjectTag(out, n, "appList", &m_appList);
    if (m_appCatFilter != 0) PrintTag(out, n, "appCatFilter", m_appCatFilter);
    if (m_urlcat.GetTarget() != nullptr) PrintObjectTag(out, n, "urlcat", &m_urlcat);
    if (m_disabled != 0) PrintTag(out, n, "disabled", m_disabled);
    PrintObjectTag(out, n, "conn", &m_conn);
    if (header != 0) CloseObject(out, indent);
}

CStatus CT7ConnAppEntry::Parse(const mp2map& tags) {
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    if (const CBasicString* value = FindTag(tags, "appList")) {
        status = ReadNested(*value, m_appList);
        if (!status.IsOk()) return status;
    } else {
        // As with urlcat and conn below, an absent tag clears the member. Print leaves out an
        // empty application list, so absence has to read back as empty.
        m_appList.m_ids.RemoveAll();
    }
    m_appCatFilter = IntTag(tags, "appCatFilter", 0);
    if (const CBasicString* value = FindTag(tags, "urlcat")) {
        status = ReadNested(*value, m_urlcat);
        if (!status.IsOk()) return status;
    } else {
        (void)m_urlcat.SetTarget(nullptr);
    }
    if (const CBasicString* value = FindTag(tags, "conn")) {
        status = ReadNested(*value, m_conn);
        if (!status.IsOk()) return status;
    } else {
        (void)m_conn.SetTarget(nullptr);
    }
    m_disabled = IntTag(tags, "disabled", 0);
    return CStatus(0);
}

void CT7ConnAppEntry::CopyTo(CT7Obj* target) const {
    CT7Obj::CopyTo(target);
    CT7ConnAppEntry* copy = target != nullptr ? target->AsConnAppEntry() : nullptr;
    if (copy == nullptr || copy == this) return;
    m_appList.CopyTo(&copy->m_appList);
    copy->m_appCatFilter = m_appCatFilter;
    m_conn.CopyTo(&copy->m_conn);
    m_urlcat.CopyTo(&copy->m_urlcat);
    copy->m_disabled = m_disabled;
}

CStatus CT7ConnAppEntry::Resolve() {
    (void)m_conn.Resolve();
    // Copies name and id before SetRef changes the reference they come from, as
    // CT7ConnRef::Resolve does. An empty name means that no category is set; one that cannot be
    // found is not reported.
    const CBasicString name(m_urlcat.GetRefName());
    if (name.Length() > 0) {
        int32_t oid[3];
        std::memcpy(oid, m_urlcat.GetRefOid(), sizeof oid);
        (void)m_urlcat.SetRef(name.CStr(), oid);
    }
    return CStatus(0);
}
