#include "core/screen_text.h"

#include <cstdint>
#include <cstdio>
#include <unordered_map>

#include "chipset/crtc.h"
#include "chipset/gate_array.h"
#include "host/file_write.h"

namespace {

constexpr uint32_t FONT_OFFSET = 0x3800;  // character matrix in the OS ROM: 256 x 8 bytes

// Screen byte address of CRTC character ma, scan line l, byte b (0 or 1):
//   bits 15-14 = ma bits 13-12, bits 13-11 = l, bits 10-1 = ma bits 9-0, bit 0 = b
uint16_t screen_address(uint32_t ma, uint32_t l, uint32_t b)
{
    return uint16_t(((ma & 0x3000) << 2) | ((l & 7) << 11) | ((ma & 0x3FF) << 1) | b);
}

// Pen of pixel k of a byte in each mode (bit 0 of the pen first).
uint8_t pen_of(uint32_t mode, uint8_t v, int k)
{
    auto bit = [v](int n) { return (v >> n) & 1; };
    switch (mode) {
    case 1: return uint8_t(bit(7 - k) | bit(3 - k) << 1);
    case 2: return uint8_t(bit(7 - k));
    default:  // modes 0 and 3
        return k == 0 ? uint8_t(bit(7) | bit(3) << 1 | bit(5) << 2 | bit(1) << 3)
                      : uint8_t(bit(6) | bit(2) << 1 | bit(4) << 2 | bit(0) << 3);
    }
}

// The 8x8 pens of one text cell at text column col of the row starting at ma.
void cell_pens(uint32_t mode, uint32_t ma, int col, uint8_t pens[8][8])
{
    const int bytes = mode == 2 ? 1 : mode == 1 ? 2 : 4;  // screen bytes per 8-pixel character
    const int per_byte = 8 / bytes;
    for (int l = 0; l < 8; ++l)
        for (int i = 0; i < bytes; ++i) {
            const uint32_t byte_index = uint32_t(col * bytes + i);
            const uint8_t v = ram_base[screen_address(ma + byte_index / 2, uint32_t(l), byte_index & 1)];
            for (int k = 0; k < per_byte; ++k) pens[l][i * per_byte + k] = pen_of(mode, v, k);
        }
}

uint64_t pattern_key(const uint8_t rows[8])
{
    uint64_t key = 0;
    for (int i = 0; i < 8; ++i) key = key << 8 | rows[i];
    return key;
}

}  // namespace

std::string screen_text()
{
    if (!ram_base || !lower_rom) return {};
    // Glyph patterns of the ROM's character matrix; printable ASCII wins a tie.
    std::unordered_map<uint64_t, char> glyphs;
    for (int pass = 0; pass < 2; ++pass)
        for (int c = 255; c >= 32; --c) {
            const bool printable = c < 127;
            if (printable != (pass == 1)) continue;
            glyphs[pattern_key(lower_rom + FONT_OFFSET + c * 8)] = printable ? char(c) : '?';
        }

    const uint32_t mode = gate_array_state.mode & 3;
    // Text columns per row of R1 CRTC characters (two bytes each).
    const int columns = mode == 1 ? crtc_state.regs[1] : mode == 2 ? crtc_state.regs[1] * 2 : crtc_state.regs[1] / 2;
    const int rows = crtc_state.regs[6] & 0x7F;
    const uint32_t start = uint32_t(crtc_state.regs[12] & 0x3F) << 8 | crtc_state.regs[13];
    std::string text;
    for (int row = 0; row < rows; ++row) {
        std::string line;
        const uint32_t ma = start + uint32_t(row) * crtc_state.regs[1];
        for (int col = 0; col < columns; ++col) {
            uint8_t pens[8][8];
            cell_pens(mode, ma, col, pens);
            const uint8_t fg = pens[0][0];
            int other = -1;
            bool two_pens = true;
            uint8_t pattern[8] = {};
            for (int l = 0; l < 8; ++l)
                for (int k = 0; k < 8; ++k) {
                    const uint8_t p = pens[l][k];
                    if (p == fg) continue;
                    if (other < 0) other = p;
                    else if (p != other) two_pens = false;
                    pattern[l] |= uint8_t(0x80 >> k);
                }
            if (other < 0) {
                line += ' ';
                continue;
            }
            char ch = '?';
            if (two_pens) {
                auto it = glyphs.find(pattern_key(pattern));
                if (it == glyphs.end()) {
                    for (uint8_t& r : pattern) r = uint8_t(~r);
                    it = glyphs.find(pattern_key(pattern));
                }
                if (it != glyphs.end()) ch = it->second;
            }
            line += ch;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line;
        text += '\n';
    }
    return text;
}

bool screen_text_write(const char* path)
{
    const std::string text = screen_text();
    return file_write_whole(path, text.data(), text.size());
}
