// The form-set intake and the IFR walk: OVMF's own form sets and the VFR test forms (IFR
// from the edk2 compiler) into pages, controls, defaults and condition states; and the walk
// on hand-made IFR that a compiler would never write.
#include <filesystem>

#include "core/condition_state.h"
#include "core/defaults_images.h"
#include "core/dynamic_pages.h"
#include "core/form_set_intake.h"
#include "core/ifr_expression.h"
#include "core/ifr_question.h"
#include "core/ifr_ranges.h"
#include "core/ifr_walk.h"
#include "core/question_defaults.h"
#include "core/reset_button.h"
#include "core/question_values.h"
#include "core/setup_data.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "intake_support.h"
#include "platform/lib/memory.h"
#include "support/board_forms_package.h"
#include "support/hii_package_builder.h"
#include "support/setup_tables_builder.h"
#include "system/language_entry.h"
#include "uefi/protocol/device_path_to_text.h"
#include "uefi/protocol/hii_config_access.h"

namespace intake_test {
namespace {

namespace fs = std::filesystem;
const fs::path kFixtures = "tests/fixtures/formsets";  // the tests run in the source tree
const EFI_GUID kDynamicPageCountGuid = {0xB63BF800, 0xF267, 0x4F55, {0x92, 0x17, 0xE9, 0x7F, 0xB3, 0xB6, 0x98, 0x46}};

// Every control of every page, with its page index.
std::vector<const SETUP_CONTROL*> AllControls() {
    std::vector<const SETUP_CONTROL*> controls;
    for (UINT32 p = 0; p < GetPageCount(); p++) {
        const SETUP_PAGE* page = GetSetupPage(p);
        for (UINT32 c = 0; page && c < page->ControlCount; c++)
            controls.push_back(GetPageControl(page, c));
    }
    return controls;
}

const SETUP_CONTROL* FindQuestion(UINT16 id) {
    for (const SETUP_CONTROL* control : AllControls())
        if (control->Opcode && control->QuestionId == id && control->ControlType != kControlRule)
            return control;
    return nullptr;
}

using tables_test::ZeroedCacheForEveryVariable;

UINT8 State(UINT16 questionId) { return UINT8(GetControlConditionState(FindQuestion(questionId))); }

class FormSetIntake : public IntakeTest {};

TEST_F(FormSetIntake, OvmfFormSetsGiveTheirPagesAndRootEntries) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kFixtures))
        if (entry.path().extension() == ".hpk")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 16u);
    for (const fs::path& file : files)
        Publish(file_test::ReadFile(file.string()));

    for (int round = 0; round < 2; round++) {  // a second intake replaces the first
        SCOPED_TRACE(round);
        ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
        // Nine lists carry forms; three of them are one driver's form set of another class.
        EXPECT_EQ(gFormSetCount, 10u);
        EXPECT_EQ(gDynamicPageCount, 6u);
        EXPECT_EQ(GetPageCount(), 32u);
        const SETUP_PAGE* root = GetSetupPage(0);
        ASSERT_EQ(root->ControlCount, 12u);  // a separator and a REF per form set
        for (UINT32 c = 0; c < root->ControlCount; c++) {
            const SETUP_CONTROL* entry = GetPageControl(root, c);
            EXPECT_EQ(entry->ControlType, c % 2 ? kControlRef : kControlSubtitle);
            if (c % 2)
                EXPECT_EQ(UINT64(GetSetupPage(entry->DestinationPageIndex)->HiiHandle), UINT64(entry->HiiHandle));
        }
        size_t questions = 0;
        for (const SETUP_CONTROL* control : AllControls()) {
            const UINT8 state = UINT8(GetControlConditionState(control));
            EXPECT_TRUE(state == 0 || state == 1 || state == 3 || state == 4 || state == 5);
            questions += control->Opcode && IsQuestionOpcode(reinterpret_cast<const VOID*>(control->Opcode));
            if (control->ControlType == kControlRef && control->DestinationPageIndex != kNoDestinationPage)
                EXPECT_LT(control->DestinationPageIndex, GetPageCount());
        }
        EXPECT_GT(questions, 250u);
        auto count = firmware.FindVariable(u"DynamicPageCount", kDynamicPageCountGuid);
        ASSERT_TRUE(count);
        EXPECT_EQ(count->data[0], 6);
    }
    // Every page of a form set names its form set's title at the top level.
    const SETUP_PAGE* ramDisk = nullptr;
    for (UINT32 p = 1; p < GetPageCount(); p++)
        if (GetSetupPage(p)->FormId == 0x1000)
            ramDisk = GetSetupPage(p);
    ASSERT_NE(ramDisk, nullptr);
    EXPECT_EQ(ramDisk->Flags & (kPageTopLevel | kPageRunTimeTopLevel), kPageTopLevel | kPageRunTimeTopLevel);
}

// The board's image (our own setup-data builder) is made from the very package list the
// board's forms driver publishes: the intake binds every build-time page to it, with its
// controls pointing at the published IFR, and parses nothing. The same form set published
// changed since the build (one opcode longer) is refused: its build-time pages are dropped,
// it is parsed into the same pages, and "DynamicPageCount" counts it.
TEST_F(FormSetIntake, TheBoardsImageBindsToItsPublishedFormSetAndAChangedOneIsParsed) {
    const std::string out = SETUPDATA_BUILD_DIR;
    Bytes image = file_test::ReadFile(out + "/setup_data.bin");
    const Bytes published = file_test::ReadFile(out + "/board_setup_forms.hpl");
    // A page's fields and, per control, its record's fields (its opcode by kind and length,
    // its condition relative to it) and its default values.
    struct Layout {
        UINT16 formId, parent, title;
        UINT32 flags;
        std::vector<std::vector<UINT64>> controls;
    };
    std::vector<Layout> layouts[2];
    for (int changed = 0; changed < 2; changed++) {
        SCOPED_TRACE(changed ? "changed" : "published");
        ASSERT_EQ(UseSetupDataImage(image.data(), image.size()), EFI_SUCCESS);
        ASSERT_NE(BindSetupDataTables(), nullptr);
        const UINT32 buildTimePages = GetPageCount();
        const Bytes list = changed ? board_forms_test::WithOpcodesAfterFormSet(published, board_forms_test::UnreadGuidOpcode())
                                   : published;
        const EFI_HII_HANDLE handle = Publish(list);

        ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
        EXPECT_EQ(gDynamicPageCount, UINT64(changed));
        auto count = firmware.FindVariable(u"DynamicPageCount", kDynamicPageCountGuid);
        ASSERT_TRUE(count);
        EXPECT_EQ(count->data[0], changed);
        ASSERT_EQ(GetPageCount(), buildTimePages);
        const UINT8* package = gFormSetEntries[0].Package;
        const UINT32 length = package[0] | package[1] << 8 | package[2] << 16;
        for (UINT32 p = 1; p < GetPageCount(); p++) {
            const SETUP_PAGE* page = GetSetupPage(p);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(page) % 8, 0u) << p;
            EXPECT_EQ(UINT64(page->HiiHandle), UINT64(handle)) << p;
            EXPECT_EQ(page->PageIndex, p);
            Layout layout = {page->FormId, page->ParentPageIndex, page->TitleStringId, page->Flags, {}};
            for (UINT32 c = 0; c < page->ControlCount; c++) {
                const SETUP_CONTROL* control = GetPageControl(page, c);
                ASSERT_EQ(reinterpret_cast<uintptr_t>(control) % 8, 0u);
                EXPECT_EQ(UINT64(control->HiiHandle), UINT64(handle));
                // Every control points at its own opcode in the published package.
                const auto* opcode = reinterpret_cast<const UINT8*>(control->Opcode);
                ASSERT_TRUE(opcode >= package + 4 && opcode < package + length) << p << " " << c;
                const auto* condition = reinterpret_cast<const UINT8*>(control->ConditionScope);
                std::vector<UINT64> fields = {control->ControlType, control->VariableIndex, control->QuestionId,
                                              control->Flags, control->DestinationPageIndex, control->TargetQuestionId,
                                              control->PromptStringId, control->HelpStringId, control->DefaultWidth,
                                              control->DefaultOpcodeCount, control->SkippedOpcodeCount,
                                              control->PageIndex, control->DevicePathStringId,
                                              opcode[0], opcode[1], condition ? UINT64(condition - opcode) : 0};
                for (UINTN b = sizeof(SETUP_CONTROL); b < ControlRecordSize(control); b++)
                    fields.push_back(reinterpret_cast<const UINT8*>(control)[b]);
                layout.controls.push_back(fields);
            }
            layouts[changed].push_back(layout);
        }
        const SETUP_VARIABLE* setup = GetSetupVariable(0);
        ASSERT_NE(setup, nullptr);
        EXPECT_EQ(UINT64(setup->HiiHandle), UINT64(handle));
        ResetFormSetIntake();
        ASSERT_EQ(hii->Database()->RemovePackageList(hii->Database(), handle), EFI_SUCCESS);
    }
    // Bound or parsed, the board's pages are the same, record for record: forms, parents,
    // titles, flags and every control with its defaults and skipped-opcode count; its
    // top-level forms carry no top-level flag (that marks another driver's form set), so
    // they are the setup's tabs.
    ASSERT_EQ(layouts[0].size(), layouts[1].size());
    for (size_t p = 0; p < layouts[0].size(); p++) {
        SCOPED_TRACE(p + 1);
        const Layout &bound = layouts[0][p], &parsed = layouts[1][p];
        EXPECT_EQ(bound.formId, parsed.formId);
        EXPECT_EQ(bound.title, parsed.title);
        EXPECT_EQ(bound.parent, parsed.parent);
        EXPECT_EQ(bound.flags & kPageTopLevel, 0u);
        EXPECT_EQ(bound.flags, parsed.flags);
        ASSERT_EQ(bound.controls.size(), parsed.controls.size());
        for (size_t c = 0; c < bound.controls.size(); c++)
            EXPECT_EQ(bound.controls[c], parsed.controls[c]) << "control " << c;
    }
}

TEST_F(FormSetIntake, VfrFormsGiveTheirDefaultsFlagsAndStates) {
    Publish(ListOf(VfrPackage("engine_forms.hpk"), 45));
    ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
    ASSERT_EQ(GetPageCount(), 3u);
    struct DefaultCase {
        UINT16 question;
        UINT16 width;
        Bytes manufacturing, standard;
    } defaults[] = {
        {0x101, 1, {2}, {1}},                   // options flagged MANUFACTURING and DEFAULT
        {0x102, 1, {1}, {1}},                   // CHECKBOX_DEFAULT | CHECKBOX_DEFAULT_MFG
        {0x103, 2, {0xBC, 0x02}, {0x2C, 0x01}},  // DEFAULTs of the two default stores
        {0x105, 4, {0, 0, 0, 0}, {4, 3, 2, 1}},  // an ordered list: 4 containers of one byte
        {0x108, 4, {0, 0, 0, 0}, {0xE8, 0x07, 2, 29}},
        {0x203, 1, {0}, {42}},
    };
    for (const DefaultCase& c : defaults) {
        SCOPED_TRACE(c.question);
        const SETUP_CONTROL* control = FindQuestion(c.question);
        ASSERT_NE(control, nullptr);
        ASSERT_EQ(control->DefaultWidth, c.width);
        EXPECT_EQ(Bytes(control->Values, control->Values + c.width), c.manufacturing);
        EXPECT_EQ(Bytes(control->Values + c.width, control->Values + 2 * c.width), c.standard);
    }
    // The expression default is marked for the evaluator, which computes it.
    EXPECT_TRUE(FindQuestion(0x204)->Flags & kControlDefaultExpression);
    UINT8 computed[8] = {};
    EXPECT_EQ(EvaluateDefaultExpression(FindQuestion(0x204), kDefaultStoreStandard, computed), 2u);
    EXPECT_EQ(computed[0], 12);
    EXPECT_EQ(FindQuestion(0x102)->Flags & kControlCallback, kControlCallback);
    EXPECT_EQ(FindQuestion(0x103)->Flags & kControlResetRequired, kControlResetRequired);
    // Refresh periods in units of 200 ms: 10 s gives 50, 60 s the most, 255; a date kept in
    // the clock refreshes every second.
    EXPECT_EQ((FindQuestion(0x201)->Flags >> 8) & 0xFF, 50u);
    EXPECT_EQ((FindQuestion(0x202)->Flags >> 8) & 0xFF, 255u);
    EXPECT_EQ((FindQuestion(0x108)->Flags >> 8) & 0xFF, 5u);
    EXPECT_TRUE(FindQuestion(0x205)->Flags & kControlRefreshId);
    EXPECT_EQ(gRefreshEventCount, 1u);
    // The numeric's INCONSISTENT_IF and NO_SUBMIT_IF follow it as controls of their own.
    const SETUP_PAGE* first = GetSetupPage(1);
    std::vector<UINT16> types;
    for (UINT32 c = 0; c < first->ControlCount; c++)
        types.push_back(GetPageControl(first, c)->ControlType);
    const auto numeric = std::find(types.begin(), types.end(), kControlNumeric);
    ASSERT_LE(numeric + 3, types.end());
    EXPECT_EQ(numeric[1], kControlInconsistentIf);
    EXPECT_EQ(numeric[2], kControlNoSubmitIf);
    // A name/value store's questions are variables named by their name strings.
    const SETUP_VARIABLE* named = GetSetupVariable(FindQuestion(0x203)->VariableIndex);
    EXPECT_EQ(std::u16string(named->Name), u"s40");
    EXPECT_EQ(GetControlStorageOffset(FindQuestion(0x203)), 0);
    EXPECT_EQ(std::u16string(GetSetupVariable(FindQuestion(0x204)->VariableIndex)->Name), u"s41");
    // The root REF of goto with a form-set GUID leads to form 2's page.
    EXPECT_EQ(GetSetupPage(GetPageControl(GetSetupPage(0), 1)->DestinationPageIndex)->FormId, 1);

    ZeroedCacheForEveryVariable();
    const UINT32 data = FindQuestion(0x101)->VariableIndex;
    struct StateCase {
        UINT8 mode, enable;
        UINT16 count;
        UINT8 count103, limit104;
    } states[] = {
        {0, 0, 0, kConditionNormal, kConditionNormal},
        {0, 1, 0, kConditionGrayedOut, kConditionNormal},      // GRAY_OUT_IF Enable == 1
        {2, 1, 0, kConditionSuppressed, kConditionSuppressed},  // SUPPRESS_IF Mode == 2 outside it
        {1, 0, 0, kConditionNormal, kConditionSuppressed},      // DISABLE_IF Mode in {1, 2}
    };
    for (const StateCase& c : states) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " " << int(c.enable));
        const UINT8 bytes[2] = {c.mode, c.enable};
        ASSERT_EQ(CopyCacheEntryBytes(true, gVariableCache, data, 0, 2, const_cast<UINT8*>(bytes)), EFI_SUCCESS);
        EXPECT_EQ(State(0x103), c.count103);
        EXPECT_EQ(State(0x104), c.limit104);
    }
    // Count 999 makes the INCONSISTENT_IF hold, 998 the NO_SUBMIT_IF.
    const SETUP_CONTROL* inconsistent = GetPageControl(first, UINT32(numeric - types.begin()) + 1);
    const SETUP_CONTROL* noSubmit = GetPageControl(first, UINT32(numeric - types.begin()) + 2);
    UINT16 count = 999;
    ASSERT_EQ(CopyCacheEntryBytes(true, gVariableCache, data, 2, 2, &count), EFI_SUCCESS);
    EXPECT_EQ(UINT8(GetControlConditionState(inconsistent)), kConditionInconsistent);
    EXPECT_EQ(UINT8(GetControlConditionState(noSubmit)), kConditionNormal);
    count = 998;
    ASSERT_EQ(CopyCacheEntryBytes(true, gVariableCache, data, 2, 2, &count), EFI_SUCCESS);
    EXPECT_EQ(UINT8(GetControlConditionState(noSubmit)), kConditionNoSubmit);
}

// Computed defaults (the compiler's DEFAULT { VALUE { 50, 20, ADD } }) go into the defaults
// of their own store when the defaults are loaded, and a reset button applies the default of
// the store it names: the recorded DEFAULT, the flags of a check box or an option, or a
// computed default; a store the question has no default of leaves it alone, and the defaults
// stay as loaded.
TEST_F(FormSetIntake, DefaultsOfEachStoreReachTheDefaultsAndAResetButtonOfThatStore) {
    // The board's setup data first, as at run time: the form set's stores come after the
    // system's own variables.
    Bytes image = file_test::ReadFile(std::string(SETUPDATA_BUILD_DIR) + "/setup_data.bin");
    ASSERT_EQ(UseSetupDataImage(image.data(), image.size()), EFI_SUCCESS);
    ASSERT_NE(BindSetupDataTables(), nullptr);
    Publish(ListOf(VfrPackage("engine_forms.hpk"), 45));
    ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
    ZeroedCacheForEveryVariable();
    ASSERT_EQ(LoadDefaultCaches(), EFI_SUCCESS);
    const SETUP_CONTROL* computed = FindQuestion(0x204);
    ASSERT_NE(computed, nullptr);
    ASSERT_TRUE(computed->Flags & kControlDefaultExpression);
    EXPECT_EQ(computed->DefaultOpcodeCount, 0) << "no zero stands in the record for a computed default";
    auto defaults = [](const CACHE_ARRAY& array, const SETUP_CONTROL* control, UINTN width) {
        Bytes bytes(width);
        EXPECT_EQ(CopyCacheEntryBytes(false, array, control->VariableIndex, GetControlStorageOffset(control), width,
                                      bytes.data()),
                  EFI_SUCCESS);
        return bytes;
    };
    EXPECT_EQ(defaults(gStdDefaultsCache, computed, 2), (Bytes{12, 0}));
    EXPECT_EQ(defaults(gMfgDefaultsCache, computed, 2), (Bytes{70, 0}));
    const Bytes standard = defaults(gStdDefaultsCache, computed, 2), manufacturing = defaults(gMfgDefaultsCache, computed, 2);

    const struct {
        UINT16 question;
        UINTN width;
        UINT16 store;
        Bytes shown;  // the cached value after the reset (0x63 when left alone)
    } cases[] = {
        {0x204, 2, EFI_HII_DEFAULT_CLASS_STANDARD, {12, 0}},      // computed, evaluated at the press
        {0x204, 2, EFI_HII_DEFAULT_CLASS_MANUFACTURING, {70, 0}},
        {0x204, 2, 5, {0x63, 0x63}},                             // a store it has no default of
        {0x203, 1, EFI_HII_DEFAULT_CLASS_STANDARD, {42}},         // a recorded DEFAULT
        {0x203, 1, EFI_HII_DEFAULT_CLASS_MANUFACTURING, {0x63}},
        {0x101, 1, EFI_HII_DEFAULT_CLASS_STANDARD, {1}},          // options flagged DEFAULT ...
        {0x101, 1, EFI_HII_DEFAULT_CLASS_MANUFACTURING, {2}},     // ... and MANUFACTURING
        {0x101, 1, 5, {0x63}},
        {0x102, 1, EFI_HII_DEFAULT_CLASS_MANUFACTURING, {1}},     // CHECKBOX_DEFAULT_MFG
        {0x201, 1, EFI_HII_DEFAULT_CLASS_STANDARD, {0x63}},       // a check box without a flag
        {0x103, 2, EFI_HII_DEFAULT_CLASS_MANUFACTURING, {0xBC, 0x02}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.question << " store " << c.store);
        const SETUP_CONTROL* question = FindQuestion(c.question);
        ASSERT_NE(question, nullptr);
        Bytes edited(c.width, 0x63);
        ASSERT_EQ(CopyCacheEntryBytes(true, gVariableCache, question->VariableIndex, GetControlStorageOffset(question),
                                      c.width, edited.data()),
                  EFI_SUCCESS);
        SETUP_CONTROL button = {};
        button.PageIndex = question->PageIndex;
        ASSERT_EQ(ResetPageToDefaults(&button, c.store, nullptr), EFI_SUCCESS);
        EXPECT_EQ(defaults(gVariableCache, question, c.width), c.shown);
    }
    // Form 2's own button names the standard store.
    const SETUP_CONTROL* button = nullptr;
    for (const SETUP_CONTROL* control : AllControls())
        if (control->ControlType == kControlResetButton && control->PageIndex == computed->PageIndex)
            button = control;
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(PressResetButton(button), EFI_SUCCESS);
    EXPECT_EQ(defaults(gVariableCache, computed, 2), (Bytes{12, 0}));
    EXPECT_EQ(PressResetButton(computed), EFI_UNSUPPORTED) << "a numeric is no reset button";
    EXPECT_EQ(defaults(gStdDefaultsCache, computed, 2), standard);
    EXPECT_EQ(defaults(gMfgDefaultsCache, computed, 2), manufacturing);
}

// A form set that arrives while setup runs: its new variables start at their standard
// defaults, recorded (42) and computed (7 + 5), and its computed manufacturing default
// (50 + 20) joins the manufacturing defaults.
TEST_F(FormSetIntake, ARunTimeFormSetsNewVariablesStartAtTheirStandardDefaults) {
    Bytes image = file_test::ReadFile(std::string(SETUPDATA_BUILD_DIR) + "/setup_data.bin");
    ASSERT_EQ(UseSetupDataImage(image.data(), image.size()), EFI_SUCCESS);
    ASSERT_NE(BindSetupDataTables(), nullptr);
    ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
    ZeroedCacheForEveryVariable();
    ASSERT_EQ(LoadDefaultCaches(), EFI_SUCCESS);
    Publish(ListOf(VfrPackage("engine_forms.hpk"), 45));
    ASSERT_EQ(DrainPackageNotifications(), EFI_SUCCESS);
    const struct {
        UINT16 question;
        const CACHE_ARRAY* array;
        UINT16 expected;
    } cases[] = {
        {0x203, &gVariableCache, 42},
        {0x204, &gVariableCache, 12},
        {0x204, &gStdDefaultsCache, 12},
        {0x204, &gMfgDefaultsCache, 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.question);
        const SETUP_CONTROL* control = FindQuestion(c.question);
        ASSERT_NE(control, nullptr);
        UINT8 value[2] = {};
        const UINTN width = GetQuestionStorageWidth(reinterpret_cast<const VOID*>(control->Opcode));
        ASSERT_EQ(CopyCacheEntryBytes(false, *c.array, control->VariableIndex, GetControlStorageOffset(control), width,
                                      value),
                  EFI_SUCCESS);
        EXPECT_EQ(value[0] | value[1] << 8, c.expected);
    }
}

// The walk alone over one forms package.
EFI_STATUS Walk(const Bytes& package, UINT64 handle = 0x77) {
    FORM_SET_ENTRY entry = {};
    entry.Package = const_cast<UINT8*>(package.data());
    entry.HiiHandle = handle;
    RegisterIfrRange(package.data(), package.size());
    const EFI_STATUS status = ParseFormPackage(&entry);
    UnregisterIfrRange(package.data());
    return status;
}

// Store names of 40 characters or more, whole: a form driver (like the edk2 libraries'
// header match) answers only its store's own name, and a UEFI variable store is the variable
// of that name. The buffer store, the name/value element and the UEFI variable are each read
// and written under the name the form set gives.
struct LongNamedStores {
    static inline const std::u16string kBuffer = u"BufferStoreWhoseNameRunsWellPastFortyCharacters";
    static inline const std::u16string kElement = u"NameValueElementWhoseNameIsLongerThanFortyCharacters";
    static inline const std::u16string kEfi = u"EfiStoreWhoseNameIsLongerThanTheFortyCharacterField";
    static inline std::vector<std::u16string> routed;

    static std::u16string Hex(const std::u16string& name) {
        static const char16_t kDigits[] = u"0123456789abcdef";
        std::u16string hex;
        for (char16_t c : name)
            for (int shift = 12; shift >= 0; shift -= 4)
                hex += kDigits[(c >> shift) & 15];
        return hex;
    }
    // Whether the request names one of the stores whole: the buffer store in its header, the
    // element as the request's last element.
    static bool Ours(const std::u16string& text) {
        return text.find(u"&NAME=" + Hex(kBuffer) + u"&") != std::u16string::npos ||
               (text.size() >= kElement.size() + 1 &&
                (text.compare(text.size() - kElement.size() - 1, std::u16string::npos, u"&" + kElement) == 0 ||
                 text.find(u"&" + kElement + u"=") != std::u16string::npos));
    }
    static EFI_STATUS EFIAPI Extract(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING request,
                                     EFI_STRING* progress, EFI_STRING* results) {
        *progress = request;
        const std::u16string text = request ? request : u"";
        if (!Ours(text))
            return EFI_NOT_FOUND;
        const std::u16string answer = text.find(u"&OFFSET=") != std::u16string::npos ? text + u"&VALUE=2a" : text + u"=2a";
        *results = static_cast<CHAR16*>(AllocateCopyBuffer((answer.size() + 1) * 2, answer.c_str()));
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI Route(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING config, EFI_STRING* progress) {
        *progress = config;
        const std::u16string text = config ? config : u"";
        if (!Ours(text))
            return EFI_NOT_FOUND;
        routed.push_back(text);
        return EFI_SUCCESS;
    }
};

TEST_F(FormSetIntake, StoreNamesOfFortyCharactersOrMoreAreKeptWholeAndFoundByTheirDriver) {
    using S = LongNamedStores;
    S::routed.clear();
    // A GUID per store: a name/value store takes any earlier variable of its GUID.
    const EFI_GUID guids[3] = {{0x0A0A0A0A, 0x0A0A, 0x0A0A, {10, 10, 10, 10, 10, 10, 10, 10}},
                               {0x0B0B0B0B, 0x0B0B, 0x0B0B, {11, 11, 11, 11, 11, 11, 11, 11}},
                               {0x0C0C0C0C, 0x0C0C, 0x0C0C, {12, 12, 12, 12, 12, 12, 12, 12}}};
    auto guidBytes = [&](int store) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&guids[store]);
        return Bytes(bytes, bytes + 16);
    };
    auto ascii = [](const std::u16string& name) {
        Bytes bytes(name.begin(), name.end());
        bytes.push_back(0);
        return bytes;
    };
    const Bytes buffer = Op(EFI_IFR_VARSTORE_OP, Cat({guidBytes(0), {1, 0, 4, 0}, ascii(S::kBuffer)}));
    const Bytes nameValue = Op(EFI_IFR_VARSTORE_NAME_VALUE_OP, Cat({{2, 0}, guidBytes(1)}));
    const Bytes efi = Op(EFI_IFR_VARSTORE_EFI_OP, Cat({{3, 0}, guidBytes(2), {7, 0, 0, 0, 4, 0}, ascii(S::kEfi)}));
    // One-byte numerics, 0 to 200: on the buffer store, on the element named by string 3, on
    // the UEFI variable.
    auto numeric = [](uint16_t id, uint16_t store, uint16_t info) {
        return Cat({Op(EFI_IFR_NUMERIC_OP, Cat({Question(2, id, store, info, 0), {0, 0, 200, 1}}), true), End()});
    };
    const Bytes ifr = Cat({FormSetOpen(), buffer, nameValue, efi, Form(1, 1), numeric(0x71, 1, 0), numeric(0x72, 2, 3),
                           numeric(0x73, 3, 0), End(), End()});
    const Bytes strings = hii_test::Cat({hii_test::Ucs2Block(u"Long Names"), hii_test::Ucs2Block(u"Value"),
                                         hii_test::Ucs2Block(S::kElement), hii_test::End()});
    const Bytes list = hii_test::PackageList({FormsPackage(ifr), hii_test::StringPackage("en-US", strings)}, guids[0]);
    static EFI_HII_CONFIG_ACCESS_PROTOCOL access = {S::Extract, S::Route, nullptr};
    EFI_HANDLE driver = NewDriver();
    ASSERT_EQ(gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&kHiiConfigAccessProtocolGuid),
                                            EFI_NATIVE_INTERFACE, &access),
              EFI_SUCCESS);
    Publish(list, driver);
    firmware.SeedVariable(S::kEfi, guids[2], 7, {0x2a, 0, 0, 0});
    ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);

    const struct {
        UINT16 question;
        const std::u16string& name;
        bool routed;
    } cases[] = {{0x71, S::kBuffer, true}, {0x72, S::kElement, true}, {0x73, S::kEfi, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "question " << c.question);
        const SETUP_CONTROL* control = FindQuestion(c.question);
        ASSERT_NE(control, nullptr);
        const SETUP_VARIABLE* variable = GetSetupVariable(control->VariableIndex);
        ASSERT_NE(variable, nullptr);
        EXPECT_EQ(std::u16string(GetVariableStoreName(variable)), c.name);
        EXPECT_TRUE(VariableStoreNameIs(variable, c.name.c_str()));
        EXPECT_FALSE(VariableStoreNameIs(variable, c.name.substr(0, 39).c_str()));
        UINT8* value = nullptr;
        UINTN size = 0;
        ASSERT_EQ(LoadVariableByIndex(control->VariableIndex, &value, &size), EFI_SUCCESS);
        ASSERT_GE(size, 1u);
        EXPECT_EQ(value[0], 0x2a);
        FreeBuffer(value);
        const UINT8 written[4] = {0x17, 0, 0, 0};
        S::routed.clear();
        ASSERT_EQ(WriteVariableToStore(control->VariableIndex, written, variable->Size), EFI_SUCCESS);
        if (c.routed) {
            EXPECT_EQ(S::routed.size(), 1u);
        } else {
            const auto stored = firmware.FindVariable(c.name, guids[2]);
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->data[0], 0x17);
        }
    }
    // Taken in again, the stores keep their names.
    ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(GetVariableStoreName(GetSetupVariable(FindQuestion(0x71)->VariableIndex))), S::kBuffer);
}

TEST_F(FormSetIntake, WalkRefusesIfrThatDoesNotFitItsPackage) {
    const Bytes text = Op(EFI_IFR_TEXT_OP, {1, 0, 2, 0, 0, 0});
    Bytes zeroLength = Cat({FormSetOpen(), Form(1, 1), text, Bytes{EFI_IFR_TEXT_OP, 0x00}, text, End(), End()});
    Bytes pastTheEnd = Cat({FormSetOpen(), Form(1, 1), text, Bytes{EFI_IFR_TEXT_OP, 0x20, 0, 0}});
    Bytes unclosedForm = Cat({FormSetOpen(), Form(1, 1), text});
    Bytes shortFormMap = Cat({FormSetOpen(), Op(EFI_IFR_FORM_MAP_OP, {1, 0, 1, 0}, true), End(), End()});
    Bytes otherClass = Cat({FormSetOpen(), End()});
    otherClass[4 + 23] ^= 0xFF;
    struct Case {
        const char* name;
        Bytes package;
        EFI_STATUS status;
        UINT32 pages;  // pages the walk made before it stopped
    } cases[] = {
        {"an opcode of length 0", FormsPackage(zeroLength), EFI_COMPROMISED_DATA, 1},
        {"an opcode past the package", FormsPackage(pastTheEnd), EFI_COMPROMISED_DATA, 1},
        {"a form whose scope runs off", FormsPackage(unclosedForm), EFI_COMPROMISED_DATA, 1},
        {"a FORM_MAP shorter than 22 bytes", FormsPackage(shortFormMap), EFI_INVALID_PARAMETER, 0},
        {"a form set of another class", FormsPackage(otherClass), EFI_ABORTED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeSetupTableBuild();
        EXPECT_EQ(Walk(c.package), c.status);
        EXPECT_EQ(GetBuildPageCount(), 1 + c.pages);
    }
    Bytes strings = hii_test::StringPackage("en-US", hii_test::End());
    EXPECT_EQ(Walk(strings), EFI_UNSUPPORTED);
    FreeSetupTableBuild();
}

TEST_F(FormSetIntake, EachDefaultIsSizedByItsOwnValue) {
    // A 16-bit ONE_OF whose byte DEFAULT comes after a word DEFAULT of the other store.
    const Bytes ifr = Cat({FormSetOpen(), VarStore(8), Form(1, 1),
                           Op(EFI_IFR_ONE_OF_OP, Cat({Question(3, 0x30, 1, 2, 0), Bytes{EFI_IFR_NUMERIC_SIZE_2, 0, 0, 0xFF, 0xFF, 1, 0}}), true),
                           Op(EFI_IFR_DEFAULT_OP, {1, 0, EFI_IFR_TYPE_NUM_SIZE_16, 0x34, 0x12}),
                           Op(EFI_IFR_DEFAULT_OP, {0, 0, EFI_IFR_TYPE_NUM_SIZE_8, 0x7F}), End(),
                           // A REF of 13 bytes has no form id: its destination is left to the merge.
                           Op(EFI_IFR_REF_OP, Question(0x44, 0x31, 0, 0, 0)), End(), End()});
    Publish(ListOf(FormsPackage(ifr), 0x50));
    ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
    const SETUP_CONTROL* oneOf = FindQuestion(0x30);
    ASSERT_NE(oneOf, nullptr);
    ASSERT_EQ(oneOf->DefaultWidth, 2);
    EXPECT_EQ(Bytes(oneOf->Values, oneOf->Values + 4), (Bytes{0x34, 0x12, 0x7F, 0x00}));
    ASSERT_EQ(oneOf->DefaultOpcodeCount, 2);
    EXPECT_EQ(Bytes(oneOf->Values + 4, oneOf->Values + 12), (Bytes{1, 0, 0x34, 0x12, 0, 0, 0x7F, 0}));
    // An unresolved value-target REF stays on its own page, with no target question (not
    // its prompt string).
    const SETUP_CONTROL* ref = FindQuestion(0x31);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->DestinationPageIndex, ref->PageIndex);
    EXPECT_EQ(ref->TargetQuestionId, 0);
}

TEST_F(FormSetIntake, AFormSetLevelConditionEnclosesItsFormsOnly) {
    const Bytes text = Op(EFI_IFR_TEXT_OP, {1, 0, 2, 0, 0, 0});
    const Bytes ifr = Cat({FormSetOpen(), Op(EFI_IFR_SUPPRESS_IF_OP, {}, true), Op(EFI_IFR_TRUE_OP), Form(1, 1), text, End(),
                           End(), Form(2, 1), text, End(), End()});
    Publish(ListOf(FormsPackage(ifr), 4));
    ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
    ASSERT_EQ(GetPageCount(), 3u);
    EXPECT_EQ(UINT8(GetControlConditionState(GetPageControl(GetSetupPage(1), 0))), kConditionSuppressed);
    EXPECT_EQ(GetPageControl(GetSetupPage(2), 0)->ConditionScope, 0u);
}

TEST_F(FormSetIntake, AFormMapQuestionReadsItsValueThroughItsReadExpression) {
    // FORM_MAP with the standard-form method; a byte NUMERIC at offset 0 whose READ takes the
    // byte at offset 4 of the same store (GET) and adds 1.
    Bytes method = {1, 0, 0xEC, 0xF4, 0xD2, 0x3B, 0x24, 0xE5, 0xE4, 0x46, 0xA9, 0xD8, 0x51, 0x01, 0x17, 0x42, 0x55, 0x62};
    const Bytes formMap = Op(EFI_IFR_FORM_MAP_OP, Cat({Bytes{1, 0}, method}), true);
    const Bytes numeric = Op(EFI_IFR_NUMERIC_OP, Cat({Question(3, 0x60, 1, 0, 0), Bytes{0, 0, 200, 1}}), true);
    const Bytes read = Cat({Op(EFI_IFR_READ_OP, {}, true), Op(EFI_IFR_GET_OP, {1, 0, 4, 0, EFI_IFR_TYPE_NUM_SIZE_8}),
                            Op(EFI_IFR_UINT8_OP, {1}), Op(EFI_IFR_ADD_OP), End()});
    // Stores of other ids first: without a build-time image the first variable indexes take
    // the fixed roles of the system's own variables (1 is the language, written through).
    Bytes stores;
    for (uint8_t i = 0; i < 30; i++)
        stores = Cat({stores, VarStore(8, uint8_t(0x80 + i), uint16_t(0x100 + i))});
    const Bytes ifr = Cat({FormSetOpen(), stores, VarStore(8), formMap, numeric, read, End(), End(), End()});
    Publish(ListOf(FormsPackage(ifr), 4));
    ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
    ASSERT_EQ(GetPageCount(), 2u);
    EXPECT_TRUE(GetSetupPage(1)->Flags & kPageFormMapStandard);
    const SETUP_CONTROL* control = FindQuestion(0x60);
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->Flags & kControlFormMapExpression);
    ZeroedCacheForEveryVariable();
    gVariableCache[control->VariableIndex].Buffer[4] = 9;
    EXPECT_EQ(UINT8(GetControlConditionState(control)), kConditionNormal);
    EXPECT_EQ(gVariableCache[control->VariableIndex].Buffer[0], 10);
}

TEST_F(FormSetIntake, ExhaustedPoolEndsTheIntakeWithoutLeaks) {
    Publish(ListOf(VfrPackage("engine_forms.hpk"), 45));
    for (long allowed = 0; allowed < 400; allowed += 7) {
        firmware.FailAllocationsAfter(allowed);
        const EFI_STATUS status = LoadFormSets();
        firmware.FailAllocationsAfter(-1);
        if (status == EFI_SUCCESS)
            break;
        ResetSubsystems();
    }
    ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
    EXPECT_EQ(GetPageCount(), 3u);
}

// One allocation that fails while the lists are exported is a failed load, never a load
// that succeeds with a form set fewer (OVMF's own lists: the exports come first, a few
// allocations each; every later allocation succeeds).
TEST_F(FormSetIntake, AFailedExportIsReportedNotSkipped) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kFixtures))
        if (entry.path().extension() == ".hpk")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files)
        Publish(file_test::ReadFile(file.string()));
    int failures = 0;
    for (long allowed = 0; allowed < 80; allowed++) {
        firmware.FailOneAllocationAfter(allowed);
        const EFI_STATUS status = LoadFormSets();
        firmware.FailAllocationsAfter(-1);
        SCOPED_TRACE(allowed);
        if (status == EFI_SUCCESS) {
            EXPECT_EQ(gFormSetCount, 10u);
            EXPECT_EQ(GetPageCount(), 32u);
        } else {
            EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);
            failures++;
        }
        ResetSubsystems();
    }
    EXPECT_GT(failures, 20);
}

}  // namespace
}  // namespace intake_test

namespace intake_test {
namespace {

// A database whose export hands out the bytes of the current case.
Bytes gExported;
EFI_STATUS EFIAPI ExportCase(const EFI_HII_DATABASE_PROTOCOL*, EFI_HII_HANDLE, UINTN* size, EFI_HII_PACKAGE_LIST_HEADER* buffer) {
    if (*size < gExported.size()) {
        *size = gExported.size();
        return EFI_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, gExported.data(), gExported.size());
    *size = gExported.size();
    return EFI_SUCCESS;
}

Bytes ListAround(std::initializer_list<Bytes> packages, uint32_t declaredLength = 0) {
    Bytes list(16, 0x33);
    Bytes body;
    for (const Bytes& package : packages) body.insert(body.end(), package.begin(), package.end());
    hii_test::PutDword(list, declaredLength ? declaredLength : uint32_t(20 + body.size()));
    list.insert(list.end(), body.begin(), body.end());
    return list;
}

TEST(ExportFormPackage, CopiesOnlyAWholeFirstFormsPackageThatStartsWithFormSet) {
    host::HostFirmware firmware;
    EFI_HII_DATABASE_PROTOCOL database = {};
    database.ExportPackageLists = ExportCase;
    UINT8 font[64] = {}, strings[64] = {}, routing[64] = {};
    const EFI_GUID guids[4] = {EFI_HII_FONT_PROTOCOL_GUID, EFI_HII_DATABASE_PROTOCOL_GUID, EFI_HII_STRING_PROTOCOL_GUID,
                               EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID};
    VOID* interfaces[4] = {font, &database, strings, routing};
    EFI_HANDLE handle = nullptr;
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID*>(&guids[i]), EFI_NATIVE_INTERFACE, interfaces[i]),
                  EFI_SUCCESS);
    const Bytes formSet = FormsPackage(Cat({FormSetOpen(), End()}));
    const Bytes form = FormsPackage(Cat({Form(1, 1), End()}));
    Bytes overlong = formSet;
    overlong[2] = 0x10;  // the package says it runs a megabyte past the list
    struct Case {
        const char* name;
        Bytes list;
        size_t copied;  // 0: none
    } cases[] = {
        {"a forms package with its form set", ListAround({hii_test::StringPackage("en-US", hii_test::End()), formSet}),
         formSet.size()},
        {"a first forms package that starts with FORM", ListAround({form, formSet}), 0},
        {"a forms package longer than the list", ListAround({overlong}), 0},
        {"a list that claims more than it exported", ListAround({formSet}, 0x100000), formSet.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gExported = c.list;
        UINTN size = 99;
        UINT8* package = ExportFormPackage(nullptr, 0, &size);
        EXPECT_EQ(size, c.copied);
        if (c.copied) {
            ASSERT_NE(package, nullptr);
            EXPECT_EQ(Bytes(package, package + size), formSet);
        } else {
            EXPECT_EQ(package, nullptr);
        }
        FreePoolAndClear(&package);
    }
    ResetSubsystems();
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

}  // namespace
}  // namespace intake_test

namespace intake_test {
namespace {

// A device-path-to-text service that names each driver's path by a string of the tests' lists
// ("s9" for the first driver made, "s8" for the second, ...), as the firmware's would name them.
std::vector<std::pair<const void*, std::u16string>> gPathTexts;
CHAR16* EFIAPI PathToText(const EFI_DEVICE_PATH_PROTOCOL* path, BOOLEAN, BOOLEAN) {
    for (const auto& [known, text] : gPathTexts)
        if (known == path) {
            CHAR16* out = nullptr;
            gBS->AllocatePool(EfiBootServicesData, (text.size() + 1) * 2, reinterpret_cast<VOID**>(&out));
            std::memcpy(out, text.c_str(), (text.size() + 1) * 2);
            return out;
        }
    return nullptr;
}

Bytes U16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
Bytes Guid(uint8_t byte) { return Bytes(16, byte); }
// REF opcodes of each length: 15 (form), 33 (+ question, form set), 35 (+ device path string).
Bytes Ref15(uint16_t id, uint16_t form) { return Op(EFI_IFR_REF_OP, Cat({Question(3, id, 0, 0, 0), U16(form)})); }
Bytes Ref33(uint16_t id, uint16_t form, uint16_t target, uint8_t formSet) {
    return Op(EFI_IFR_REF_OP, Cat({Question(3, id, 0, 0, 0), U16(form), U16(target), formSet ? Guid(formSet) : Bytes(16, 0)}));
}
Bytes Ref35(uint16_t id, uint16_t form, uint16_t target, uint8_t formSet, uint16_t path) {
    return Op(EFI_IFR_REF_OP,
              Cat({Question(3, id, 0, 0, 0), U16(form), U16(target), formSet ? Guid(formSet) : Bytes(16, 0), U16(path)}));
}
// A REF of 13 bytes whose standard default value {question, form, form set, device path} is
// the target.
Bytes Ref13(uint16_t id, uint16_t target, uint16_t form, uint8_t formSet, uint16_t path) {
    const Bytes value = Cat({U16(target), U16(form), formSet ? Guid(formSet) : Bytes(16, 0), U16(path)});
    return Cat({Op(EFI_IFR_REF_OP, Question(3, id, 0, 0, 0), true),
                Op(EFI_IFR_DEFAULT_OP, Cat({U16(0), Bytes{EFI_IFR_TYPE_REF}, value})), End()});
}

// Each REF form finds its destination: a form set GUID with its form id; a 33-byte REF that
// finds nothing takes the form id in its own form set; a device path (35 bytes, or a 13-byte
// REF's value) names the driver's package list and the REF's form in it, else the REF stays
// on its own page; a 13-byte REF lands only where its target question is.
TEST_F(FormSetIntake, EachRefFormFindsItsDestination) {
    const Bytes far = Cat({FormSetOpen(0x21), Form(1, 1), Ref15(0x70, 2), End(), Form(2, 1), Ref15(0x77, 1), End(), End()});
    const Bytes near = Cat({FormSetOpen(0x22), Form(5, 1),
                            Ref33(0x50, 2, 0x77, 0x21), Ref33(0x51, 6, 0, 0), Ref33(0x52, 6, 0, 0x33),
                            Ref35(0x53, 2, 0x77, 0, 9), Ref35(0x54, 2, 0, 0, 7), Ref35(0x55, 6, 0, 0x33, 0),
                            Ref13(0x56, 0x77, 2, 0x21, 0), Ref13(0x57, 0x77, 2, 0, 9), Ref13(0x58, 0x66, 2, 0x21, 0),
                            Ref13(0x59, 0x77, 2, 0, 7),
                            End(), Form(6, 1), Ref15(0x66, 5), End(), End()});
    EFI_HANDLE farDriver = NewDriver();
    EFI_HANDLE nearDriver = NewDriver();
    VOID* farPath = nullptr;
    VOID* nearPath = nullptr;
    ASSERT_EQ(gBS->HandleProtocol(farDriver, const_cast<EFI_GUID*>(&kDevicePathProtocolGuid), &farPath), EFI_SUCCESS);
    ASSERT_EQ(gBS->HandleProtocol(nearDriver, const_cast<EFI_GUID*>(&kDevicePathProtocolGuid), &nearPath), EFI_SUCCESS);
    gPathTexts = {{farPath, u"s9"}, {nearPath, u"s8"}};
    EFI_DEVICE_PATH_TO_TEXT_PROTOCOL toText = {nullptr, PathToText};
    EFI_HANDLE toTextHandle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&toTextHandle, const_cast<EFI_GUID*>(&kDevicePathToTextProtocolGuid), EFI_NATIVE_INTERFACE, &toText),
              EFI_SUCCESS);
    Publish(ListOf(FormsPackage(far), 9, 1), farDriver);
    Publish(ListOf(FormsPackage(near), 9, 2), nearDriver);
    ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);

    auto pageOf = [](UINT16 question) { return FindQuestion(question)->PageIndex; };
    const UINT16 farForm1 = pageOf(0x70), farForm2 = pageOf(0x77), nearForm5 = pageOf(0x50), nearForm6 = pageOf(0x66);
    struct Case {
        const char* name;
        UINT16 question;
        UINT16 destination;
        UINT16 target;
    } const cases[] = {
        {"33: form set and form", 0x50, farForm2, 0x77},
        {"33: no form set, the own set's form", 0x51, nearForm6, 0},
        {"33: an unknown form set, the own set's form", 0x52, nearForm6, 0},
        {"35: the device path's list and the REF's form", 0x53, farForm2, 0x77},
        {"35: a device path nobody has", 0x54, nearForm5, 0},
        {"35: an unknown form set, no device path", 0x55, nearForm5, 0},
        {"13: form set and form holding the question", 0x56, farForm2, 0x77},
        {"13: the device path's list and form", 0x57, farForm2, 0x77},
        {"13: a question the form does not hold", 0x58, nearForm5, 0},
        {"13: a device path nobody has", 0x59, nearForm5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SETUP_CONTROL* ref = FindQuestion(c.question);
        ASSERT_NE(ref, nullptr);
        EXPECT_EQ(ref->DestinationPageIndex, c.destination);
        EXPECT_EQ(ref->TargetQuestionId, c.target);
    }
    EXPECT_NE(farForm1, farForm2);
    // A REF into another form set makes the REF's page the parent of its destination.
    EXPECT_EQ(GetSetupPage(farForm2)->ParentPageIndex, nearForm5);
    ASSERT_EQ(gBS->UninstallProtocolInterface(toTextHandle, const_cast<EFI_GUID*>(&kDevicePathToTextProtocolGuid), &toText), EFI_SUCCESS);
    gPathTexts.clear();
}

// The root page gives each form set a separator and a REF; the eighth REF gets a second
// separator before it, so that it starts a row of its own, and the ninth only one again.
TEST_F(FormSetIntake, TheEighthRootRefHasADoubledSeparator) {
    for (uint8_t set = 0; set < 9; set++)
        Publish(ListOf(FormsPackage(Cat({FormSetOpen(uint8_t(0x40 + set)), Form(1, 1), End(), End()})), 2, uint8_t(0x40 + set)));
    ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
    const SETUP_PAGE* root = GetSetupPage(0);
    std::string kinds;
    for (UINT32 c = 0; c < root->ControlCount; c++)
        kinds += GetPageControl(root, c)->ControlType == kControlRef ? 'R' : '-';
    EXPECT_EQ(kinds, "-R-R-R-R-R-R-R--R-R");
}

}  // namespace
}  // namespace intake_test
