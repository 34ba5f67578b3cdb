// The widget factory: one table of the widget kinds, their classes and constructors.
#include "gsetup/widget_factory.h"

#include "platform/lib/debug_print.h"
#include "toolkit/component.h"
#include "toolkit/widgets/animated_page_container.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/date_time_editor.h"
#include "toolkit/widgets/drop_down.h"
#include "toolkit/widgets/edit_box.h"
#include "toolkit/widgets/fan_curve_chart.h"
#include "toolkit/widgets/image_box.h"
#include "toolkit/widgets/horizontal_list.h"
#include "toolkit/widgets/line_chart.h"
#include "toolkit/widgets/list_item.h"
#include "toolkit/widgets/live_clock.h"
#include "toolkit/widgets/option_list.h"
#include "toolkit/widgets/page_container.h"
#include "toolkit/widgets/row_container.h"
#include "toolkit/widgets/scroll_viewport.h"
#include "toolkit/widgets/separator.h"
#include "toolkit/widgets/static_text.h"
#include "toolkit/widgets/toggle_switch.h"
#include "toolkit/widgets/trailing_button_field.h"
#include "toolkit/widgets/tree_node_container.h"
#include "toolkit/widgets/value_bar.h"

namespace {

typedef CWidget* (*WIDGET_CONSTRUCTOR)(CDrawNode* parent);

template <typename T>
CWidget* Construct(CDrawNode* parent) {
    return new T(parent);
}

struct WIDGET_KIND_ENTRY {
    INT32 Kind;
    const CHAR8* ClassName;
    // Null while the class is not built: the kind is shown by the text stand-in.
    WIDGET_CONSTRUCTOR Constructor;
};

// Kinds 1001 to 1022 in order (indexed by kind - 1001); kind 1007 is the bare node.
constexpr WIDGET_KIND_ENTRY kWidgetKinds[] = {
    {WIDGET_KIND_STATIC_TEXT, "CStaticText", Construct<CStaticText>},
    {WIDGET_KIND_BUTTON, "CButton", Construct<CButton>},
    {WIDGET_KIND_TOGGLE_SWITCH, "CToggleSwitch", Construct<CToggleSwitch>},
    {WIDGET_KIND_OPTION_LIST, "COptionList", Construct<COptionList>},
    {WIDGET_KIND_IMAGE_BOX, "CImageBox", Construct<CImageBox>},
    {WIDGET_KIND_EDIT_BOX, "CEditBox", Construct<CEditBox>},
    {WIDGET_KIND_BARE_NODE, "CDrawNode", nullptr},
    {WIDGET_KIND_DROP_DOWN, "CDropDown", Construct<CDropDown>},
    {WIDGET_KIND_DIAL_GAUGE, "CDialGauge", nullptr},
    {WIDGET_KIND_DATE_EDITOR, "CDateEditor", Construct<CDateEditor>},
    {WIDGET_KIND_TIME_EDITOR, "CTimeEditor", Construct<CTimeEditor>},
    {WIDGET_KIND_VALUE_BAR, "CValueBar", Construct<CValueBar>},
    {WIDGET_KIND_OPTION_LIST_ITEM, "COptionListItem", Construct<COptionListItem>},
    {WIDGET_KIND_MULTI_LINE_EDIT, "CMultiLineEdit", nullptr},
    {WIDGET_KIND_LIVE_CLOCK, "CLiveClock", Construct<CLiveClock>},
    {WIDGET_KIND_LINE_CHART, "CLineChart", Construct<CLineChart>},
    {WIDGET_KIND_LABELED_IMAGE, "CLabeledImage", Construct<CLabeledImage>},
    {WIDGET_KIND_SEPARATOR, "CSeparator", Construct<CSeparator>},
    {WIDGET_KIND_ANIMATED_IMAGE, "CAnimatedImage", nullptr},
    {WIDGET_KIND_ANIMATED_PANEL, "CAnimatedPanel", nullptr},
    {WIDGET_KIND_CHECK_BOX, "CCheckBox", Construct<CCheckBox>},
    {WIDGET_KIND_TRAILING_BUTTON_FIELD, "CTrailingButtonField", Construct<CTrailingButtonField>},
};
static_assert(sizeof(kWidgetKinds) / sizeof(kWidgetKinds[0]) == 22);

// The containers, 2001 to 2011, found by comparison.
constexpr WIDGET_KIND_ENTRY kContainerKinds[] = {
    {WIDGET_KIND_PAGE_CONTAINER, "CPageContainer", Construct<CPageContainer>},
    {WIDGET_KIND_VERTICAL_LIST, "CVerticalListContainer", Construct<CVerticalListContainer>},
    {WIDGET_KIND_HORIZONTAL_LIST, "CHorizontalListContainer", Construct<CHorizontalListContainer>},
    {WIDGET_KIND_ROW_CONTAINER, "CRowContainer", Construct<CRowContainer>},
    {WIDGET_KIND_ANIMATED_LIST, "CAnimatedListContainer", nullptr},
    {WIDGET_KIND_FLOW_CONTAINER, "CFlowContainer", nullptr},
    {WIDGET_KIND_REORDER_LIST, "CReorderListContainer", nullptr},
    {WIDGET_KIND_TREE_NODE, "CTreeNodeContainer", Construct<CTreeNodeContainer>},
    {WIDGET_KIND_FAN_CURVE_CHART, "CFanCurveChart", Construct<CFanCurveChart>},
    {WIDGET_KIND_ANIMATED_PAGE_CONTAINER, "CAnimatedPageContainer", Construct<CAnimatedPageContainer>},
    {WIDGET_KIND_SETUP_PAGE_CONTAINER, "CKavoSetupPageContainer", Construct<CKavoSetupPageContainer>},
};

const WIDGET_KIND_ENTRY* EntryOf(INT32 kind) {
    if (kind >= WIDGET_KIND_STATIC_TEXT && kind <= WIDGET_KIND_TRAILING_BUTTON_FIELD)
        return &kWidgetKinds[kind - WIDGET_KIND_STATIC_TEXT];
    for (const WIDGET_KIND_ENTRY& entry : kContainerKinds)
        if (entry.Kind == kind)
            return &entry;
    return nullptr;
}

// A setup question's value whose kind has no widget of its own (a question type the
// widgets do not know) is shown as text rather than left out.
BOOLEAN IsQuestionValue(const ITEM_NODE* node) {
    return IsItemRecord(node->Record) && node->Record->Class == ITEM_CLASS_CONTROL &&
           node->Record->Role == ITEM_ROLE_VALUE;
}

CWidget* BuildStandIn(INT32 kind, const CHAR8* className, CDrawNode* parent) {
    // STUB: the classes of these kinds are not built yet; until each lands, its items are
    // static texts that show their values, so that the row still says what it holds.
    DebugPrint(DEBUG_INFO, "STUB: widget kind %d (%a) shown as text\n", kind, className);
    return new CStaticText(parent);
}

CDrawNode* BuildBareNode() {
    auto* node = new CDrawNode(nullptr);
    if (node == nullptr)
        return nullptr;
    CRootComponent* root = GetRootComponent();
    if (root != nullptr) {
        node->SetWidth(root->mScreenWidth);
        node->SetHeight(root->mScreenHeight);
    }
    return node;
}

}  // namespace

const CHAR8* WidgetKindClassName(INT32 kind) {
    const WIDGET_KIND_ENTRY* entry = EntryOf(kind);
    return entry != nullptr ? entry->ClassName : nullptr;
}

BOOLEAN WidgetKindIsBuilt(INT32 kind) {
    const WIDGET_KIND_ENTRY* entry = EntryOf(kind);
    return entry != nullptr && (entry->Constructor != nullptr || kind == WIDGET_KIND_BARE_NODE);
}

BOOLEAN IsPageContainerKind(INT32 kind) {
    return kind == WIDGET_KIND_PAGE_CONTAINER || kind == WIDGET_KIND_ANIMATED_PAGE_CONTAINER ||
           kind == WIDGET_KIND_SETUP_PAGE_CONTAINER;
}

VOID* CreateItemWidget(const ITEM_NODE* node, CDrawNode* parent) {
    if (node == nullptr)
        return nullptr;
    const INT32 kind = node->WidgetKind;
    if (kind == WIDGET_KIND_BARE_NODE)
        return BuildBareNode();
    const WIDGET_KIND_ENTRY* entry = EntryOf(kind);
    CWidget* widget = nullptr;
    if (entry != nullptr && entry->Constructor != nullptr)
        widget = entry->Constructor(parent);
    else if (entry != nullptr)
        widget = BuildStandIn(kind, entry->ClassName, parent);
    else if (IsQuestionValue(node))
        widget = BuildStandIn(kind, "no widget", parent);
    if (widget == nullptr)
        return nullptr;
    // Created with two references: the node's child list keeps one.
    widget->Release();
    if (widget->GetNode() == nullptr) {
        // Its node could not be built, so nothing holds the other reference.
        widget->Release();
        return nullptr;
    }
    return widget;
}
