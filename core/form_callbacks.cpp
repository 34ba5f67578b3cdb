#include "core/form_callbacks.h"

#include "core/config_string.h"
#include "core/dynamic_pages.h"
#include "core/question_options.h"
#include "core/save_changes.h"
#include "core/hii_access.h"
#include "core/ifr_question.h"
#include "core/password_encode.h"
#include "core/question_values.h"
#include "core/variable_cache.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "platform/lib/variables.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/hii_config_access.h"

UINT8 gCallbackBroadcast = 0;
EFI_BROWSER_ACTION gCallbackAction = 0;
UINT16 gOrderedListEntryCount = 0;

namespace {

constexpr UINTN kIfrValueSize = sizeof(EFI_IFR_TYPE_VALUE);

// The old value of the question being changed: its raw cached bytes, so that putting it
// back never runs the conversions of a write (a language write-through to NVRAM, a boot
// order rebuilt).
struct SAVED_VALUE {
    UINT8* Bytes;
    UINTN Size;
    UINT32 VariableIndex;
    UINT16 Offset;
};
SAVED_VALUE gSavedValue = {};

// The form the user is shown, by its package list and form id (a page index alone may name
// another form once the tables were rebuilt); PageIndex is where it was seen last.
struct OPEN_FORM {
    BOOLEAN Open;
    UINT64 HiiHandle;
    UINT16 FormId;
    UINT32 PageIndex;
};
OPEN_FORM gOpenForm = {};
CHAR16* gSavedText = nullptr;
UINTN gSavedTextSize = 0;

bool MapRequest(UINTN request, EFI_BROWSER_ACTION* outAction) {
    switch (request) {
    case kCallbackChange: *outAction = EFI_BROWSER_ACTION_CHANGING; return true;
    case kCallbackRetrieve: *outAction = EFI_BROWSER_ACTION_RETRIEVE; return true;
    case kCallbackFormOpen: *outAction = EFI_BROWSER_ACTION_FORM_OPEN; return true;
    case kCallbackFormClose: *outAction = EFI_BROWSER_ACTION_FORM_CLOSE; return true;
    case kCallbackDefaultStandard: *outAction = EFI_BROWSER_ACTION_DEFAULT_STANDARD; return true;
    case kCallbackDefaultManufacturing: *outAction = EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING; return true;
    default: return false;
    }
}

const UINT8* OpcodeOf(const SETUP_CONTROL* control) { return reinterpret_cast<const UINT8*>(control->Opcode); }

bool IsChangeQuestion(UINT8 op) {
    switch (op) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
    case EFI_IFR_STRING_OP:
    case EFI_IFR_ORDERED_LIST_OP: return true;
    default: return false;
    }
}

// The bytes a callback question's value takes in the cache.
UINTN CallbackWidth(const SETUP_CONTROL* control) {
    const UINT8* opcode = OpcodeOf(control);
    if (opcode && opcode[0] == EFI_IFR_ORDERED_LIST_OP) {
        UINT8 type = 0, width = 1;
        GetFirstOptionValueType(control, &type, &width);
        const UINTN count = gOrderedListEntryCount ? gOrderedListEntryCount : (IfrLength(opcode) > 13 ? opcode[13] : 0);
        return count * width;
    }
    return GetQuestionStorageWidth(opcode);
}

bool IsStringQuestion(UINT8 op) { return op == EFI_IFR_PASSWORD_OP || op == EFI_IFR_STRING_OP; }

// The value the driver left in `value` goes into the cache: a text through its string id
// (encoded for a password that needs it), any other value as its `width` bytes.
VOID StoreCallbackValue(const SETUP_CONTROL* control, UINT8 op, UINTN width, const EFI_IFR_TYPE_VALUE* value,
                        const UINT8* valueBytes) {
    const UINT32 index = control->VariableIndex;
    const UINT16 offset = GetControlStorageOffset(control);
    if (!IsStringQuestion(op)) {
        (void)WriteCachedValue(index, offset, width, valueBytes);  // a value outside its store is not kept
        return;
    }
    PoolPtr<CHAR16> text = GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(control->HiiHandle), value->string);
    auto* stored = static_cast<UINT8*>(AllocateZeroedBuffer(width + 2));
    if (text && stored) {
        const UINTN textSize = StringLength(text.Get()) * sizeof(CHAR16);
        MoveBytes(stored, text.Get(), textSize < width ? textSize : width);
        EFI_STATUS encoded = EFI_SUCCESS;
        if (op == EFI_IFR_PASSWORD_OP && CheckSpecialQuestionFlag(control))
            encoded = EncodePasswordText(stored, width);
        if (!IsError(encoded))
            (void)WriteCachedValue(index, offset, width, stored);  // as above
    }
    if (stored) {
        ZeroBytes(stored, width + 2);
        FreePoolAndClear(&stored);
    }
    WipeAndFreeString(&text);
}

EFI_STATUS CallWithContext(const SETUP_CONTROL* control, EFI_QUESTION_ID questionId, UINT8 type,
                           EFI_IFR_TYPE_VALUE* value, EFI_BROWSER_ACTION action) {
    const auto handle = reinterpret_cast<EFI_HII_HANDLE>(control->HiiHandle);
    SetCallbackContext(handle, control->VariableIndex);
    gDiscardPending = 0;
    const EFI_STATUS status = InvokeConfigAccessCallback(handle, questionId, type, value, action);
    SetCallbackContext(nullptr, 0);
    return status;
}

}  // namespace

EFI_STATUS InvokeConfigAccessCallback(EFI_HII_HANDLE handle, EFI_QUESTION_ID questionId, UINT8 type,
                                      EFI_IFR_TYPE_VALUE* value, EFI_BROWSER_ACTION action) {
    RETURN_IF_ERROR(LocateHiiProtocols());
    EFI_HANDLE driver = nullptr;
    RETURN_IF_ERROR(gHiiDatabase->GetPackageListHandle(gHiiDatabase, handle, &driver));
    EFI_HII_CONFIG_ACCESS_PROTOCOL* access = nullptr;
    RETURN_IF_ERROR(gBS->HandleProtocol(driver, const_cast<EFI_GUID*>(&kHiiConfigAccessProtocolGuid), reinterpret_cast<VOID**>(&access)));
    if (!access || !access->Callback)
        return EFI_UNSUPPORTED;
    const UINT8 wasInProgress = gCallbackInProgress;
    const UINT8 wasBroadcast = gCallbackBroadcast;
    const EFI_BROWSER_ACTION wasAction = gCallbackAction;
    gCallbackInProgress = 1;
    gCallbackBroadcast = 1;
    gCallbackAction = action;
    EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
    const EFI_STATUS status = access->Callback(access, action, questionId, type, value, &request);
    // A nested call (a driver that causes another callback) gives back the outer state.
    gCallbackAction = wasAction;
    gCallbackBroadcast = wasBroadcast;
    gCallbackInProgress = wasInProgress;
    if (IsError(status))
        return status;
    const EFI_STATUS finished = FinishDynamicPageUpdate();
    if (request != EFI_BROWSER_ACTION_REQUEST_NONE)
        return HandleActionRequest(request);
    return finished == EFI_UNSUPPORTED ? EFI_SUCCESS : finished;
}

EFI_STATUS InvokeQuestionCallback(const SETUP_CONTROL* control, EFI_QUESTION_ID questionId, UINTN reserved,
                                  UINTN request) {
    (void)reserved;
    EFI_BROWSER_ACTION action = 0;
    if (!control || !MapRequest(request, &action))
        return EFI_UNSUPPORTED;
    if (control->HiiHandle == UINT64(-1))
        return EFI_SUCCESS;
    const UINT8* opcode = OpcodeOf(control);
    const UINT8 op = opcode ? opcode[0] : 0;
    const UINT32 index = control->VariableIndex;
    const UINT16 offset = GetControlStorageOffset(control);
    UINTN width = 0;
    UINT8 type = EFI_IFR_TYPE_UNDEFINED;
    // The IFR value is 22 bytes; an ordered list's buffer may be longer and is passed whole.
    UINT8* valueBuffer = nullptr;
    UINTN valueSize = kIfrValueSize;
    EFI_STATUS status = EFI_SUCCESS;
    UINT16 temporaryString = 0;

    if (request != kCallbackFormOpen && op != EFI_IFR_ACTION_OP && op != EFI_IFR_REF_OP) {
        width = CallbackWidth(control);
        const UINTN readWidth = IsStringQuestion(op) ? width + 2 : width;
        if (readWidth + 2 > valueSize)
            valueSize = readWidth + 2;
    }
    valueBuffer = static_cast<UINT8*>(AllocateZeroedBuffer(valueSize));
    if (!valueBuffer) {
        SaveQuestionValueForCallback(nullptr);
        return EFI_OUT_OF_RESOURCES;
    }
    auto* value = reinterpret_cast<EFI_IFR_TYPE_VALUE*>(valueBuffer);

    if (request == kCallbackFormOpen) {
        type = EFI_IFR_TYPE_UNDEFINED;
    } else if (op == EFI_IFR_ACTION_OP) {
        type = EFI_IFR_TYPE_ACTION;
        if (IfrLength(opcode) >= 15)
            value->string = UINT16(opcode[13] | opcode[14] << 8);
    } else if (op == EFI_IFR_REF_OP) {
        type = EFI_IFR_TYPE_REF;
    } else {
        CHAR16* text = nullptr;
        if (width) {
            if (op == EFI_IFR_PASSWORD_OP && gSavedText) {
                text = static_cast<CHAR16*>(AllocateZeroedBuffer(width + 2));
                if (text)
                    MoveBytes(text, gSavedText, gSavedTextSize < width ? gSavedTextSize : width);
            } else if (IsStringQuestion(op)) {
                text = static_cast<CHAR16*>(AllocateZeroedBuffer(width + 2));
                if (text)
                    status = ReadCachedValue(index, offset, width, text, false);
            } else {
                status = ReadCachedValue(index, offset, width, valueBuffer, false);
            }
            if (IsStringQuestion(op) && !text)
                status = EFI_OUT_OF_RESOURCES;
        }
        // The driver sees the store as it was before the change.
        if (!IsError(status) && gSavedValue.Bytes)
            status = CopyCacheEntryBytes(true, gVariableCache, gSavedValue.VariableIndex, gSavedValue.Offset,
                                         gSavedValue.Size, gSavedValue.Bytes);
        switch (op) {
        case EFI_IFR_ONE_OF_OP:
        case EFI_IFR_NUMERIC_OP: type = IfrLength(opcode) > 13 ? UINT8(opcode[13] & 3) : 0; break;
        case EFI_IFR_CHECKBOX_OP: type = EFI_IFR_TYPE_BOOLEAN; break;
        case EFI_IFR_DATE_OP: type = EFI_IFR_TYPE_DATE; break;
        case EFI_IFR_TIME_OP: type = EFI_IFR_TYPE_TIME; break;
        case EFI_IFR_ORDERED_LIST_OP: type = EFI_IFR_TYPE_BUFFER; break;
        case EFI_IFR_PASSWORD_OP:
        case EFI_IFR_STRING_OP:
            type = EFI_IFR_TYPE_STRING;
            if (text && !IsError(status)) {
                temporaryString = SetStringInAllLanguages(reinterpret_cast<EFI_HII_HANDLE>(control->HiiHandle), 0, text);
                value->string = temporaryString;
            }
            break;
        default: type = EFI_IFR_TYPE_UNDEFINED; break;
        }
        if (text)
            WipeAndFreeString(&text);
    }

    if (!IsError(status)) {
        status = CallWithContext(control, questionId, type, value, action);
        // A driver answers Unsupported to every action it does not handle: from CHANGING that
        // is no refusal, and the new value is kept and told with CHANGED as if accepted.
        const bool unhandledChange = request == kCallbackChange && status == EFI_UNSUPPORTED;
        // A driver that discarded the form's edits during CHANGING hears no CHANGED.
        const bool discarded = gDiscardPending != 0;
        const bool accepted = status == EFI_SUCCESS || status == EFI_NOT_FOUND || unhandledChange;
        if (control->ControlType != kControlRef && accepted) {
            const bool store = op != EFI_IFR_ACTION_OP && op != EFI_IFR_REF_OP && !gDiscardPending &&
                               request != kCallbackFormOpen && width;
            if (store)
                StoreCallbackValue(control, op, width, value, valueBuffer);
        }
        gDiscardPending = 0;
        // This holds for an action as well: a driver that acts on it only once it is done
        // answers CHANGING with Unsupported, and the action still has to reach it.
        const bool proceed = status == EFI_SUCCESS || unhandledChange;
        if (request == kCallbackChange && proceed && !discarded && control->HiiHandle && IsChangeQuestion(op)) {
            const EFI_STATUS changed = CallWithContext(control, questionId, type, value, EFI_BROWSER_ACTION_CHANGED);
            // The setup keeps the value of a question without a store, so what its driver
            // answers at CHANGED (a value it set or corrected) is what the question holds
            // now. A stored question's driver writes its own store.
            if (changed == EFI_SUCCESS && !gDiscardPending && width && IsQuestionValueVariable(index) &&
                op != EFI_IFR_ACTION_OP && op != EFI_IFR_REF_OP)
                StoreCallbackValue(control, op, width, value, valueBuffer);
            gDiscardPending = 0;
            status = EFI_SUCCESS;
        }
    }
    if (temporaryString)
        ClearStringInAllLanguages(reinterpret_cast<EFI_HII_HANDLE>(control->HiiHandle), temporaryString);
    ZeroBytes(valueBuffer, valueSize);
    FreePoolAndClear(&valueBuffer);
    SaveQuestionValueForCallback(nullptr);
    SaveQuestionStringForCallback(nullptr, nullptr);
    return status;
}

EFI_STATUS InvokeActionCallback(const SETUP_CONTROL* control, EFI_BROWSER_ACTION action) {
    if (!control || !control->Opcode)
        return EFI_INVALID_PARAMETER;
    const UINT8* opcode = OpcodeOf(control);
    EFI_IFR_TYPE_VALUE value = {};
    if (IfrLength(opcode) >= 4)
        value.string = UINT16(opcode[2] | opcode[3] << 8);
    return CallWithContext(control, control->QuestionId, EFI_IFR_TYPE_ACTION, &value, action);
}

EFI_STATUS InvokePasswordCallback(const SETUP_CONTROL* control, const CHAR16* text, BOOLEAN notifyChanged) {
    if (!control || !control->Opcode || !control->HiiHandle || !text)
        return EFI_INVALID_PARAMETER;
    const auto handle = reinterpret_cast<EFI_HII_HANDLE>(control->HiiHandle);
    EFI_IFR_TYPE_VALUE value = {};
    if (text[0]) {
        value.string = SetStringInAllLanguages(handle, 0, text);
        if (value.string == 0)
            return EFI_OUT_OF_RESOURCES;
    }
    EFI_STATUS status = CallWithContext(control, control->QuestionId, EFI_IFR_TYPE_STRING, &value,
                                        EFI_BROWSER_ACTION_CHANGING);
    if (status == EFI_SUCCESS && notifyChanged)
        (void)CallWithContext(control, control->QuestionId, EFI_IFR_TYPE_STRING, &value,
                              EFI_BROWSER_ACTION_CHANGED);  // the driver took the text at CHANGING
    gDiscardPending = 0;
    if (value.string)
        ClearStringInAllLanguages(handle, value.string);
    return status;
}

VOID SaveQuestionValueForCallback(const SETUP_CONTROL* control) {
    if (gSavedValue.Bytes) {
        ZeroBytes(gSavedValue.Bytes, gSavedValue.Size);
        FreePoolAndClear(&gSavedValue.Bytes);
    }
    gSavedValue = {};
    if (!control || !(control->Flags & kControlCallback) || gVariableCache.IsEmpty())
        return;
    const UINTN width = CallbackWidth(control);
    if (width == 0)
        return;
    auto* bytes = static_cast<UINT8*>(AllocateZeroedBuffer(width));
    if (!bytes)
        return;
    const UINT16 offset = GetControlStorageOffset(control);
    if (IsError(CopyCacheEntryBytes(false, gVariableCache, control->VariableIndex, offset, width, bytes))) {
        FreePoolAndClear(&bytes);
        return;
    }
    gSavedValue = {bytes, width, control->VariableIndex, offset};
}

VOID SaveQuestionStringForCallback(const SETUP_CONTROL* control, const CHAR16* text) {
    if (gSavedText) {
        ZeroBytes(gSavedText, gSavedTextSize);
        FreePoolAndClear(&gSavedText);
    }
    gSavedTextSize = 0;
    if (!control || !text || !(control->Flags & kControlCallback))
        return;
    const UINTN width = GetQuestionStorageWidth(OpcodeOf(control));
    // Never past the text's terminator: a shorter text gives only its own characters.
    const UINTN textSize = StringLengthBounded(text, width / 2) * sizeof(CHAR16);
    gSavedText = static_cast<CHAR16*>(AllocateZeroedBuffer(width + 2));
    if (!gSavedText)
        return;
    MoveBytes(gSavedText, text, textSize);
    gSavedTextSize = width;
}

EFI_STATUS BroadcastQuestionCallback(UINTN request) {
    gCallbackBroadcast = 1;
    const UINT32 count = GetPageCount();
    for (UINT32 p = 0; p < count; p++) {
        const SETUP_PAGE* page = GetSetupPage(p);
        if (!page || page->HiiHandle == 0 || page->HiiHandle == kPagePlaceholderHandle)
            continue;
        for (UINT32 c = 0; c < page->ControlCount; c++) {
            const SETUP_CONTROL* control = GetPageControl(page, c);
            if (!control || !(control->Flags & kControlCallback))
                continue;
            SaveQuestionValueForCallback(nullptr);
            (void)InvokeQuestionCallback(control, control->QuestionId, 0, request);
        }
    }
    gCallbackBroadcast = 0;
    return EFI_SUCCESS;
}

namespace {

bool IsDriverFormPage(const SETUP_PAGE* page) {
    return page && page->HiiHandle != 0 && page->HiiHandle != kPagePlaceholderHandle &&
           page->HiiHandle != UINT64(-1);
}

// The page of the open form now, or null when its form set is gone.
const SETUP_PAGE* FindOpenFormPage() {
    const SETUP_PAGE* seen = GetSetupPage(gOpenForm.PageIndex);
    if (seen && seen->HiiHandle == gOpenForm.HiiHandle && seen->FormId == gOpenForm.FormId)
        return seen;
    const UINT32 count = GetPageCount();
    for (UINT32 p = 0; p < count; p++) {
        const SETUP_PAGE* page = GetSetupPage(p);
        if (page && page->HiiHandle == gOpenForm.HiiHandle && page->FormId == gOpenForm.FormId) {
            gOpenForm.PageIndex = p;
            return page;
        }
    }
    return nullptr;
}

// FORM_OPEN or FORM_CLOSE for each callback question of the open form, in form order. A
// driver may change its forms while it is told: the page is looked up again for each question
// and the walk ends when the form is gone.
VOID TellOpenForm(UINTN request) {
    for (UINT32 c = 0;; c++) {
        const SETUP_PAGE* page = FindOpenFormPage();
        if (!page || c >= page->ControlCount)
            return;
        const SETUP_CONTROL* control = GetPageControl(page, c);
        if (!control || !(control->Flags & kControlCallback))
            continue;
        SaveQuestionValueForCallback(nullptr);
        // A driver's refusal is its own business: the form opens or closes all the same.
        (void)InvokeQuestionCallback(control, control->QuestionId, 0, request);
    }
}

}  // namespace

VOID OpenSetupForm(UINTN pageIndex) {
    const SETUP_PAGE* page = GetSetupPage(pageIndex);
    if (!IsDriverFormPage(page)) {
        CloseSetupForm();
        return;
    }
    if (gOpenForm.Open && gOpenForm.HiiHandle == page->HiiHandle && gOpenForm.FormId == page->FormId) {
        gOpenForm.PageIndex = UINT32(pageIndex);
        return;
    }
    const UINT64 handle = page->HiiHandle;
    const UINT16 formId = page->FormId;
    CloseSetupForm();
    // Open before the drivers hear it: a driver that updates the form at FORM_OPEN gets its
    // page rebuilt, and that page's opening must not tell it again.
    gOpenForm = {TRUE, handle, formId, UINT32(pageIndex)};
    TellOpenForm(kCallbackFormOpen);
}

VOID CloseSetupForm() {
    if (!gOpenForm.Open)
        return;
    gOpenForm.Open = FALSE;
    TellOpenForm(kCallbackFormClose);
}

BOOLEAN GetOpenSetupForm(UINT64* outHiiHandle, UINT16* outFormId) {
    if (outHiiHandle)
        *outHiiHandle = gOpenForm.Open ? gOpenForm.HiiHandle : 0;
    if (outFormId)
        *outFormId = gOpenForm.Open ? gOpenForm.FormId : 0;
    return gOpenForm.Open;
}

EFI_STATUS ReloadControlValue(const SETUP_CONTROL* control) {
    if (!control || !control->Opcode)
        return EFI_INVALID_PARAMETER;
    switch (control->ControlType) {
    case kControlDate:
    case kControlTime:
        if (GetDateTimeStorage(control) != 0)
            return EFI_SUCCESS;  // the clock needs no reload
        break;
    case kControlOneOf:
    case kControlCheckbox:
    case kControlNumeric:
    case kControlPassword:
    case kControlOrderedList:
    case kControlString: break;
    default: return EFI_UNSUPPORTED;
    }
    const UINT32 index = control->VariableIndex;
    // A question without a store has nothing to reload: its driver is asked for the value.
    if (IsQuestionValueVariable(index))
        return (control->Flags & kControlCallback)
                   ? InvokeQuestionCallback(control, control->QuestionId, 0, kCallbackRetrieve)
                   : EFI_SUCCESS;
    SETUP_VARIABLE* variable = GetSetupVariable(index);
    const UINT16 offset = GetControlStorageOffset(control);
    const UINTN width = control->ControlType == kControlOrderedList ? GetOrderedListWidth(control)
                                                                    : GetControlValueWidth(control);
    if (!variable || width == 0)
        return EFI_SUCCESS;
    auto* stored = static_cast<UINT8*>(AllocateZeroedBuffer(width));
    if (!stored)
        return EFI_OUT_OF_RESOURCES;
    bool read = false;
    if (IsEfiVariableStore(index, variable)) {
        UINTN size = 0;
        const PoolPtr<UINT8> wholeOwner = ReadNvramVariable(GetVariableStoreName(variable), &variable->Guid, nullptr, &size);
        UINT8* whole = wholeOwner.Get();
        if (!whole || size == 0) {
            read = true;  // absent or empty reads as zeros
        } else if (UINTN(offset) + width <= size) {
            MoveBytes(stored, whole + offset, width);
            read = true;
        }
    } else if (UINTN(offset) + width <= variable->Size) {
        UINT8* part = nullptr;
        if (!IsError(ExtractVariableConfig(variable, &part, offset, width)) && part) {
            MoveBytes(stored, part, width);
            read = true;
        }
        FreePoolAndClear(&part);
    }
    EFI_STATUS status = EFI_SUCCESS;
    if (read) {
        auto* cached = static_cast<UINT8*>(AllocateZeroedBuffer(width));
        status = cached ? CopyCacheEntryBytes(false, gVariableCache, index, offset, width, cached) : EFI_OUT_OF_RESOURCES;
        if (!IsError(status)) {
            // The cache holds an unsaved edit when it differs from the NVRAM copy it was
            // built from: that edit is the user's and stays.
            bool edited = false;
            if (index < gNvramVariableCopy.Count) {
                auto* original = static_cast<UINT8*>(AllocateZeroedBuffer(width));
                if (original && !IsError(CopyCacheEntryBytes(false, gNvramVariableCopy, index, offset, width, original)))
                    edited = CompareBytes(original, cached, width) != 0;
                FreePoolAndClear(&original);
            }
            if (CompareBytes(stored, cached, width) != 0) {
                if (!edited) {
                    status = CopyCacheEntryBytes(true, gVariableCache, index, offset, width, stored);
                    // Without room the snapshot keeps the older value, and the next reload
                    // takes this one for an edit and leaves it as it is.
                    if (index < gNvramVariableCopy.Count)
                        (void)CopyCacheEntryBytes(true, gNvramVariableCopy, index, offset, width, stored);
                }
            } else if (control->Flags & kControlCallback) {
                status = InvokeQuestionCallback(control, control->QuestionId, 0, kCallbackRetrieve);
            }
        }
        FreePoolAndClear(&cached);
    }
    FreePoolAndClear(&stored);
    return status;
}

EFI_STATUS SendQuestionChangedCallback(UINT64 hiiHandle, UINT16 questionId, UINT64 value) {
    RETURN_IF_ERROR(LocateHiiProtocols());
    EFI_HANDLE driver = nullptr;
    RETURN_IF_ERROR(gHiiDatabase->GetPackageListHandle(gHiiDatabase, reinterpret_cast<EFI_HII_HANDLE>(hiiHandle), &driver));
    EFI_HII_CONFIG_ACCESS_PROTOCOL* access = nullptr;
    RETURN_IF_ERROR(gBS->HandleProtocol(driver, const_cast<EFI_GUID*>(&kHiiConfigAccessProtocolGuid), reinterpret_cast<VOID**>(&access)));
    if (!access || !access->Callback)
        return EFI_UNSUPPORTED;
    EFI_IFR_TYPE_VALUE typed = {};
    typed.u64 = value;
    EFI_BROWSER_ACTION_REQUEST request = 0;
    const UINT8 was = gCallbackInProgress;
    gCallbackInProgress = 1;
    (void)access->Callback(access, EFI_BROWSER_ACTION_CHANGED, questionId, EFI_IFR_TYPE_NUM_SIZE_64, &typed, &request);
    gCallbackInProgress = was;
    return FinishDynamicPageUpdate();
}

VOID EFIAPI RefreshEventHandler(EFI_EVENT event, VOID* context) {
    (void)event;
    const auto* control = static_cast<const SETUP_CONTROL*>(context);
    if (!control || control->HiiHandle == 0)
        return;
    (void)ReloadControlValue(control);
    if (control->Flags & kControlCallback) {
        SaveQuestionValueForCallback(control);
        (void)InvokeQuestionCallback(control, control->QuestionId, 0, kCallbackChange);
    }
}

VOID ResetFormCallbacks() {
    SaveQuestionValueForCallback(nullptr);
    SaveQuestionStringForCallback(nullptr, nullptr);
    gCallbackBroadcast = 0;
    gCallbackAction = 0;
    gDiscardPending = 0;
    gOrderedListEntryCount = 0;
    gOpenForm = {};
}
