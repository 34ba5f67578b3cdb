/*
 * Runs the dialog that sets, changes or clears a question's password, from building its item tree
 * out of two static tables to storing the result. Opening builds the tree, creates and binds
 * widgets, then points the three entries at the question's control; until that last step the
 * entries have no control, and typing or checking does nothing. Keys collect in three buffers
 * outside the tree, and the Ok button checks wiped-on-free copies of them before handing the new
 * password to the drive or the question's own store. The buffers are zeroed on cancel, on success,
 * before an outcome message and when the dialog is freed. The count of wrong current passwords
 * outlives the dialog, so reopening it gives no new tries.
 */
#include "gsetup/password_dialog.h"

#include "boot/passwords/hdd_security.h"
#include "core/form_callbacks.h"
#include "core/ifr_question.h"
#include "core/password_question.h"
#include "core/setup_tables.h"
#include "core/text_popups.h"
#include "gsetup/dialog_support.h"
#include "gsetup/dialogs.h"
#include "gsetup/exit_actions.h"
#include "gsetup/question_items.h"
#include "gsetup/widget_factory.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "strings/string_ids.h"
#include "toolkit/widgets/typed_value.h"
#include "toolkit/widgets/widget.h"

namespace {

using namespace dialog_tables;

enum : INT32 {
    kDimLayout = 25,
    kPanelLayout = 26,
    kTitleLayout = 27,
    kListLayout = 28,
    kNewRowLayout = 32,
    kNewLabelLayout = 33,
    kConfirmRowLayout = 35,
    kConfirmLabelLayout = 36,
};

// These ids tie a layout row to its group of property rows. The numbering is hexadecimal with a
// gap: 0x2009 is followed by 0x2010, so 0x200A to 0x200F are unused.
enum : UINT32 {
    kRootObject = 0x2000,
    kDimObject = 0x2001,
    kPanelObject = 0x2002,
    kTitleObject = 0x2003,
    kListObject = 0x2004,
    kCurrentRowObject = 0x2005,
    kCurrentLabelObject = 0x2006,
    kCurrentEntryObject = 0x2007,
    kNewRowObject = 0x2008,
    kNewLabelObject = 0x2009,
    kNewEntryObject = 0x2010,
    kConfirmRowObject = 0x2011,
    kConfirmLabelObject = 0x2012,
    kConfirmEntryObject = 0x2013,
    kOkObject = 0x2014,
    kCancelObject = 0x2015,
};

constexpr INT32 kText = 105;
constexpr INT32 kPassword = INT32(VALUE_TYPE_STRING3);
constexpr UINT32 kBackspaceAction = 12;

// Each row ends with its parent's layout id, its own layout id and its object id, and a parent
// stands before its children. Within a password row the label must come before the entry, because
// PreparePasswordDialog hides the label while visiting the entry and would mark a later label for
// rebuilding again. The empty row ends the table.
const SCREEN_LAYOUT_ROW kPasswordLayout[] = {
    {nullptr, 0, 0, 0, WIDGET_KIND_ANIMATED_PAGE_CONTAINER, 0, kPasswordRootLayoutId, INT32(kRootObject)},
    {nullptr, 0, 0, 0, WIDGET_KIND_IMAGE_BOX, kPasswordRootLayoutId, kDimLayout, INT32(kDimObject)},
    {nullptr, 0, 0, 0, WIDGET_KIND_IMAGE_BOX, kPasswordRootLayoutId, kPanelLayout, INT32(kPanelObject)},
    {nullptr, STR_ENTER_PASSWORD, 0, kText, WIDGET_KIND_STATIC_TEXT, kPasswordRootLayoutId, kTitleLayout,
     INT32(kTitleObject)},
    {nullptr, 0, 0, 0, WIDGET_KIND_VERTICAL_LIST, kPasswordRootLayoutId, kListLayout, INT32(kListObject)},
    {nullptr, 0, 0, 0, WIDGET_KIND_ROW_CONTAINER, kListLayout, kPasswordCurrentRowLayoutId, INT32(kCurrentRowObject)},
    {nullptr, STR_ENTER_CURRENT_PASSWORD, 0, kText, WIDGET_KIND_STATIC_TEXT, kPasswordCurrentRowLayoutId,
     kPasswordCurrentLabelLayoutId, INT32(kCurrentLabelObject)},
    {nullptr, 0, 0, kPassword, WIDGET_KIND_EDIT_BOX, kPasswordCurrentRowLayoutId, kPasswordCurrentLayoutId,
     INT32(kCurrentEntryObject)},
    {nullptr, 0, 0, 0, WIDGET_KIND_ROW_CONTAINER, kListLayout, kNewRowLayout, INT32(kNewRowObject)},
    {nullptr, STR_CREATE_NEW_PASSWORD, 0, kText, WIDGET_KIND_STATIC_TEXT, kNewRowLayout, kNewLabelLayout,
     INT32(kNewLabelObject)},
    {nullptr, 0, 0, kPassword, WIDGET_KIND_EDIT_BOX, kNewRowLayout, kPasswordNewLayoutId, INT32(kNewEntryObject)},
    {nullptr, 0, 0, 0, WIDGET_KIND_ROW_CONTAINER, kListLayout, kConfirmRowLayout, INT32(kConfirmRowObject)},
    {nullptr, STR_CONFIRM_NEW_PASSWORD, 0, kText, WIDGET_KIND_STATIC_TEXT, kConfirmRowLayout, kConfirmLabelLayout,
     INT32(kConfirmLabelObject)},
    {nullptr, 0, 0, kPassword, WIDGET_KIND_EDIT_BOX, kConfirmRowLayout, kPasswordConfirmLayoutId,
     INT32(kConfirmEntryObject)},
    {PasswordOkHandler, STR_OK, 0, kText, WIDGET_KIND_BUTTON, kPasswordRootLayoutId, kPasswordOkLayoutId,
     INT32(kOkObject)},
    {PasswordCancelHandler, STR_CANCEL, 0, kText, WIDGET_KIND_BUTTON, kPasswordRootLayoutId, kPasswordCancelLayoutId,
     INT32(kCancelObject)},
    {},
};

// Codes 301, 302 and 303 take the position and width passed in; the remaining codes are the same
// for all three rows. End closes the object's group, so a property added after it would fall
// outside.
#define PASSWORD_ROW(id, x, y, w)                                                                              \
    Property(id, 301, x), Property(id, 302, y), Property(id, 303, w), Property(id, 330, 1), Property(id, 342, 10), \
        Property(id, 343, 10), Property(id, 344, 10), Property(id, 345, 10), End(id)
#define PASSWORD_LABEL(id, x, y)                                                                               \
    Property(id, 301, x), Property(id, 302, y), Property(id, 303, 200), Property(id, 305, kDialogTextColour),  \
        Property(id, 310, 15), Property(id, 330, 1), End(id)
#define PASSWORD_ENTRY(id, x, y)                                                                               \
    Property(id, 301, x), Property(id, 302, y), Property(id, 303, 280), Property(id, 304, 30),                \
        Property(id, 322, 10), Property(id, 323, 10), Property(id, 333, 5), Property(id, 310, 15),               \
        Property(id, 305, kDialogTextColour), End(id)
#define PASSWORD_BUTTON(id, x)                                                                                 \
    Property(id, 301, x), Property(id, 302, 526), Property(id, 303, 100), Property(id, 304, 36),              \
        DIALOG_BUTTON_STYLE(id), End(id)

// Groups follow the order of the layout table, each closed by End, with an empty row last. The
// coordinates assume a 1024 by 768 screen: the panel starts at y 229 and is 350 high, so it ends
// at 579, and the buttons at y 526 with height 36 end at 562, inside it. Moving the panel means
// moving the title, rows and buttons too.
const PROPERTY_ROW kPasswordProperties[] = {
    Property(kRootObject, 301, 0), Property(kRootObject, 302, 0), Property(kRootObject, 303, 1024),
    Property(kRootObject, 304, 768), End(kRootObject),
    Property(kDimObject, 301, 0), Property(kDimObject, 302, 0), Property(kDimObject, 303, 1024),
    Property(kDimObject, 304, 768), Property(kDimObject, 306, kDialogShadeColour),
    Property(kDimObject, 329, kDialogShadeAlpha), End(kDimObject),
    Property(kPanelObject, 301, 0), Property(kPanelObject, 302, 229), Property(kPanelObject, 303, 1024),
    Property(kPanelObject, 304, 350), Property(kPanelObject, 306, kDialogPanelColour), End(kPanelObject),
    Property(kTitleObject, 301, 200), Property(kTitleObject, 302, 244), Property(kTitleObject, 303, 600),
    Property(kTitleObject, 305, kDialogTextColour), Property(kTitleObject, 310, 25), Property(kTitleObject, 330, 1),
    End(kTitleObject),
    Property(kListObject, 301, 200), Property(kListObject, 302, 350), Property(kListObject, 303, 900),
    Property(kListObject, 304, 700), End(kListObject),
    PASSWORD_ROW(kCurrentRowObject, 50, 380, 800),
    PASSWORD_LABEL(kCurrentLabelObject, 200, 380),
    PASSWORD_ENTRY(kCurrentEntryObject, 0, 0),
    PASSWORD_ROW(kNewRowObject, 50, 450, 600),
    PASSWORD_LABEL(kNewLabelObject, 100, 450),
    PASSWORD_ENTRY(kNewEntryObject, 300, 450),
    PASSWORD_ROW(kConfirmRowObject, 50, 500, 600),
    PASSWORD_LABEL(kConfirmLabelObject, 100, 500),
    PASSWORD_ENTRY(kConfirmEntryObject, 0, 0),
    PASSWORD_BUTTON(kOkObject, 500),
    PASSWORD_BUTTON(kCancelObject, 636),
    {},
};
#undef PASSWORD_ROW
#undef PASSWORD_LABEL
#undef PASSWORD_ENTRY
#undef PASSWORD_BUTTON

// Gives the builder the role of each node's record; containers and image boxes get 0. The entry
// role also marks a record that has not been prepared yet: PreparePasswordDialog replaces it with
// ITEM_ROLE_VALUE, and FreeUnpreparedRecord relies on that difference.
ITEM_ROLE PasswordRoleOf(INT32 layoutId) {
    switch (layoutId) {
    case kPasswordRootLayoutId: return ITEM_ROLE_PASSWORD_ROOT;
    case kPasswordCurrentLayoutId:
    case kPasswordNewLayoutId:
    case kPasswordConfirmLayoutId: return ITEM_ROLE_PASSWORD_ENTRY;
    case kTitleLayout:
    case kPasswordCurrentLabelLayoutId:
    case kNewLabelLayout:
    case kConfirmLabelLayout:
    case kPasswordOkLayoutId:
    case kPasswordCancelLayoutId: return ITEM_ROLE_PAYLOAD_TEXT;
    default: return 0;
    }
}

// ---- State ----

// What one entry was given: a pool text of the question's width and a terminator.
struct TYPED_TEXT {
    // Null until the first key reaches the entry, and null again after a wipe.
    CHAR16* Text;
    // Kept from the allocation so that the wipe covers the whole buffer, not just the characters
    // typed so far.
    UINTN Size;    // bytes of Text
    UINTN Length;  // characters typed
};
enum : UINTN { kCurrentText = 0, kNewText = 1, kConfirmText = 2, kTextCount = 3 };

// One allocation holds all nodes, so it is freed once, through this pointer, after the tree's
// contents are gone.
ITEM_NODE* sPasswordNodes = nullptr;  // the last build's array; element 0 is gPasswordDialog
TYPED_TEXT sTyped[kTextCount] = {};
UINT8 sPasswordStored = 0;  // from a preparation to the next check
// Freeing or rebuilding the dialog leaves this count alone. A correct current password or
// ResetPasswordDialog sets it back to 0.
UINT32 sFailedAttempts = 0;  // wrong current passwords in this boot

BOOLEAN IsEntryLayout(INT32 layoutId) {
    return layoutId == kPasswordCurrentLayoutId || layoutId == kPasswordNewLayoutId ||
           layoutId == kPasswordConfirmLayoutId;
}

// Any id that is not the current or new entry's maps to the confirm text, so callers test
// IsEntryLayout first.
UINTN TextIndexOf(INT32 layoutId) {
    return layoutId == kPasswordCurrentLayoutId ? kCurrentText : layoutId == kPasswordNewLayoutId ? kNewText : kConfirmText;
}

// Zeroes the text before its memory goes back to the pool, where it would otherwise stay readable.
// The next key typed into the entry allocates a new buffer.
VOID WipeTyped(TYPED_TEXT* typed) {
    if (typed->Text != nullptr)
        ZeroBytes(typed->Text, typed->Size);
    FreePoolAndClear(&typed->Text);
    typed->Size = 0;
    typed->Length = 0;
}

// Searches depth first through the node, its following siblings and their children; earlier
// siblings are not visited. The depth limit stops the recursion at 32 levels but does not bound
// the length of a sibling chain. A null node gives nullptr.
ITEM_NODE* FindLayoutNode(ITEM_NODE* node, INT32 layoutId, UINTN depth = 0) {
    for (; node != nullptr && depth < 32; node = node->NextSibling) {
        if (node->LayoutId == layoutId)
            return node;
        if (ITEM_NODE* found = FindLayoutNode(node->FirstChild, layoutId, depth + 1))
            return found;
    }
    return nullptr;
}

// The gate that the typing, checking and lookup code goes through: an unprepared entry still has a
// GUI record and yields nullptr here, as does a control of another type.
SETUP_CONTROL* EntryControl(const ITEM_NODE* node) {
    if (node == nullptr || !IsItemRecord(node->Record) || node->Record->Class != ITEM_CLASS_CONTROL)
        return nullptr;
    auto* control = static_cast<SETUP_CONTROL*>(node->Record->Payload);
    return control != nullptr && control->ControlType == kControlPassword ? control : nullptr;
}

// An entry's record before the dialog is prepared is the builder's GUI record, which the
// tree leaves alone (role 0x10141): the dialog frees it.
VOID FreeUnpreparedRecord(ITEM_NODE* node) {
    // Once prepared, the record has another role and its payload is the question's control, which
    // must not be freed with the dialog.
    if (!IsItemRecord(node->Record) || node->Record->Role != ITEM_ROLE_PASSWORD_ENTRY)
        return;
    FreeBuffer(node->Record->Payload);
    FreeBuffer(node->Record);
    node->Record = NoItemRecord();
}

// The walk reads the node's child and sibling links after the visit, so the visitor may replace
// the record but must not free or unlink the node.
VOID ForEachEntry(ITEM_NODE* node, VOID (*visit)(ITEM_NODE*), UINTN depth = 0) {
    for (; node != nullptr && depth < 32; node = node->NextSibling) {
        if (IsEntryLayout(node->LayoutId))
            visit(node);
        ForEachEntry(node->FirstChild, visit, depth + 1);
    }
}

VOID HideNode(ITEM_NODE* node) {
    if (node == nullptr)
        return;
    // PreparePasswordDialog has just marked this node for rebuilding; the mark is taken back so
    // that a hidden node is not built again.
    node->DirtyLevel = DIRTY_NONE;
    if (CWidget* widget = ItemWidget(node))
        widget->SetState(WIDGET_STATE_HIDDEN);
}

// The check's copy of one typed text: the question's width and a terminator, wiped on free.
struct CHECK_TEXT {
    // Pass this by reference: a plain copy would share the pointer, and both destructors would
    // free it. The destructor covers each way out of CheckPasswordEntries, including a failed
    // allocation of a later copy.
    CHAR16* Text = nullptr;
    UINTN Size = 0;
    UINTN Length = 0;
    ~CHECK_TEXT() {
        if (Text != nullptr)
            ZeroBytes(Text, Size);
        FreePoolAndClear(&Text);
    }
};

// The buffer is sized by the maximum, not by what was typed, and starts zeroed, so the text is
// terminated: a maximum of 8 takes 9 characters, 18 bytes. An entry nobody typed in becomes an
// empty string of length 0; FALSE means that the allocation failed.
BOOLEAN CopyTyped(const TYPED_TEXT& typed, UINTN maxLength, CHECK_TEXT* out) {
    out->Size = (maxLength + 1) * sizeof(CHAR16);
    out->Text = static_cast<CHAR16*>(AllocateZeroedBuffer(out->Size));
    if (out->Text == nullptr)
        return FALSE;
    if (typed.Text != nullptr) {
        out->Length = StringLengthBounded(typed.Text, maxLength);
        MoveBytes(out->Text, typed.Text, out->Length * sizeof(CHAR16));
    }
    return TRUE;
}

BOOLEAN SameTexts(const CHECK_TEXT& a, const CHECK_TEXT& b) {
    if (a.Length != b.Length)
        return FALSE;
    // Differences are gathered over the full length instead of stopping at the first one, so the
    // time taken does not tell where the texts part. Two empty texts count as equal, which lets an
    // empty new password through when the minimum is 0.
    UINT16 difference = 0;
    for (UINTN i = 0; i < a.Length; i++)
        difference |= UINT16(a.Text[i] ^ b.Text[i]);
    return difference == 0;
}

// The new password kept where the question keeps it; FALSE when that refused it.
BOOLEAN StoreNewPassword(const SETUP_CONTROL* control, const CHECK_TEXT& confirm, const CHECK_TEXT& current) {
    EFI_STATUS status;
    if (GetPasswordKeeper(control) == kPasswordKeptOnDisk) {
        // The drive checks the current password again and keeps the new one; a refusal
        // shows its own message. The page's record follows the drive.
        status = SetHddPasswordFromQuestion(control, confirm.Text, current.Length ? current.Text : nullptr);
        // A denial by the drive counts as a wrong current password too, but just when one was
        // typed; other errors leave the count alone.
        if (status == EFI_ACCESS_DENIED && current.Length)
            sFailedAttempts++;
    } else {
        status = StorePasswordQuestion(control, confirm.Text);
        RefreshHddSecurityRecord();
    }
    if (IsError(status)) {
        DebugPrint(DEBUG_WARN, "password of question %u not stored: %r\n", control->QuestionId, status);
        return FALSE;
    }
    // The log gets the question's number and whether the password was set or cleared, not the text
    // or its length.
    DebugPrint(DEBUG_INFO, "setup password: question %u %a\n", control->QuestionId,
               confirm.Length ? "set" : "cleared");
    return TRUE;
}

// Whether the typed current password is the question's.
BOOLEAN CurrentPasswordMatches(const SETUP_CONTROL* control, const CHECK_TEXT& current) {
    // Fails closed: for a drive anything but EFI_SUCCESS is a mismatch, and for other questions an
    // error from the comparison is one as well.
    BOOLEAN matched = FALSE;
    if (GetPasswordKeeper(control) == kPasswordKeptOnDisk)
        matched = CheckHddPasswordInput(reinterpret_cast<const VOID*>(control->Opcode), current.Text, 1) == EFI_SUCCESS;
    else if (IsError(MatchPasswordQuestion(control, current.Text, &matched)))
        matched = FALSE;
    return matched;
}

VOID ShowOutcome(UINT64 outcome) {
    static const MESSAGE_BOX_TEXT kWrongCurrent = {0, STR_ERROR, 0, ~0ull, STR_INVALID_CURRENT_PASSWORD, {}};
    const MESSAGE_BOX_TEXT* message = nullptr;
    CONFIRM_ACTION code = CONFIRM_PASSWORD_ERROR;
    switch (outcome) {
    case PASSWORD_OUTCOME_INVALID: message = &gBuiltInMessages[kMessageInvalidPassword]; break;
    case PASSWORD_OUTCOME_CLEAR_ASKED:
        message = &gBuiltInMessages[kMessageClearOldPassword];
        code = CONFIRM_CLEAR_PASSWORD;
        break;
    case PASSWORD_OUTCOME_WRONG_CURRENT: message = &kWrongCurrent; break;
    // Outcomes without a message leave before the wipe, so after a refused store the typed texts
    // are still in the boxes.
    default: return;
    }
    // The texts are wiped before the message comes up, so they do not stay in memory behind it and
    // the user types all of them again afterwards.
    ClearPasswordEntries(gPasswordDialog);
    ShowConfirmDialog(message, code);
}

}  // namespace

// ---- Building ----

EFI_STATUS BuildPasswordDialog() {
    // The old dialog goes first, along with its typed texts. If the build then fails, neither
    // pointer is set, so no half-built tree is left behind.
    FreePasswordDialog();
    ITEM_NODE* nodes = nullptr;
    RETURN_IF_ERROR(BuildItemTreeFromLayout(kPasswordLayout, kPasswordProperties, PasswordRoleOf, &nodes, nullptr));
    nodes[0].HasHandler = 1;  // Esc on the dialog returns
    // The loop ends at the node of the table's empty closing row, whose layout id is 0.
    for (UINTN i = 0; nodes[i].LayoutId != 0; i++) {
        if (IsEntryLayout(nodes[i].LayoutId)) {
            nodes[i].HasHandler = 1;
            nodes[i].OptionType = INT32(OPTION_DATA_TEXT_LENGTH);
        }
    }
    sPasswordNodes = nodes;
    gPasswordDialog = &nodes[0];
    return EFI_SUCCESS;
}

VOID FreePasswordDialog() {
    // This comes first because it still looks up nodes and widgets in the tree. It runs even when
    // no dialog was built, so the typed texts are wiped in either case.
    ClearPasswordEntries(gPasswordDialog);
    sPasswordStored = 0;
    if (sPasswordNodes == nullptr)
        return;
    // The current screen must not keep pointing into the array freed below.
    if (gCurrentScreen == &sPasswordNodes[0])
        gCurrentScreen = nullptr;
    FreeItemTree(&sPasswordNodes[0]);
    // FreeItemTree leaves the node array itself in place, so it can still be walked here for entry
    // records the tree did not free. The array must be freed last.
    ForEachEntry(&sPasswordNodes[0], FreeUnpreparedRecord);
    FreeBuffer(sPasswordNodes);
    sPasswordNodes = nullptr;
    gPasswordDialog = nullptr;
}

// ---- Preparing and opening ----

VOID PreparePasswordDialog(ITEM_NODE* node, const ITEM_RECORD* questionRecord) {
    // Visits the node, its siblings and their children, and gives each entry the question's
    // control as its payload. A record that is not a control with a payload changes nothing, so
    // the entries stay unprepared.
    if (!IsItemRecord(questionRecord) || questionRecord->Class != ITEM_CLASS_CONTROL ||
        questionRecord->Payload == nullptr)
        return;
    for (; node != nullptr; node = node->NextSibling) {
        node->DirtyLevel = DIRTY_REBUILD;
        if (IsEntryLayout(node->LayoutId) && IsItemRecord(node->Record) &&
            (node->Record->Role == ITEM_ROLE_PASSWORD_ENTRY || node->Record->Role == ITEM_ROLE_VALUE)) {
            ITEM_RECORD* record = node->Record;
            // The question's record may be this one (a second preparation).
            VOID* const payload = questionRecord->Payload;
            // Everything needed is read before the record is cleared below; were the two records
            // the same, a later read would find zeros.
            const UINT8 access = questionRecord->AccessState, digits = questionRecord->Digits;
            // In place: the bound widget reports this record. What the question's record
            // owns (its value, its options) stays the question's.
            if (record->Class == ITEM_CLASS_GUI)
                FreePoolAndClear(&record->Payload);
            FreeOneOfOptionList(record->OptionList);
            FreePoolAndClear(&record->Value);
            *record = {};
            record->Class = ITEM_CLASS_CONTROL;
            record->Role = ITEM_ROLE_VALUE;
            // Borrowed, not owned: all three entries and the question share this one control. The
            // class test above keeps a second preparation from freeing it.
            record->Payload = payload;
            record->AccessState = access;
            record->Digits = digits;
        }
        // The static tree is three levels deep; the entries come after their labels.
        PreparePasswordDialog(node->FirstChild, questionRecord);
        // This must follow the record's replacement, since IsPasswordStored finds no control in an
        // unprepared entry and would report that nothing is stored.
        if (node->LayoutId == kPasswordCurrentLayoutId) {
            sPasswordStored = IsPasswordStored(node) ? 1 : 0;
            if (!sPasswordStored) {
                // Nothing to prove: the current password's row is not shown.
                HideNode(node);
                if (node->Parent != nullptr) {
                    HideNode(FindLayoutNode(node->Parent->FirstChild, kPasswordCurrentLabelLayoutId));
                    // The row was marked for rebuilding before its children were visited, so
                    // hiding it here is the last word on its state.
                    HideNode(node->Parent);
                }
            }
        }
    }
}

// The order matters: widgets must exist before the preparation can hide any, and the preparation
// must come before the tree is shown, or the current password's row would appear when nothing is
// stored. The question's record needs a control as its payload, because its number is read for the
// log.
VOID OpenPasswordDialog(ITEM_RECORD* questionRecord) {
    if (IsError(BuildPasswordDialog())) {
        DebugPrint(DEBUG_WARN, "setup: no password dialog\n");
        return;
    }
    CreateItemWidgets(gPasswordDialog);
    BindItemTree(gPasswordDialog, ITEM_BIND_WIDGETS);
    PreparePasswordDialog(gPasswordDialog, questionRecord);
    DebugPrint(DEBUG_INFO, "setup password dialog: question %u, current row %a\n",
               static_cast<SETUP_CONTROL*>(questionRecord->Payload)->QuestionId, sPasswordStored ? "shown" : "hidden");
    // No focus record: the first box that takes the focus gets it (the root itself would keep
    // the keys from the boxes).
    ShowItemTree(gPasswordDialog, nullptr);
}

// ---- Typing ----

VOID TypePasswordCharacter(ITEM_NODE* node, const ITEM_RECORD* record, const CHAR16* key, UINT32 action) {
    // Finds the entry by its record, since each entry keeps a record of its own even though all
    // three share one control. A null key does nothing, so a backspace must come with a key
    // pointer as well.
    for (; node != nullptr && key != nullptr; node = node->NextSibling) {
        if (IsEntryLayout(node->LayoutId) && node->Record == record) {
            const SETUP_CONTROL* control = EntryControl(node);
            if (control == nullptr)
                return;
            const UINTN maximum = GetPasswordMaxLength(control);
            TYPED_TEXT& typed = sTyped[TextIndexOf(node->LayoutId)];
            // The buffer is made on the first key, one character wider than the maximum. If the
            // allocation fails, the key is dropped.
            if (typed.Text == nullptr) {
                typed.Size = (maximum + 1) * sizeof(CHAR16);
                typed.Text = static_cast<CHAR16*>(AllocateZeroedBuffer(typed.Size));
                typed.Length = 0;
                if (typed.Text == nullptr)
                    return;
            }
            if (action == kBackspaceAction) {
                // The removed character is overwritten with 0, which both ends the shorter text
                // and leaves no trace of it. Backspace in an empty entry does nothing.
                if (typed.Length > 0)
                    typed.Text[--typed.Length] = 0;
            } else if (*key >= 32 && *key <= 126 && typed.Length < maximum) {
                // Printable ASCII is accepted, space included; other keys are ignored. With a
                // maximum of 8 the last character goes to index 7, index 8 stays 0 as the
                // terminator, and a ninth character is dropped.
                typed.Text[typed.Length++] = *key;
            }
            return;
        }
        TypePasswordCharacter(node->FirstChild, record, key, action);
    }
}

// ---- Checking ----

BOOLEAN IsPasswordStored(const ITEM_NODE* node) {
    // Answers from the drive or from the question's store, depending on which keeps the password.
    // An entry without a control gives FALSE.
    const SETUP_CONTROL* control = EntryControl(node);
    if (control == nullptr)
        return FALSE;
    if (GetPasswordKeeper(control) == kPasswordKeptOnDisk)
        return HddQuestionPasswordIsSet(control);
    return PasswordQuestionIsSet(control);
}

UINT64 CheckPasswordEntries(ITEM_NODE* tree) {
    // Any of the three entries would do, as they share the control; the confirm entry is on the
    // screen whether or not a password is stored.
    const SETUP_CONTROL* control = EntryControl(FindLayoutNode(tree, kPasswordConfirmLayoutId));
    if (control == nullptr)
        return PASSWORD_OUTCOME_NONE;
    const UINTN minimum = GetPasswordMinLength(control), maximum = GetPasswordMaxLength(control);
    CHECK_TEXT current, created, confirm;
    // This return leaves before the stored flag is cleared, so a check repeated after a failed
    // allocation still demands the current password.
    if (!CopyTyped(sTyped[kCurrentText], maximum, &current) || !CopyTyped(sTyped[kNewText], maximum, &created) ||
        !CopyTyped(sTyped[kConfirmText], maximum, &confirm))
        return EFI_OUT_OF_RESOURCES;
    const BOOLEAN disk = GetPasswordKeeper(control) == kPasswordKeptOnDisk;
    UINT64 outcome = PASSWORD_OUTCOME_NONE;
    auto lengthsAndStore = [&]() -> UINT64 {
        // With a minimum of 3 and a maximum of 20, "ab" typed twice is invalid for its length, and
        // "abc" with "abd" because they differ. With a minimum of 0, two empty texts pass and are
        // stored as an empty password.
        const BOOLEAN inRange = created.Length >= minimum && created.Length <= maximum &&
                                confirm.Length >= minimum && confirm.Length <= maximum;
        if (!inRange || !SameTexts(created, confirm))
            return PASSWORD_OUTCOME_INVALID;
        // A refused store gives no outcome, so the Ok handler leaves the dialog open without a
        // message of its own.
        return StoreNewPassword(control, confirm, current) ? PASSWORD_OUTCOME_STORED : PASSWORD_OUTCOME_NONE;
    };
    // A current password that was typed is checked even when none is known to be stored.
    if (current.Length > 0 || sPasswordStored) {
        // The limit is tested before the comparison, so once it is reached even the right password
        // is answered as wrong.
        if (sFailedAttempts >= kPasswordAttemptLimit) {
            // No more tries in this boot, as at the POST prompt: nothing is checked.
            outcome = PASSWORD_OUTCOME_WRONG_CURRENT;
        } else if (current.Length == 0) {
            // Leaving the current password empty is not counted as a failed attempt.
            outcome = PASSWORD_OUTCOME_INVALID;  // a stored password must be proved
        } else if (!CurrentPasswordMatches(control, current)) {
            sFailedAttempts++;
            outcome = PASSWORD_OUTCOME_WRONG_CURRENT;
        } else {
            // The count therefore covers failures in a row: two wrong tries and a right one leave
            // it at 0. Clearing is only reported here, and nothing is stored until the user has
            // confirmed it.
            sFailedAttempts = 0;
            // A drive's empty new password is a change like any other (its minimum decides).
            outcome = !disk && created.Length == 0 && confirm.Length == 0 ? PASSWORD_OUTCOME_CLEAR_ASKED
                                                                        : lengthsAndStore();
        }
    } else {
        // Nothing is stored and no current password was typed, so this sets a first password. Two
        // empty texts are not a request to clear here; they go through the length check like any
        // others.
        outcome = lengthsAndStore();
    }
    sPasswordStored = 0;
    return outcome;
}

VOID ClearPasswordEntries(ITEM_NODE* tree) {
    for (TYPED_TEXT& typed : sTyped)
        WipeTyped(&typed);
    // The boxes show what they were given until they are bound again (a hidden one stays
    // hidden).
    static const INT32 kEntries[] = {kPasswordCurrentLayoutId, kPasswordNewLayoutId, kPasswordConfirmLayoutId};
    // Asking a visible box for a text redraw makes it drop the old characters; a hidden one is
    // skipped, since raising its level would undo what HideNode did.
    for (INT32 layoutId : kEntries) {
        ITEM_NODE* entry = FindLayoutNode(tree, layoutId);
        CWidget* widget = ItemWidget(entry);
        if (widget != nullptr && widget->GetState() != WIDGET_STATE_HIDDEN)
            RaiseDirtyLevel(entry, DIRTY_TEXT);
    }
}

// Wipes the buffer alone: the new and confirm texts stay, and no redraw is requested for the box.
VOID ClearCurrentPasswordEntry() { WipeTyped(&sTyped[kCurrentText]); }

// ---- Buttons ----

VOID PasswordOkHandler(ITEM_RECORD* record, VOID*) {
    if (!IsItemRecord(record) || gPasswordDialog == nullptr)
        return;
    const UINT64 outcome = CheckPasswordEntries(gPasswordDialog);
    DebugPrint(DEBUG_INFO, "setup password check: %lu\n", outcome);
    if (outcome == PASSWORD_OUTCOME_STORED) {
        ClearPasswordEntries(gPasswordDialog);
        // The rows are refreshed before the page returns to the screen, so that it comes back with
        // the question's new state.
        if (gReturnScreen != nullptr)
            RefreshPageRows(gReturnScreen->FirstChild);
        ShowDialogReturnScreen();
        return;
    }
    ShowOutcome(outcome);  // nothing for no outcome: the dialog stays
}

VOID PasswordCancelHandler(ITEM_RECORD* record, VOID*) {
    if (!IsItemRecord(record))
        return;
    // Nothing typed is needed again (the next opening builds the dialog anew): it goes now.
    ClearPasswordEntries(gPasswordDialog);
    ShowDialogReturnScreen();
}

// ---- State ----

SETUP_CONTROL* GetPasswordDialogControl() {
    // Works for a hidden current entry too, because hiding leaves the node and its record in the
    // tree. The result is null when no dialog is built or it has not been prepared.
    return EntryControl(FindLayoutNode(gPasswordDialog, kPasswordCurrentLayoutId));
}

// Returns the entry's own record, not the question's. It belongs to the dialog, so it must not be
// kept across a rebuild.
ITEM_RECORD* GetPasswordDialogRecord() {
    ITEM_NODE* entry = FindLayoutNode(gPasswordDialog, kPasswordCurrentLayoutId);
    return EntryControl(entry) != nullptr ? entry->Record : nullptr;
}

UINT32 GetPasswordFailedAttempts() { return sFailedAttempts; }

VOID ResetPasswordDialog() {
    FreePasswordDialog();
    sFailedAttempts = 0;
}
