// The window front end: shows the window tree in desktop windows (GTK 3), each control a
// widget at the pixels the application gives it, and feeds keys and clicks back into the
// queue as the terminal front end does.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/winapi/window_system.h"

namespace win {

// A line shown under the dialog in its window: about a drive (0 A:, 1 B:), which the button
// beside it then chooses (platform/front_ends/drive_choice.h), or about none (-1).
struct FooterLine {
    std::string text;
    int drive = -1;
};
// The lines, asked for again whenever the windows change.
using FooterLines = std::function<std::vector<FooterLine>()>;

// Opens the desktop's display; null, with the reason in whyNot, when no window can be
// opened (no display named, the display does not answer, a build without GTK).
std::unique_ptr<FrontEnd> OpenWindowFrontEnd(std::string* whyNot, FooterLines footer = {});

}  // namespace win
