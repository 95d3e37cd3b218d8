// Word wrap as a left-aligned static control does it: at spaces within the width, at line
// breaks always, a word longer than the width cut.
#pragma once

#include <string>
#include <vector>

namespace win {

std::vector<std::string> WrapText(const std::string& text, int width);

}  // namespace win
