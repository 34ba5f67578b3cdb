// The widget factory: turns a node's WIDGET_KIND into a widget object of the toolkit, built
// under the parent drawing node. Kinds whose classes are not built yet get a stand-in that
// shows the node's value as text (logged as such); any kind outside the table gets no
// widget, except that a setup question's value with no widget of its own is shown as text.
#pragma once

#include "gsetup/item_tree.h"

constexpr INT32 WIDGET_KIND_STATIC_TEXT = 1001;
constexpr INT32 WIDGET_KIND_BUTTON = 1002;
constexpr INT32 WIDGET_KIND_TOGGLE_SWITCH = 1003;
constexpr INT32 WIDGET_KIND_OPTION_LIST = 1004;
constexpr INT32 WIDGET_KIND_IMAGE_BOX = 1005;
constexpr INT32 WIDGET_KIND_EDIT_BOX = 1006;
constexpr INT32 WIDGET_KIND_BARE_NODE = 1007;  // a CDrawNode without parent, sized to the screen
constexpr INT32 WIDGET_KIND_DROP_DOWN = 1008;
constexpr INT32 WIDGET_KIND_DIAL_GAUGE = 1009;
constexpr INT32 WIDGET_KIND_DATE_EDITOR = 1010;
constexpr INT32 WIDGET_KIND_TIME_EDITOR = 1011;
constexpr INT32 WIDGET_KIND_VALUE_BAR = 1012;
constexpr INT32 WIDGET_KIND_OPTION_LIST_ITEM = 1013;  // item width = the parent node's width
constexpr INT32 WIDGET_KIND_MULTI_LINE_EDIT = 1014;
constexpr INT32 WIDGET_KIND_LIVE_CLOCK = 1015;
constexpr INT32 WIDGET_KIND_LINE_CHART = 1016;
constexpr INT32 WIDGET_KIND_LABELED_IMAGE = 1017;
constexpr INT32 WIDGET_KIND_SEPARATOR = 1018;
constexpr INT32 WIDGET_KIND_ANIMATED_IMAGE = 1019;
constexpr INT32 WIDGET_KIND_ANIMATED_PANEL = 1020;
constexpr INT32 WIDGET_KIND_CHECK_BOX = 1021;
constexpr INT32 WIDGET_KIND_TRAILING_BUTTON_FIELD = 1022;
constexpr INT32 WIDGET_KIND_PAGE_CONTAINER = 2001;
constexpr INT32 WIDGET_KIND_VERTICAL_LIST = 2002;
constexpr INT32 WIDGET_KIND_HORIZONTAL_LIST = 2003;
constexpr INT32 WIDGET_KIND_ROW_CONTAINER = 2004;
constexpr INT32 WIDGET_KIND_ANIMATED_LIST = 2005;
constexpr INT32 WIDGET_KIND_FLOW_CONTAINER = 2006;
constexpr INT32 WIDGET_KIND_REORDER_LIST = 2007;
constexpr INT32 WIDGET_KIND_TREE_NODE = 2008;
constexpr INT32 WIDGET_KIND_FAN_CURVE_CHART = 2009;
constexpr INT32 WIDGET_KIND_ANIMATED_PAGE_CONTAINER = 2010;
constexpr INT32 WIDGET_KIND_SETUP_PAGE_CONTAINER = 2011;

// The class name of a kind of the table ("CButton"), or null for any other kind.
const CHAR8* WidgetKindClassName(INT32 kind);
// Whether the kind's own class is built (FALSE: it gets the text stand-in).
BOOLEAN WidgetKindIsBuilt(INT32 kind);
// Page containers: kinds 2001, 2010, 2011.
BOOLEAN IsPageContainerKind(INT32 kind);

// The factory: the node's widget under `parent` (borrowed; the parent's child list holds the
// widget from then on), or for kind 1007 a screen-sized parentless drawing node the caller
// holds. Null for a kind without a widget or when the allocation fails.
VOID* CreateItemWidget(const ITEM_NODE* node, CDrawNode* parent);
