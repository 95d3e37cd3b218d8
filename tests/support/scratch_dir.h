// A scratch directory for one test, removed with everything in it.
#pragma once

#include <string>

namespace testsupport {

class ScratchDir {
public:
    ScratchDir();  // throws std::runtime_error when no directory can be made
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace testsupport
