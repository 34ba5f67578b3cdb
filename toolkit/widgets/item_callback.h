// CItemCallback: a small reference-counted object through which a part of a widget (a list
// row, a switch, a check box, a button's activation) reports to the widget that owns it.
#pragma once

#include "toolkit/toolkit_heap.h"
#include "uefi/base.h"

class CWidget;

class CItemCallback {
public:
    TOOLKIT_HEAP_OBJECT
    explicit CItemCallback(CWidget* target) : mTarget(target) {}

    virtual VOID Retain() { mReferenceCount++; }  // 0
    // Frees the object at 0.
    virtual VOID Release() {                      // 1
        if (--mReferenceCount == 0)
            delete this;
    }
    virtual VOID Invoke(UINT32 index) = 0;        // 2

    CWidget* mTarget;  // borrowed: the owner outlives its callbacks' use
    INT32 mReferenceCount = 1;

protected:
    virtual ~CItemCallback() = default;
};
