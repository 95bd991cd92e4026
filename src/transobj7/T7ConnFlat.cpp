// Connection objects in the flat rule record: source translation, weighted
// multi-link cycling and the balancing of the VPN route word.

#include "transobj7/connobj7.h"
#include "transobj7/t7addr.h"
#include "transobj7/t7flatrecord.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Built on first call, so T7SetRandom can run during static initialisation in any file. The
// function is empty until set, and the reference lets the setter replace it in place.
std::function<unsigned()>& RandomGenerator() {
    static std::function<unsigned()> generator;
    return generator;
}

// VPN route word fields: F1 bits 1-3, F2 bits 4-5, F3 bits 6-8, F4 bits 9-10.
constexpr int kF1Shift = 1, kF2Shift = 4, kF3Shift = 6, kF4Shift = 9;
// These are masks for already shifted values, not bit counts, although the helpers below call the
// parameter width.
constexpr uint32_t kThreeBits = 7, kTwoBits = 3;

uint32_t Field(uint32_t word, int shift, uint32_t width) { return (word >> shift) & width; }

// The value is masked before it is inserted, so it cannot spill into a neighbouring field: 9
// stored in a three-bit field becomes 1. Bits outside the field are kept.
uint32_t WithField(uint32_t word, int shift, uint32_t width, uint32_t value) {
    return (word & ~(width << shift)) | ((value & width) << shift);
}

// The word as the record gets it; advances the balance counter.
int32_t BalancedRoute(int32_t route, int32_t balance, int32_t& counter) {
    auto word = static_cast<uint32_t>(route);
    // Balance 1 alternates two forms: an even counter leaves the word as it is, an odd one swaps
    // F1 with F3 and F2 with F4. Zero and negative balances change neither word nor counter.
    if (balance == 1) {
        const int32_t before = counter++;
        if ((before & 1) != 0) {
            // All four fields are read before the first write, because the word is changed in
            // place and the swap needs the old values.
            const uint32_t f1 = Field(word, kF1Shift, kThreeBits), f2 = Field(word, kF2Shift, kTwoBits);
            const uint32_t f3 = Field(word, kF3Shift, kThreeBits), f4 = Field(word, kF4Shift, kTwoBits);
            word = WithField(word, kF1Shift, kThreeBits, f3);
            word = WithField(word, kF3Shift, kThreeBits, f1);
            word = WithField(word, kF2Shift, kTwoBits, f4);
            word = WithField(word, kF4Shift, kTwoBits, f2);
        }
    } else if (balance >= 2) {
        // The counter may come from a larger balance or from balance 1, which counts on without a
        // limit, so it is brought back into range before use.
        if (counter >= balance || counter < 0) counter = 0;
        // F1 gets the current link and F3 the one after it. With balance 3 successive exports give
        // the pairs 0 and 1, 1 and 2, 2 and 0, then start again.
        word = WithField(word, kF1Shift, kThreeBits, static_cast<uint32_t>(counter));
        if (++counter == balance) counter = 0;
        word = WithField(word, kF3Shift, kThreeBits, static_cast<uint32_t>(counter));
        word = WithField(word, kF4Shift, kTwoBits, Field(word, kF2Shift, kTwoBits));
    }
    return static_cast<int32_t>(word);
}

}  // namespace

// Passing an empty function brings std::rand back, since T7Random tests for one on each call.
void T7SetRandom(std::function<unsigned()> generator) { RandomGenerator() = std::move(generator); }

unsigned T7Random() {
    const std::function<unsigned()>& generator = RandomGenerator();
    return generator ? generator() : static_cast<unsigned>(std::rand());
}

void CT7ConnBase::ExportFlat(int32_t, uint32_t srcAddress, int srcPort, uint32_t, int, const char*,
                             T7FlatRuleRecord* record, mp2list*, void*) {
    if (record == nullptr) return;
    FollowNetSet(true);
    record->connTimeout = m_connTimeout;
    record->sourceMode = m_connIPType;
    record->sourceAddress = 0;
    record->sourcePort = 0;
    // This moves m_balancePos on, so exporting is not repeatable: each call with a record uses up
    // a turn, even for forms that return early below.
    record->vpnroute = BalancedRoute(m_vpnroute, m_vpnroutebalance, m_balancePos);
    record->compress = m_compress;
    T7SetRecordText(record->shapingFwd, m_fwdshape.CStr());
    T7SetRecordText(record->shapingBwd, m_revshape.CStr());
    for (int i = 0; i < 7; ++i) {
        record->cycle[i].type = m_cycle[i].type;
        record->cycle[i].address = m_cycle[i].ip;
        T7SetRecordText(record->cycle[i].device, m_cycle[i].dev);
    }
    switch (m_connIPType) {
        // The client form keeps the caller's address and port and returns here, so neither link
        // cycling nor the same-port setting applies to it.
        case kT7ConnClient:
            record->sourceAddress = srcAddress;
            record->sourcePort = static_cast<uint16_t>(srcPort);
            record->keepSourcePort = 1;
            return;
        case kT7ConnExplicit:
            record->device[0] = '\0';
            if (m_connMask == 0) {
                record->sourceAddress = m_connIP;
            } else {
                // m_connMask counts host bits. The network part comes from m_connIP and the host
                // part from the source: with 8 host bits, a source ending in octet 37 becomes
                // octet 37 of the configured /24.
                const uint32_t mask = T7MaskFromHostBits(static_cast<int>(m_connMask));
                record->sourceAddress = (srcAddress & ~mask) + (m_connIP & mask);
            }
            break;
        case kT7ConnDevice:
            T7SetRecordText(record->device, m_device.CStr());
            record->sourceAddress = 0;
            break;
        default: return;  // the proxy assigns the address
    }
    // Cycle replaces the address and device set above with those of the link it picks.
    if (m_cycleType != 0) Cycle(srcAddress, record);
    if (m_samePort != 0) {
        record->sourcePort = static_cast<uint16_t>(srcPort);
        record->keepSourcePort = 1;
    }
}

// Picks one link by weight and writes it as the source, then lists the other candidates in cycle[]
// as alternatives. The caller must pass a record, as there is no null check here.
void CT7ConnBase::Cycle(uint32_t srcAddress, T7FlatRuleRecord* record) {
    struct Candidate {
        uint32_t address;
        const char* device;
        int32_t weight;
        int32_t type;
    };
    Candidate candidates[8];
    // The object itself carries the entry type of its own form in the record.
    candidates[0] = {m_connIP, m_device.CStr(), m_cyclePrimWeight,
                     m_connIPType == kT7ConnDevice ? kT7CycleDevice : kT7CycleIP};
    int n = 1;
    for (const CT7CycleEntry& entry : m_cycle) {
        if (entry.weight == 0 || entry.type == kT7CycleNone) continue;
        uint32_t address = entry.ip;
        if (entry.type == kT7CycleDynamic) address = 0;
        if (entry.type == kT7CycleSource) address = 0xFFFFFFFFu;
        candidates[n++] = {address, entry.dev, entry.weight, entry.type};
    }
    long long bounds[8];
    long long total = 0;
    // Running sums turn weights into ranges: weights 2, 1, 1 give bounds 2, 3, 4, so values 0 and
    // 1 pick the first link, 2 the second and 3 the third.
    for (int k = 0; k < n; ++k) bounds[k] = total += candidates[k].weight;
    // Negative weights could make the total negative; a total below 1 counts as 1.
    if (total < 1) total = 1;

    unsigned long long value;
    if (m_cycleType == 1) {
        value = m_exportValue % static_cast<unsigned long long>(total);
        // Advance by the smallest positive weight taking part, starting from
        // the primary weight; 1 when none is positive.
        int32_t step = 0;
        // Stepping by the smallest weight shortens the runs on one link: weights 10 and 10 give
        // values 0, 10, 0, so the links alternate from one export to the next.
        for (int k = 0; k < n; ++k)
            if (candidates[k].weight > 0 && (step == 0 || candidates[k].weight < step)) step = candidates[k].weight;
        if (step == 0) step = 1;
        m_exportValue = static_cast<uint16_t>(m_exportValue + step);
    } else if (m_cycleType == 3) {
        // The same source keeps the same link as long as the weights stay unchanged. Host byte
        // order makes neighbouring addresses yield neighbouring values.
        value = ntohl(srcAddress) % static_cast<unsigned long long>(total);
    } else {
        value = T7Random() % static_cast<unsigned long long>(total);
    }
    // The last candidate is the default, so the loop needs to test only the bounds before it.
    int chosen = n - 1;
    for (int k = 0; k < n - 1; ++k) {
        if (static_cast<long long>(value) < bounds[k]) {
            chosen = k;
            break;
        }
    }
    record->sourceAddress = candidates[chosen].address;
    T7SetRecordText(record->device, candidates[chosen].device);
    // Alternatives follow the chosen link in rotation: with three candidates and number 1 chosen,
    // the slots get 2 and 0. The remaining slots are reset, which clears what ExportFlat copied
    // there.
    for (int j = 1; j <= 7; ++j) {
        T7FlatCycleEntry& slot = record->cycle[j - 1];
        if (j < n) {
            const Candidate& alternative = candidates[(chosen + j) % n];
            slot.type = alternative.type;
            slot.address = alternative.address;
            char device[17];
            std::strncpy(device, alternative.device, 16);
            device[16] = '\0';
            T7SetRecordText(slot.device, device);
        } else {
            slot = T7FlatCycleEntry();
        }
    }
}

// Reads the target fields of the same record, so the caller must have filled them before the
// export.
void CT7ConnBase::ExportTarget(T7FlatRuleRecord* record) {
    if (record == nullptr) return;
    record->finalExtra = 0;
    record->finalAddress = 0;
    record->finalPort = 0;
    if (record->targetIsList != 0) {
        record->finalIsList = 1;
        record->finalList = record->targetList;
    } else {
        record->finalAddress = record->targetAddress;
        record->finalPort = record->targetPort;
        record->finalIsList = 0;
    }
}

void CT7ConnBase::ExportFlat6(int32_t protocol, const uint8_t* srcAddress6, int srcPort, const uint8_t*, int dstPort,
                              const char* service, T7FlatRuleRecord* record, mp2list* serviceNames, void* ninth) {
    ExportFlat(protocol, 0, srcPort, 0, dstPort, service, record, serviceNames, ninth);
    if (record == nullptr) return;
    // Set after ExportFlat, which writes its own mode: an IPv6 source is kept whatever form the
    // object has. A null source leaves sourceAddress6 untouched.
    record->sourceMode = kT7ConnClient;
    if (srcAddress6 != nullptr) std::memcpy(record->sourceAddress6, srcAddress6, sizeof record->sourceAddress6);
}

void CT7ConnStd::ExportFlat(int32_t protocol, uint32_t srcAddress, int srcPort, uint32_t dstAddress, int dstPort,
                            const char* service, T7FlatRuleRecord* record, mp2list* serviceNames, void* ninth) {
    CT7ConnBase::ExportFlat(protocol, srcAddress, srcPort, dstAddress, dstPort, service, record, serviceNames, ninth);
    ExportTarget(record);
}

// Does not go through CT7ConnBase::ExportFlat, so route word, shaping, compression and cycle slots
// stay as the caller left them.
void CT7ConnMap::ExportFlat(int32_t, uint32_t srcAddress, int srcPort, uint32_t, int, const char*,
                            T7FlatRuleRecord* record, mp2list*, void*) {
    if (record == nullptr) return;
    record->connTimeout = m_connTimeout;
    record->sourceMode = kT7ConnExplicit;
    record->sourceAddress = m_mapList.MapAddressForward(srcAddress);
    record->sourcePort = 0;
    if (m_samePort != 0) {
        record->keepSourcePort = 1;
        record->sourcePort = static_cast<uint16_t>(srcPort);
    }
    ExportTarget(record);
}

void CT7ConnApp::ExportFlat(int32_t, uint32_t, int, uint32_t, int, const char*, T7FlatRuleRecord*, mp2list*, void*) {}

// A reference without a target, or one whose target is no connection, leaves the record unchanged
// and reports nothing.
void CT7ConnRef::ExportFlat(int32_t protocol, uint32_t srcAddress, int srcPort, uint32_t dstAddress, int dstPort,
                            const char* service, T7FlatRuleRecord* record, mp2list* serviceNames, void* ninth) {
    CT7ConnBase* target = m_pTarget != nullptr ? m_pTarget->AsConnBase() : nullptr;
    if (target != nullptr)
        target->ExportFlat(protocol, srcAddress, srcPort, dstAddress, dstPort, service, record, serviceNames, ninth);
}

int CT7ConnRef::MatchAddress(int exact, uint32_t address, uint32_t mask, CT7ObjPList* hits) {
    return m_pTarget != nullptr ? m_pTarget->MatchAddress(exact, address, mask, hits) : 0;
}
