/*
 * Builds and runs two dialogs that differ in their tables and in where their list lines come from:
 * one asks before the settings are saved, the other shows the log of the last such save.
 * BuildDialog turns a layout table and a property table into a node array and hangs a provider on
 * its list node. When the list asks to be filled, the provider collects strings and GiveTexts
 * hands them to the payload, which owns them from then on. Filling the first list also prepares
 * the log that SaveAndResetOkHandler writes, so the fill has to come before Ok.
 */
#include "gsetup/change_log/save_reset_dialog.h"

#include "boot/previous_values.h"
#include "core/hii_access.h"
#include "core/save_changes.h"
#include "core/variable_cache.h"
#include "gsetup/change_log/change_log.h"
#include "gsetup/exit_actions.h"
#include "gsetup/favourites/favourites_store.h"
#include "gsetup/question_items.h"
#include "gsetup/widget_factory.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "strings/string_ids.h"
#include "toolkit/widgets/typed_value.h"

// Each points at the first node of the array held in sSaveResetNodes or sLastModifiedNodes and
// owns nothing itself. BuildDialog sets and FreeDialog clears a dialog's two pointers together, so
// a failed build leaves null here.
ITEM_NODE* gSaveResetDialog = nullptr;
ITEM_NODE* gLastModifiedPopup = nullptr;

namespace {

constexpr INT32 kValueText = 105;
constexpr INT32 kValueList = 106;
constexpr INT32 kRootLayoutId = 0xA000;
constexpr INT32 kListLayoutId = 0xA007;

// The last three columns are the parent's layout id, the row's own layout id and its object id.
// The root has to stay the first row, since BuildDialog takes node 0 as the tree's root, and the
// empty row ends the table. Object ids tie a row to its entries in kSaveResetProperties: the list
// row's 0xA011 goes with DIALOG_LIST(0xA011).
const SCREEN_LAYOUT_ROW kSaveResetLayout[] = {
    {nullptr, 0, 0, 0, WIDGET_KIND_ANIMATED_PAGE_CONTAINER, 0, 0xA000, 0xA00A},
    {nullptr, 0, 0, 0, WIDGET_KIND_IMAGE_BOX, 0xA000, 0xA001, 0xA00B},
    {nullptr, 0, 0, 0, WIDGET_KIND_IMAGE_BOX, 0xA000, 0xA002, 0xA00C},
    {nullptr, 0, 0, 0, WIDGET_KIND_ROW_CONTAINER, 0xA000, 0xA003, 0xA00D},
    {nullptr, STR_SAVE_AND_RESET, 0, kValueText, WIDGET_KIND_STATIC_TEXT, 0xA003, 0xA004, 0xA00E},
    {nullptr, STR_SAVE_AND_RESET_QUERY, 0, kValueText, WIDGET_KIND_STATIC_TEXT, 0xA003, 0xA006, 0xA010},
    {nullptr, 0, 0, 0, WIDGET_KIND_SEPARATOR, 0xA003, 0xA005, 0xA00F},
    {nullptr, 0, 0, kValueList, WIDGET_KIND_OPTION_LIST, 0xA003, kListLayoutId, kSaveResetListObjectId},
    {SaveAndResetOkHandler, STR_OK, 0, kValueText, WIDGET_KIND_BUTTON, 0xA000, 0xA008, kSaveResetOkObjectId},
    {ReturnToScreenHandler, STR_CANCEL, 0, kValueText, WIDGET_KIND_BUTTON, 0xA000, 0xA009, 0xA013},
    {},
};

// Up to the list, the object ids here sit one lower than in kSaveResetLayout: the root is 0xA009
// instead of 0xA00A, the list 0xA010 instead of 0xA011. 0xA00A therefore names the root in one
// dialog and an image box in the other, so a layout works only with its own property table.
const SCREEN_LAYOUT_ROW kLastModifiedLayout[] = {
    {nullptr, 0, 0, 0, WIDGET_KIND_ANIMATED_PAGE_CONTAINER, 0, 0xA000, 0xA009},
    {nullptr, 0, 0, 0, WIDGET_KIND_IMAGE_BOX, 0xA000, 0xA001, 0xA00A},
    {nullptr, 0, 0, 0, WIDGET_KIND_IMAGE_BOX, 0xA000, 0xA002, 0xA00B},
    {nullptr, 0, 0, 0, WIDGET_KIND_ROW_CONTAINER, 0xA000, 0xA003, 0xA00C},
    {nullptr, STR_LAST_MODIFIED, 0, kValueText, WIDGET_KIND_STATIC_TEXT, 0xA003, 0xA004, 0xA00D},
    {nullptr, STR_LAST_MODIFIED_TEXT, 0, kValueText, WIDGET_KIND_STATIC_TEXT, 0xA003, 0xA006, 0xA00F},
    {nullptr, 0, 0, 0, WIDGET_KIND_SEPARATOR, 0xA003, 0xA005, 0xA00E},
    {nullptr, 0, 0, kValueList, WIDGET_KIND_OPTION_LIST, 0xA003, kListLayoutId, kLastModifiedListObjectId},
    {ReturnToScreenHandler, STR_CANCEL, 0, kValueText, WIDGET_KIND_BUTTON, 0xA000, 0xA008, 0xA011},
    {},
};

// Serves both tables because they share layout ids: 0xA008 is Ok in one and Cancel in the other, a
// button with a text either way, and 0xA009 occurs only in the first. Image boxes, the row
// container and the separator fall to role 0. TextListOf later relies on the role given to
// kListLayoutId.
ITEM_ROLE DialogRoleOf(INT32 layoutId) {
    switch (layoutId) {
    case kRootLayoutId:
        return ITEM_ROLE_DIALOG_ROOT;
    case 0xA004:
    case 0xA006:
    case 0xA008:
    case 0xA009:
        return ITEM_ROLE_PAYLOAD_TEXT;
    case kListLayoutId:
        return ITEM_ROLE_TEXT_LIST;
    default:
        return 0;
    }
}

// Stores the value low byte first: 1024 (0x400) becomes 00 04 00 00.
constexpr PROPERTY_ROW Property(UINT32 objectId, UINT32 code, UINT32 value) {
    return {objectId, code, {UINT8(value), UINT8(value >> 8), UINT8(value >> 16), UINT8(value >> 24)}};
}
// Code 0 closes the rows of one object; the macros below put one after each object they describe.
constexpr PROPERTY_ROW End(UINT32 objectId) { return {objectId, 0, {}}; }
constexpr PROPERTY_ROW TextFont(UINT32 objectId) {
    return {objectId, 309, {0x07, 0x10, 0x13, 0x10, 0xDD, 0x9E, 0x9F, 0x46, 0xA0, 0x7A, 0x6D, 0x87, 0x5C, 0x1F, 0xF8, 0x5F}};
}
constexpr UINT32 kWhite = 0xFFFFFFFF;

#define DIALOG_FRAME(root, dim, panel, column)                                                                  \
    Property(root, 301, 0), Property(root, 302, 0), Property(root, 303, 1024), Property(root, 304, 786), End(root), \
        Property(dim, 301, 0), Property(dim, 302, 0), Property(dim, 303, 1024), Property(dim, 304, 768),          \
        Property(dim, 306, 0xFF000000), Property(dim, 329, 70), End(dim), Property(panel, 301, 0),               \
        Property(panel, 302, 229), Property(panel, 303, 1024), Property(panel, 304, 410),                        \
        Property(panel, 306, 0xFF2B2C2D), End(panel), Property(column, 301, 256), Property(column, 302, 239),   \
        Property(column, 303, 512), Property(column, 304, 360), End(column)
#define DIALOG_TEXT(id, size)                                                                                   \
    Property(id, 303, 512), Property(id, 305, kWhite), TextFont(id), Property(id, 310, size), Property(id, 330, 1), \
        End(id)
#define DIALOG_SEPARATOR(id) Property(id, 303, 512), Property(id, 304, 10), Property(id, 305, 0xFF777777), End(id)
#define DIALOG_LIST(id)                                                                                         \
    Property(id, 301, 0), Property(id, 302, 0), Property(id, 303, 512), Property(id, 304, 240),                \
        Property(id, 341, 240), Property(id, 305, kWhite), TextFont(id), Property(id, 310, 14),                 \
        Property(id, 1016, kWhite), Property(id, 1017, 0), Property(id, 1018, kWhite), Property(id, 1019, 0x991CECFE), \
        Property(id, 1020, kWhite), Property(id, 1021, 0x661CECFE), End(id)
// x goes into code 301, the one value besides the id in which the buttons differ: 498 for Ok, 638
// for Cancel in both dialogs.
#define DIALOG_BUTTON(id, x)                                                                                    \
    Property(id, 301, x), Property(id, 302, 594), Property(id, 303, 130), Property(id, 304, 35),              \
        Property(id, 305, kWhite), TextFont(id), Property(id, 310, 14), Property(id, 312, 1),                 \
        Property(id, 328, 1), Property(id, 314, kWhite), Property(id, 317, kWhite),                           \
        Property(id, 316, 0xFF1CECFE), Property(id, 315, 0xFF727271), Property(id, 393, 1),                   \
        Property(id, 394, 1), Property(id, 395, 1), Property(id, 1000, kWhite), Property(id, 1001, 0xCC1CECFE), \
        Property(id, 1003, 0xCC1CECFE), Property(id, 1004, 0xCC1CECFE), Property(id, 1002, 0xFF727271),       \
        Property(id, 1005, 1), Property(id, 1007, 1), Property(id, 1008, 1), Property(id, 1006, 0xCC1CECFE),   \
        Property(id, 1009, 0xCC1CECFE), End(id)

const PROPERTY_ROW kSaveResetProperties[] = {
    DIALOG_FRAME(0xA00A, 0xA00B, 0xA00C, 0xA00D),
    DIALOG_TEXT(0xA00E, 18),
    DIALOG_TEXT(0xA010, 14),
    DIALOG_SEPARATOR(0xA00F),
    DIALOG_LIST(0xA011),
    DIALOG_BUTTON(0xA012, 498),
    DIALOG_BUTTON(0xA013, 638),
    {},
};

const PROPERTY_ROW kLastModifiedProperties[] = {
    DIALOG_FRAME(0xA009, 0xA00A, 0xA00B, 0xA00C),
    DIALOG_TEXT(0xA00D, 18),
    DIALOG_TEXT(0xA00F, 14),
    DIALOG_SEPARATOR(0xA00E),
    DIALOG_LIST(0xA010),
    DIALOG_BUTTON(0xA011, 638),
    {},
};
#undef DIALOG_FRAME
#undef DIALOG_TEXT
#undef DIALOG_SEPARATOR
#undef DIALOG_LIST
#undef DIALOG_BUTTON

ITEM_NODE* sSaveResetNodes = nullptr;
ITEM_NODE* sLastModifiedNodes = nullptr;

// The walk ends at the node whose layout id is 0, so the array must keep a closing node to match
// the table's empty row. A null array gives null.
ITEM_NODE* ListNode(ITEM_NODE* nodes) {
    for (ITEM_NODE* node = nodes; node && node->LayoutId != 0; node++)
        if (node->LayoutId == kListLayoutId)
            return node;
    return nullptr;
}

// Returns at once for a dialog that is not built, so it can run before a first build or twice in a
// row.
VOID FreeDialog(ITEM_NODE** nodes, ITEM_NODE** root) {
    if (*nodes == nullptr)
        return;
    // The texts hang off the payload, which is reached through the list's record, so they go
    // before FreeItemTree takes the tree apart.
    if (ITEM_NODE* list = ListNode(*nodes); list && IsItemRecord(list->Record))
        FreeTextListTexts(static_cast<TEXT_LIST_PAYLOAD*>(list->Record->Payload));
    // Without this, gCurrentScreen would keep pointing into the array freed below.
    if (gCurrentScreen == *root)
        gCurrentScreen = nullptr;
    FreeItemTree(&(*nodes)[0]);
    // The nodes are one allocation, so a single free covers them, unlike the trees
    // FreeSingleNodeTree takes.
    FreeBuffer(*nodes);
    *nodes = nullptr;
    *root = nullptr;
}

// Builds one dialog; the list node's payload becomes a text list with the provider.
EFI_STATUS BuildDialog(const SCREEN_LAYOUT_ROW* rows, const PROPERTY_ROW* properties, ITEM_HANDLER provider,
                       ITEM_NODE** nodes, ITEM_NODE** root) {
    // The old tree goes first, so an error below leaves both pointers null rather than at the
    // earlier dialog.
    FreeDialog(nodes, root);
    ITEM_NODE* built = nullptr;
    RETURN_IF_ERROR(BuildItemTreeFromLayout(rows, properties, DialogRoleOf, &built, nullptr));
    ITEM_NODE* list = ListNode(built);
    auto* payload = static_cast<TEXT_LIST_PAYLOAD*>(AllocateZeroedBuffer(sizeof(TEXT_LIST_PAYLOAD)));
    // Three failures share this exit: no list row in the layout, no memory for the payload, or no
    // valid record on the list node. The half-built tree never reaches the caller's pointers.
    if (list == nullptr || payload == nullptr || !IsItemRecord(list->Record)) {
        FreeBuffer(payload);
        FreeItemTree(&built[0]);
        FreeBuffer(built);
        return EFI_OUT_OF_RESOURCES;
    }
    payload->Provider = provider;
    FreeBuffer(list->Record->Payload);  // the row's plain GUI payload
    list->Record->Payload = payload;
    list->HasHandler = 1;
    built[0].HasHandler = 1;
    for (ITEM_NODE* node = built; node->LayoutId != 0; node++)
        node->OptionType = OPTION_DATA_OPTION_LIST;
    *nodes = built;
    *root = &built[0];
    return EFI_SUCCESS;
}

// The record's payload pointer does not tell its type, so class and role are checked before the
// cast; null tells a provider that the record is not a text list.
TEXT_LIST_PAYLOAD* TextListOf(ITEM_RECORD* record) {
    if (!IsItemRecord(record) || record->Class != ITEM_CLASS_GUI || record->Role != ITEM_ROLE_TEXT_LIST)
        return nullptr;
    return static_cast<TEXT_LIST_PAYLOAD*>(record->Payload);
}

BOOLEAN IsFillRequest(const VOID* request) {
    if (request == nullptr)
        return FALSE;
    // Copying the four bytes avoids assuming that the request pointer is aligned for an INT32. A
    // chosen index such as 0 or 5 is not -1, so the providers ignore it.
    INT32 value = 0;
    MoveBytes(&value, request, sizeof(value));
    return value == INT32(kTextListFill);
}

// The payload takes the texts (an array it then owns), at most 65535 of them; nothing, or
// an exhausted pool, shows the one "no changes" line.
VOID GiveTexts(TEXT_LIST_PAYLOAD* payload, CHAR16** texts, UINTN count) {
    FreeTextListTexts(payload);
    // Count is 16 bits wide: 70000 would be stored as 4464 and the remaining strings would leak.
    // Instead the strings from index 65535 on, 4465 of them in that case, are freed and 65535 are
    // kept.
    if (count > 0xFFFF) {
        for (UINTN i = 0xFFFF; i < count; i++)
            FreeBuffer(texts[i]);
        count = 0xFFFF;
    }
    if (texts == nullptr || count == 0) {
        // An array without strings is still an allocation, so it is freed before the variable is
        // reused for the one-line array.
        FreeTextArray(texts, count);
        texts = static_cast<CHAR16**>(AllocateZeroedBuffer(sizeof(CHAR16*)));
        CHAR16* none = texts ? GetHiiString(HII_HANDLE_SYSTEM, STR_NO_CHANGES).Release() : nullptr;
        // If either allocation fails, the payload stays as FreeTextListTexts left it: no array and
        // a count of 0.
        if (none == nullptr) {
            FreeBuffer(texts);
            return;
        }
        texts[0] = none;
        count = 1;
    }
    payload->Texts = texts;
    payload->Count = UINT16(count);
    payload->Selected = 0;
}

}  // namespace

// Zeroing the count along with the pointer lets a second call, or a call on a payload not yet
// filled, find nothing to free.
VOID FreeTextListTexts(TEXT_LIST_PAYLOAD* payload) {
    if (payload == nullptr)
        return;
    FreeTextArray(payload->Texts, payload->Count);
    payload->Texts = nullptr;
    payload->Count = 0;
    payload->Selected = 0;
}

EFI_STATUS BuildSaveAndResetDialog() {
    return BuildDialog(kSaveResetLayout, kSaveResetProperties, ChangeListProvider, &sSaveResetNodes, &gSaveResetDialog);
}

EFI_STATUS BuildLastModifiedPopup() {
    return BuildDialog(kLastModifiedLayout, kLastModifiedProperties, LastModifiedListProvider, &sLastModifiedNodes,
                       &gLastModifiedPopup);
}

// Rebuilds the popup at each opening. When that fails nothing is shown, and the earlier popup is
// already freed.
VOID OpenLastModifiedPopup() {
    if (IsError(BuildLastModifiedPopup()))
        return;
    ShowItemTree(gLastModifiedPopup, nullptr);
}

VOID FreeSaveResetDialogs() {
    FreeDialog(&sSaveResetNodes, &gSaveResetDialog);
    FreeDialog(&sLastModifiedNodes, &gLastModifiedPopup);
}

// Each fill rebuilds both the change list and the pending log, so the log that Ok writes holds the
// changes as of the last fill. The comparison is with the snapshot taken once per boot, so a
// setting saved earlier in the same boot is still listed while it differs from its value there.
VOID ChangeListProvider(ITEM_RECORD* record, VOID* request) {
    TEXT_LIST_PAYLOAD* payload = TextListOf(record);
    if (payload == nullptr || !IsFillRequest(request))
        return;
    const EFI_STATUS clock = BuildChangeList(nullptr);
    if (IsError(clock))
        DebugPrint(DEBUG_WARN, "the change log's clock read failed: %r\n", clock);
    // Every line is listed; the list takes the copies.
    CHAR16** texts = nullptr;
    UINTN count = UINTN(gChangeCount);
    if (count != 0) {
        texts = static_cast<CHAR16**>(AllocateZeroedBuffer(count * sizeof(CHAR16*)));
        for (UINTN i = 0; texts && i < count; i++) {
            texts[i] = DuplicateString(gChangeList[i]);
            // The debug console lists what the user is asked to confirm.
            DebugPrint(DEBUG_INFO, "setup change: %s\n", gChangeList[i]);
        }
    }
    // Frees the originals, which is why each line was duplicated; the pending log stays for
    // SaveAndResetOkHandler.
    FreeChangeList();
    GiveTexts(payload, texts, texts ? count : 0);
}

// Reads the variable afresh at each fill. The strings from ReadChangeLog pass to the payload
// uncopied, and as the log starts with its time stamp, that is the first line shown.
VOID LastModifiedListProvider(ITEM_RECORD* record, VOID* request) {
    TEXT_LIST_PAYLOAD* payload = TextListOf(record);
    if (payload == nullptr || !IsFillRequest(request))
        return;
    UINTN count = 0;
    CHAR16** texts = ReadChangeLog(&count);
    GiveTexts(payload, texts, count);
}

VOID SaveAndResetOkHandler(ITEM_RECORD* record, VOID* value) {
    (void)value;
    if (!IsItemRecord(record))
        return;
    // STUB: the simple-mode screen's tuning index and pending boot order, and the front
    // page's layout order, belong to screens not built yet; nothing of theirs is pending.
    // The settings go first: the log and the favourites say what a save did, so they are
    // written only once it has.
    gLastSaveStatus = SaveChangedVariables();
    // Returning here leaves the pending log unwritten and both gSetupSavedOnce and gResetRequired
    // untouched.
    if (IsError(gLastSaveStatus)) {
        DebugPrint(DEBUG_WARN, "setup save failed: %r\n", gLastSaveStatus);
        ShowSaveFailure();
        return;
    }
    // From here on the settings are stored, so a failed write of the log or the favourites is only
    // reported and the session still ends.
    EFI_STATUS status = WritePendingChangeLog();
    if (IsError(status))
        DebugPrint(DEBUG_WARN, "\"BiosEventLog\" not written: %r\n", status);
    status = WriteFavourites();
    if (IsError(status))
        DebugPrint(DEBUG_WARN, "\"MyFav\" not written: %r\n", status);
    gSetupSavedOnce = 1;
    gResetRequired = 1;
    QuitSetupSession();
}

VOID ReturnToScreenHandler(ITEM_RECORD* record, VOID* value) {
    (void)record;
    (void)value;
    if (gReturnScreen != nullptr)
        ShowItemTree(gReturnScreen, gReturnFocusRecord);
}
