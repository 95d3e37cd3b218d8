// The Windows 3.1 KERNEL calls of include/windows.h: drives and the DOS version from our DOS
// machine, the size of a loaded resource from the module's resource table.
#include <windows.h>

#include <map>

#include "platform/dos/machine.h"

#undef LoadResource
#undef GlobalSize

namespace {

// Win32 resources are never freed: a handle keeps its size for the life of the program.
std::map<HGLOBAL, SIZE_T>& ResourceSizes() {
    static std::map<HGLOBAL, SIZE_T> sizes;
    return sizes;
}

}  // namespace

UINT Win16DriveType(int drive) {
    const disk::DisketteDrive* d = drive >= 0 ? dos::Drives().Drive(drive) : nullptr;
    if (!d || !d->Exists()) return 0;
    return d->IsRemovable() ? DRIVE_REMOVABLE : DRIVE_FIXED;
}

DWORD Win16Version() {
    constexpr WORD windows310 = 0x0A03;  // major in the low byte
    return MAKELONG(windows310, dos::DosVersion());
}

HGLOBAL Win16LoadResource(HMODULE module, HRSRC found) {
    if (!found) return nullptr;
    HGLOBAL handle = ::LoadResource(module, found);
    if (handle) ResourceSizes()[handle] = ::SizeofResource(module, found);
    return handle;
}

SIZE_T Win16GlobalSize(HGLOBAL handle) {
    if (!handle) return 0;
    auto known = ResourceSizes().find(handle);
    return known != ResourceSizes().end() ? known->second : ::GlobalSize(handle);
}
