// A form driver for trying form sets in the setup: it publishes the HII package list in
// \formset.hpl of its own disk (a forms package of the VFR compiler with its strings, made
// by tests/qemu/formset_package.py), keeps the form set's first buffer store in a
// non-volatile variable of the store's name and GUID, answers the configuration routing
// for it, and logs every callback it gets:
//     APP form_driver: CHANGING question 0x501 type 0 value 0x1
//     APP form_driver: CHANGED question 0x501 type 0 value 0x1
//     APP form_driver: browser data 01 00 ...      (the browser's copy of the store then)
//     APP form_driver: stored 01 00 ...            (what a save routed to it)
//     APP form_driver: clock 2026-12-27 15:55:07   (the real-time clock when it starts)
//     APP form_driver: refused RouteConfig         (a save, while "RefuseRouteConfig" is set)
// A test that needs a save refused sets the variable "RefuseRouteConfig" (any value) under the
// driver's own GUID (666F726D-6472-7672-7761-6C6B00000001, its vendor path's): every
// RouteConfig for its store is then answered Access Denied and nothing is stored.
// A string's text is logged with its value ("text 'abc'"); a password's never, only its length
// and a hash ("password of 6 characters, hash 0x1234abcd"). The lines go
// to the serial port alone (the console would draw them over the setup's screen). It stays
// resident (a boot-service driver), so the form set lives through the setup session.
#include "core/hii_access.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "qemu_app.h"
#include "uefi/hii.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/form_browser2.h"
#include "uefi/protocol/hii_config_access.h"
#include "uefi/protocol/hii_config_routing.h"
#include "uefi/protocol/hii_database.h"
#include "uefi/protocol/loaded_image.h"
#include "uefi/protocol/simple_file_system.h"

namespace {

const char kApp[] = "form_driver";
// Sanity limits: a form set to try is far smaller; a buffer store is at most 64 KiB.
constexpr UINTN kMaxListSize = 1024 * 1024;
constexpr UINT32 kStoreAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

void Log(const char* format, ...) {
    CHAR8 line[200];
    va_list arguments;
    va_start(arguments, format);
    FormatStringV(line, sizeof(line), format, arguments);
    va_end(arguments);
    DebugPrint(DEBUG_INFO, "APP %a: %a\n", kApp, line);
}

// Logs `label` and the bytes in hex, as many as fit a line.
void LogBytes(const char* label, const UINT8* bytes, UINTN size) {
    CHAR8 line[200];
    UINTN at = FormatString(line, sizeof(line), "%a", label);
    for (UINTN i = 0; i < size && at + 4 < sizeof(line); i++)
        at += FormatString(line + at, sizeof(line) - at, " %02x", bytes[i]);
    DebugPrint(DEBUG_INFO, "APP %a: %a\n", kApp, line);
}

struct BUFFER_STORE {
    EFI_GUID Guid;
    CHAR16 Name[64];
    UINT16 Size;
};
BUFFER_STORE gStore = {};
const UINT8* gForms = nullptr;  // the IFR of the forms package (after its header)
UINTN gFormsSize = 0;
EFI_HII_HANDLE gFormSetHandle = nullptr;
EFI_HII_CONFIG_ROUTING_PROTOCOL* gRouting = nullptr;

#pragma pack(push, 1)
struct DRIVER_PATH {
    EFI_DEVICE_PATH_PROTOCOL Vendor;
    EFI_GUID Guid;
    EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)
DRIVER_PATH gPath = {{HARDWARE_DEVICE_PATH, 4, {20, 0}},
                     {0x666F726D, 0x6472, 0x7672, {0x77, 0x61, 0x6C, 0x6B, 0, 0, 0, 1}},
                     {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}}};

UINTN OpLength(const UINT8* op) { return op[1] & 0x7F; }

// The first buffer store of the IFR, and the IFR's bounds; false when the list has no forms
// package or a length points past its end.
bool ReadFormSet(const UINT8* list, UINTN size) {
    if (size < sizeof(EFI_HII_PACKAGE_LIST_HEADER))
        return false;
    UINT32 listLength = 0;
    MoveBytes(&listLength, list + 16, 4);
    if (listLength != size)
        return false;
    for (UINTN at = sizeof(EFI_HII_PACKAGE_LIST_HEADER); at + 4 <= size;) {
        const UINT32 word = UINT32(list[at]) | UINT32(list[at + 1]) << 8 | UINT32(list[at + 2]) << 16;
        const UINT8 type = list[at + 3];
        if (word < 4 || word > size - at || type == EFI_HII_PACKAGE_END)
            break;
        if (type == EFI_HII_PACKAGE_FORMS && !gForms) {
            gForms = list + at + 4;
            gFormsSize = word - 4;
        }
        at += word;
    }
    for (UINTN at = 0; gForms && at + 2 <= gFormsSize;) {
        const UINT8* op = gForms + at;
        const UINTN length = OpLength(op);
        if (length < 2 || length > gFormsSize - at)
            return false;
        if (op[0] == EFI_IFR_VARSTORE_OP && length > 22 && gStore.Size == 0) {
            MoveBytes(&gStore.Guid, op + 2, sizeof(EFI_GUID));
            MoveBytes(&gStore.Size, op + 20, 2);
            for (UINTN i = 0; i + 1 < 64 && 22 + i < length && op[22 + i]; i++)
                gStore.Name[i] = op[22 + i];
        }
        at += length;
    }
    return gForms != nullptr;
}

// The opcode of question `id`, 0 when the IFR has none.
UINT8 QuestionOpcode(UINT16 id) {
    for (UINTN at = 0; at + 2 <= gFormsSize; at += OpLength(gForms + at)) {
        const UINT8* op = gForms + at;
        if (OpLength(op) < 2)
            return 0;
        if (OpLength(op) >= 8 && op[0] != EFI_IFR_FORM_OP && op[0] != EFI_IFR_FORM_SET_OP &&
            UINT16(op[6] | op[7] << 8) == id && op[0] != EFI_IFR_ONE_OF_OPTION_OP)
            return op[0];
    }
    return 0;
}

// The store's bytes: the variable's, zeroes when it has none of the store's size.
UINT8* ReadStore() {
    auto* bytes = static_cast<UINT8*>(AllocateZeroedBuffer(gStore.Size));
    if (!bytes)
        return nullptr;
    UINTN size = gStore.Size;
    UINT32 attributes = 0;
    if (IsError(gRT->GetVariable(gStore.Name, &gStore.Guid, &attributes, &size, bytes)) || size != gStore.Size)
        ZeroBytes(bytes, gStore.Size);
    return bytes;
}

bool StartsWithNoCase(const CHAR16* text, const CHAR16* prefix) {
    for (; *prefix; text++, prefix++) {
        const CHAR16 a = *text >= u'A' && *text <= u'Z' ? CHAR16(*text + 32) : *text;
        const CHAR16 b = *prefix >= u'A' && *prefix <= u'Z' ? CHAR16(*prefix + 32) : *prefix;
        if (a != b)
            return false;
    }
    return true;
}

// "GUID=...&NAME=..." of the store, as configuration strings spell them (a hex pair per
// GUID byte, four hex digits per name character), into `out`.
VOID StoreHeader(CHAR16* out, UINTN capacity) {
    UINTN at = 0;
    auto append = [&](const CHAR16* text) {
        while (*text && at + 1 < capacity)
            out[at++] = *text++;
    };
    auto hex = [&](UINT32 value, int digits) {
        for (int d = digits - 1; d >= 0 && at + 1 < capacity; d--)
            out[at++] = u"0123456789abcdef"[(value >> (4 * d)) & 15];
    };
    append(u"GUID=");
    const auto* guid = reinterpret_cast<const UINT8*>(&gStore.Guid);
    for (UINTN i = 0; i < 16; i++)
        hex(guid[i], 2);
    append(u"&NAME=");
    for (const CHAR16* c = gStore.Name; *c; c++)
        hex(*c, 4);
    append(u"&PATH=");
    const auto* path = reinterpret_cast<const UINT8*>(&gPath);
    for (UINTN i = 0; i < sizeof(gPath); i++)
        hex(path[i], 2);
    out[at] = 0;
}

// Whether a configuration string is about this driver's store (its GUID and name).
bool IsOurs(const CHAR16* config) {
    CHAR16 header[400];
    StoreHeader(header, 400);
    // Up to the path: a router may spell the path in its own case.
    CHAR16* path = header;
    while (*path && !StartsWithNoCase(path, u"&PATH="))
        path++;
    *path = 0;
    return config && StartsWithNoCase(config, header);
}

EFI_STATUS EFIAPI ExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING request, EFI_STRING* progress,
                                EFI_STRING* results) {
    if (!progress || !results)
        return EFI_INVALID_PARAMETER;
    *progress = request;
    if (!gRouting || gStore.Size == 0 || (request && !IsOurs(request)))
        return EFI_NOT_FOUND;
    // A request without blocks (or none at all) asks for the whole store.
    bool hasBlocks = false;
    for (const CHAR16* c = request; c && *c; c++)
        hasBlocks |= StartsWithNoCase(c, u"&OFFSET=");
    CHAR16 full[480];
    const CHAR16* asked = request;
    if (!hasBlocks) {
        StoreHeader(full, 400);
        UINTN at = StringLength(full);
        CHAR8 tail[40];
        FormatString(tail, sizeof(tail), "&OFFSET=0&WIDTH=%04x", UINT32(gStore.Size));
        for (UINTN i = 0; tail[i] && at + 1 < 480; i++)
            full[at++] = CHAR16(tail[i]);
        full[at] = 0;
        asked = full;
    }
    UINT8* bytes = ReadStore();
    if (!bytes)
        return EFI_OUT_OF_RESOURCES;
    EFI_STRING routed = nullptr;
    const EFI_STATUS status = gRouting->BlockToConfig(gRouting, const_cast<EFI_STRING>(asked), bytes, gStore.Size,
                                                      results, &routed);
    FreeBuffer(bytes);
    if (!IsError(status) && request)
        *progress = request + StringLength(request);
    return status;
}

// Whether the test asked for every save to be refused.
bool RefusesSaves() {
    UINTN size = 0;
    return gRT->GetVariable(u"RefuseRouteConfig", &gPath.Guid, nullptr, &size, nullptr) ==
           EFI_BUFFER_TOO_SMALL;
}

EFI_STATUS EFIAPI RouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING config, EFI_STRING* progress) {
    if (!config || !progress)
        return EFI_INVALID_PARAMETER;
    *progress = config;
    if (!gRouting || gStore.Size == 0 || !IsOurs(config))
        return EFI_NOT_FOUND;
    if (RefusesSaves()) {
        Log("refused RouteConfig");
        return EFI_ACCESS_DENIED;
    }
    UINT8* bytes = ReadStore();
    if (!bytes)
        return EFI_OUT_OF_RESOURCES;
    UINTN size = gStore.Size;
    EFI_STATUS status = gRouting->ConfigToBlock(gRouting, config, bytes, &size, progress);
    if (!IsError(status))
        status = gRT->SetVariable(gStore.Name, &gStore.Guid, kStoreAttributes, gStore.Size, bytes);
    if (!IsError(status))
        LogBytes("stored", bytes, gStore.Size);
    FreeBuffer(bytes);
    return status;
}

const char* ActionName(EFI_BROWSER_ACTION action) {
    switch (action) {
    case EFI_BROWSER_ACTION_CHANGING: return "CHANGING";
    case EFI_BROWSER_ACTION_CHANGED: return "CHANGED";
    case EFI_BROWSER_ACTION_RETRIEVE: return "RETRIEVE";
    case EFI_BROWSER_ACTION_FORM_OPEN: return "FORM_OPEN";
    case EFI_BROWSER_ACTION_FORM_CLOSE: return "FORM_CLOSE";
    case EFI_BROWSER_ACTION_SUBMITTED: return "SUBMITTED";
    case EFI_BROWSER_ACTION_DEFAULT_STANDARD: return "DEFAULT_STANDARD";
    case EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING: return "DEFAULT_MANUFACTURING";
    default: return "DEFAULT";
    }
}

// Lays the "OFFSET=o&WIDTH=w&VALUE=v" blocks of a configuration string over the store's
// bytes (VALUE spells the block's last byte first); a block past the store is refused.
EFI_STATUS ApplyBlocks(const CHAR16* text, UINT8* bytes) {
    auto number = [](const CHAR16*& at) {
        UINT64 value = 0;
        for (; *at && *at != u'&'; at++) {
            const CHAR16 c = *at >= u'A' && *at <= u'F' ? CHAR16(*at + 32) : *at;
            value = value << 4 | UINT64(c >= u'a' ? c - u'a' + 10 : c - u'0');
        }
        return value;
    };
    for (const CHAR16* at = text; *at; at++) {
        // A block starts the text or follows an '&'.
        if ((at != text && at[-1] != u'&') || !StartsWithNoCase(at, u"OFFSET="))
            continue;
        at += 7;
        const UINT64 offset = number(at);
        if (!StartsWithNoCase(at, u"&WIDTH="))
            return EFI_INVALID_PARAMETER;
        at += 7;
        const UINT64 width = number(at);
        if (!StartsWithNoCase(at, u"&VALUE="))
            return EFI_INVALID_PARAMETER;
        at += 7;
        const CHAR16* value = at;
        UINTN digits = 0;
        while (value[digits] && value[digits] != u'&')
            digits++;
        if (offset + width > gStore.Size || digits != 2 * width)
            return EFI_INVALID_PARAMETER;
        for (UINT64 i = 0; i < width; i++) {
            const CHAR16* pair = value + 2 * (width - 1 - i);
            CHAR16 two[3] = {pair[0], pair[1], u'&'};
            const CHAR16* cursor = two;
            bytes[offset + i] = UINT8(number(cursor));
        }
        at = value + digits - 1;
    }
    return EFI_SUCCESS;
}

// The browser's copy of the store while a callback runs, logged as bytes.
VOID LogBrowserData() {
    EFI_FORM_BROWSER2_PROTOCOL* browser = nullptr;
    if (IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kFormBrowser2ProtocolGuid), nullptr,
                                    reinterpret_cast<VOID**>(&browser))) ||
        !browser || !gRouting)
        return;
    UINTN size = 0;
    EFI_STATUS status = browser->BrowserCallback(browser, &size, nullptr, TRUE, &gStore.Guid, gStore.Name);
    if (status != EFI_BUFFER_TOO_SMALL)
        return Log("browser data: size %r", status);
    auto* text = static_cast<CHAR16*>(AllocateZeroedBuffer(size + 2));
    UINT8* bytes = ReadStore();
    if (text && bytes && !IsError(status = browser->BrowserCallback(browser, &size, text, TRUE, &gStore.Guid, gStore.Name)))
        status = ApplyBlocks(text, bytes);
    if (text && bytes && !IsError(status))
        LogBytes("browser data", bytes, gStore.Size);
    else
        Log("browser data: %r", text && bytes ? status : EFI_OUT_OF_RESOURCES);
    FreeBuffer(text);
    FreeBuffer(bytes);
}

EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, EFI_BROWSER_ACTION action, EFI_QUESTION_ID question,
                           UINT8 type, EFI_IFR_TYPE_VALUE* value, EFI_BROWSER_ACTION_REQUEST*) {
    // Forms opening and closing and defaults being asked for are only logged: the browser
    // keeps the values and gives its own defaults, as for a driver that handles none of them.
    if (action == EFI_BROWSER_ACTION_FORM_OPEN || action == EFI_BROWSER_ACTION_FORM_CLOSE ||
        action == EFI_BROWSER_ACTION_DEFAULT_STANDARD || action == EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING) {
        Log("%a question 0x%x", ActionName(action), question);
        return EFI_UNSUPPORTED;
    }
    if (action != EFI_BROWSER_ACTION_CHANGING && action != EFI_BROWSER_ACTION_CHANGED)
        return EFI_UNSUPPORTED;
    UINT64 number = 0;
    if (value && type <= EFI_IFR_TYPE_BOOLEAN)
        MoveBytes(&number, value, type == EFI_IFR_TYPE_BOOLEAN ? 1 : UINTN(1) << type);
    else if (value && (type == EFI_IFR_TYPE_DATE || type == EFI_IFR_TYPE_TIME))
        MoveBytes(&number, value, 4);
    if (value && type == EFI_IFR_TYPE_STRING && QuestionOpcode(question) == EFI_IFR_PASSWORD_OP) {
        // A password is never logged: its length and FNV-1a hash of its UCS-2 bytes say that
        // the typed text came (the string is wiped after the look).
        PoolPtr<CHAR16> owner = gFormSetHandle && value->string ? GetHiiString(gFormSetHandle, value->string)
                                                                  : PoolPtr<CHAR16>();
        UINT32 hash = 0x811C9DC5;
        UINTN length = 0;
        for (const CHAR16* at = owner.Get(); at && *at; at++, length++) {
            hash = (hash ^ UINT8(*at)) * 0x01000193;
            hash = (hash ^ UINT8(*at >> 8)) * 0x01000193;
        }
        WipeAndFreeString(&owner);
        Log("%a question 0x%x type %u password of %u characters, hash 0x%08x", ActionName(action), question, type,
            UINT32(length), hash);
    } else if (value && type == EFI_IFR_TYPE_STRING) {
        const PoolPtr<CHAR16> owner = gFormSetHandle ? GetHiiString(gFormSetHandle, value->string) : PoolPtr<CHAR16>();
        const CHAR16* text = owner.Get();
        CHAR8 ascii[40] = {};
        for (UINTN i = 0; text && text[i] && i + 1 < sizeof(ascii); i++)
            ascii[i] = CHAR8(text[i] < 0x80 ? text[i] : '?');
        Log("%a question 0x%x type %u text '%a'", ActionName(action), question, type, ascii);
    } else {
        Log("%a question 0x%x type %u value 0x%lx", ActionName(action), question, type, number);
    }
    if (action == EFI_BROWSER_ACTION_CHANGED)
        LogBrowserData();
    return EFI_SUCCESS;
}

EFI_HII_CONFIG_ACCESS_PROTOCOL gAccess = {ExtractConfig, RouteConfig, Callback};

EFI_STATUS ReadPackageList(EFI_HANDLE imageHandle, UINT8** outList, UINTN* outSize) {
    EFI_LOADED_IMAGE_PROTOCOL* image = nullptr;
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fileSystem = nullptr;
    EFI_FILE_PROTOCOL* root = nullptr;
    EFI_FILE_PROTOCOL* file = nullptr;
    RETURN_IF_ERROR(gBS->HandleProtocol(imageHandle, &kLoadedImageProtocolGuid, reinterpret_cast<VOID**>(&image)));
    RETURN_IF_ERROR(gBS->HandleProtocol(image->DeviceHandle, &kSimpleFileSystemProtocolGuid, reinterpret_cast<VOID**>(&fileSystem)));
    RETURN_IF_ERROR(fileSystem->OpenVolume(fileSystem, &root));
    EFI_STATUS status = root->Open(root, &file, const_cast<CHAR16*>(u"\\formset.hpl"), EFI_FILE_MODE_READ, 0);
    root->Close(root);
    RETURN_IF_ERROR(status);
    // One byte more than allowed: a read that fills it names a file too large.
    UINTN size = kMaxListSize + 1;
    auto* list = static_cast<UINT8*>(AllocateZeroedBuffer(size));
    status = list ? file->Read(file, &size, list) : EFI_OUT_OF_RESOURCES;
    file->Close(file);
    if (!IsError(status) && size > kMaxListSize)
        status = EFI_BAD_BUFFER_SIZE;
    if (IsError(status)) {
        FreeBuffer(list);
        return status;
    }
    *outList = list;
    *outSize = size;
    return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE*) {
    UINT8* list = nullptr;
    UINTN size = 0;
    EFI_STATUS status = ReadPackageList(imageHandle, &list, &size);
    if (IsError(status)) {
        Log("no form set: \\formset.hpl %r", status);
        return status;
    }
    if (!ReadFormSet(list, size)) {
        Log("\\formset.hpl is no HII package list with a forms package");
        FreeBuffer(list);
        return EFI_VOLUME_CORRUPTED;
    }
    (void)gBS->LocateProtocol(const_cast<EFI_GUID*>(&kHiiConfigRoutingProtocolGuid), nullptr, reinterpret_cast<VOID**>(&gRouting));
    (void)LocateHiiProtocols();  // the string getter for logged texts
    if (gStore.Size) {
        // A store the variable does not hold yet starts as zeroes.
        UINT8* bytes = ReadStore();
        UINTN storedSize = 0;
        UINT32 attributes = 0;
        if (bytes && gRT->GetVariable(gStore.Name, &gStore.Guid, &attributes, &storedSize, nullptr) != EFI_BUFFER_TOO_SMALL)
            (void)gRT->SetVariable(gStore.Name, &gStore.Guid, kStoreAttributes, gStore.Size, bytes);  // read back as zeroes anyway
        FreeBuffer(bytes);
    }
    EFI_HANDLE driver = nullptr;
    status = gBS->InstallMultipleProtocolInterfaces(&driver, &kDevicePathProtocolGuid, &gPath, &kHiiConfigAccessProtocolGuid,
                                                    &gAccess, nullptr);
    EFI_HII_DATABASE_PROTOCOL* database = nullptr;
    if (!IsError(status))
        status = gBS->LocateProtocol(const_cast<EFI_GUID*>(&kHiiDatabaseProtocolGuid), nullptr, reinterpret_cast<VOID**>(&database));
    if (!IsError(status))
        status = database->NewPackageList(database, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list), driver, &gFormSetHandle);
    if (IsError(status) && driver)
        (void)gBS->UninstallMultipleProtocolInterfaces(driver, &kDevicePathProtocolGuid, &gPath, &kHiiConfigAccessProtocolGuid,
                                                       &gAccess, nullptr);  // the image is unloaded next
    CHAR8 name[64] = {};
    for (UINTN i = 0; gStore.Name[i] && i + 1 < sizeof(name); i++)
        name[i] = CHAR8(gStore.Name[i] < 0x80 ? gStore.Name[i] : '?');
    Log("published %u bytes, store %a of %u bytes: %r", UINT32(size), gStore.Size ? name : "(none)", UINT32(gStore.Size), status);
    // The real-time clock as this boot finds it: a date or time set in the setup before a
    // reset shows here after it.
    EFI_TIME now = {};
    if (!IsError(gRT->GetTime(&now, nullptr)))
        Log("clock %04u-%02u-%02u %02u:%02u:%02u", UINT32(now.Year), UINT32(now.Month), UINT32(now.Day), UINT32(now.Hour),
            UINT32(now.Minute), UINT32(now.Second));
    // The list stays: the forms' IFR is read by the callbacks.
    return status;
}
