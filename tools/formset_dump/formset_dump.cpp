// formset-dump [--json] [--set VAR:OFFSET:WIDTH=VALUE]... PACKAGE...
//
// Takes HII package lists (as ExportPackageLists writes them) or bare IFR forms packages
// through the same intake the firmware runs, on the host firmware, and prints every page and
// control: type, prompt, storage, flags, defaults, condition state and value. --set writes
// variable bytes (VAR is the store's name, VALUE a number, little-endian) before the states
// are computed. --json prints one JSON document. A package the intake refuses exits 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/condition_state.h"
#include "core/core_reset.h"
#include "core/form_set_intake.h"
#include "core/hii_access.h"
#include "core/ifr_expression.h"
#include "core/ifr_question.h"
#include "core/ifr_ranges.h"
#include "core/ifr_walk.h"
#include "core/question_defaults.h"
#include "core/question_options.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "uefi/hii_ifr.h"

namespace {

// Runs each input file through a trial parse, loads the accepted packages together, and prints the
// resulting setup tables. The argument parser yields options and byte assignments. Main wraps and
// checks each file, gives it to the HII database and parses it once alone to tell which one is
// refused. The common load then fills the setup tables, whose variable count and sizes shape the
// variable cache. Assignments go into that cache before printing, because condition states and
// values are worked out while the pages are printed. The tables and the cache are shared core
// state, so load, cache, print and reset must keep this order.
struct Assignment {
    std::string variable;
    size_t offset = 0;
    // Bytes to write, 1 to 8 once ParseArguments has accepted the entry; the upper bound is the
    // size of value, which is the source of the copy.
    size_t width = 0;
    uint64_t value = 0;
};

// Both vectors keep command-line order. Later assignments therefore overwrite earlier ones where
// their bytes overlap, and a file's position goes into the GUIDs made for it.
struct Options {
    bool json = false;
    std::vector<Assignment> assignments;
    std::vector<std::string> files;
};

// Encodes one CHAR16 at a time into one, two or three bytes. Null text gives an empty string, so
// callers can pass the result of a failed lookup.
std::string Utf8(const CHAR16* text) {
    std::string out;
    for (; text && *text; text++) {
        const char32_t c = *text;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            // Two bytes carry 5 and 6 bits: U+00E9 becomes C3 A9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Returns the text with its surrounding quotes, so callers insert it as a complete JSON value.
// Bytes from 0x80 up pass through unchanged, which keeps the UTF-8 sequences made by Utf8 whole.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    // The byte is taken as unsigned; as a signed char, a UTF-8 byte such as C3 would be negative
    // and fall into the control-character case.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// String id 0 stands for no string and skips the lookup. The text is asked for in en-US, whatever
// other languages the package carries.
std::string Text(UINT64 handle, UINT16 id) {
    if (!id)
        return "";
    const PoolPtr<CHAR16> text = GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(handle), id, u"en-US");
    return Utf8(text.Get());
}

// Prints bytes in memory order, so a little-endian 16-bit 0x1234 comes out as 3412 and not as the
// number would be written.
std::string Hex(const UINT8* bytes, size_t size) {
    std::string out;
    char digits[3];
    for (size_t i = 0; i < size; i++) {
        std::snprintf(digits, sizeof(digits), "%02x", bytes[i]);
        out += digits;
    }
    return out;
}

// Returns false for an unknown option, a malformed assignment or an empty file list, and main then
// prints the usage. A --set that is the last argument has no value to take, so it falls through to
// the dash test and is rejected too.
bool ParseArguments(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; i++) {
        std::string argument = argv[i];
        if (argument == "--json") {
            options->json = true;
        } else if (argument == "--set" && i + 1 < argc) {
            std::string spec = argv[++i];
            Assignment a;
            // Setup:0x10:2=0x1234 splits into store Setup, offset 16, width 2 and value 4660. If
            // the first colon is missing, first + 1 wraps to 0, which is harmless because the test
            // below rejects the entry before any part is used.
            const size_t first = spec.find(':'), second = spec.find(':', first + 1), equals = spec.find('=');
            if (first == std::string::npos || second == std::string::npos || equals == std::string::npos)
                return false;
            a.variable = spec.substr(0, first);
            // Base 0 lets the prefix choose the notation: 0x10 is 16, 010 is octal 8 and 10 is
            // decimal ten. The same holds for width and value.
            a.offset = std::strtoull(spec.substr(first + 1, second - first - 1).c_str(), nullptr, 0);
            a.width = std::strtoull(spec.substr(second + 1, equals - second - 1).c_str(), nullptr, 0);
            a.value = std::strtoull(spec.substr(equals + 1).c_str(), nullptr, 0);
            if (a.width == 0 || a.width > 8)
                return false;
            options->assignments.push_back(a);
        } else if (!argument.empty() && argument[0] == '-') {
            return false;
        } else {
            options->files.push_back(argument);
        }
    }
    return !options->files.empty();
}

// An empty file still counts as read and gives an empty vector; main refuses it later by its size.
bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out->assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

// A bare forms package becomes a package list of its own.
std::vector<uint8_t> AsPackageList(const std::vector<uint8_t>& bytes, size_t index) {
    const uint32_t length = bytes.size() >= 4 ? uint32_t(bytes[0] | bytes[1] << 8 | bytes[2] << 16) : 0;
    // A package header is a 24-bit little-endian length followed by a type byte. Both must fit,
    // with the length equal to the whole file, before the bytes are taken as a bare forms package;
    // otherwise they are returned unchanged and treated as a list.
    if (bytes.size() >= 4 && length == bytes.size() && bytes[3] == EFI_HII_PACKAGE_FORMS) {
        std::vector<uint8_t> list(sizeof(EFI_HII_PACKAGE_LIST_HEADER));
        // The last byte carries the file's position, so bare packages given side by side get lists
        // with different GUIDs.
        EFI_GUID guid = {0x6F6D7266, 0x6473, 0x706D, {0x70, 0x61, 0x63, 0x6B, 0, 0, 0, uint8_t(index)}};
        std::memcpy(list.data(), &guid, sizeof(guid));
        list.insert(list.end(), bytes.begin(), bytes.end());
        const uint8_t end[4] = {4, 0, 0, EFI_HII_PACKAGE_END};
        list.insert(list.end(), end, end + 4);
        // The total is known only after the end package is appended, and is then written behind
        // the 16-byte GUID. A 100-byte package gives 20 + 100 + 4 = 124.
        const uint32_t total = uint32_t(list.size());
        std::memcpy(list.data() + 16, &total, 4);
        return list;
    }
    return bytes;
}

// The value a control holds in the cache: a number up to 8 bytes, else hex.
std::string ControlValue(const SETUP_CONTROL* control, bool json) {
    const auto* opcode = reinterpret_cast<const UINT8*>(control->Opcode);
    // An ordered list's width is worked out from the control, while other questions get theirs
    // from the opcode. Print makes the same choice, so the printed width matches the bytes read
    // here.
    UINTN width = opcode && opcode[0] == EFI_IFR_ORDERED_LIST_OP ? GetOrderedListWidth(control)
                                                                  : GetQuestionStorageWidth(opcode);
    if (!IsQuestionOpcode(opcode) || width == 0 || !GetSetupVariable(control->VariableIndex))
        return json ? "null" : "-";
    std::vector<UINT8> bytes(width);
    if (IsError(ReadCachedValue(control->VariableIndex, GetControlStorageOffset(control), width, bytes.data(), false)))
        return json ? "null" : "-";
    if (width <= 8) {
        // Starting from zero clears the bytes above a narrow value: a two-byte 34 12 is read as
        // 4660 on a little-endian host.
        uint64_t number = 0;
        std::memcpy(&number, bytes.data(), width);
        return std::to_string(number);
    }
    // Hex needs quotes to be valid JSON, whereas the number above is printed bare.
    return json ? JsonString(Hex(bytes.data(), width)) : Hex(bytes.data(), width);
}

// Reads the control's default record, which starts with the manufacturing value, then the standard
// value, each w bytes, then DefaultOpcodeCount entries of a two-byte store id and a w-byte value.
// A zero width means there is no record to read.
std::string Defaults(const SETUP_CONTROL* control, bool json) {
    const UINTN w = control->DefaultWidth;
    if (w == 0)
        return json ? "null" : "-";
    std::string standard = Hex(control->Values + w, w), manufacturing = Hex(control->Values, w);
    std::string list;
    // With w = 2 the first entry starts at byte 4, its value at byte 6, and the next entry at byte
    // 8.
    const UINT8* entry = control->Values + 2 * w;
    for (UINTN i = 0; i < control->DefaultOpcodeCount; i++, entry += 2 + w) {
        const UINT16 id = UINT16(entry[0] | entry[1] << 8);
        if (json)
            list += std::string(i ? "," : "") + "{\"id\":" + std::to_string(id) + ",\"value\":" +
                    JsonString(Hex(entry + 2, w)) + "}";
        else
            list += " " + std::to_string(id) + "=" + Hex(entry + 2, w);
    }
    // A computed default (flag 0x40) has no value in the record: its expression's, per store.
    std::string computed;
    if (control->Flags & kControlDefaultExpression) {
        const struct {
            UINT16 id;
            const char* name;
        } stores[] = {{kDefaultStoreStandard, "standard"}, {kDefaultStoreManufacturing, "manufacturing"}};
        for (const auto& store : stores) {
            UINT8 value[8] = {};
            // Returns the number of bytes it put in value; 0 means this store has no computed
            // default and is left out of the output.
            const UINTN bytes = EvaluateDefaultExpression(control, store.id, value);
            if (bytes == 0)
                continue;
            // The comma depends on what has been collected, not on the loop position, because the
            // first store may have been skipped.
            if (json)
                computed += std::string(computed.empty() ? "" : ",") + "\"" + store.name + "\":" +
                            JsonString(Hex(value, bytes));
            else
                computed += std::string(" computed-") + (store.id ? "mfg=" : "std=") + Hex(value, bytes);
        }
    }
    if (json)
        return "{\"standard\":" + JsonString(standard) + ",\"manufacturing\":" + JsonString(manufacturing) +
               ",\"list\":[" + list + "],\"computed\":{" + computed + "}}";
    return "std=" + standard + " mfg=" + manufacturing + list + computed;
}

// Gives an empty string for an index without a variable. PrepareCache matches --set names against
// this same text, so the names printed are the ones to type.
std::string VariableName(UINT32 index) {
    const SETUP_VARIABLE* variable = GetSetupVariable(index);
    return variable ? Utf8(GetVariableStoreName(variable)) : "";
}

void Print(const Options& options) {
    const UINT32 pages = GetPageCount();
    if (options.json)
        std::printf("{\"pages\":[");
    for (UINT32 p = 0; p < pages; p++) {
        const SETUP_PAGE* page = GetSetupPage(p);
        if (!page)
            continue;
        const std::string title = Text(page->HiiHandle, page->TitleStringId);
        if (options.json)
            std::printf("%s{\"index\":%u,\"form_id\":%u,\"title\":%s,\"parent\":%u,\"flags\":%u,\"controls\":[",
                        p ? "," : "", p, page->FormId, JsonString(title).c_str(), page->ParentPageIndex, page->Flags);
        else
            std::printf("page %u form 0x%04x \"%s\" parent %u flags 0x%x controls %u\n", p, page->FormId, title.c_str(),
                        page->ParentPageIndex, page->Flags, page->ControlCount);
        for (UINT32 c = 0; c < page->ControlCount; c++) {
            const SETUP_CONTROL* control = GetPageControl(page, c);
            if (!control)
                continue;
            const auto* opcode = reinterpret_cast<const UINT8*>(control->Opcode);
            // The condition state is evaluated here, at print time, so it sees the variable bytes
            // that PrepareCache has set.
            const UINT8 state = UINT8(GetControlConditionState(control));
            const std::string prompt = Text(control->HiiHandle, control->PromptStringId);
            const UINTN width = opcode && opcode[0] == EFI_IFR_ORDERED_LIST_OP ? GetOrderedListWidth(control)
                                                                                : GetQuestionStorageWidth(opcode);
            const UINT16 offset = GetControlStorageOffset(control);
            // Statements and questions without storage print null for store, offset and width in
            // JSON, and leave the bracketed part out of the text form.
            const bool stored = IsQuestionOpcode(opcode) && width;
            if (options.json) {
                // The defaults and value strings are already JSON fragments and go in without
                // further quoting. The temporaries behind the c_str() pointers last until this
                // statement ends, so splitting the call would need named strings.
                std::printf("%s{\"type\":%u,\"prompt\":%s,\"question_id\":%u,\"varstore\":%s,\"offset\":%s,"
                            "\"width\":%s,\"flags\":%u,\"defaults\":%s,\"state\":%u,\"value\":%s}",
                            c ? "," : "", control->ControlType, JsonString(prompt).c_str(), control->QuestionId,
                            stored ? JsonString(VariableName(control->VariableIndex)).c_str() : "null",
                            stored ? std::to_string(offset).c_str() : "null",
                            stored ? std::to_string(width).c_str() : "null", control->Flags,
                            Defaults(control, true).c_str(), state, ControlValue(control, true).c_str());
            } else {
                std::printf("  type %2u q %5u \"%s\"", control->ControlType, control->QuestionId, prompt.c_str());
                if (stored)
                    std::printf(" %s[%u:%zu]", VariableName(control->VariableIndex).c_str(), offset, size_t(width));
                std::printf(" flags 0x%x defaults %s state %u value %s\n", control->Flags, Defaults(control, false).c_str(),
                            state, ControlValue(control, false).c_str());
            }
        }
        if (options.json)
            std::printf("]}");
    }
    if (options.json)
        std::printf("]}\n");
}

// Every variable gets a cache entry of its declared size: the host has no form drivers to
// answer for their stores.
bool PrepareCache(const Options& options) {
    (void)BuildVariableCache(&gVariableCache, nullptr);
    const UINT32 count = GetVariableCount();
    // When the build leaves the cache empty, one entry per variable is made here, to be given
    // buffers in the loop below.
    if (gVariableCache.IsEmpty() && IsError(gVariableCache.Resize(count))) {
        std::fprintf(stderr, "formset-dump: out of memory for the variable cache\n");
        return false;
    }
    for (UINT32 i = 0; i < count && i < gVariableCache.Count; i++) {
        const SETUP_VARIABLE* variable = GetSetupVariable(i);
        // Entries that already have contents are kept, and a variable declared with size 0 needs
        // no buffer.
        if (gVariableCache[i].Size || !variable->Size)
            continue;
        // Zeroed, so bytes that no --set touches read as 0. If the allocation fails the size stays
        // 0, which keeps size and buffer in agreement.
        gVariableCache[i].Buffer = static_cast<UINT8*>(AllocateZeroedBuffer(variable->Size));
        gVariableCache[i].Size = gVariableCache[i].Buffer ? variable->Size : 0;
    }
    for (const Assignment& a : options.assignments) {
        bool found = false;
        // Stops at the first store with the name; a later store of the same name is not written.
        for (UINT32 i = 0; i < count && !found; i++) {
            if (VariableName(i) != a.variable)
                continue;
            found = true;
            // Copies the low a.width bytes of the value into the cache: value 0x1234 with width 2
            // at offset 16 puts 34 at byte 16 and 12 at byte 17. The value is only read, and the
            // cast serves a parameter shared by both copy directions.
            if (IsError(CopyCacheEntryBytes(true, gVariableCache, i, a.offset, a.width,
                                            const_cast<uint64_t*>(&a.value)))) {
                std::fprintf(stderr, "formset-dump: cannot set %s at %zu\n", a.variable.c_str(), a.offset);
                return false;
            }
        }
        if (!found) {
            std::fprintf(stderr, "formset-dump: no variable store named %s\n", a.variable.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // Exit code 2 covers usage, unreadable files and cache setup; 1 means a package was refused or
    // the intake failed.
    if (!ParseArguments(argc, argv, &options)) {
        std::fprintf(stderr, "usage: formset-dump [--json] [--set VAR:OFFSET:WIDTH=VALUE]... PACKAGE...\n");
        return 2;
    }
    host::HostFirmware firmware;
    // Held by pointer so that it can be destroyed explicitly at the end, after the core reset and
    // before firmware goes out of scope.
    auto hii = std::make_unique<host::HostHii>();
    int result = 0;
    std::vector<EFI_HII_HANDLE> handles;
    // Each package list belongs to a driver handle of its own with a device path, as on a
    // board (several instances of one driver publish lists of the same GUID).
    std::vector<std::vector<uint8_t>> paths(options.files.size());
    for (size_t i = 0; i < options.files.size(); i++) {
        // The installed protocol points straight into this vector's storage, so the vectors live
        // outside the loop and must not grow after the install below.
        std::vector<uint8_t>& path = paths[i];
        // A vendor node of 20 bytes, 4 of header and 16 of GUID, followed by a 4-byte end node.
        path = {HARDWARE_DEVICE_PATH, 4, 20, 0};
        // The last two bytes hold the file's position, high byte first, so file 300 ends in 01 2C
        // and each driver gets a distinct path.
        EFI_GUID vendor = {0x66736D64, 0x6470, 0x6874, {0x76, 0x6E, 0x64, 0x72, 0, 0, uint8_t(i >> 8), uint8_t(i)}};
        path.insert(path.end(), reinterpret_cast<uint8_t*>(&vendor), reinterpret_cast<uint8_t*>(&vendor) + 16);
        path.insert(path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
        EFI_HANDLE driver = nullptr;
        (void)gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&kDevicePathProtocolGuid), EFI_NATIVE_INTERFACE,
                                            path.data());
        std::vector<uint8_t> bytes;
        // An unreadable file ends the run, while a refused package only sets the result and lets
        // the remaining files be processed.
        if (!ReadFile(options.files[i], &bytes)) {
            std::fprintf(stderr, "formset-dump: cannot read %s\n", options.files[i].c_str());
            return 2;
        }
        std::vector<uint8_t> list = AsPackageList(bytes, i);
        EFI_HII_HANDLE handle = nullptr;
        // The database reads as many bytes as the list's header says: they must be there.
        uint32_t declared = 0;
        if (list.size() >= sizeof(EFI_HII_PACKAGE_LIST_HEADER))
            std::memcpy(&declared, list.data() + 16, 4);
        // A non-empty file too short for a list header keeps declared at 0 and is refused here. An
        // empty one matches 0 and is caught by the header-size test below.
        if (declared != list.size()) {
            std::fprintf(stderr, "formset-dump: %s: package refused: its length says %u bytes, the file has %zu\n",
                         options.files[i].c_str(), declared, list.size());
            result = 1;
            continue;
        }
        const EFI_STATUS status =
            list.size() >= sizeof(EFI_HII_PACKAGE_LIST_HEADER)
                ? hii->Database()->NewPackageList(hii->Database(),
                                                  reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()),
                                                  driver, &handle)
                : EFI_INVALID_PARAMETER;
        if (IsError(status)) {
            std::fprintf(stderr, "formset-dump: %s: package refused by the HII database (%s)\n",
                         options.files[i].c_str(), StatusName(status));
            result = 1;
            continue;
        }
        // The same walk the intake runs, on its own, to tell which package it refuses.
        UINTN size = 0;
        FORM_SET_ENTRY entry = {};
        entry.Package = ExportFormPackage(handle, 0, &size);
        entry.HiiHandle = reinterpret_cast<UINT64>(handle);
        if (entry.Package) {
            (void)RegisterIfrRange(entry.Package, size);
            // The range is registered before the parse and withdrawn while the pointer is still
            // valid, ahead of freeing the buffer.
            const EFI_STATUS parsed = ParseFormPackage(&entry);
            UnregisterIfrRange(entry.Package);
            FreePoolAndClear(&entry.Package);
            // Drops the tables this trial parse built, so they do not carry over into the next
            // file's trial or the common load.
            FreeSetupTableBuild();
            // A form set of another class is reported but does not count as a refusal, so the exit
            // code is unchanged.
            if (parsed == EFI_ABORTED)
                std::fprintf(stderr, "formset-dump: %s: a form set of another class, skipped\n", options.files[i].c_str());
            else if (IsError(parsed)) {
                std::fprintf(stderr, "formset-dump: %s: form set refused by the intake (%s)\n", options.files[i].c_str(),
                             StatusName(parsed));
                result = 1;
            }
        }
        handles.push_back(handle);
    }
    // The load that fills the tables being printed; it runs once, after all files have been
    // offered to the database.
    const EFI_STATUS status = LoadFormSets();
    if (IsError(status)) {
        std::fprintf(stderr, "formset-dump: the intake failed (%s)\n", StatusName(status));
        return 1;
    }
    // Must follow the load, which supplies the variable count and sizes, and precede Print, which
    // reads values from the cache.
    if (!PrepareCache(options))
        return 2;
    Print(options);
    ResetCore();
    hii.reset();
    // Still 1 when some package was refused, even though the others were loaded and printed.
    return result;
}
