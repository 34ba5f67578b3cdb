#include "boot/options/setup_option_lists.h"

#include "boot/options/legacy_groups.h"
#include "boot/options/load_options.h"
#include "boot/text/text_screen.h"
#include "core/form_set_intake.h"
#include "core/hii_access.h"
#include "core/ifr_question.h"
#include "core/ifr_ranges.h"
#include "core/question_values.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "system/language_entry.h"
#include "strings/string_ids.h"
#include "uefi/hii_ifr.h"

namespace {

constexpr UINT64 kSystemPackage = ~UINT64(0);
constexpr UINTN kOptionMinSize = 8;  // header, Option, Flags, Type and a 16-bit Value
constexpr UINT8 kFlagsDefault16 = 0x11, kFlags16 = 0x01;
constexpr UINTN kVarStoreInfoOffset = 10;
constexpr UINTN kPromptOffset = 2;

// One question whose list was built: what its form's IFR was, and the copy in use.
struct REBUILT_QUESTION {
    SETUP_CONTROL* Control;
    UINT64 Opcode, ConditionScope, HiiHandle;  // as the form had them
    UINT8* CopyStart;  // the copy's allocation (registered as IFR)
    UINT64 CopyOpcode; // the control's opcode while the copy is its own
    UINT16 PromptId, HelpId;  // strings added to the system's package (language list)
};
constexpr UINTN kMaxRebuiltQuestions = 64;
REBUILT_QUESTION gRebuilt[kMaxRebuiltQuestions];

// String ids per item of one list, kept for the list's package.
struct STRING_ID_CACHE {
    UINT64 Package;
    UINT16* Ids;  // pool, 0xFFFF: none yet
    UINTN Count;
};
STRING_ID_CACHE gBootIds, gDriverIds, gBbsIds;
// The "Disabled" string, one per package.
struct PACKAGE_STRING {
    UINT64 Package;
    UINT16 Id;
};
constexpr UINTN kMaxDisabledPackages = 16;
PACKAGE_STRING gDisabledIds[kMaxDisabledPackages];

VOID FreeCopy(REBUILT_QUESTION* entry) {
    if (entry->CopyStart) {
        UnregisterIfrRange(entry->CopyStart);
        FreePoolAndClear(&entry->CopyStart);
    }
}

// The question's record, its IFR back as its form has it (a copy of an earlier build freed).
REBUILT_QUESTION* TakeBackOriginal(SETUP_CONTROL* control) {
    REBUILT_QUESTION* free = nullptr;
    for (REBUILT_QUESTION& entry : gRebuilt) {
        if (entry.Control == control && entry.CopyStart && control->Opcode == entry.CopyOpcode) {
            control->Opcode = entry.Opcode;
            control->ConditionScope = entry.ConditionScope;
            control->HiiHandle = entry.HiiHandle;
            FreeCopy(&entry);
            return &entry;
        }
        // A record the intake has since rebuilt in the same place no longer uses the copy.
        if (entry.Control == control) {
            FreeCopy(&entry);
            entry = {};
        }
        if (!free && !entry.Control)
            free = &entry;
    }
    if (!free)
        return nullptr;
    *free = {};
    free->Control = control;
    return free;
}

EFI_HII_HANDLE HandleOf(UINT64 package) {
    return package == kSystemPackage ? gHiiHandle : reinterpret_cast<EFI_HII_HANDLE>(package);
}

// A cache slot for `index` in `package`; the cache starts over for another package.
UINT16* CacheSlot(STRING_ID_CACHE* cache, UINT64 package, UINTN index, UINTN count) {
    if (cache->Package != package) {
        FreePoolAndClear(&cache->Ids);
        cache->Count = 0;
        cache->Package = package;
    }
    if (index >= count)
        return nullptr;
    if (cache->Count < count) {
        auto* grown = static_cast<UINT16*>(ReallocatePoolCopy(cache->Ids, cache->Count * 2, count * 2));
        if (!grown)
            return nullptr;
        for (UINTN i = cache->Count; i < count; i++)
            grown[i] = 0xFFFF;
        cache->Ids = grown;
        cache->Count = count;
    }
    return &cache->Ids[index];
}

// The id of `text` in the slot: set in place when it holds one, else added.
UINT16 SlotString(UINT16* slot, UINT64 package, const CHAR16* text) {
    if (!slot)
        return AddStringInAllLanguages(HandleOf(package), text);
    if (*slot != 0xFFFF && *slot != 0) {
        const PoolPtr<CHAR16> current = GetHiiString(HandleOf(package), *slot);
        const bool same = current && StringsEqual(current.Get(), text);
        if (same || SetStringInAllLanguages(HandleOf(package), *slot, text))
            return *slot;
    }
    *slot = AddStringInAllLanguages(HandleOf(package), text);
    return *slot;
}

UINT16 DisabledStringId(UINT64 package) {
    PACKAGE_STRING* free = nullptr;
    for (PACKAGE_STRING& entry : gDisabledIds) {
        if (entry.Id && entry.Package == package)
            return entry.Id;
        if (!free && !entry.Id)
            free = &entry;
    }
    const PoolPtr<CHAR16> text = GetHiiString(HII_HANDLE_SYSTEM, STR_DISABLED);
    const UINT16 id = AddStringInAllLanguages(HandleOf(package), text ? text.Get() : u"Disabled");
    if (free && id != 0xFFFF)
        *free = {package, id};
    return id;
}

// The list being written into a question's copy.
struct OPTION_WRITER {
    UINT8 Template[kCloneOptionSlotSize];
    UINTN TemplateSize;
    UINT8* Next;
    UINT8* End;  // the copy's room ends here
};

// Takes the template from the form's IFR and makes the copy with room for `count` options.
EFI_STATUS BeginList(SETUP_CONTROL* control, UINTN count, REBUILT_QUESTION** outEntry, OPTION_WRITER* outWriter) {
    if (!control || !control->Opcode)
        return EFI_INVALID_PARAMETER;
    REBUILT_QUESTION* entry = TakeBackOriginal(control);
    if (!entry)
        return EFI_OUT_OF_RESOURCES;
    const auto* question = reinterpret_cast<const UINT8*>(control->Opcode);
    const UINT8* end = FindIfrEnd(question);
    const UINT8* option = IfrOpcodeFits(question, end) ? question + IfrLength(question) : nullptr;
    if (!option || !IfrOpcodeFits(option, end) || option[0] != EFI_IFR_ONE_OF_OPTION_OP ||
        IfrLength(option) < kOptionMinSize || IfrLength(option) > kCloneOptionSlotSize) {
        entry->Control = nullptr;
        return EFI_UNSUPPORTED;
    }
    *outWriter = {};
    outWriter->TemplateSize = IfrLength(option);
    MoveBytes(outWriter->Template, option, outWriter->TemplateSize);
    entry->Opcode = control->Opcode;
    entry->ConditionScope = control->ConditionScope;
    entry->HiiHandle = control->HiiHandle;
    const UINTN conditions = control->ConditionScope && control->ConditionScope < control->Opcode
                                 ? UINTN(control->Opcode - control->ConditionScope)
                                 : 0;
    UINT8* copy = CloneControlIfr(count, control);
    if (!copy) {
        entry->Control = nullptr;
        return EFI_OUT_OF_RESOURCES;
    }
    entry->CopyStart = copy - conditions;
    entry->CopyOpcode = control->Opcode;
    outWriter->Next = copy + IfrLength(copy);
    outWriter->End = copy + count * kCloneOptionSlotSize + kCloneQuestionRoom;
    *outEntry = entry;
    return EFI_SUCCESS;
}

VOID AddOption(OPTION_WRITER* writer, UINT16 text, UINT8 flags, UINT16 value) {
    // Room for this option and the END after the last one.
    if (UINTN(writer->End - writer->Next) < writer->TemplateSize + 2)
        return;
    MoveBytes(writer->Next, writer->Template, writer->TemplateSize);
    WriteLittleEndian16(writer->Next + 2, text);
    writer->Next[4] = flags;
    WriteLittleEndian16(writer->Next + 6, value);
    writer->Next += writer->TemplateSize;
}

VOID EndList(SETUP_CONTROL* control, OPTION_WRITER* writer) {
    writer->Next[0] = EFI_IFR_END_OP;
    writer->Next[1] = 2;
    control->HelpStringId = GetQuestionHelpId(reinterpret_cast<const VOID*>(control->Opcode));
}

struct ORDER_LIST {
    BOOT_OPTION_ENTRY* Options;
    UINTN Count;
    UINT16 Spare;
    UINT16 (*StringId)(UINT64 package, UINTN index);
};

EFI_STATUS BuildOrderList(SETUP_CONTROL* control, UINTN selected, const ORDER_LIST& list) {
    REBUILT_QUESTION* entry = nullptr;
    OPTION_WRITER writer;
    RETURN_IF_ERROR(BeginList(control, list.Count + 1, &entry, &writer));
    const UINT64 package = control->HiiHandle;
    for (UINTN i = 0; i < list.Count; i++) {
        if (list.Options[i].Attributes & LOAD_OPTION_HIDDEN)
            continue;
        AddOption(&writer, list.StringId(package, i), i == selected ? kFlagsDefault16 : kFlags16, list.Options[i].Number);
    }
    AddOption(&writer, DisabledStringId(package), kFlags16, list.Spare);
    EndList(control, &writer);
    return EFI_SUCCESS;
}

UINT16 OptionStringId(STRING_ID_CACHE* cache, BOOT_OPTION_ENTRY* options, UINTN count, UINT64 package, UINTN n,
                      bool boot) {
    if (n >= count)
        return 0xFFFF;
    const CHAR16* name = boot ? GetBootOptionDisplayName(&options[n]) : options[n].Description;
    return SlotString(CacheSlot(cache, package, n, count), package, name ? name : u"");
}

}  // namespace

const UINT8* GetControlVariableBuffer(const SETUP_CONTROL* control, UINT32* inOutVariableIndex) {
    if (!control || !inOutVariableIndex)
        return nullptr;
    *inOutVariableIndex = FindConditionVariableIndex(control);
    return FindConditionCompareOpcode(control, inOutVariableIndex, nullptr);
}

UINT16 GetBootOptionStringId(UINT64 package, UINTN optionIndex) {
    return OptionStringId(&gBootIds, gBootOptions, UINTN(gBootOptionCount), package, optionIndex, true);
}

UINT16 GetDriverOptionStringId(UINT64 package, UINTN optionIndex) {
    return OptionStringId(&gDriverIds, gDriverOptions, UINTN(gDriverOptionCount), package, optionIndex, false);
}

EFI_STATUS BuildBootOrderOptionList(SETUP_CONTROL* control, UINTN selected) {
    return BuildOrderList(control, selected,
                          {gBootOptions, UINTN(gBootOptionCount), gSpareBootOptionNumber, GetBootOptionStringId});
}

EFI_STATUS BuildDriverOrderOptionList(SETUP_CONTROL* control, UINTN selected) {
    return BuildOrderList(control, selected,
                          {gDriverOptions, UINTN(gDriverOptionCount), gSpareDriverOptionNumber, GetDriverOptionStringId});
}

EFI_STATUS BuildBbsPriorityOptionList(SETUP_CONTROL* control, UINTN selected) {
    const BOOT_OPTION_ENTRY* group = gCurrentLegacyGroup;
    if (!group || !group->Devices)
        return EFI_NOT_READY;
    REBUILT_QUESTION* entry = nullptr;
    OPTION_WRITER writer;
    RETURN_IF_ERROR(BeginList(control, UINTN(group->DeviceCount) + 1, &entry, &writer));
    auto* question = reinterpret_cast<UINT8*>(control->Opcode);
    // The form's slot offsets count from the group; the store is the whole order.
    if (question[0] == EFI_IFR_ONE_OF_OP && IfrLength(question) >= kVarStoreInfoOffset + 2)
        WriteLittleEndian16(question + kVarStoreInfoOffset, UINT16(ReadLittleEndian16(question + kVarStoreInfoOffset) +
                                                                   group->GroupOffset + 6));
    const UINT64 package = control->HiiHandle;
    for (UINTN d = 0; d < group->DeviceCount; d++) {
        const UINT16 text = SlotString(CacheSlot(&gBbsIds, package, d, group->DeviceCount), package, group->Devices[d].Name);
        AddOption(&writer, text, d == selected ? kFlagsDefault16 : kFlags16, group->Devices[d].BbsIndex);
    }
    AddOption(&writer, DisabledStringId(package), kFlags16, gSpareBootOptionNumber);
    EndList(control, &writer);
    return EFI_SUCCESS;
}

EFI_STATUS BuildLanguageOptionList(SETUP_CONTROL* control) {
    if (!gLanguageTable || gLanguageCount == 0)
        return EFI_NOT_READY;
    REBUILT_QUESTION* entry = nullptr;
    OPTION_WRITER writer;
    RETURN_IF_ERROR(BeginList(control, UINTN(gLanguageCount), &entry, &writer));
    for (UINT64 i = 0; i < gLanguageCount; i++) {
        LANGUAGE_ENTRY& language = gLanguageTable[i];
        const UINT16 id = SetStringInAllLanguages(gHiiHandle, language.NameStringId, language.Name ? language.Name : u"");
        if (id)
            language.NameStringId = id;
        AddOption(&writer, language.NameStringId, kFlags16, UINT16(i));
    }
    writer.Next[0] = EFI_IFR_END_OP;
    writer.Next[1] = 2;
    // The question is shown from the system's own strings, in whichever language is active.
    auto* question = reinterpret_cast<UINT8*>(control->Opcode);
    const EFI_HII_HANDLE formPackage = HandleOf(entry->HiiHandle);
    const PoolPtr<CHAR16> prompt = GetHiiString(formPackage, GetQuestionPromptId(question));
    const PoolPtr<CHAR16> help = GetHiiString(formPackage, GetQuestionHelpId(question));
    const UINT16 promptId = prompt ? SetStringInAllLanguages(gHiiHandle, entry->PromptId, prompt.Get()) : 0;
    const UINT16 helpId = help ? SetStringInAllLanguages(gHiiHandle, entry->HelpId, help.Get()) : 0;
    if (promptId) {
        entry->PromptId = promptId;
        switch (question[0]) {
        case EFI_IFR_ONE_OF_OP:
        case EFI_IFR_CHECKBOX_OP:
        case EFI_IFR_NUMERIC_OP:
        case EFI_IFR_PASSWORD_OP:
        case EFI_IFR_REF_OP:
        case EFI_IFR_DATE_OP:
        case EFI_IFR_TIME_OP:
        case EFI_IFR_STRING_OP:
        case EFI_IFR_ORDERED_LIST_OP: WriteLittleEndian16(question + kPromptOffset, promptId); break;
        default: break;
        }
    }
    if (helpId) {
        entry->HelpId = helpId;
        control->HelpStringId = helpId;
    }
    control->HiiHandle = kSystemPackage;
    return EFI_SUCCESS;
}

VOID ResetSetupOptionLists() {
    for (REBUILT_QUESTION& entry : gRebuilt) {
        FreeCopy(&entry);
        entry = {};
    }
    STRING_ID_CACHE* caches[] = {&gBootIds, &gDriverIds, &gBbsIds};
    for (STRING_ID_CACHE* cache : caches) {
        FreePoolAndClear(&cache->Ids);
        *cache = {};
    }
    for (PACKAGE_STRING& entry : gDisabledIds)
        entry = {};
}
