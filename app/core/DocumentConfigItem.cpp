/*
 * Keeps the use counts of shared configuration items in step with the references a document holds.
 * Source nodes count their own references, so the document only copies, releases or destroys them.
 * Referred items must outlive the document, because its destructor still gives their counts back.
 */
#include "core/DocumentConfigItem.h"

#include <algorithm>

CDocumentConfigItem::CDocumentConfigItem() : CConfigItem(kConfigTypeDocument) {}

CDocumentConfigItem::CDocumentConfigItem(const CDocumentConfigItem& other) : CConfigItem(other) {
    SetCustomization(other.m_pCustomization);
    SetADServer(other.m_pADServer);
    if (other.m_sources) {
        // An existing but empty list must stay an existing list in the copy, so it is made before
        // the loop.
        m_sources.emplace();
        m_sources->reserve(other.m_sources->size());
        for (const auto& node : *other.m_sources) m_sources->push_back(std::make_unique<CDocumentSourceNode>(*node));
    }
    if (other.m_deliveries) {
        m_deliveries.emplace();
        m_deliveries->reserve(other.m_deliveries->size());
        for (CDeliveryConfigItem* delivery : *other.m_deliveries) AddDelivery(delivery);
    }
}

CDocumentConfigItem::~CDocumentConfigItem() {
    ReleaseUse(m_pCustomization);
    ReleaseUse(m_pADServer);
    if (m_sources) {
        // Release returns the counts now; the node's destructor calls it again, which then does
        // nothing.
        for (auto& node : *m_sources) node->Release();
        m_sources.reset();
    }
    if (m_deliveries) {
        for (CDeliveryConfigItem* delivery : *m_deliveries) ReleaseUse(delivery);
    }
}

void CDocumentConfigItem::SetCustomization(CCustomizationConfigItem* layout) {
    ReleaseUse(m_pCustomization);
    m_pCustomization = layout;
    CountUse(m_pCustomization);
}

void CDocumentConfigItem::SetADServer(CADServerConfigItem* server) {
    ReleaseUse(m_pADServer);
    m_pADServer = server;
    CountUse(m_pADServer);
}

void CDocumentConfigItem::AddSourceNode(std::unique_ptr<CDocumentSourceNode> node) {
    if (!m_sources) m_sources.emplace();
    if (node) m_sources->push_back(std::move(node));
}

void CDocumentConfigItem::RemoveSourceNode(CDocumentSourceNode* node) {
    if (!m_sources || node == nullptr) return;
    const auto at = std::find_if(m_sources->begin(), m_sources->end(),
                                 [node](const std::unique_ptr<CDocumentSourceNode>& held) { return held.get() == node; });
    if (at == m_sources->end()) return;
    // Taking ownership out keeps the node alive past the erase, so Release can still be called; it
    // is destroyed on return and the caller's pointer dangles.
    std::unique_ptr<CDocumentSourceNode> removed = std::move(*at);
    m_sources->erase(at);
    removed->Release();
}

void CDocumentConfigItem::AddDelivery(CDeliveryConfigItem* delivery) {
    if (!m_deliveries) m_deliveries.emplace();
    if (delivery == nullptr) return;
    m_deliveries->push_back(delivery);
    CountUse(delivery);
}

bool CDocumentConfigItem::RemoveDelivery(CDeliveryConfigItem* delivery) {
    if (!m_deliveries || delivery == nullptr) return false;
    const auto at = std::find(m_deliveries->begin(), m_deliveries->end(), delivery);
    if (at == m_deliveries->end()) return false;
    // With deliveries A, B, A, removing A leaves B, A and returns one of A's two counts. An
    // emptied list still exists.
    m_deliveries->erase(at);
    ReleaseUse(delivery);
    return true;
}
