// The make-disk procedure over a drive: check the blank diskette, write label, boot sector and
// test program, read everything back. It shows nothing itself; it asks its prompts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "maker/make_outcome.h"

// The two images a make writes to the diskette, locked by their owner for the make.
// A message box's text, as wsprintf writes it: 256 characters with the NUL.
constexpr size_t MessageSize = 256;

struct MakeImages {
    const uint8_t* testProgram;
    int32_t testProgramSize;
    const uint8_t* loader;  // testdisk::LoaderSize bytes
};

// What a make tells and asks the user.
class MakePrompts {
public:
    // The make has reached the step-th of its stepCount points; a caption, when given, names
    // the stage from there on.
    virtual void Progress(const char* caption, int step, int stepCount) = 0;
    // The make failed and the diskette is as it was.
    virtual void Failure(const char* text) = 0;
    // A condition the user can fix at the drive: true to try again, false to abort.
    virtual bool Retry(const char* text) = 0;
    // The disk is made.
    virtual void Ready(const char* text) = 0;

protected:
    ~MakePrompts() = default;
};

// Turns the blank diskette in drive A: or B: into a test disk and verifies it; all or
// nothing: a make that does not end verified leaves the diskette as it was.
MakeOutcome MakeTestDisk(char letter, const MakeImages& images, MakePrompts& prompts);
