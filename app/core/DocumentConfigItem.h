#pragma once

// CDocumentConfigItem: a document (a "report" in the window): the sources to
// collect from, the layout and the deliveries of one PDF report. Every
// reference it holds is counted once in the referred item, also a delivery
// that stands twice. The document owns its source nodes.
//
// The source and delivery lists exist only from their first addition on; a
// list that exists but is empty is not the same as no list to the writer.

#include "core/ADServerConfigItem.h"
#include "core/ConfigItem.h"
#include "core/CustomizationConfigItem.h"
#include "core/DeliveryConfigItem.h"
#include "core/DocumentSourceNode.h"

#include <memory>
#include <optional>
#include <vector>

class CDocumentConfigItem : public CConfigItem {
public:
    using SourceList = std::vector<std::unique_ptr<CDocumentSourceNode>>;

    CDocumentConfigItem();
    // Same layout, server and deliveries and copies of the source nodes, all
    // counted once more; the copy's own use count is 0.
    CDocumentConfigItem(const CDocumentConfigItem& other);
    ~CDocumentConfigItem();

    // Each releases the old reference's count, then sets and counts the new
    // one (or none).
    void SetCustomization(CCustomizationConfigItem* layout);
    CCustomizationConfigItem* GetCustomization() const { return m_pCustomization; }
    void SetADServer(CADServerConfigItem* server);
    CADServerConfigItem* GetADServer() const { return m_pADServer; }

    // Takes the node over; its references are already counted by the node.
    // Creates the list when missing; null adds nothing.
    void AddSourceNode(std::unique_ptr<CDocumentSourceNode> node);
    // Takes `node` out of the list, releases and destroys it. Nothing happens
    // when the document has no list or does not hold the node.
    void RemoveSourceNode(CDocumentSourceNode* node);
    // Null until the first AddSourceNode.
    const SourceList* GetSourceNodes() const { return m_sources ? &*m_sources : nullptr; }

    // Creates the list when missing; appends and counts a delivery (null adds nothing).
    void AddDelivery(CDeliveryConfigItem* delivery);
    // Takes the first occurrence out of the list and gives its count back;
    // false when it is not there.
    bool RemoveDelivery(CDeliveryConfigItem* delivery);
    // Null until the first AddDelivery; in delivery order.
    const std::vector<CDeliveryConfigItem*>* GetDeliveries() const { return m_deliveries ? &*m_deliveries : nullptr; }

private:
    CCustomizationConfigItem* m_pCustomization = nullptr;  // not owned
    CADServerConfigItem* m_pADServer = nullptr;            // not owned
    std::optional<SourceList> m_sources;
    std::optional<std::vector<CDeliveryConfigItem*>> m_deliveries;  // not owned
};
