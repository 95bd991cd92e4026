#pragma once

// A map keyed by int, built the way the other maps of the program derive
// theirs; shared by the map tests and the container benchmark.

#include "mp2string/mp2map.h"

class IntKey : public CBasicKey {
public:
    explicit IntKey(const int* value) : m_pValue(value) {}
    int Compare(const CBasicKey& other) const override {
        const int a = *m_pValue;
        const int b = *static_cast<const IntKey&>(other).m_pValue;
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    const int* m_pValue;
};

class IntNode : public mp2mnode {
public:
    explicit IntNode(int value = 0) : m_value(value), m_key(&m_value) { m_pKey = &m_key; }
    mp2mnode* NewNode() const override { return new IntNode; }
    mp2mnode* Clone() const override { return new IntNode(m_value); }
    int m_value;
    IntKey m_key;
};

class IntMap : public CBasicMap {
public:
    mp2mnode* NewNode(const CBasicKey& key) override { return new IntNode(*static_cast<const IntKey&>(key).m_pValue); }
};
