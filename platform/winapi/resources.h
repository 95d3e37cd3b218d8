// The resources compiled into the executable, which the resource calls of <windows.h> find:
// the maker's resource file fills this registry where a Windows build has a resource script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

namespace win {

// One control of a dialog template; position and size in dialog units.
struct DialogItem {
    std::string ClassName;  // "BUTTON", "STATIC", ...
    int Id = 0;
    std::string Text;
    int X = 0, Y = 0, W = 0, H = 0;
    DWORD Style = 0;
};

struct DialogTemplate {
    DWORD Style = 0;
    int X = 0, Y = 0, W = 0, H = 0;  // dialog units
    std::string Caption;
    std::vector<DialogItem> Items;  // in tab order
};

// An entry's bytes: where they lie in the program, or a copy that the registry holds and that
// a block loaded from it keeps when the entry is replaced.
struct ResourceBytes {
    std::span<const uint8_t> bytes;
    std::shared_ptr<const std::vector<uint8_t>> held;  // none for the program's own bytes
};

// Maps (type name, integer id) to bytes and a DIALOG id to its template. Adding an entry
// that exists replaces it (tests use this); handles already loaded keep their old bytes.
class ResourceRegistry {
public:
    void AddData(const std::string& type, int id, std::vector<uint8_t> bytes);
    // Bytes that last as long as the program (built into it), used where they are.
    void AddStaticData(const std::string& type, int id, const void* data, size_t size);
    void RemoveData(const std::string& type, int id);
    const ResourceBytes* FindData(const std::string& type, int id) const;  // null when missing

    void AddDialog(int id, DialogTemplate dialog);
    void RemoveDialog(int id);
    const DialogTemplate* FindDialog(int id) const;  // null when missing

    void Clear();

private:
    struct DataEntry {
        std::string type;
        int id;
        ResourceBytes data;
    };
    std::vector<DataEntry> data_;
    std::vector<std::pair<int, DialogTemplate>> dialogs_;
};

ResourceRegistry& Resources();

// The executable's resource file fills the registry with a static object of this kind:
//   static const win::ResourceScript script([](win::ResourceRegistry& r) { ... });
struct ResourceScript {
    explicit ResourceScript(void (*fill)(ResourceRegistry&)) { fill(Resources()); }
};

}  // namespace win
