// The POST manager's popup slots take other drivers' records: message boxes with their
// texts, button sets, custom buttons and hot keys, the menu's items, the text-entry box's
// items with their buffers, and the progress box's requests and handles. The input picks a
// slot, then gives its records, then the keys the box reads (when they run out the key
// service fails, which ends any box). Each box is drawn into the 100 x 31 text screen; nothing
// may be read or written outside a record or a buffer, every entry's text must end within its
// buffer, and once the boxes are closed (and the glyph widths forgotten) nothing may be left
// allocated.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "boot/text/text_post_popups.h"
#include "boot/text/text_screen.h"
#include "core/hii_access.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "platform/lib/strings.h"
#include "system/extended_key_input.h"
#include "system/post_status.h"

namespace {

struct Input {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint16_t Word() { return uint16_t(Byte() | (Byte() << 8)); }
    uint32_t Long() { return uint32_t(Word()) | (uint32_t(Word()) << 16); }
    // A text of up to 255 characters, or none.
    std::vector<CHAR16> Text() {
        std::vector<CHAR16> text(Byte());
        for (CHAR16& c : text)
            c = Word();
        text.push_back(0);
        return text;
    }
};

// The keys after the records: a scan code and a character each, one key per read (a read
// that finds one is followed by one that finds none, so the drain behind a key takes nothing).
struct Keys {
    EXTENDED_KEY_INPUT_PROTOCOL protocol = {};
    Input* input = nullptr;
    bool justRead = false;
} gKeys;

EFI_STATUS EFIAPI ReadKey(EXTENDED_KEY_INPUT_PROTOCOL*, GUI_KEY_DATA* out) {
    if (gKeys.justRead) {
        gKeys.justRead = false;
        return EFI_NOT_READY;
    }
    Input& in = *gKeys.input;
    if (in.at + 1 >= in.size)
        return EFI_DEVICE_ERROR;
    *out = {};
    const uint8_t scan = in.Byte();
    out->ScanCode = scan < 0x80 ? scan & 0x1F : 0;
    out->UnicodeChar = CHAR16(in.Byte());
    out->KeyShiftState = scan & 0x40 ? 0x80000002 : 0;
    gKeys.justRead = true;
    return EFI_SUCCESS;
}

BOOLEAN EFIAPI Filter(UINT16 item, CHAR16 character, const CHAR16* current) {
    if (!current)
        std::abort();
    return (item + character) % 3 != 0 ? TRUE : FALSE;
}

struct World {
    host::HostFirmware firmware;
    host::HostHii hii;
    World() {
        if (gST->ConOut->SetMode(gST->ConOut, 2) != EFI_SUCCESS ||
            RegisterSystemPackageList(firmware.ImageHandle()) != EFI_SUCCESS || LocateHiiProtocols() != EFI_SUCCESS ||
            AllocateTextScreenBuffers() != EFI_SUCCESS)
            std::abort();
        gKeys.protocol.ReadKey = ReadKey;
        EFI_HANDLE handle = gST->ConsoleInHandle;
        if (gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID*>(&kExtendedKeyInputProtocolGuid),
                                          EFI_NATIVE_INTERFACE, &gKeys.protocol) != EFI_SUCCESS)
            std::abort();
        gPostStatus = kPostKeyWait;
        // The first box makes what every later one shares; a run is checked against that.
        Input none;
        gKeys.input = &none;
        UINT8 button = 0;
        (void)ShowSimpleMessageBox(const_cast<CHAR16*>(u"T"), const_cast<CHAR16*>(u"M"), 0, &button);
        ResetTextPostPopups();
        FreeGlyphWidthCache();
    }
};

CHAR16* Or(std::vector<CHAR16>& text, bool absent) { return absent ? nullptr : text.data(); }

VOID MessageBox(Input& in) {
    const uint8_t absent = in.Byte();
    std::vector<CHAR16> title = in.Text(), message = in.Text(), footer = in.Text();
    const UINT32 type = in.Long();
    const UINT8 buttonSet = in.Byte();
    std::vector<UINT16> ids(in.Byte() % 7);
    for (UINT16& id : ids)
        id = in.Word();
    std::vector<POST_MSGBOX_KEY> hotKeys(in.Byte() % 5);
    for (POST_MSGBOX_KEY& key : hotKeys)
        key = {in.Word(), in.Word(), in.Long()};
    // A count may disagree with its array (a null one): the box must refuse it.
    const UINT16 idCount = absent & 8 ? UINT16(ids.size() + 1) : UINT16(ids.size());
    ids.push_back(0);
    hotKeys.push_back({});
    UINT8 button = 0;
    POST_MSGBOX_KEY outKey = {};
    (void)ShowPostMessageBox(Or(title, absent & 1), Or(message, absent & 2), Or(footer, absent & 4), type, buttonSet,
                             absent & 16 ? nullptr : ids.data(), idCount, absent & 32 ? nullptr : hotKeys.data(),
                             UINT16(hotKeys.size() - 1), absent & 64 ? nullptr : &button,
                             absent & 128 ? nullptr : &outKey);
}

VOID Menu(Input& in) {
    const UINT16 titleId = in.Word(), helpId = in.Word();
    std::vector<POST_MENU_ITEM> items(in.Byte() % 24);
    for (POST_MENU_ITEM& item : items) {
        item = {};
        item.TextId = in.Word();
        item.ScanCode = in.Byte();
        item.UnicodeChar = in.Byte();
        item.ShiftState = in.Byte() & 1 ? 0x80000002 : 0;
        item.State = in.Byte();
    }
    UINT16 selection = in.Word();
    (void)ShowPostMenu(gHiiHandle, titleId, helpId, items.empty() ? nullptr : items.data(), UINT16(items.size()),
                       &selection);
}

VOID TextEntry(Input& in) {
    const UINT16 titleId = in.Word();
    const uint8_t flags = in.Byte();
    struct Entry {
        std::vector<CHAR16> buffer;
    };
    std::vector<Entry> entries(flags % 6);
    std::vector<POST_TEXT_ENTRY_ITEM> items(entries.size());
    for (size_t i = 0; i < items.size(); i++) {
        items[i] = {};
        items[i].LabelId = in.Word();
        items[i].MaxLength = in.Byte();
        items[i].Filter = in.Byte();
        items[i].Hidden = in.Byte();
        // The caller's buffer: MaxLength + 1 characters exactly, holding its initial text.
        std::vector<CHAR16>& buffer = entries[i].buffer;
        buffer.assign(size_t(items[i].MaxLength) + 1, 0);
        const size_t initial = in.Byte();
        for (size_t c = 0; c < initial && c < items[i].MaxLength; c++)
            buffer[c] = in.Word();
        items[i].Text = buffer.data();
    }
    (void)ShowPostTextEntryBox(gHiiHandle, titleId, items.empty() ? nullptr : items.data(), UINT16(items.size()),
                               flags & 0x80 ? Filter : nullptr);
    for (size_t i = 0; i < items.size(); i++) {
        if (StringLengthBounded(entries[i].buffer.data(), entries[i].buffer.size()) >= entries[i].buffer.size())
            std::abort();
    }
}

// A run of progress-box requests over the handles the box gave and the handle of one it
// closed, which it must know for stale without reading through it.
VOID ProgressBoxes(Input& in) {
    VOID* handles[3] = {};
    VOID* stale = nullptr;
    const uint8_t requests = in.Byte() % 12;
    for (uint8_t r = 0; r < requests; r++) {
        const uint8_t request = in.Byte();
        std::vector<CHAR16> title = in.Text(), message = in.Text(), footer = in.Text();
        const UINTN percent = in.Byte();
        VOID* staleCopy = stale;
        VOID** handle = request & 0x80 ? &staleCopy : &handles[(request >> 4) % 3];
        VOID* was = *handle;
        POST_MSGBOX_KEY key = {};
        (void)ShowPostProgressBox(request & 3, Or(title, request & 4), Or(message, request & 8), footer.data(), percent,
                                  handle, &key);
        if ((request & 3) == kProgressClose && was && !*handle)
            stale = was;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World();
    Input in{data, size};
    gKeys.input = &in;
    gKeys.justRead = false;
    const size_t before = world->firmware.OutstandingAllocations();
    switch (in.Byte() % 5) {
    case 0: MessageBox(in); break;
    case 1: Menu(in); break;
    case 2: TextEntry(in); break;
    case 3: ProgressBoxes(in); break;
    default: {
        std::vector<CHAR16> title = in.Text(), message = in.Text();
        UINT8 button = 0;
        (void)ShowSimpleMessageBox(title.data(), message.data(), in.Byte(), &button);
        break;
    }
    }
    ResetTextPostPopups();
    ClearTextScreen();
    FreeGlyphWidthCache();  // filled as texts are measured
    if (world->firmware.OutstandingAllocations() != before)
        std::abort();
    return 0;
}
