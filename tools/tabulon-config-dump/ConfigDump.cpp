/*
 * Writes a configuration as readable text: a "[kind id]" block per item, with "name: value" lines
 * below it. DumpConfiguration builds a CDumper, whose constructor looks up two folders and maps
 * item addresses to ids; Run then walks the item maps and appends to one stream. Items refer to
 * one another by pointer, so the id index has to be complete before the first block is written.
 * Folder paths that depend on the machine are replaced by placeholders, and credentials are cut
 * down to their length unless the options ask for them.
 */
#include "ConfigDump.h"

#include "core/ProgramFolders.h"

#include <cstdio>
#include <map>
#include <sstream>
#include <vector>

namespace {

// Meant for a single Run: the stream is not cleared, so a second call would return the first text
// with the blocks repeated behind it. The configuration must stay alive and unchanged meanwhile,
// since it is held by reference and its item addresses serve as keys.
class CDumper {
public:
    CDumper(const CConfiguration& configuration, const ConfigDumpOptions& options)
        : m_config(configuration), m_options(options) {
        m_programFolder = GetProgramFolder().CStr();
        CBasicString documents;
        GetUserDocumentsFolder(documents);
        m_documentsFolder = documents.CStr();
        // One index serves six maps. Its key is the address, so an appliance 1 and a report 1 do
        // not collide. Documents are left out because no block prints a reference to one.
        Index(configuration.m_layouts);
        Index(configuration.m_appliances);
        Index(configuration.m_reports);
        Index(configuration.m_deliveries);
        Index(configuration.m_consolidations);
        Index(configuration.m_adServers);
    }

    std::string Run() {
        // Documents come last, so the blocks that their references name already stand above them.
        for (const auto& [id, item] : m_config.m_appliances) Appliance(id, *item);
        for (const auto& [id, item] : m_config.m_consolidations) Consolidation(id, *item);
        for (const auto& [id, item] : m_config.m_layouts) Layout(id, *item);
        for (const auto& [id, item] : m_config.m_adServers) ADServer(id, *item);
        for (const auto& [id, item] : m_config.m_reports) Report(id, *item);
        for (const auto& [id, item] : m_config.m_deliveries) Delivery(id, *item);
        for (const auto& [id, item] : m_config.m_documents) Document(id, *item);
        return m_out.str();
    }

private:
    template <typename Item>
    void Index(const ConfigItemMap<Item>& map) {
        for (const auto& [id, item] : map) m_ids[item.get()] = id;
    }

    // The map id of a referenced item; "?" for an item of no map.
    std::string Ref(const void* item) const {
        // "none" means that no item is set, while "?" means that one is set but stands in no
        // indexed map.
        if (item == nullptr) return "none";
        auto found = m_ids.find(item);
        return found != m_ids.end() ? std::to_string(found->second) : "?";
    }

    template <typename List>
    std::string RefList(const List* list) const {
        // A missing list and an empty one are different states and print differently. Otherwise
        // the ids follow in list order, such as "3, ?, 7" when the second item is not indexed.
        if (list == nullptr) return "(no list)";
        if (list->empty()) return "(empty list)";
        std::string text;
        for (const auto* item : *list) {
            if (!text.empty()) text += ", ";
            text += Ref(item);
        }
        return text;
    }

    void Head(const char* kind, int32_t id, const CConfigItem& item) {
        // The stream position is 0 before the first block, so blank lines stand between blocks and
        // not at the top.
        if (m_out.tellp() > 0) m_out << '\n';
        m_out << '[' << kind << ' ' << id << "]\n";
        Field("id text", QuoteDumpText(item.GetId().CStr()));
        Field("description", QuoteDumpText(item.GetDescription().CStr()));
        Field("use count", item.GetUseCount());
        Field("category", item.GetCategory());
    }

    // Writes the value as it is. Free text has to pass through QuoteDumpText first, or a line
    // break in it would look like the start of another field.
    template <typename Value>
    void Field(const char* name, const Value& value) {
        m_out << name << ": " << value << '\n';
    }
    void Text(const char* name, const std::string& text) { Field(name, QuoteDumpText(text)); }
    void Text(const char* name, const CBasicString& text) { Field(name, QuoteDumpText(text.CStr())); }
    void Flag(const char* name, bool on) { Field(name, on ? "on" : "off"); }

    // Without revealCredentials the dump still tells an empty value from a set one: "abcd" gives
    // "(set, 4 bytes)". The size counts bytes, not characters, so a non-ASCII letter in UTF-8 adds
    // more than one.
    void Secret(const char* name, const std::string& text) {
        if (m_options.revealCredentials) {
            Text(name, text);
        } else if (text.empty()) {
            Field(name, "(empty)");
        } else {
            Field(name, "(set, " + std::to_string(text.size()) + " bytes)");
        }
    }

    void Path(const char* name, const std::string& path) {
        // The slash belongs to the prefix so that a sibling folder does not match: with the
        // program folder /opt/app, /opt/app/img/a.png becomes <program folder>/img/a.png, while
        // /opt/app2/a.png is printed in full.
        const std::string prefix = m_programFolder + "/";
        if (path.compare(0, prefix.size(), prefix) == 0) {
            Field(name, QuoteDumpText("<program folder>/" + path.substr(prefix.size())));
        } else {
            Text(name, path);
        }
    }

    // Entries are quoted one by one, so a comma inside an entry can't be taken for a separator. No
    // entries give "[]".
    static std::string ListText(const std::vector<std::string>& entries) {
        std::string text = "[";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i > 0) text += ", ";
            text += QuoteDumpText(entries[i]);
        }
        return text + "]";
    }

    void Appliance(int32_t id, const CApplianceConfigItem& item) {
        Head("appliance", id, item);
        Field("type", item.GetType());
        Field("connection", item.GetConnection());
        Text("address", item.GetAddress());
        // The user name is masked like the password.
        Secret("username", item.GetUsername().CStr());
        Secret("password", item.GetPassword().CStr());
        Field("short timeout", item.GetShortTimeout());
        Field("long timeout", item.GetLongTimeout());
    }

    void Consolidation(int32_t id, const CConsolidationConfigItem& item) {
        Head("consolidation", id, item);
        // The members are passed by address, so this line can show "(empty list)" but not "(no
        // list)".
        Field("members", RefList(&item.GetMembers()));
    }

    void Layout(int32_t id, const CCustomizationConfigItem& item) {
        Head("layout", id, item);
        Text("report title", item.GetReportTitle());
        Text("title image", item.GetTitleImage());
        Text("logo image", item.GetLogoImage());
        Path("default logo", item.GetDefaultLogoPath().CStr());
        Path("band image", item.GetBandImagePath().CStr());
        Field("page size", item.GetPageSize());
        Text("font name", item.GetFontName());
        Field("font size", item.GetFontSize());
        Text("language", item.GetLanguage());
    }

    void ADServer(int32_t id, const CADServerConfigItem& item) {
        Head("adserver", id, item);
        Text("server", item.GetADServer());
        Field("port", item.GetADPort());
        Secret("username", item.GetUsername());
        Secret("password", item.GetPassword());
        Flag("ssl", item.GetUseSSL());
    }

    // Related settings share a line so that a report block stays short.
    void Report(int32_t id, const CReportConfigItem& item) {
        Head("report", id, item);
        Field("type", item.GetType());
        // The filter string and the filter list are read from the item separately and stand side
        // by side, which lets a reader compare them.
        Field("filter", QuoteDumpText(item.GetFilterString()) + " " + ListText(item.GetFilterList()));
        Field("exclude filter", QuoteDumpText(item.GetFilterExcludeString()) + " " + ListText(item.GetExcludeList()));
        Text("ad query filter", item.GetAdQueryFilter());
        Field("ad query filter type", item.GetAdQueryFilterType());
        Flag("merge multi filter", item.GetMergeMultiFilter());
        Field("top data filter", item.GetTopDataFilter());
        Field("time", "unit " + std::to_string(item.GetTimeUnit()) + ", span " + std::to_string(item.GetTimeSpan()) +
                          ", offset " + std::to_string(item.GetTimeOffset()));
        // Collects "name=number" pairs in table order. Reaching the Virus row writes out what has
        // been gathered, so the block gets two lines called "counts"; where they split depends on
        // the order of kReportCountFields.
        std::string counts;
        for (const ReportCountField& field : kReportCountFields) {
            // The sections that are shown unless set to 0, then the optional ones.
            if (field.count == EReportCount::Virus) {
                Field("counts", counts);
                // Emptied so that the second line starts without the earlier pairs or a leading
                // space.
                counts.clear();
            }
            if (!counts.empty()) counts += ' ';
            counts += std::string(field.name) + "=" + std::to_string(item.GetCount(field.count));
        }
        Field("counts", counts);
        Field("anonymize ip", item.GetAnonymizeIP());
        Field("flag", item.GetFlag());
        Text("prepared by", item.GetReportPrepBy());
        Text("prepared for", item.GetReportPrepFor());
        const CReportSectionFlags& flags = item.SectionFlags();
        std::string ips;
        // The table rows pair a name with a pointer to a member of the flags, so a row added to
        // the table shows up here without a change to this loop.
        for (const SectionSwitchName& on : kIpsSwitchNames) {
            ips += std::string(ips.empty() ? "" : " ") + on.name + "=" + (flags.*on.field ? "on" : "off");
        }
        // The counts continue the line begun by the switches, hence the space before each of them.
        for (const SectionCountName& count : kIpsCountNames) {
            ips += std::string(" ") + count.name + "=" + std::to_string(flags.*count.field);
        }
        Field("ips", ips);
        // One line per set, named by its prefix. The first member pointer picks the set within the
        // flags, the second the section within that set.
        for (const SectionSetName& set : kSectionSetNames) {
            std::string values;
            for (const SectionName& section : kSectionNames) {
                if (!values.empty()) values += ' ';
                values += section.name + std::string("=") + std::to_string((flags.*set.field).*section.field);
            }
            Field(set.prefix, values);
        }
        std::string vpn;
        for (const VpnSectionField& field : kVpnSectionFields) {
            if (!vpn.empty()) vpn += ' ';
            vpn += std::string(field.name) + "=" + std::to_string(item.GetVpnSection(field.section));
        }
        Field("vpn", vpn);
    }

    void Delivery(int32_t id, const CDeliveryConfigItem& item) {
        Head("delivery", id, item);
        Field("type", item.GetType());
        const std::string directory = item.GetDirectory().CStr();
        // Only the documents folder itself is replaced; a folder below it is printed in full. The
        // test for an empty folder name keeps an empty directory from being shown as the documents
        // folder.
        if (!m_documentsFolder.empty() && directory == m_documentsFolder) {
            Text("directory", std::string("<documents folder>"));
        } else {
            Text("directory", directory);
        }
        Text("filename", item.GetFilename());
        Text("sender", item.GetSender());
        Text("receivers", item.GetReceivers());
        Text("email text", item.GetEmailText());
        Text("email subject", item.GetEmailSubject());
        Text("smtp server", item.GetSMTPServerAddress());
        Field("smtp port", item.GetSMTPServerPort());
        Flag("smtp tls", item.GetSMTPUseTLS());
        Flag("smtp anonymous", item.GetSMTPAnonymousAuth());
        Secret("smtp username", item.GetSMTPUsername().CStr());
        Secret("smtp password", item.GetSMTPPassword().CStr());
    }

    void Document(int32_t id, const CDocumentConfigItem& item) {
        Head("document", id, item);
        Field("layout", Ref(item.GetCustomization()));
        Field("adserver", Ref(item.GetADServer()));
        Field("deliveries", RefList(item.GetDeliveries()));
        const CDocumentConfigItem::SourceList* sources = item.GetSourceNodes();
        // Leaves here because the loop below dereferences the list. An empty list needs no such
        // exit, as the loop then has no turns.
        if (sources == nullptr) {
            Field("sources", "(no list)");
            return;
        }
        if (sources->empty()) Field("sources", "(empty list)");
        for (const auto& node : *sources) {
            std::string text;
            // The consolidation is looked at second and overwrites the text, so it wins if a node
            // has both. A line may read "source: consolidation 2; reports: 1, 4".
            if (node->GetAppliance() != nullptr) text = "appliance " + Ref(node->GetAppliance());
            if (node->GetConsolidation() != nullptr) text = "consolidation " + Ref(node->GetConsolidation());
            if (text.empty()) text = "none";
            Field("source", text + "; reports: " + RefList(node->GetReports()));
        }
    }

    const CConfiguration& m_config;
    ConfigDumpOptions m_options;
    std::string m_programFolder;
    std::string m_documentsFolder;
    // Item address to map id, filled by the constructor and read by Ref.
    std::map<const void*, int32_t> m_ids;
    std::ostringstream m_out;
};

}  // namespace

// Puts the text in quotes and escapes what would break the line or end the quotes early. The
// backslash is escaped too, so a real line break (\n) stays distinct from a backslash followed by
// an n (\\n).
std::string QuoteDumpText(const std::string& text) {
    std::string quoted = "\"";
    // Unsigned, so that bytes from 0x80 up do not turn negative and fall under the control
    // character test; UTF-8 text passes through unchanged.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char hex[8];
                // Two hex digits with a leading zero: byte 0x07 gives \x07, four characters and
                // the terminator, which fit the buffer.
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                quoted += hex;
            } else {
                quoted += static_cast<char>(c);
            }
        }
    }
    return quoted + "\"";
}

// The dumper lives until the end of this statement, and the returned string is a copy that does
// not depend on the configuration.
std::string DumpConfiguration(const CConfiguration& configuration, const ConfigDumpOptions& options) {
    return CDumper(configuration, options).Run();
}
