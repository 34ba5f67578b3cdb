// The favourites' store: the list of setup questions the user keeps as favourites, read from
// and written to "MyFav", and the "CheckFavDelAll" flag that says the user deleted them all.
//
// Both variables are writable by the operating system at run time: a "MyFav" whose size is no
// whole number of entries or is larger than any list the setup keeps, or whose attributes are
// not the setup's own, is read as absent; so is a "CheckFavDelAll" that is not one byte of 0
// or 1 with boot-service attributes.
#pragma once

#include "uefi/base.h"

// One favourite (the element of "MyFav"): the question's two keys and its page's form id.
#pragma pack(push, 1)
struct SETUP_ITEM_REF {
    UINT16 QuestionKey;
    UINT16 SecondKey;
    UINT16 FormId;
};
#pragma pack(pop)
static_assert(sizeof(SETUP_ITEM_REF) == 6);

inline constexpr CHAR16 kMyFavName[] = u"MyFav";
inline constexpr CHAR16 kCheckFavDelAllName[] = u"CheckFavDelAll";
constexpr UINT32 kMyFavAttributes = 7;           // non-volatile, boot-service and runtime access
constexpr UINT32 kCheckFavDelAllAttributes = 3;  // non-volatile and boot-service access
// Entries a loaded list may grow by; and the most a stored list may hold to be taken.
constexpr UINTN kFavouriteRoom = 100;
constexpr UINTN kMostStoredFavourites = 1000;

// The list (pool, owned here), its entries and its room in entries; null until loaded.
extern SETUP_ITEM_REF* gFavourites;
extern UINTN gFavouriteCount;
extern UINTN gFavouriteCapacity;

// The entries of a stored list's bytes: EFI_SUCCESS with the count, or EFI_COMPROMISED_DATA
// for a size that is no whole number of entries or holds more than kMostStoredFavourites.
EFI_STATUS CheckStoredFavourites(UINTN size, UINT32 attributes, UINTN* outCount);
// Loads the list from "MyFav" once (a list already loaded stays): the stored entries with room
// for kFavouriteRoom more, or an empty list of that room when "MyFav" is absent or refused.
EFI_STATUS LoadFavourites();
// Adds an entry; EFI_OUT_OF_RESOURCES when the list is full or not loaded.
EFI_STATUS AddFavourite(const SETUP_ITEM_REF* entry);
// Writes the list as "MyFav" when it is loaded (count x 6 bytes); EFI_SUCCESS without one.
EFI_STATUS WriteFavourites();
// The "delete all" flag: 1 or 0 as stored, 0 when absent or refused.
UINT8 ReadCheckFavDelAll();
EFI_STATUS WriteCheckFavDelAll(UINT8 value);
VOID FreeFavourites();
