// A host firmware with the HII services and package lists published by drivers of their own,
// for the tests of the form-set intake, the walk, the callbacks and the dynamic pages.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/hii_access.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "support/file_bytes.h"
#include "support/hii_package_builder.h"
#include "support/subsystem_reset.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/device_path.h"

namespace intake_test {

using Bytes = std::vector<uint8_t>;

class IntakeTest : public ::testing::Test {
protected:
    host::HostFirmware firmware;
    std::unique_ptr<host::HostHii> hii = std::make_unique<host::HostHii>();

    void TearDown() override {
        ResetSubsystems();
        hii.reset();
        EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
    }

    // A driver handle with a device path of its own; returns it.
    EFI_HANDLE NewDriver() {
        mPaths.push_back(std::make_unique<Bytes>(Bytes{HARDWARE_DEVICE_PATH, 4, 20, 0}));
        Bytes& path = *mPaths.back();
        for (int i = 0; i < 16; i++) path.push_back(uint8_t(0x40 + i + mPaths.size()));
        path.insert(path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
        EFI_HANDLE driver = nullptr;
        EXPECT_EQ(gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&kDevicePathProtocolGuid), EFI_NATIVE_INTERFACE, path.data()),
                  EFI_SUCCESS);
        return driver;
    }
    // Publishes a package list for a new driver.
    EFI_HII_HANDLE Publish(const Bytes& list, EFI_HANDLE driver = nullptr) {
        EFI_HII_HANDLE handle = nullptr;
        EXPECT_EQ(hii->Database()->NewPackageList(hii->Database(),
                                                  reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()),
                                                  driver ? driver : NewDriver(), &handle),
                  EFI_SUCCESS);
        return handle;
    }
    // A package list of an IFR forms package and English strings 1..count ("s1", "s2" ...).
    static Bytes ListOf(const Bytes& formsPackage, int strings, uint8_t guidByte = 1) {
        Bytes blocks;
        for (int i = 1; i <= strings; i++) {
            std::string text = "s" + std::to_string(i);
            blocks = hii_test::Cat({blocks, hii_test::Ucs2Block(std::u16string(text.begin(), text.end()))});
        }
        const EFI_GUID guid = {0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, guidByte}};
        return hii_test::PackageList(
            {formsPackage, hii_test::StringPackage("en-US", hii_test::Cat({blocks, hii_test::End()}))}, guid);
    }
    static Bytes VfrPackage(const std::string& name) {
        Bytes package = file_test::ReadFile(std::string(VFR_FORMS_DIR) + "/" + name);
        EXPECT_FALSE(package.empty()) << "the VFR test forms are compiled by the build (scripts/setup builds VfrCompile)";
        return package;
    }

private:
    std::vector<std::unique_ptr<Bytes>> mPaths;
};

using hii_test::FormsPackage;

inline Bytes Op(uint8_t code, Bytes body = {}, bool scope = false) {
    Bytes out{code, uint8_t((2 + body.size()) | (scope ? 0x80 : 0))};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
inline Bytes End() { return Op(EFI_IFR_END_OP); }
inline Bytes FormSetOpen(uint8_t guidByte = 9, uint16_t title = 1) {
    Bytes body(16, guidByte);
    body.insert(body.end(), {uint8_t(title), uint8_t(title >> 8), 2, 0, 1});
    const uint8_t platform[16] = {0x71, 0x99, 0x03, 0x93, 0x45, 0x85, 0x04, 0x4B,
                                  0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E};
    body.insert(body.end(), platform, platform + 16);
    return Op(EFI_IFR_FORM_SET_OP, body, true);
}
inline Bytes Form(uint16_t id, uint16_t title) {
    return Op(EFI_IFR_FORM_OP, {uint8_t(id), uint8_t(id >> 8), uint8_t(title), uint8_t(title >> 8)}, true);
}
// A question header: prompt, help, question id, varstore id, varstore info, flags.
inline Bytes Question(uint16_t prompt, uint16_t id, uint16_t varStore, uint16_t offset, uint8_t flags) {
    return {uint8_t(prompt), uint8_t(prompt >> 8), 2, 0, uint8_t(id), uint8_t(id >> 8), uint8_t(varStore),
            uint8_t(varStore >> 8), uint8_t(offset), uint8_t(offset >> 8), flags};
}
// VARSTORE of `size` bytes named "Store" with GUID bytes `guidByte`.
inline Bytes VarStore(uint16_t size, uint8_t guidByte = 9, uint16_t id = 1) {
    Bytes body(16, guidByte);
    body.insert(body.end(), {uint8_t(id), uint8_t(id >> 8), uint8_t(size), uint8_t(size >> 8), 'S', 't', 'o', 'r', 'e', 0});
    return Op(EFI_IFR_VARSTORE_OP, body);
}

}  // namespace intake_test
