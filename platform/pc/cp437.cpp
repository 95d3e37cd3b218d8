// The code page 437 table.
#include "platform/pc/cp437.h"

namespace pc {
namespace {

// Glyphs of 0x00 to 0x1F and 0x7F to 0xFF; 0x20 to 0x7E are ASCII.
constexpr const char* Low[32] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
};
// Entry 0 is 0x7F, and the rows of sixteen after it start at 0x80; 0xE1 is entry 0x62, "ß".
constexpr const char* High[129] = {
    "⌂",
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " ",
};
// One cell per character from 0x20, each with room for the character and its terminator, filled on
// demand.
char Ascii[0x60][2];

}  // namespace

// The pointer refers to static storage and stays valid; a repeated call writes the same bytes to
// the same cell, so earlier results keep their text.
const char* Cp437ToUtf8(uint8_t character) {
    if (character < 0x20) return Low[character];
    if (character >= 0x7F) return High[character - 0x7F];
    char* cell = Ascii[character - 0x20];
    cell[0] = char(character);
    cell[1] = '\0';
    return cell;
}

// Each input byte becomes one to three UTF-8 bytes, so the result can be longer than the text. A
// zero byte becomes a space and does not end the string.
std::string Cp437ToUtf8(const std::string& text) {
    std::string out;
    for (char c : text) out += Cp437ToUtf8(uint8_t(c));
    return out;
}

}  // namespace pc
