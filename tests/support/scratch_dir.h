// A scratch directory for one test, removed with everything in it.
#pragma once

#include <string>
#include <utility>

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

// Removes a directory with everything in it when it goes out of scope, unless kept: a
// constructor that made its directory and then throws leaves nothing behind.
class RemovedUnlessKept {
public:
    explicit RemovedUnlessKept(std::string path) : path_(std::move(path)) {}
    ~RemovedUnlessKept();
    RemovedUnlessKept(const RemovedUnlessKept&) = delete;
    RemovedUnlessKept& operator=(const RemovedUnlessKept&) = delete;
    void Keep() { path_.clear(); }

private:
    std::string path_;
};

}  // namespace testsupport
