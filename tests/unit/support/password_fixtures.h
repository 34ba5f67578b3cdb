// What the password tests of the text setup and the graphical dialog share: a drive of the
// board's ATA security model behind a disk-security page's password question, and another
// driver that keeps its callback question's password itself.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "boot/passwords/hdd_security.h"
#include "core/hii_access.h"
#include "core/variable_cache.h"
#include "platform/board/hdd_security/ata_security.h"
#include "platform/lib/globals.h"
#include "platform/lib/strings.h"
#include "support/setup_tables_builder.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/hii_config_access.h"

namespace password_test {

// A text as the ATA security model keeps a password: upper case, zero-padded to its field.
inline std::vector<UINT8> AtaText(const char* text) {
    std::vector<UINT8> bytes(kHddPasswordBytes, 0);
    for (size_t i = 0; text[i] && i < kHddPasswordBytes; i++)
        bytes[i] = UINT8(toupper(text[i]));
    return bytes;
}

// One drive (master password "master"), selected, and the disk-security page's user password
// question (variable 6, offset 18, 0 to 32 characters) on a page of its own.
struct DiskPasswordPage {
    static constexpr UINT16 kQuestionId = 0x61;
    ATA_SECURITY_DRIVE drive;
    EFI_HANDLE handle = nullptr;
    UINT8 path[10] = {1, 1, 6, 0, 0, 3, 0x7F, 0xFF, 4, 0};
    tables_test::TableBuilder tables;
    std::vector<uint8_t> ifr = {EFI_IFR_PASSWORD_OP, 17, 0, 0, 0, 0, kQuestionId, 0, 0, 0, 18, 0, 0, 0, 0, 32, 0,
                                EFI_IFR_END_OP, 2};
    SETUP_CONTROL* question = nullptr;

    void Install() {
        const std::vector<UINT8> master = AtaText("master");
        InitializeAtaSecurityDrive(&drive, "QEMU VIRTIO DISK", master.data());
        ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &kHddSecurityProtocolGuid, EFI_NATIVE_INTERFACE, &drive.Protocol),
                  EFI_SUCCESS);
        ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &kDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, path), EFI_SUCCESS);
        ASSERT_EQ(BuildHddDriveList(), 1u);
        gSelectedHddDrive = 0;
        for (uint32_t i = 0; i <= kHddSecurityVariableIndex; i++)
            tables.Variable(std::vector<uint8_t>(i == kHddSecurityVariableIndex ? sizeof(HDD_SECURITY_RECORD) : 1, 0), 1,
                            kVariableCacheOnly);
        tables.Ifr(ifr);
        const uint16_t page = tables.Page();
        SETUP_CONTROL header = {};
        header.VariableIndex = kHddSecurityVariableIndex;
        header.QuestionId = kQuestionId;
        header.ControlType = kControlPassword;
        header.Flags = kControlMadeByWalk;
        header.DestinationPageIndex = kNoDestinationPage;
        header.Opcode = reinterpret_cast<UINT64>(ifr.data());
        tables.Control(page, header);
        tables.Install();
        RefreshHddSecurityRecord();
        question = GetPageControl(GetSetupPage(page), 0);
    }
    void Uninstall() { tables.Uninstall(); }
    // Whether the page's record holds any of a user password's text (it never should).
    static bool RecordHoldsText() {
        HDD_SECURITY_RECORD cached = {};
        EXPECT_EQ(ReadCachedValue(kHddSecurityVariableIndex, 0, sizeof(cached), &cached, FALSE), EFI_SUCCESS);
        for (CHAR16 c : cached.UserPassword)
            if (c)
                return true;
        return false;
    }
};

// Another driver that keeps its callback question's password itself, as UEFI drivers do. A
// CHANGING text proves the current password or, once it was proved (or none is set), is the
// new one; an empty text with a password set is refused, which tells that one is set. Every
// call is kept. One such driver at a time: its callback reaches `gPasswordDriver`.
struct DriverCall {
    EFI_BROWSER_ACTION action;
    UINT16 question;
    std::u16string text;
};

struct PasswordKeepingDriver {
    UINT16 question = 0;  // the question whose password it keeps
    std::vector<DriverCall> calls;
    std::u16string password;
    bool proved = false;
    EFI_HII_HANDLE forms = nullptr;  // where the typed texts are handed over as strings

    void Reset(UINT16 keptQuestion) { *this = {keptQuestion, {}, {}, false, nullptr}; }
    // The texts of its question's CHANGING calls, in order.
    std::vector<std::u16string> ChangingTexts() const {
        std::vector<std::u16string> texts;
        for (const DriverCall& call : calls)
            if (call.action == EFI_BROWSER_ACTION_CHANGING && call.question == question)
                texts.push_back(call.text);
        return texts;
    }
};
inline PasswordKeepingDriver gPasswordDriver;

inline EFI_STATUS EFIAPI PasswordDriverCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, EFI_BROWSER_ACTION action,
                                                EFI_QUESTION_ID question, UINT8 type, EFI_IFR_TYPE_VALUE* value,
                                                EFI_BROWSER_ACTION_REQUEST*) {
    PasswordKeepingDriver& driver = gPasswordDriver;
    std::u16string text;
    if (type == EFI_IFR_TYPE_STRING && value != nullptr && value->string != 0)
        if (PoolPtr<CHAR16> owned = GetHiiString(driver.forms, value->string)) {
            text = owned.Get();
            WipeAndFreeString(&owned);  // a driver wipes what held a password
        }
    driver.calls.push_back({action, question, text});
    if (action != EFI_BROWSER_ACTION_CHANGING || question != driver.question)
        return EFI_SUCCESS;
    if (driver.password.empty() || driver.proved) {
        if (!text.empty() || driver.proved)
            driver.password = text;
        driver.proved = false;
        return EFI_SUCCESS;
    }
    if (text == driver.password) {
        driver.proved = true;
        return EFI_SUCCESS;
    }
    return EFI_NOT_READY;
}

inline EFI_HII_CONFIG_ACCESS_PROTOCOL gPasswordDriverAccess = {nullptr, nullptr, PasswordDriverCallback};

// The driver's handle: its device path and its configuration access, whose callback is the
// driver's. The caller publishes its package list on `*outHandle`.
inline void InstallPasswordKeepingDriver(const uint8_t* devicePath, EFI_HANDLE* outHandle) {
    *outHandle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(outHandle, const_cast<EFI_GUID*>(&kDevicePathProtocolGuid),
                                            EFI_NATIVE_INTERFACE, const_cast<uint8_t*>(devicePath)),
              EFI_SUCCESS);
    ASSERT_EQ(gBS->InstallProtocolInterface(outHandle, const_cast<EFI_GUID*>(&kHiiConfigAccessProtocolGuid),
                                            EFI_NATIVE_INTERFACE, &gPasswordDriverAccess),
              EFI_SUCCESS);
}

}  // namespace password_test
