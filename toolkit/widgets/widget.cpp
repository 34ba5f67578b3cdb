// The widget base: attribute intake, state colours, hover, focus and keys, values, focus-chain
// calls and the built-in node animation.
#include "toolkit/widgets/widget.h"

#include "platform/lib/memory.h"
#include "toolkit/gui_input.h"
#include "toolkit/screen_manager.h"
#include "toolkit/widgets/typed_value.h"

namespace {

// Implements the base widget: it reads attribute entries, owns the bound value and option record,
// and passes hover, focus and key events on through its node. InitFromAttributes sorts the codes
// into node settings, colour tables and picture slots that later calls read. SetState and the
// hover and focus handlers record flags, VisualCase turns these into one case, and RepaintByState
// looks up that case's colours. ScrollToNode writes the start and end positions that
// OnAnimationStep uses, so it has to run before a step can move a node.
constexpr UINT32 kBuiltInAnimationMilliseconds = 100;
constexpr INT32 kWidgetShadowMargin = 3;
constexpr UINT32 kMostInsertedFocusNodes = 20;

VOID ShowCursorPicture(UINT16 picture) {
    CScreenManager* manager = PeekScreenManager();
    if (manager != nullptr && manager->mCursorNode != nullptr)
        manager->mCursorNode->SetImageById(&kGuiResourceGuid, picture);
}

// A pool copy of a 16-byte GUID entry, or null (a short value, or no pool).
EFI_GUID* CopyGuidEntry(const PROPERTY_ENTRY* entry) {
    EFI_GUID guid;
    if (!PropertyGuid(entry, &guid))
        return nullptr;
    return static_cast<EFI_GUID*>(AllocateCopyBuffer(sizeof(guid), &guid));
}

EFI_GUID* NewGuidBuffer(const EFI_GUID& guid) {
    return static_cast<EFI_GUID*>(AllocateCopyBuffer(sizeof(guid), &guid));
}

// Which image slot a code of a picture-file GUID, a source GUID or a picture id names.
INT32 PictureFileSlot(UINT32 code) {
    switch (code) {
    case 313: return 0;
    case 324: return 1;
    case 326: return 3;
    case 327: return 4;
    default: return -1;
    }
}

INT32 SourceGuidSlot(UINT32 code) {
    switch (code) {
    case 367: return 0;
    case 368: return 1;
    case 370: return 3;
    case 371: return 4;
    // The codes from 377 on continue at slot 5, so 379 names slot 7. The picture id of a slot has
    // the code 5 above its source GUID: 384 is slot 7 as well.
    default: return code >= 377 && code <= 381 ? static_cast<INT32>(code - 377 + 5) : -1;
    }
}

INT32 PictureIdSlot(UINT32 code) {
    switch (code) {
    case 372: return 0;
    case 373: return 1;
    case 375: return 3;
    case 376: return 4;
    default: return code >= 382 && code <= 386 ? static_cast<INT32>(code - 382 + 5) : -1;
    }
}

UINT8 NotificationOfAction(UINT32 action, UINT32* code) {
    switch (action) {
    case KEY_ACTION_LEFT: *code = NOTIFY_KEY_LEFT; return 1;
    case KEY_ACTION_RIGHT: *code = NOTIFY_KEY_RIGHT; return 1;
    case KEY_ACTION_UP: *code = NOTIFY_KEY_UP; return 1;
    case KEY_ACTION_DOWN: *code = NOTIFY_KEY_DOWN; return 1;
    case KEY_ACTION_PAGE_UP: *code = NOTIFY_KEY_PAGE_UP; return 1;
    case KEY_ACTION_PAGE_DOWN: *code = NOTIFY_KEY_PAGE_DOWN; return 1;
    case KEY_ACTION_TAB: *code = NOTIFY_KEY_TAB; return 1;
    case KEY_ACTION_HOME: *code = NOTIFY_KEY_HOME; return 1;
    case KEY_ACTION_END: *code = NOTIFY_KEY_END; return 1;
    default: return 0;
    }
}

}  // namespace

CWidget::CWidget(CDrawNode* parent) : CElement(parent) {
    mInsetX = 0;
    mInsetY = 0;
    mFillColor = 0;
    mBorderColor = 0;
    mCornerRadius = 0;
    mShadowMargin = kWidgetShadowMargin;
    // Each slot gets its own 16-byte buffer holding the GUI resource GUID, so an attribute that
    // gives just a picture id already names a complete picture.
    for (WIDGET_IMAGE_SLOT& slot : mImageSlots)
        slot.Guid = NewGuidBuffer(kGuiResourceGuid);
    if (mInnerNode != nullptr) {
        mInnerNode->SetHorizontalMargin(0);
        mInnerNode->SetVerticalMargin(mInsetY);
        mInnerNode->SetX(0);
        mInnerNode->SetY(0);
    }
    if (mNode != nullptr) {
        mNode->SetAcceptsPointer(1);
        mNode->SetDrawFill(0);
        mNode->SetDrawOutline(0);
        mNode->SetDrawShadow(0);
    }
    mAnimation = new CAnimation(this, 0, kBuiltInAnimationMilliseconds, EaseInCubic);
}

CWidget::~CWidget() {
    FreePoolAndClear(&mValue);
    ReleaseOptionData(mOptionData, mOptionDataType);
    mOptionData = nullptr;
    FreeAttributeBuffers();
    for (EFI_GUID*& guid : mPictureFileGuids)
        FreePoolAndClear(&guid);
    for (WIDGET_IMAGE_SLOT& slot : mImageSlots)
        FreePoolAndClear(&slot.Guid);
    delete mAnimation;
    mAnimation = nullptr;
}

// Runs at destruction and before a new attribute list is read, so a second list does not leak the
// first one's copies. The buffers in mImageSlots stay, because later GUIDs are written into them
// in place.
VOID CWidget::FreeAttributeBuffers() {
    FreePoolAndClear(&mBufferA);
    mBufferASize = 0;
    static const UINT32 kAttributeSlots[] = {0, 1, 3, 4};
    for (UINT32 slot : kAttributeSlots)
        FreePoolAndClear(&mPictureFileGuids[slot]);
    FreePoolAndClear(&mFontGuid);
}

// The GUID and the id come in separate entries, so this runs after either one and shows nothing
// until the id is non-zero.
VOID CWidget::ShowSlotPicture(UINT32 slot) {
    if (mNode != nullptr && slot < kImageSlots && mImageSlots[slot].Guid != nullptr && mImageSlots[slot].Id != 0)
        mNode->SetImage(mImageSlots[slot].Guid, mImageSlots[slot].Id);
}

// ---- Attributes ----

VOID CWidget::InitFromAttributes(const PROPERTY_ENTRY* list) {
    FreeAttributeBuffers();
    // The list is kept by pointer, not copied, so it must outlive the uses of mAttributes.
    mAttributes = list;
    CDrawNode* node = mNode;
    if (node == nullptr)
        return;
    FOR_EACH_PROPERTY_ENTRY(entry, list) {
        const UINT32 code = entry->Code;
        const INT32 value = PropertyI32(entry);
        const UINT8 byte = PropertyByte(entry);
        switch (code) {
        case 301: node->SetX(value); continue;
        case 302: node->SetY(value); continue;
        case 303: node->SetWidth(value); continue;
        case 304: node->SetHeight(value); continue;
        case 305:
            // Index 0 must be the place of 305 in kKeptWordCodes, and 5 that of 306, because
            // KeptWord finds a word through that table.
            mKeptWords[0] = static_cast<UINT32>(value);
            node->SetForegroundColor(static_cast<UINT32>(value));
            continue;
        case 306:
            mKeptWords[5] = static_cast<UINT32>(value);
            node->SetBackgroundColor(static_cast<UINT32>(value));
            continue;
        case 308:
            FreePoolAndClear(&mBufferA);
            mBufferASize = 0;
            // The size is set after the copy succeeds, so a size other than 0 means there is a
            // buffer.
            if (entry->Size != 0 && (mBufferA = AllocateCopyBuffer(entry->Size, entry->Value)) != nullptr)
                mBufferASize = entry->Size;
            continue;
        case 309:
            FreePoolAndClear(&mFontGuid);
            mFontGuid = CopyGuidEntry(entry);
            continue;
        case 310: mFontSize = value; continue;
        case 312: mWord312 = value; continue;
        case 322:
            node->SetHorizontalMargin(value);
            if (mInnerNode != nullptr) {
                mInnerNode->SetHorizontalMargin(value);
                mInnerNode->SetX(value);
            }
            continue;
        case 323:
            node->SetVerticalMargin(value);
            if (mInnerNode != nullptr) {
                mInnerNode->SetVerticalMargin(value);
                mInnerNode->SetY(value);
            }
            continue;
        case 329: node->SetAlpha(byte); continue;
        case 330: node->SetAutoSizeHeight(byte != 0); continue;
        case 331: node->SetAutoSizeWidth(byte != 0); continue;
        case 332: node->SetAutoSize(byte != 0); continue;
        case 335: node->SetSelectable(byte != 0); continue;
        case 366: node->SetUserFlag(byte); continue;
        case 409: node->SetForwardKeys(byte != 0); continue;
        case 393: node->SetDrawFill(byte != 0); continue;
        case 394: node->SetDrawOutline(byte != 0); continue;
        case 395: node->SetDrawShadow(byte != 0); continue;
        case 1024: mExtraWord = static_cast<UINT32>(value); continue;
        default: break;
        }
        if (code == 314 || code == 315 || code == 316 || code == 317 || (code >= 336 && code <= 339)) {
            for (UINT32 i = 0; i < 10; i++)
                if (kKeptWordCodes[i] == code)
                    mKeptWords[i] = static_cast<UINT32>(value);
        } else if (code >= 340 && code <= 347) {
            mListWords[code - 340] = value;
        } else if (code >= 1000 && code <= 1004) {
            // Index 0 to 4 is the visual case RepaintByState looks up, and the fill of a case lies
            // 5 codes above its border: 1002 and 1007 share index 2.
            mStateBorderColors[code - 1000] = static_cast<UINT32>(value);
        } else if (code >= 1005 && code <= 1009) {
            mStateFillColors[code - 1005] = static_cast<UINT32>(value);
        } else if (INT32 slot = PictureFileSlot(code); slot >= 0) {
            // Freed first, since a repeated code would otherwise leak the earlier copy. A short
            // value leaves the slot null and the node's picture unchanged.
            FreePoolAndClear(&mPictureFileGuids[slot]);
            mPictureFileGuids[slot] = CopyGuidEntry(entry);
            if (mPictureFileGuids[slot] != nullptr)
                node->SetImage(mPictureFileGuids[slot], 0);
        } else if (INT32 guidSlot = SourceGuidSlot(code); guidSlot >= 0) {
            // Into the slot's own 16 bytes; a short value is refused and the slot keeps its GUID.
            if (mImageSlots[guidSlot].Guid != nullptr)
                PropertyGuid(entry, mImageSlots[guidSlot].Guid);
            if (guidSlot <= 4)
                ShowSlotPicture(static_cast<UINT32>(guidSlot));
        } else if (INT32 idSlot = PictureIdSlot(code); idSlot >= 0) {
            mImageSlots[idSlot].Id = PropertyU16(entry);
            if (idSlot <= 4)
                ShowSlotPicture(static_cast<UINT32>(idSlot));
        }
    }
}

// Gives 0 for an unknown code as well as for a word stored as 0, so callers such as CValueBar take
// 0 to mean that no colour was given.
UINT32 CWidget::KeptWord(UINT32 code) const {
    for (UINT32 i = 0; i < 10; i++)
        if (kKeptWordCodes[i] == code)
            return mKeptWords[i];
    return 0;
}

INT32 CWidget::GetListWord(UINT32 code) const {
    return code >= 340 && code <= 347 ? mListWords[code - 340] : 0;
}

// ---- Values and state ----

VOID CWidget::BindData(VOID* value, UINTN size) {
    // The same buffer again would be freed and then kept.
    if (value != mValue)
        FreePoolAndClear(&mValue);
    // The widget owns the buffer from here on: binding another buffer or destroying the widget
    // frees it, so it must come from the pool.
    mValue = value;
    mValueSize = value != nullptr ? size : 0;
}

// The old record is released by the current mOptionDataType. When the kind changes, set the type
// for the new record after this call, not before, or the old one is freed as the wrong kind.
VOID CWidget::SetOptionData(VOID* data) {
    if (data != mOptionData)
        ReleaseOptionData(mOptionData, mOptionDataType);
    mOptionData = data;
}

VOID CWidget::SetState(INT32 state) {
    mState = state;
    if (mNode == nullptr)
        return;
    mNode->SetVisible(state != WIDGET_STATE_HIDDEN);
    mNode->SetEnabled(state == WIDGET_STATE_NORMAL);
}

VOID CWidget::SetFocusable(UINT8 flag) {
    if (mNode != nullptr)
        mNode->SetSelectable(flag != 0);
}

VOID CWidget::UpdateFocusRegistration() {
    if (mNode != nullptr && mNode->GetSelectable())
        RegisterFocusableNode(GetGuiState(), mNode, mState == WIDGET_STATE_NORMAL);
}

UINT32 CWidget::VisualCase() const {
    // Order matters: greyed hides hover and focus, and the combined case has to be tested before
    // the single ones, which would otherwise match first.
    if (mState == WIDGET_STATE_GREYED)
        return kCaseGreyed;
    if (mHover && mFocused)
        return kCaseHoverFocused;
    if (mHover)
        return kCaseHover;
    if (mFocused)
        return kCaseFocused;
    return kCaseNormal;
}

VOID CWidget::RepaintByState() {
    if (mNode == nullptr)
        return;
    const UINT32 visualCase = VisualCase();
    // 0 keeps the current colour; a colour that does not change repaints nothing, and two
    // that change repaint once.
    BOOLEAN changed = FALSE;
    // Because 0 keeps the colour, a case must name a colour to bring it back: with a hover fill
    // and a normal fill of 0, the hover fill stays after the pointer leaves.
    UINT32 border = mStateBorderColors[visualCase];
    if (border != 0 && border != mBorderColor) {
        mBorderColor = border;
        changed = TRUE;
    }
    UINT32 fill = mStateFillColors[visualCase];
    if (fill != 0 && fill != mFillColor) {
        mFillColor = fill;
        changed = TRUE;
    }
    if (changed)
        mNode->Invalidate();
}

// ---- Events ----

BOOLEAN CWidget::HasEventTarget() const {
    // A context with all bits set counts as no context, the same as null.
    return mEventHandler != nullptr && mEventContext != nullptr &&
           mEventContext != reinterpret_cast<VOID*>(~static_cast<UINTN>(0));
}

VOID CWidget::SendEvent(UINT32 code, VOID* value) {
    if (!HasEventTarget())
        return;
    // The event lives on the stack for the length of the call, so a handler must copy what it
    // wants to keep.
    UINT32 event[4] = {code, 0, 0, 0};
    mEventHandler(mEventContext, event, value);
}

VOID CWidget::OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    (void)x, (void)y, (void)flags, (void)hit;
    // Repeated hover events stop here, so the ancestor hears of one entry until OnHoverLeave
    // clears the flag. The flag is set before notifying, which also stops a nested call.
    if (mHover == 1)
        return;
    mHover = 1;
    if (mNode == nullptr)
        return;
    mNode->NotifyAncestor(NOTIFY_HOVER_ENTER);
    if (HasEventTarget() && mNode != nullptr && mNode->GetSelectable())
        ShowCursorPicture(kCursorHandPicture);
}

VOID CWidget::OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    (void)x, (void)y, (void)flags, (void)hit;
    mHover = 0;
    if (mNode == nullptr)
        return;
    mNode->NotifyAncestor(NOTIFY_HOVER_LEAVE);
    if (HasEventTarget() && mNode != nullptr && mNode->GetSelectable())
        ShowCursorPicture(kCursorArrowPicture);
}

VOID CWidget::OnFocusGained(UINTN argument) {
    (void)argument;
    mFocused = 1;
    // Set before the notification, so an ancestor reading gFocusNode sees the new node.
    // OnFocusLost leaves it alone.
    gFocusNode = mNode;
    if (mNode != nullptr)
        mNode->NotifyAncestor(NOTIFY_FOCUS_GAINED);
}

VOID CWidget::OnFocusLost(UINTN argument) {
    (void)argument;
    mFocused = 0;
    if (mNode != nullptr)
        mNode->NotifyAncestor(NOTIFY_FOCUS_LOST);
}

UINT8 CWidget::OnKey(UINT32 action) {
    UINT32 code = 0;
    if (!NotificationOfAction(action, &code))
        return 0;
    if (mNode != nullptr)
        mNode->PostNotify(code);
    return 1;
}

VOID CWidget::OnNotify(UINT32 code) {
    if (code != NOTIFY_SHOW_FOCUSED && code != NOTIFY_FOCUS_GAINED && code != NOTIFY_FOCUS_LOST)
        return;
    if (mNode != nullptr)
        mNode->NotifyAncestor(code);
}

VOID CWidget::OnHighlightChanged() {
    if (mNode != nullptr)
        mMarked = mNode->GetHighlighted();
}

// ---- Keys and the focus chain ----

CHAR16 CWidget::GetKeyChar() {
    GUI_STATE* state = GetGuiState();
    // 0 also stands for a key without a character, such as an arrow, which UEFI reports by scan
    // code.
    return state != nullptr ? state->Key.UnicodeChar : 0;
}

UINT16 CWidget::GetKeyScanCode() {
    GUI_STATE* state = GetGuiState();
    return state != nullptr ? state->Key.ScanCode : 0;
}

// Returns a pointer into the shared GUI state, not a copy, so read it before another key replaces
// the contents. With extendedOnly at 1 the result is null unless ExtendedKeyInput is set.
GUI_KEY_DATA* CWidget::GetKeyData(UINT8 extendedOnly) {
    GUI_STATE* state = GetGuiState();
    if (state == nullptr || (extendedOnly == 1 && state->ExtendedKeyInput == nullptr))
        return nullptr;
    return &state->Key;
}

CDrawNode* CWidget::MoveFocus(UINT8 direction) {
    CDrawNode* target = nullptr;
    FindFocusTarget(GetGuiState(), direction, &target);
    return target;
}

VOID CWidget::ReorderFocus(CDrawNode* const* nodes, UINT32 count) { ReorderFocusRun(GetGuiState(), nodes, count); }

VOID CWidget::InsertFocusNodes(CDrawNode* anchor, CDrawNode* const* nodes, UINT32 count) {
    // Nodes past the first 20 are left out: a count of 25 passes on 20. RemoveFocusNodes hands its
    // count on unchanged.
    InsertFocusNodesAfter(GetGuiState(), anchor, nodes, count < kMostInsertedFocusNodes ? count : kMostInsertedFocusNodes);
}

VOID CWidget::RemoveFocusNodes(CDrawNode* anchor, CDrawNode* const* nodes, UINT32 count) {
    RemoveFocusNodesAfter(GetGuiState(), anchor, nodes, count);
}

// ---- The built-in node animation ----

VOID CWidget::OnAnimationStep(UINT32 argument, double progress) {
    (void)argument;
    if (mMovedNode == nullptr)
        return;
    INT32 dx = mMoveEndX - mMoveStartX;
    INT32 dy = mMoveEndY - mMoveStartY;
    // Computed from the start position at each step, so rounding does not add up. From 10 to 50 a
    // progress of 0.25 gives 20, and a progress of 1 lands on the end exactly.
    mMovedNode->SetX(static_cast<INT32>(dx * progress + mMoveStartX));
    mMovedNode->SetY(static_cast<INT32>(dy * progress + mMoveStartY));
}

VOID CWidget::ScrollToNode(CDrawNode* content, CDrawNode* viewport, CDrawNode* item, INT32 margin, INT32 axis,
                           INT32 alignment) {
    if (content == nullptr || viewport == nullptr || item == nullptr)
        return;
    // mMovedNode keeps pointing at the content after the call, because the steps move it later;
    // the node has to live as long as the animation runs.
    mMovedNode = content;
    mMoveStartX = content->GetX();
    mMoveStartY = content->GetY();
    // The content moves by the distance from the item's edge to the viewport's edge less the
    // margin, so that edge lands at the margin inside the viewport.
    if (axis == 0 && alignment == 1) {
        mMoveEndX = mMoveStartX;
        // With the content at 0, the viewport at 100, the item at 340 and a margin of 10 the end
        // is -230, which brings the item to 110.
        mMoveEndY = mMoveStartY + margin + viewport->GetAbsoluteY() - item->GetAbsoluteY();
    } else if (axis == 0 && alignment == 2) {
        mMoveEndX = mMoveStartX;
        // Bottom edges this time: viewport 100 with height 200, item 340 with height 30, content
        // at 0 and margin 10 give an end of -80. The item's bottom then lies at 290, 10 above the
        // viewport's 300.
        mMoveEndY = mMoveStartY - margin + viewport->GetAbsoluteY() + viewport->GetHeight() - item->GetHeight() -
                    item->GetAbsoluteY();
    } else if (axis == 1 && alignment == 1) {
        mMoveEndY = mMoveStartY;
        mMoveEndX = mMoveStartX + margin + viewport->GetAbsoluteX() - item->GetAbsoluteX();
    } else if (axis == 1 && alignment == 2) {
        mMoveEndY = mMoveStartY;
        mMoveEndX = mMoveStartX - margin + viewport->GetAbsoluteX() + viewport->GetWidth() - item->GetWidth() -
                    item->GetAbsoluteX();
    }
    PlayAnimation(mAnimation);
}

VOID CWidget::PlaceNodeVertically(CDrawNode* content, CDrawNode* viewport, CDrawNode* item, INT32 margin,
                                  INT32 alignment) {
    if (content == nullptr || viewport == nullptr || item == nullptr)
        return;
    // The arithmetic of ScrollToNode for axis 0, applied at once and without touching the
    // animation's fields. An alignment other than 1 or 2 leaves the content where it is.
    INT32 y = content->GetY();
    if (alignment == 1)
        y += margin + viewport->GetAbsoluteY() - item->GetAbsoluteY();
    else if (alignment == 2)
        y += -margin + viewport->GetAbsoluteY() + viewport->GetHeight() - item->GetHeight() - item->GetAbsoluteY();
    else
        return;
    content->SetY(y);
}

// ---- Pictures and font ----

namespace {

// With a non-zero id the GUID and id go into the slot together; an id of 0 means the GUID names a
// picture file of its own. The picture is stored, not shown.
VOID SetSlotPicture(WIDGET_IMAGE_SLOT* slot, EFI_GUID** pictureFile, UINTN size, const VOID* data, UINT16 id) {
    if (data == nullptr)
        return;
    if (id != 0) {
        // The slot's buffer holds 16 bytes: a shorter GUID is refused, a longer one cut.
        if (slot->Guid != nullptr && size >= sizeof(EFI_GUID)) {
            MoveBytes(slot->Guid, data, sizeof(EFI_GUID));
            slot->Id = id;
        }
        return;
    }
    if (size < sizeof(EFI_GUID))
        return;
    // Freed after the length check, so a short GUID keeps the old picture. The data must not point
    // into the old buffer, which is gone before the copy is made.
    FreePoolAndClear(pictureFile);
    *pictureFile = static_cast<EFI_GUID*>(AllocateCopyBuffer(sizeof(EFI_GUID), data));
}

}  // namespace

VOID CWidget::SetNormalImage(UINTN size, const VOID* data, UINT16 id) {
    SetSlotPicture(&mImageSlots[kCaseNormal], &mPictureFileGuids[kCaseNormal], size, data, id);
}

VOID CWidget::SetHoverImageData(UINTN size, const VOID* data, UINT16 id) {
    SetSlotPicture(&mImageSlots[kCaseHover], &mPictureFileGuids[kCaseHover], size, data, id);
}

VOID CWidget::SetFocusImageData(UINTN size, const VOID* data, UINT16 id) {
    SetSlotPicture(&mImageSlots[kCaseFocused], &mPictureFileGuids[kCaseFocused], size, data, id);
}

VOID CWidget::SetFontGuid(UINTN size, const VOID* data) {
    if (data == nullptr || size < sizeof(EFI_GUID))
        return;
    // Unlike attribute 309, where a short value clears the font, a short GUID here has already
    // returned and keeps the current one.
    FreePoolAndClear(&mFontGuid);
    mFontGuid = static_cast<EFI_GUID*>(AllocateCopyBuffer(sizeof(EFI_GUID), data));
}
