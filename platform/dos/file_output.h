// The run-time library's buffered file output, over the DOS stand-in (functions 3Ch, 40h, 3Eh).
#pragma once

#include <cstddef>

namespace crt {

struct File;

// Binary, created or truncated; null on failure.
File* OpenForWrite(const char* path);
// The number of bytes taken; fewer than size when the data could not be written out.
size_t Write(const void* data, size_t size, File* file);
// 0, or -1 when buffered data could not be written out. The file counts as closed either way.
int Close(File* file);

}  // namespace crt
