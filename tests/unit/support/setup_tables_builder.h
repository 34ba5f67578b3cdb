// Hand-built live setup tables for the form-engine tests: variables, pages and controls laid
// out as the intake's merge lays them out, with the variable cache holding given bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/core_reset.h"
#include "core/ifr_ranges.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "platform/lib/memory.h"

namespace tables_test {

// Works in two phases: the adding calls collect specs in vectors, then Install lays them out as
// flat blocks and points the core's globals into them. The globals borrow this object's memory, so
// it must stay alive while the tables are in use; the destructor takes them down.
class TableBuilder {
public:
    ~TableBuilder() { Uninstall(); }

    // A variable with cached bytes; returns its index.
    uint32_t Variable(const std::vector<uint8_t>& bytes, uint16_t varStoreId = 1, uint32_t flags = 0,
                      uint64_t hiiHandle = kHandle) {
        SETUP_VARIABLE v = {};
        v.VarStoreId = varStoreId;
        v.Flags = flags;
        v.HiiHandle = hiiHandle;
        v.Size = uint16_t(bytes.size());
        v.Name[0] = u'V';
        // Names tell the variables apart by their index: the first is V0, the fourth V3.
        v.Name[1] = char16_t(u'0' + mVariables.size());
        mVariables.push_back(v);
        // Kept in step with mVariables: the same index finds a variable's record and its bytes.
        mCached.push_back(bytes);
        return uint32_t(mVariables.size() - 1);
    }
    // A page; returns its index (page 0 is the root page, made by the first call).
    uint16_t Page(uint64_t hiiHandle = kHandle, uint16_t formId = 1, uint16_t parent = 0, uint16_t formSet = 0) {
        // Page 0 is a zeroed placeholder, so the first page a caller adds gets index 1.
        if (mPages.empty())
            mPages.push_back({});
        PageSpec page;
        page.Header().HiiHandle = hiiHandle;
        page.Header().FormId = formId;
        page.Header().ParentPageIndex = parent;
        page.Header().FormSetIndex = formSet;
        page.Header().PageIndex = uint16_t(mPages.size());
        mPages.push_back(page);
        return uint16_t(mPages.size() - 1);
    }
    // A control on a page: opcode and condition point into the caller's IFR.
    void Control(uint16_t page, SETUP_CONTROL header, std::vector<uint8_t> values = {}) {
        header.PageIndex = page;
        // A control without a handle of its own takes its page's; `page` must be an index that
        // Page returned.
        if (!header.HiiHandle)
            header.HiiHandle = mPages[page].Header().HiiHandle;
        // The page remembers the control's index, since its byte offset is not known until
        // Install; the 0 pushed below holds that offset's place.
        mPages[page].Controls.push_back(mControls.size());
        std::vector<uint8_t> record(sizeof(SETUP_CONTROL) + values.size());
        std::memcpy(record.data(), &header, sizeof(header));
        if (!values.empty())
            std::memcpy(record.data() + sizeof(header), values.data(), values.size());
        // Rounded up to a multiple of 8 so that the next record starts aligned within the block:
        // 13 bytes would become 16.
        record.resize((record.size() + 7) & ~size_t(7));
        mControlRecords.push_back(record);
        mControls.push_back(0);
    }
    // Makes the IFR readable by the form engine's walks.
    void Ifr(const std::vector<uint8_t>& bytes) {
        // Registered at once, by address: the caller's vector must neither move nor be freed
        // before Uninstall.
        RegisterIfrRange(bytes.data(), bytes.size());
        mRanges.push_back(bytes.data());
    }
    void FormSet(const EFI_GUID& guid, uint16_t formClass = 0, uint16_t subClass = 0) {
        mFormSets.push_back({guid, formClass, subClass});
    }

    // Controls are laid out first because the page records store their offsets. Each block is
    // rebuilt from the specs, so a further call after adding more publishes a fresh set.
    void Install() {
        // Controls.
        mControlBlock.clear();
        for (size_t i = 0; i < mControlRecords.size(); i++) {
            // The offset is taken before the append: the first control is at 0, the next where the
            // first one's padded record ends.
            mControls[i] = uint32_t(mControlBlock.size());
            mControlBlock.insert(mControlBlock.end(), mControlRecords[i].begin(), mControlRecords[i].end());
        }
        // The zeroed tail also keeps the block from being empty when there are no controls.
        mControlBlock.resize(mControlBlock.size() + 8);
        // Pages: offset table, then the records.
        if (mPages.empty())
            mPages.push_back({});
        // A count, then one offset per page: with three pages the table takes 16 bytes, and the
        // first record starts at 16.
        mPageBlock.assign(4 + 4 * mPages.size(), 0);
        Put32(mPageBlock, 0, uint32_t(mPages.size()));
        for (size_t p = 0; p < mPages.size(); p++) {
            Put32(mPageBlock, 4 + 4 * p, uint32_t(mPageBlock.size()));
            // Must be set before the header is copied into the block below.
            mPages[p].Header().ControlCount = uint32_t(mPages[p].Controls.size());
            // An offset rather than a pointer, as the resize may move the block.
            const size_t at = mPageBlock.size();
            mPageBlock.resize(at + sizeof(SETUP_PAGE) + 4 * mPages[p].Controls.size());
            std::memcpy(&mPageBlock[at], mPages[p].Raw, sizeof(SETUP_PAGE));
            // Behind the page header come its controls' byte offsets in the control block,
            // translated from the indices kept in the spec.
            for (size_t c = 0; c < mPages[p].Controls.size(); c++)
                Put32(mPageBlock, at + sizeof(SETUP_PAGE) + 4 * c, mControls[mPages[p].Controls[c]]);
        }
        // Variables.
        mVariableBlock.assign(4 + 4 * mVariables.size(), 0);
        Put32(mVariableBlock, 0, uint32_t(mVariables.size()));
        for (size_t v = 0; v < mVariables.size(); v++) {
            // Records on 8-byte boundaries, as the image lays them out.
            const size_t at = (mVariableBlock.size() + 7) & ~size_t(7);
            // With two variables the offset table ends at 12, so the first record goes to 16; the
            // resize zeroes the gap.
            Put32(mVariableBlock, 4 + 4 * v, uint32_t(at));
            mVariableBlock.resize(at + sizeof(SETUP_VARIABLE));
            std::memcpy(&mVariableBlock[at], &mVariables[v], sizeof(SETUP_VARIABLE));
        }
        mFormSetBlock.assign(4 + 4 * mFormSets.size(), 0);
        Put32(mFormSetBlock, 0, uint32_t(mFormSets.size()));
        for (size_t f = 0; f < mFormSets.size(); f++) {
            Put32(mFormSetBlock, 4 + 4 * f, uint32_t(mFormSetBlock.size()));
            const size_t at = mFormSetBlock.size();
            mFormSetBlock.resize(at + sizeof(FORM_SET_ID_ENTRY));
            std::memcpy(&mFormSetBlock[at], &mFormSets[f], sizeof(FORM_SET_ID_ENTRY));
        }
        mPageBlock.reserve(mPageBlock.size());
        // The pointers are published after the blocks have stopped growing, since growth could
        // move them. The first two name the same page block, once as bytes and once as its offset
        // table.
        gSetupData = mPageBlock.data();
        gPageTable = reinterpret_cast<UINT32*>(mPageBlock.data());
        gControlTable = mControlBlock.data();
        gVariableTable = reinterpret_cast<UINT32*>(mVariableBlock.data());
        gFormSetIdTable = mFormSets.empty() ? nullptr : reinterpret_cast<UINT32*>(mFormSetBlock.data());
        // The cache.
        FreeCacheEntries(&gVariableCache);
        // On failure the tables stay published, but no variable gets cached bytes.
        if (IsError(gVariableCache.Resize(mVariables.size())))
            return;
        for (size_t v = 0; v < mVariables.size(); v++) {
            if (mCached[v].empty())
                continue;
            // The cache gets its own copy, so writes through it leave mCached as the test gave it,
            // and the next Install starts from those bytes again.
            gVariableCache[v].Buffer = static_cast<UINT8*>(AllocateCopyBuffer(mCached[v].size(), mCached[v].data()));
            gVariableCache[v].Size = mCached[v].size();
        }
    }

    // The destructor runs this again after an explicit call; clearing mRanges keeps a range from
    // being unregistered twice.
    void Uninstall() {
        for (const uint8_t* range : mRanges)
            UnregisterIfrRange(range);
        mRanges.clear();
        ResetCore();  // the tables and the cache built over them
    }

    // Copies what the cache holds now, including changes made since Install; an entry without a
    // buffer gives an empty vector. The index is not checked.
    std::vector<uint8_t> Cached(uint32_t index) const {
        const VARIABLE_CACHE_ENTRY& entry = gVariableCache[index];
        return entry.Buffer ? std::vector<uint8_t>(entry.Buffer, entry.Buffer + entry.Size) : std::vector<uint8_t>();
    }

    // The default handle of both variables and pages, so they match unless a test passes another.
    static constexpr uint64_t kHandle = 0x5000;

private:
    struct PageSpec {
        // Aligned so that Header can view the raw bytes as a SETUP_PAGE.
        alignas(8) uint8_t Raw[sizeof(SETUP_PAGE)] = {};
        SETUP_PAGE& Header() { return *reinterpret_cast<SETUP_PAGE*>(Raw); }
        std::vector<size_t> Controls;
    };
    static void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value) { std::memcpy(&out[at], &value, 4); }

    std::vector<SETUP_VARIABLE> mVariables;
    std::vector<std::vector<uint8_t>> mCached;
    std::vector<PageSpec> mPages;
    std::vector<std::vector<uint8_t>> mControlRecords;
    // Each control's byte offset in mControlBlock, 0 until Install fills it in.
    std::vector<uint32_t> mControls;
    std::vector<FORM_SET_ID_ENTRY> mFormSets;
    std::vector<const uint8_t*> mRanges;
    std::vector<uint8_t> mControlBlock, mPageBlock, mVariableBlock, mFormSetBlock;
};

// A cache entry of each variable's declared size (8 bytes when it declares none), zeroed: the
// host has no form drivers to answer for their stores.
inline void ZeroedCacheForEveryVariable() {
    const UINT32 count = GetVariableCount();
    // Replaces the whole cache, including bytes given to a TableBuilder, so it belongs after
    // Install.
    FreeCacheEntries(&gVariableCache);
    if (IsError(gVariableCache.Resize(count)))
        return;
    for (UINT32 i = 0; i < count; i++) {
        const UINTN size = GetSetupVariable(i)->Size ? GetSetupVariable(i)->Size : 8;
        gVariableCache[i] = {static_cast<UINT8*>(AllocateZeroedBuffer(size)), size};
    }
}

}  // namespace tables_test
