// The application object of the disk maker: one frame around the make-disk dialog.
#pragma once

#include "platform/classlib/owl.h"

class Kestrin : public TApplication {
public:
    Kestrin(const char* name) : TApplication(name) {}
    ~Kestrin() override = default;
    void InitMainWindow() override;
};
