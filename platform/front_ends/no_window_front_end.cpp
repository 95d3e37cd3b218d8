// The window front end of a build without GTK 3: there is none, and it says why.
#include "platform/front_ends/window_front_end.h"

namespace win {

std::unique_ptr<FrontEnd> OpenWindowFrontEnd(std::string* whyNot, FooterLines) {
    if (whyNot) *whyNot = "this kestrin was built without GTK 3 (libgtk-3-dev)";
    return nullptr;
}

}  // namespace win
