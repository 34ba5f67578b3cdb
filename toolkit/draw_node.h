// CDrawNode: the scene node. A tree of nodes is every visible thing of the GUI: geometry
// relative to a position reference, rotation about a pivot, alpha, drawing flags, a picture
// and a cached layer of the node's own content, which its component paints. Nodes repaint
// their layers (UpdateLayer) and draw the tree into the back buffer inside the dirty
// rectangles (Compose); they are also the unit of hit testing and keyboard focus.
//
// The virtual operations stand in their fixed slot order (the destructor counts as slot 0);
// properties are getter/setter pairs at the even and odd slots 92 to 195.
#pragma once

#include "platform/gfx/bitmap.h"
#include "platform/gfx/rect.h"
#include "toolkit/toolkit_heap.h"
#include "uefi/base.h"

class CComponent;
class CLayerSurface;
class CNodeListener;
class CDrawNode;
class SkCanvas;
struct DRAWN_RECTS;

// The layout object of a container: a table of operations the node calls.
class CNodeLayout {
public:
    virtual VOID Arrange(CDrawNode* node) = 0;                       // 0
    virtual VOID ChildAdded(CDrawNode* node, CDrawNode* child) = 0;  // 1 (NotifyLayout's arguments)
    virtual VOID ChildRemoved(CDrawNode* node, CDrawNode* child) = 0;  // 2
    virtual VOID Unused3() {}
    virtual VOID Unused4() {}
    virtual VOID Unused5() {}
    virtual VOID Unused6() {}
    virtual VOID Unused7() {}
    virtual VOID Unused8() {}
    // Relinks the node's children in the layout's own item order and arranges them (a
    // layout without an order only arranges).
    virtual VOID ApplyItemOrder(CDrawNode* node) { Arrange(node); }  // 9
    virtual VOID Retain() = 0;   // 10: attached by SetLayout
    virtual VOID Release() = 0;  // 11: the node lets go

protected:
    ~CNodeLayout() = default;
};

// Event codes a node sends to its listeners (matched by AND with their masks).
constexpr UINT32 kNodeEventX = 1;
constexpr UINT32 kNodeEventY = 2;
constexpr UINT32 kNodeEventWidth = 4;
constexpr UINT32 kNodeEventHeight = 8;
constexpr UINT32 kNodeEventDirty = 16;
constexpr UINT32 kNodeEventFront = 17;
constexpr UINT32 kNodeEventRelayout = 18;

// Alignment codes.
constexpr INT32 kAlignStart = 0;   // offset from the parent's left (top) edge
constexpr INT32 kAlignCentre = 1;  // centred in the parent
constexpr INT32 kAlignEnd = 2;     // offset from the parent's right (bottom) edge
constexpr INT32 kAlignFree = 3;

struct NODE_LISTENER_ENTRY {
    CNodeListener* Listener;  // null = free entry
    UINT64 Mask;
};

// Where node pictures come from: the picture caches, which own every bitmap they return
// (null = no picture). The picture loader's (toolkit/picture_loader.h) from the start; a
// test may swap it, and while it is null the image operations leave the node without a
// picture.
struct NODE_PICTURE_SOURCE {
    SkBitmap* (*ByIdOrGuid)(const EFI_GUID* guid, UINT16 id);
    SkBitmap* (*ByName)(const CHAR8* name);
    SkBitmap* (*FromPixels)(const UINT32* pixels, UINTN length, INT32 width, INT32 height, const VOID* key);
};
extern const NODE_PICTURE_SOURCE* gNodePictureSource;

#define DRAW_NODE_PROPERTY(Name, Type)          \
    virtual Type Get##Name() { return m##Name; } \
    virtual VOID Set##Name(Type value);

#define DRAW_NODE_PLAIN_PROPERTY(Name, Type)     \
    virtual Type Get##Name() { return m##Name; } \
    virtual VOID Set##Name(Type value) { m##Name = value; }

class CDrawNode {
public:
    TOOLKIT_HEAP_OBJECT
    // With a parent the node becomes its last child, and the parent's child list holds the
    // only reference; without one the caller holds it. Parent borrowed.
    explicit CDrawNode(CDrawNode* parent);

    virtual ~CDrawNode();                                                   // 0
    virtual INT32 GetAbsoluteX() { return mAbsoluteX; }                     // 1
    virtual INT32 GetAbsoluteY() { return mAbsoluteY; }                     // 2
    virtual INT32 GetOffsetXOf(CDrawNode* other);                           // 3
    virtual INT32 GetOffsetYOf(CDrawNode* other);                           // 4
    virtual UINT8 GetEffectiveAlpha();                                      // 5
    virtual CDrawNode* GetParent() { return mParent; }                      // 6
    virtual VOID SetParent(CDrawNode* parent);                              // 7
    virtual CComponent* GetComponent() { return mComponent; }               // 8
    virtual VOID SetComponent(CComponent* component);                       // 9
    virtual CDrawNode* AddChild(CDrawNode* child);                          // 10
    // Tells the layout that a child was added: its operation 1 (this node, child).
    virtual VOID NotifyLayout(CDrawNode* child);                            // 11
    virtual VOID RemoveChild(CDrawNode* child);                             // 12
    virtual VOID MoveChildToFront(CDrawNode* child);                        // 13
    virtual VOID BringToFront();                                            // 14
    virtual VOID MoveChildToBack(CDrawNode* child);                         // 15
    virtual VOID SendToBack();                                              // 16
    virtual VOID AddOwnDirtyRect();                                         // 17
    virtual VOID Invalidate();                                              // 18
    virtual VOID UpdateLayer();                                             // 19
    // Canvas borrowed; the rectangles are screen pixels, shifted by minus the offset.
    virtual VOID Compose(SkCanvas* canvas, UINT32 count, const SkRect* rects, const SkRect* clip,
                         INT32 offsetX, INT32 offsetY);                     // 20
    virtual VOID MarkDirty();                                               // 21
    virtual VOID InvalidateSnapshot() { mSnapshotValid = 0; }               // 22
    virtual UINT8 IsDirty() { return mDirty; }                              // 23
    // The listener is referenced while registered. EFI_OUT_OF_RESOURCES when the table
    // cannot grow.
    virtual EFI_STATUS AddListener(CNodeListener* listener, UINT64 mask);   // 24
    virtual VOID RemoveListener(CNodeListener* listener);                   // 25
    virtual VOID NotifyListeners(UINT32 code);                              // 26
    virtual VOID DropLayers();                                              // 27
    virtual UINT8 IsOffScreen();                                            // 28
    virtual SkRect GetBounds();                                             // 29
    virtual CLayerSurface* GetLayer();                                      // 30
    virtual VOID* GetLayerPixels();                                         // 31
    virtual UINT8 ContainsPoint(INT32 x, INT32 y);                          // 32
    virtual UINT8 IntersectsScreen();                                       // 33
    virtual CDrawNode* GetNextSibling() { return mNextSibling; }            // 34
    virtual VOID SetNextSibling(CDrawNode* node) { mNextSibling = node; }   // 35
    virtual CDrawNode* GetPreviousSibling() { return mPreviousSibling; }    // 36
    virtual VOID SetPreviousSibling(CDrawNode* node) { mPreviousSibling = node; }  // 37
    virtual CDrawNode* GetFirstChild() { return mFirstChild; }              // 38
    virtual VOID SetFirstChild(CDrawNode* node) { mFirstChild = node; }     // 39
    virtual CDrawNode* GetLastChild() { return mLastChild; }                // 40
    virtual VOID SetLastChild(CDrawNode* node) { mLastChild = node; }       // 41
    virtual CDrawNode* FindById(INT32 id);                                  // 42
    virtual UINTN ForwardQuery29(UINTN argument1, UINTN argument2);         // 43
    virtual VOID Forward30(UINTN argument1, UINTN argument2);               // 44
    virtual UINTN ForwardQuery31(UINTN argument1, UINTN argument2);         // 45
    virtual VOID Forward32(UINTN argument1, UINTN argument2);               // 46
    virtual VOID OnFocusGained(UINTN argument);                             // 47
    virtual VOID OnFocusLost(UINTN argument);                               // 48
    virtual VOID KeepInsideClipAncestor();                                  // 49
    virtual CDrawNode* HitTest(INT32 x, INT32 y, UINT8 acceptingOnly);      // 50
    virtual CDrawNode* GetClipAncestor();                                   // 51
    virtual VOID FitToChildren();                                           // 52
    virtual VOID OnChildGeometryChanged(UINT8 relayout);                    // 53
    virtual VOID Relayout();                                                // 54
    virtual CNodeLayout* GetLayout() { return mLayout; }                    // 55
    virtual CNodeLayout* SetLayout(CNodeLayout* layout);                    // 56
    virtual VOID BroadcastNotify(UINT32 code);                              // 57
    virtual VOID OnNotify(UINT32 code);                                     // 58
    virtual VOID Unused59() {}                                              // 59
    virtual VOID NotifyAncestor(UINT32 code);                               // 60
    virtual CDrawNode* FindNextCandidate(CDrawNode* start);                 // 61
    virtual CDrawNode* FindPreviousCandidate(CDrawNode* start);             // 62
    virtual CDrawNode* GetLinkedNode() { return mLinkedNode; }              // 63
    virtual VOID SetLinkedNode(CDrawNode* node) { mLinkedNode = node; }     // 64
    virtual VOID SetColorMatrix(const float matrix[20]);                    // 65
    virtual VOID SetImageById(const EFI_GUID* guid, UINT16 id);             // 66
    virtual VOID SetImagePixels(const UINT32* pixels, UINTN length, const VOID* key);  // 67
    virtual SkBitmap* GetImage() { return mPicture; }                       // 68
    virtual UINT8 OnKey(UINT32 action);                                     // 69
    virtual VOID Unused70() {}                                              // 70
    virtual VOID Unused71() {}                                              // 71
    virtual VOID Forward3(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit);  // 72
    virtual VOID OnLeftDown(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit);  // 73
    virtual VOID OnLeftUp(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit);    // 74
    virtual VOID OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit);     // 75
    virtual VOID OnReleasedElsewhere(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit);  // 76
    virtual VOID OnRightDown(INT32, INT32, UINT32, CDrawNode*) {}           // 77
    virtual VOID OnRightUp(INT32, INT32, UINT32, CDrawNode*) {}             // 78
    virtual VOID OnMiddleButton(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit);  // 79
    virtual VOID OnExtra80(INT32, INT32, UINT32, CDrawNode*) {}             // 80
    virtual VOID OnExtra81(INT32, INT32, UINT32, CDrawNode*) {}             // 81
    virtual VOID OnExtra82(INT32, INT32, UINT32, CDrawNode*) {}             // 82
    virtual VOID OnDrag(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit);    // 83
    virtual VOID OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit);   // 84
    virtual VOID OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit);  // 85
    virtual VOID Unused86() {}                                              // 86
    virtual VOID Unused87() {}                                              // 87
    virtual VOID Unused88() {}                                              // 88
    virtual VOID Unused89() {}                                              // 89
    virtual VOID OnTimer(UINT32 argument);                                  // 90
    virtual VOID UpdateHighlight();                                         // 91

    // Properties, slots 92 to 195.
    DRAW_NODE_PLAIN_PROPERTY(Id, INT32)                   // 92, 93
    DRAW_NODE_PROPERTY(X, INT32)                          // 94, 95
    DRAW_NODE_PROPERTY(Y, INT32)                          // 96, 97
    DRAW_NODE_PROPERTY(Width, INT32)                      // 98, 99
    DRAW_NODE_PROPERTY(Height, INT32)                     // 100, 101
    DRAW_NODE_PROPERTY(Rotation, INT32)                   // 102, 103
    DRAW_NODE_PROPERTY(PivotX, INT32)                     // 104, 105
    DRAW_NODE_PROPERTY(PivotY, INT32)                     // 106, 107
    DRAW_NODE_PROPERTY(Alpha, UINT8)                      // 108, 109
    DRAW_NODE_PROPERTY(BackgroundColor, UINT32)           // 110, 111
    DRAW_NODE_PROPERTY(ForegroundColor, UINT32)           // 112, 113
    DRAW_NODE_PROPERTY(FlattenSubtree, UINT8)             // 114, 115
    DRAW_NODE_PLAIN_PROPERTY(Enabled, UINT8)              // 116, 117
    DRAW_NODE_PLAIN_PROPERTY(ForwardKeys, UINT8)          // 118, 119
    DRAW_NODE_PROPERTY(ClipChildren, UINT8)               // 120, 121
    DRAW_NODE_PLAIN_PROPERTY(UserFlag, UINT8)             // 122, 123
    DRAW_NODE_PLAIN_PROPERTY(Selectable, UINT8)           // 124, 125
    DRAW_NODE_PROPERTY(DrawShadow, UINT8)                 // 126, 127
    DRAW_NODE_PROPERTY(DrawOutline, UINT8)                // 128, 129
    DRAW_NODE_PROPERTY(DrawFill, UINT8)                   // 130, 131
    DRAW_NODE_PROPERTY(HorizontalAlign, INT32)            // 132, 133
    DRAW_NODE_PROPERTY(VerticalAlign, INT32)              // 134, 135
    DRAW_NODE_PROPERTY(Visible, UINT8)                    // 136, 137
    DRAW_NODE_PLAIN_PROPERTY(IgnoreParentReference, UINT8)  // 138, 139
    DRAW_NODE_PLAIN_PROPERTY(ChildReference, CDrawNode*)  // 140, 141
    DRAW_NODE_PROPERTY(PositionReference, CDrawNode*)     // 142, 143
    DRAW_NODE_PROPERTY(OutsetDirtyArea, UINT8)            // 144, 145: "draws a border"
    DRAW_NODE_PLAIN_PROPERTY(UserValue, INT32)            // 146, 147
    DRAW_NODE_PROPERTY(DirtyOutset, INT32)                // 148, 149: the border width
    DRAW_NODE_PROPERTY(HorizontalMargin, INT32)           // 150, 151
    DRAW_NODE_PROPERTY(VerticalMargin, INT32)             // 152, 153
    DRAW_NODE_PLAIN_PROPERTY(UserFloat, float)            // 154, 155
    DRAW_NODE_PLAIN_PROPERTY(AcceptsPointer, UINT8)       // 156, 157
    DRAW_NODE_PROPERTY(BlurBehind, UINT8)                 // 158, 159
    DRAW_NODE_PROPERTY(ShowImage, UINT8)                  // 160, 161
    DRAW_NODE_PROPERTY(HasContent, UINT8)                 // 162, 163
    DRAW_NODE_PROPERTY(OpaqueLayer, UINT8)                // 164, 165
    DRAW_NODE_PLAIN_PROPERTY(QuietGeometry, UINT8)        // 166, 167
    DRAW_NODE_PLAIN_PROPERTY(UserFlag2, UINT8)            // 168, 169
    DRAW_NODE_PLAIN_PROPERTY(AutoSizeExtraA, INT32)             // 170, 171
    DRAW_NODE_PLAIN_PROPERTY(AutoSizeExtraB, INT32)             // 172, 173
    DRAW_NODE_PLAIN_PROPERTY(AutoSize, UINT8)                   // 174, 175
    DRAW_NODE_PLAIN_PROPERTY(AutoSizeWidth, UINT8)              // 176, 177
    DRAW_NODE_PLAIN_PROPERTY(AutoSizeHeight, UINT8)             // 178, 179
    DRAW_NODE_PROPERTY(KeepInside, UINT8)                 // 180, 181
    DRAW_NODE_PROPERTY(UseColorMatrix, UINT8)             // 182, 183
    DRAW_NODE_PROPERTY(LayerScale, float)                 // 184, 185
    DRAW_NODE_PLAIN_PROPERTY(KeepLayerContents, UINT8)    // 186, 187
    DRAW_NODE_PLAIN_PROPERTY(HighlightedDescendant, CDrawNode*)  // 188, 189
    DRAW_NODE_PROPERTY(TrackHighlight, UINT8)             // 190, 191
    DRAW_NODE_PLAIN_PROPERTY(Highlighted, UINT8)          // 192, 193
    virtual const CHAR8* GetImageName() { return mImageName; }  // 194
    virtual VOID SetImageName(const CHAR8* name);               // 195: picture by file name

    // ---- Not virtual ----

    VOID AddRef() { mReferenceCount++; }
    // Drops one reference; at 0 the node and its subtree are destroyed.
    VOID Release();
    INT32 GetReferenceCount() const { return mReferenceCount; }
    // A picture the caller keeps alive (an in-memory picture); null clears it.
    VOID SetPicture(SkBitmap* picture);
    BOOLEAN IsAncestorOf(const CDrawNode* node) const;
    // The pixel bytes of the layers in this subtree, counted until they pass `limit`.
    UINT64 SubtreeLayerBytes(UINT64 limit) const;
    // Whether a visible node of this subtree blurs what is behind it (shown ancestors
    // assumed).
    BOOLEAN HasVisibleBlurBehind();
    // Nodes whose BlurBehind is set, wherever they are: while there is none, no frame needs
    // looking for one.
    static UINT32 sBlurBehindNodes;
    // The layer walk may skip the subtrees in which nothing was made dirty only while no
    // node moved, changed size or visibility or joined a tree since the last walk (each of
    // those may take a layer on or off the screen). The screen manager sets the first from
    // the second for its walk; any other walk is whole.
    static UINT8 sSkipCleanSubtrees;
    static UINT8 sGeometryChanged;
    // Whether the first thing this subtree composes is an opaque layer over all of `area`
    // (screen pixels), drawn unrotated at full alpha.
    BOOLEAN CoversWithOpaqueLayer(const SkRect& area);

    // The item tree a node stands for (the setup screens tag their page containers with it):
    // pointer-sized, so that two trees are never told apart by a cut-down address.
    VOID SetTreeTag(const VOID* tag) { mTreeTag = tag; }
    const VOID* GetTreeTag() const { return mTreeTag; }

    // The names the widget classes use for the same operations.
    VOID SetImage(const EFI_GUID* guid, UINT16 id) { SetImageById(guid, id); }
    VOID SetHitTestable(UINT8 on) { SetAcceptsPointer(on); }
    VOID SetFocusable(UINT8 on) { SetSelectable(on); }
    UINT8 IsFocusable() { return GetSelectable(); }
    UINT8 IsVisible() { return GetVisible(); }
    VOID DeliverNotify(UINT32 code) { OnNotify(code); }
    VOID PostNotify(UINT32 code) { NotifyAncestor(code); }
    VOID SetShadowVisible(UINT8 on) { SetDrawShadow(on); }
    VOID SetBorderVisible(UINT8 on) { SetDrawOutline(on); }
    VOID SetFillVisible(UINT8 on) { SetDrawFill(on); }
    VOID SetHorizontalAlignment(INT32 code) { SetHorizontalAlign(code); }
    VOID SetVerticalAlignment(INT32 code) { SetVerticalAlign(code); }
    VOID SetAlignmentOffsetX(INT32 offset) { SetHorizontalMargin(offset); }
    VOID SetAlignmentOffsetY(INT32 offset) { SetVerticalMargin(offset); }
    VOID SetShowPicture(UINT8 on) { SetShowImage(on); }
    VOID SetTag(INT32 tag) { SetUserValue(tag); }
    INT32 GetTag() { return GetUserValue(); }
    CDrawNode* GetLastFocus() { return GetLinkedNode(); }
    VOID SetLastFocus(CDrawNode* node) { SetLinkedNode(node); }
    // UpdateHighlight without its TrackHighlight test: the containers mark the path
    // whenever they ask.
    VOID MarkLastFocusPath();
    CDrawNode* FindFocusableForward(CDrawNode* child) { return FindNextCandidate(child); }
    CDrawNode* FindFocusableBackward(CDrawNode* child) { return FindPreviousCandidate(child); }

protected:
    VOID CollectDrawnRects(DRAWN_RECTS* drawn, const SkRect& clip, const SkRect* cull);
    VOID AddReorderDirtyRects(CDrawNode* child, CDrawNode* first, CDrawNode* end);
    VOID UpdateDescendantPositions();
    VOID AddSubtreeDirtyRects();
    VOID MarkSubtreeDirty();
    VOID AddDescendantDirtyRects(const SkRect& covered);
    VOID InvalidateFlattenedFrom(CDrawNode* node);
    VOID Align();
    VOID DropOwnLayer();
    VOID ComposeLayer(SkCanvas* canvas, const SkBitmap& bitmap, UINT32 count, const SkRect* rects, const SkRect& bounds,
                      INT32 offsetX, INT32 offsetY, bool useColorMatrix);
    VOID RenderSnapshot();
    VOID ApplyPicture(SkBitmap* picture);
    CDrawNode* FindCandidate(CDrawNode* start, bool forward);

public:
    CDrawNode* mParent = nullptr;
    CDrawNode* mFirstChild = nullptr;
    CDrawNode* mLastChild = nullptr;
    CDrawNode* mNextSibling = nullptr;
    CDrawNode* mPreviousSibling = nullptr;
    UINT8 mDirty = 0;
    CComponent* mComponent = nullptr;  // not counted
    CLayerSurface* mLayer = nullptr;
    UINT8 mSnapshotValid = 0;
    SkBitmap* mSnapshot = nullptr;
    INT32 mAbsoluteX = 0;
    INT32 mAbsoluteY = 0;
    CNodeLayout* mLayout = nullptr;
    CDrawNode* mLinkedNode = nullptr;
    INT32 mId = 0;
    INT32 mX = 0;
    INT32 mY = 0;
    INT32 mWidth = 0;
    INT32 mHeight = 0;
    INT32 mRotation = 0;
    INT32 mPivotX = 0;
    INT32 mPivotY = 0;
    UINT8 mAlpha = 255;
    UINT32 mBackgroundColor = 0;
    UINT32 mForegroundColor = 0;
    UINT8 mFlattenSubtree = 0;
    UINT8 mEnabled = 0;
    UINT8 mForwardKeys = 0;
    UINT8 mClipChildren = 0;
    UINT8 mUserFlag = 0;
    UINT8 mSelectable = 0;
    UINT8 mDrawShadow = 0;
    UINT8 mDrawOutline = 1;
    UINT8 mDrawFill = 1;
    INT32 mHorizontalAlign = kAlignFree;
    INT32 mVerticalAlign = kAlignFree;
    UINT8 mVisible = 1;
    UINT8 mIgnoreParentReference = 0;
    CDrawNode* mChildReference = nullptr;
    CDrawNode* mPositionReference = nullptr;
    UINT8 mOutsetDirtyArea = 0;
    INT32 mDirtyOutset = 0;
    INT32 mUserValue = 0;
    INT32 mHorizontalMargin = 0;
    INT32 mVerticalMargin = 0;
    float mUserFloat = 0;
    UINT8 mAcceptsPointer = 0;
    UINT8 mBlurBehind = 0;
    UINT8 mShowImage = 0;
    UINT8 mHasContent = 0;
    // The last repaint left every pixel transparent (a container whose box draws nothing):
    // the node keeps no layer, and coming back on the screen repaints nothing, until it is
    // invalidated or resized.
    UINT8 mPaintedBlank = 0;
    UINT8 mOpaqueLayer = 0;
    UINT8 mQuietGeometry = 0;
    UINT8 mUserFlag2 = 0;
    INT32 mAutoSizeExtraA = 0;
    INT32 mAutoSizeExtraB = 0;
    UINT8 mAutoSize = 0;
    UINT8 mAutoSizeWidth = 0;
    UINT8 mAutoSizeHeight = 0;
    UINT8 mKeepInside = 0;
    UINT8 mUseColorMatrix = 0;
    float mLayerScale = 1.0f;
    UINT8 mKeepLayerContents = 0;
    CDrawNode* mHighlightedDescendant = nullptr;
    UINT8 mTrackHighlight = 0;
    UINT8 mHighlighted = 0;
    UINT32 mComposeOrder = 0;  // place in the last compose's drawing order (occlusion map); 0 = never left out
    UINT32 mListenerCapacity = 0;
    UINT32 mListenerCount = 0;
    NODE_LISTENER_ENTRY* mListeners = nullptr;
    SkBitmap* mPicture = nullptr;  // owned by the picture caches (or the caller of SetPicture)
    INT32 mPictureWidth = 0;
    INT32 mPictureHeight = 0;
    float mColorMatrix[20] = {};
    INT32 mReferenceCount = 1;
    const CHAR8* mImageName = nullptr;  // nothing sets it
    // Set while the node's events are in flight and it is torn down: handlers stop.
    UINT8 mDestroying = 0;
    // The node or a descendant was made dirty since the layer walk last visited it.
    UINT8 mSubtreeDirty = 1;
    const VOID* mTreeTag = nullptr;
};

#undef DRAW_NODE_PROPERTY
#undef DRAW_NODE_PLAIN_PROPERTY
