#pragma once

// A configuration store of the test's own (a fresh TABULON_REGISTRY file)
// with the test key pair.

#include "core/RegistryFixture.h"
#include "core/TestCredentialKey.h"
#include "gui/logic/Services.h"

#include <gtest/gtest.h>

#include <memory>

namespace guitest {

inline CCredentialKeyTexts TestKeys() { return {credtest::kTestPrivateKeyPem, credtest::kTestPublicKeyPem}; }

// What a new reader finds in the store now.
inline std::unique_ptr<CConfiguration> ReadBack() {
    gui::CRegistryConfigStore fresh(TestKeys());
    return fresh.Read();
}

// Stores `name` as the first appliance's description, so a test can tell
// whether a later write reached the store.
inline void SeedFirstApplianceName(const char* name) {
    gui::CRegistryConfigStore seed(TestKeys());
    auto configuration = seed.Read();
    configuration->m_appliances.at(0)->SetDescription(name);
    ASSERT_TRUE(seed.Write(*configuration));
}

}  // namespace guitest
