// A new image file, made so that no reader ever sees it part-written and no file that
// appeared meanwhile under its name is replaced.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace disk {

// Writes image to a file with no name yet (or, where the file system has no such files, a
// hidden one beside path), makes it durable, takes the exclusive lock that makers take, and
// only then links it under path. Returns the open read-write descriptor, still holding the
// lock; -1 with errno set when nothing was made (EEXIST: another file took the name first;
// ENOSPC, EFBIG: the file system or the file size limit had no room). Nothing is left behind
// on failure. beforeLink, when given, runs just before the name appears (for tests).
int CreateImageFile(const std::string& path, const std::vector<uint8_t>& image, const std::function<void()>& beforeLink = {});

}  // namespace disk
