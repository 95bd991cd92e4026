#pragma once

// The test directory server for the collector tests: the CTest fixture's
// server, or one of this process's own when the tests run by hand. The trust
// file of the program is pointed at the test CA for every test.

#include "ldap/SlapdPeer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

class SlapdTest : public ::testing::Test {
protected:
    static const slapdpeer::Instance& Server() { return slapdpeer::SharedSlapd(TABULON_SLAPD_FOLDER); }

    void SetUp() override {
        const char* old = std::getenv("TABULON_CA_FILE");
        m_oldCaFile = old != nullptr ? old : "";
        m_hadCaFile = old != nullptr;
        Trust(Server().caFile);
    }
    void TearDown() override {
        if (m_hadCaFile) {
            setenv("TABULON_CA_FILE", m_oldCaFile.c_str(), 1);
        } else {
            unsetenv("TABULON_CA_FILE");
        }
    }
    static void Trust(const std::string& file) { setenv("TABULON_CA_FILE", file.c_str(), 1); }

private:
    std::string m_oldCaFile;
    bool m_hadCaFile = false;
};
