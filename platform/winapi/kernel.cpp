// KERNEL stand-ins: resources from the registry behind 16-bit handles, drive types and the
// version word.
#include <algorithm>
#include <cstring>
#include <memory>

#include <strings.h>

#include "platform/dos/machine.h"
#include "platform/winapi/resources.h"
#include "platform/winapi/window_system.h"
#include <windows.h>

namespace win {
namespace {

// Type names compare without case, as Windows compares them.
bool SameType(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

void ResourceRegistry::AddData(const std::string& type, int id, std::vector<uint8_t> bytes) {
    RemoveData(type, id);
    auto held = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    data_.push_back({type, id, {*held, held}});
}

void ResourceRegistry::AddStaticData(const std::string& type, int id, const void* data, size_t size) {
    RemoveData(type, id);
    data_.push_back({type, id, {{static_cast<const uint8_t*>(data), size}, nullptr}});
}

void ResourceRegistry::RemoveData(const std::string& type, int id) {
    std::erase_if(data_, [&](const DataEntry& e) { return e.id == id && SameType(e.type, type); });
}

const ResourceBytes* ResourceRegistry::FindData(const std::string& type, int id) const {
    for (const DataEntry& e : data_)
        if (e.id == id && SameType(e.type, type)) return &e.data;
    return nullptr;
}

void ResourceRegistry::AddDialog(int id, DialogTemplate dialog) {
    RemoveDialog(id);
    dialogs_.emplace_back(id, std::move(dialog));
}

void ResourceRegistry::RemoveDialog(int id) {
    std::erase_if(dialogs_, [&](const auto& entry) { return entry.first == id; });
}

const DialogTemplate* ResourceRegistry::FindDialog(int id) const {
    for (const auto& entry : dialogs_)
        if (entry.first == id) return &entry.second;
    return nullptr;
}

void ResourceRegistry::Clear() {
    data_.clear();
    dialogs_.clear();
}

ResourceRegistry& Resources() {
    static ResourceRegistry registry;
    return registry;
}

namespace {

// An integer type becomes "#n", as resource compilers name them.
std::string TypeName(LPCSTR type) {
    if (IS_INTRESOURCE(type)) return "#" + std::to_string(reinterpret_cast<uintptr_t>(type));
    return type;
}

// A found resource (HRSRC) names an entry; a loaded one (HGLOBAL) holds the bytes it was
// loaded with, so a test that replaces an entry does not pull bytes from under a locked pointer.
struct FoundResource {
    std::string type;
    int id;
};
struct LoadedBlock {
    ResourceBytes data;
    int locks = 0;
};

struct HandleTables {
    std::vector<FoundResource> found;           // HRSRC n is found[n - 1]
    std::vector<std::unique_ptr<LoadedBlock>> loaded;  // HGLOBAL n is loaded[n - 1]
    size_t freedWhileLocked = 0;
};

HandleTables& Tables() {
    static HandleTables tables;
    return tables;
}

LoadedBlock* Block(HGLOBAL handle) {
    auto& loaded = Tables().loaded;
    if (handle == 0 || handle > loaded.size()) return nullptr;
    return loaded[handle - 1].get();
}

}  // namespace

size_t BlocksFreedWhileLocked() { return Tables().freedWhileLocked; }

}  // namespace win

HRSRC FindResource(HINSTANCE, LPCSTR name, LPCSTR type) {
    using namespace win;
    if (!name || !type || !IS_INTRESOURCE(name)) return 0;
    int id = int(reinterpret_cast<uintptr_t>(name));
    std::string typeName = TypeName(type);
    if (!Resources().FindData(typeName, id)) return 0;
    // The same resource found again has the same handle, so handles never run out.
    auto& found = Tables().found;
    for (size_t i = 0; i < found.size(); ++i)
        if (found[i].id == id && found[i].type == typeName) return HRSRC(i + 1);
    if (found.size() >= 0xFFFF) return 0;
    found.push_back({typeName, id});
    return HRSRC(found.size());
}

HGLOBAL LoadResource(HINSTANCE, HRSRC resource) {
    using namespace win;
    auto& tables = Tables();
    if (resource == 0 || resource > tables.found.size()) return 0;
    const FoundResource& f = tables.found[resource - 1];
    const ResourceBytes* data = Resources().FindData(f.type, f.id);
    if (!data) return 0;
    auto block = std::make_unique<LoadedBlock>();
    block->data = *data;
    // Freed handles are given out again, as Windows does, so a long run never runs out.
    auto& loaded = tables.loaded;
    auto freeSlot = std::find(loaded.begin(), loaded.end(), nullptr);
    if (freeSlot != loaded.end()) {
        *freeSlot = std::move(block);
        return HGLOBAL(freeSlot - loaded.begin() + 1);
    }
    if (loaded.size() >= 0xFFFF) return 0;
    loaded.push_back(std::move(block));
    return HGLOBAL(loaded.size());
}

LPVOID LockResource(HGLOBAL handle) {
    win::LoadedBlock* block = win::Block(handle);
    if (!block) return nullptr;
    ++block->locks;
    // A locked block of no bytes is still a block: its pointer is not null, as the caller
    // takes null for a lock that did not happen and so would not unlock it.
    static uint8_t noBytes;
    // Resource bytes are read-only, as Windows maps them: the pointer shares the registry's.
    return block->data.bytes.empty() ? &noBytes : const_cast<uint8_t*>(block->data.bytes.data());
}

DWORD GlobalSize(HGLOBAL handle) {
    win::LoadedBlock* block = win::Block(handle);
    return block ? DWORD(block->data.bytes.size()) : 0;
}

BOOL GlobalUnlock(HGLOBAL handle) {
    win::LoadedBlock* block = win::Block(handle);
    if (!block || block->locks == 0) return FALSE;
    --block->locks;
    return block->locks > 0;
}

BOOL FreeResource(HGLOBAL handle) {
    win::LoadedBlock* block = win::Block(handle);
    if (!block) return TRUE;
    if (block->locks > 0) ++win::Tables().freedWhileLocked;
    win::Tables().loaded[handle - 1].reset();
    return FALSE;
}

UINT GetDriveType(int drive) {
    const disk::DisketteDrive* d = dos::Drives().Drive(drive);
    if (!d || !d->Exists()) return 0;
    return d->IsRemovable() ? DRIVE_REMOVABLE : DRIVE_FIXED;
}

DWORD GetVersion() {
    constexpr WORD windows310 = 0x0A03;  // major in the low byte
    return MAKELONG(windows310, dos::DosVersion());
}
