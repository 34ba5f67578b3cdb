// The host consoles: captured output as text and as a screen of cells, queued keys.
#include <gtest/gtest.h>

#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"

namespace {


TEST(HostConsole, OutputKeepsTheTextAndTheScreen) {
    host::HostFirmware firmware;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = gST->ConOut;
    ASSERT_EQ(out->SetAttribute(out, EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE)), EFI_SUCCESS);
    // The backspace moves the cursor left onto X without leaving the row, so Y overwrites it. The
    // screen ends up with "Yz" and the cursor at column 2, while the captured text keeps the
    // control characters as they were written.
    ASSERT_EQ(out->OutputString(out, u"Boot\r\nX\bYz"), EFI_SUCCESS);
    EXPECT_EQ(firmware.ConsoleText(), u"Boot\r\nX\bYz");
    EXPECT_EQ(firmware.ConsoleRow(0).substr(0, 5), u"Boot ");
    EXPECT_EQ(firmware.ConsoleRow(1).substr(0, 3), u"Yz ");
    EXPECT_EQ(firmware.ConsoleCellAt(0, 1).attribute, EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE));
    EXPECT_EQ(out->Mode->CursorColumn, 2);
    EXPECT_EQ(out->Mode->CursorRow, 1);

    // The end of a row wraps; the last row scrolls the screen.
    ASSERT_EQ(out->SetCursorPosition(out, 78, 24), EFI_SUCCESS);
    // Columns 78 and 79 take a and b, and c wraps. Row 24 is the last of 25, so everything moves
    // up by one: "ab" is now in row 23, and "Yz" has gone from row 1 to row 0.
    ASSERT_EQ(out->OutputString(out, u"abc"), EFI_SUCCESS);
    EXPECT_EQ(firmware.ConsoleRow(23).substr(78), u"ab");
    EXPECT_EQ(firmware.ConsoleRow(24).substr(0, 2), u"c ");
    EXPECT_EQ(firmware.ConsoleRow(0).substr(0, 3), u"Yz ");
    // Positions count from zero, so column 80 is one past the end of an 80-column row.
    EXPECT_EQ(out->SetCursorPosition(out, 80, 0), EFI_UNSUPPORTED);

    ASSERT_EQ(out->ClearScreen(out), EFI_SUCCESS);
    EXPECT_EQ(firmware.ConsoleRow(0), std::u16string(80, u' '));
    EXPECT_EQ(out->Mode->CursorRow, 0);
    // An attribute holds four foreground bits and three background bits; 0x80 lies above both.
    EXPECT_EQ(out->SetAttribute(out, 0x80), EFI_UNSUPPORTED);
    firmware.ClearConsoleText();
    EXPECT_EQ(firmware.ConsoleText(), u"");
}

TEST(HostConsole, ModesAnswerAsAGraphicsConsoleDoes) {
    host::HostFirmware firmware;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = gST->ConOut;
    EXPECT_EQ(out->Mode->MaxMode, 3);
    UINTN columns = 0;
    UINTN rows = 0;
    ASSERT_EQ(out->QueryMode(out, 0, &columns, &rows), EFI_SUCCESS);
    // Folds both numbers into one comparison: 80 * 100 + 25 = 8025.
    EXPECT_EQ(columns * 100 + rows, 8025u);
    // MaxMode is a count, so 0 to 2 are the possible mode numbers and 3 is out of range. Mode 1 is
    // within range and must still be refused, here and in SetMode.
    EXPECT_EQ(out->QueryMode(out, 1, &columns, &rows), EFI_UNSUPPORTED);
    EXPECT_EQ(out->QueryMode(out, 3, &columns, &rows), EFI_UNSUPPORTED);
    ASSERT_EQ(out->OutputString(out, u"old"), EFI_SUCCESS);
    ASSERT_EQ(out->SetMode(out, 2), EFI_SUCCESS);
    EXPECT_EQ(out->Mode->Mode, 2);
    EXPECT_EQ(firmware.ConsoleColumns(), 100u);
    EXPECT_EQ(firmware.ConsoleRows(), 31u);
    // Changing the mode blanks the screen and resizes its rows, so "old" is gone from the cells
    // although the captured text still has it further down.
    EXPECT_EQ(firmware.ConsoleRow(0), std::u16string(100, u' '));
    EXPECT_EQ(out->SetMode(out, 1), EFI_UNSUPPORTED);
    ASSERT_EQ(out->EnableCursor(out, FALSE), EFI_SUCCESS);
    EXPECT_EQ(out->Mode->CursorVisible, FALSE);

    // StdErr is a console of its own.
    ASSERT_EQ(gST->StdErr->OutputString(gST->StdErr, u"err"), EFI_SUCCESS);
    EXPECT_EQ(firmware.StdErrText(), u"err");
    EXPECT_EQ(firmware.ConsoleText(), u"old");
    EXPECT_EQ(firmware.ConsoleTextUtf8(), "old");
}

TEST(HostConsole, KeysComeInOrderAndSignalWaitForKey) {
    host::HostFirmware firmware;
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in = gST->ConIn;
    EFI_INPUT_KEY key{};
    EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);
    EXPECT_EQ(gBS->CheckEvent(in->WaitForKey), EFI_NOT_READY);
    // A special key carries a scan code and no character; PushKeys below queues ordinary
    // characters behind it.
    firmware.PushKey(EFI_INPUT_KEY{SCAN_DELETE, 0});
    firmware.PushKeys(u"y");
    // Checking the event uses up its signal but takes no key from the queue.
    EXPECT_EQ(gBS->CheckEvent(in->WaitForKey), EFI_SUCCESS);
    ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
    EXPECT_EQ(key.ScanCode, SCAN_DELETE);
    // One key is left, so the event is signalled again.
    EXPECT_EQ(gBS->CheckEvent(in->WaitForKey), EFI_SUCCESS);
    ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
    EXPECT_EQ(key.UnicodeChar, u'y');
    EXPECT_EQ(gBS->CheckEvent(in->WaitForKey), EFI_NOT_READY);
    // A key read lets time pass, so a polling loop meets its time-out.
    const uint64_t before = firmware.Now();
    EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);
    EXPECT_GT(firmware.Now(), before);

    firmware.PushKeys(u"ab");
    // Reset drops the keys not yet read, and the event must agree with the emptied queue.
    ASSERT_EQ(in->Reset(in, FALSE), EFI_SUCCESS);
    EXPECT_EQ(firmware.PendingKeys(), 0u);
    EXPECT_EQ(gBS->CheckEvent(in->WaitForKey), EFI_NOT_READY);
}

TEST(HostConsole, ConsolesLiveOnTheirHandles) {
    host::HostFirmware firmware;
    VOID* interface = nullptr;
    ASSERT_EQ(gBS->HandleProtocol(gST->ConsoleOutHandle, &kSimpleTextOutputProtocolGuid, &interface), EFI_SUCCESS);
    EXPECT_EQ(interface, gST->ConOut);
    ASSERT_EQ(gBS->HandleProtocol(gST->ConsoleInHandle, &kSimpleTextInputProtocolGuid, &interface), EFI_SUCCESS);
    EXPECT_EQ(interface, gST->ConIn);
    // Standard error is looked up by the same GUID as the normal output, so the handle alone tells
    // the two consoles apart.
    ASSERT_EQ(gBS->HandleProtocol(gST->StandardErrorHandle, &kSimpleTextOutputProtocolGuid, &interface), EFI_SUCCESS);
    EXPECT_EQ(interface, gST->StdErr);
}

}  // namespace
