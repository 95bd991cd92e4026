/*
 * Keeps two generations of a sectioned configuration text and switches between them on a
 * successful read. ReadFile lets Parse fill the layer that is not current; Parse alternates
 * between AddSection and TConfSection::ParseEntries, which hands back the section line it stopped
 * at. The other layer serves as the basis of comparison, so it has to stay unchanged during a
 * parse. Sections point back at their tree, which is why copying ends with AdoptSections.
 */
#include "config/TConf.h"

#include "mp2iolib/DescStream.h"
#include "mp2iolib/Dir.h"

namespace {

constexpr const char* kLineSpace = " \t\r\n";

}  // namespace

TConf::TConf(const TConf& other)
    : m_modificationTime(other.m_modificationTime), m_currentLayer(other.m_currentLayer) {
    m_layers[0] = other.m_layers[0];
    m_layers[1] = other.m_layers[1];
    AdoptSections();
}

TConf& TConf::operator=(const TConf& other) {
    if (this == &other) return *this;
    m_modificationTime = other.m_modificationTime;
    m_currentLayer = other.m_currentLayer;
    m_layers[0] = other.m_layers[0];
    m_layers[1] = other.m_layers[1];
    AdoptSections();
    return *this;
}

// Copied sections still name the source tree as owner, and would look up their counterparts there.
// Their entries need no work here, since copying a section already adopts them.
void TConf::AdoptSections() {
    for (TConfSectionMap& layer : m_layers) {
        for (TConfSectionMapNode* node = layer.First(); node != nullptr; node = layer.Next(node)) {
            node->GetValue().m_pOwner = this;
        }
    }
}

void TConf::ClearLayer(int layer) {
    TConfSectionMap& sections = m_layers[LayerIndex(layer)];
    if (sections.GetRoot() != nullptr) sections.DeleteTree(sections.GetRoot());
}

TConfSection* TConf::GetSection(const char* name, int layer) const {
    TConfSectionMapNode* node = m_layers[LayerIndex(layer)].Find(CBasicString(name != nullptr ? name : ""));
    return node != nullptr ? &node->GetValue() : nullptr;
}

TConfSection* TConf::AddSection(const char* name, int layer) {
    const CBasicString key(name != nullptr ? name : "");
    TConfSectionMapNode* node = m_layers[LayerIndex(layer)].Insert(key);
    if (node == nullptr) return nullptr;
    TConfSection& section = node->GetValue();
    section.m_pOwner = this;
    section.m_name = key;
    return &section;
}

TConfSection* TConf::OtherLayerSection(const TConfSection* section) const {
    if (section == nullptr) return nullptr;
    // Both layers may hold the name, so the address decides: a section found in layer 0 leads to
    // layer 1, anything else to layer 0.
    const TConfSectionMapNode* inFirst = m_layers[0].Find(section->m_name);
    const int other = inFirst != nullptr && &inFirst->GetValue() == section ? 1 : 0;
    return GetSection(section->m_name.CStr(), other);
}

CStatus TConf::Parse(CMP2InStream* input, int layer) {
    // Resolved once, because `1 - layer` below needs 0 or 1. An unresolved -1 would give 2, which
    // LayerIndex maps back to the current layer.
    layer = LayerIndex(layer);
    ClearLayer(layer);
    TConfSection* section = AddSection(TConfSection::kRootName, layer);
    if (section == nullptr) return CStatus(4);
    TConfSection* counterpart = GetSection(TConfSection::kRootName, 1 - layer);
    CBasicString line;
    for (;;) {
        CStatus status = section->ParseEntries(input, line, counterpart);
        if (!status.IsOk()) return status;
        line.Trim(kLineSpace);
        if (line.IsEmpty() || line == ".") return CStatus(0);
        const int close = line.Find("]");
        if (close < 0) return CStatus(2, "invalid section line: %s", line.CStr());
        CBasicString name = line.Mid(1, close - 1);
        name.Trim(" \t");
        // A section name that occurs twice yields the same section again, so its later entries are
        // added to the earlier ones and overwrite equal keys.
        section = AddSection(name.CStr(), layer);
        if (section == nullptr) return CStatus(4);
        counterpart = GetSection(name.CStr(), 1 - layer);
        // "[host_alpha]" names its section "alpha".
        int underscore = -1;
        // The last underscore counts: "a_b_c" gives "c". The entry is set before the section's own
        // lines are read, so a "name" line there replaces it.
        for (int at = name.Find("_"); at >= 0; at = name.Find("_", at + 1)) underscore = at;
        if (underscore >= 0 && section->SetEntry("name", name.Mid(underscore + 1), "", 0, 0, 0) == nullptr) {
            return CStatus(4);
        }
    }
}

CStatus TConf::ReadFile(const char* fileName) {
    CFileInfo info;
    CStatus status = info.Get(fileName);
    if (!status.IsOk()) return status;
    CMP2FileStream stream;
    status = stream.OpenRead(fileName);
    if (!status.IsOk()) return status;
    const int layer = 1 - m_currentLayer;
    status = Parse(&stream, layer);
    if (status.IsOk()) {
        m_modificationTime = info.ModificationTime();
        m_currentLayer = layer;
    }
    (void)stream.Close();
    return status;
}
