/*
 * Paints a grid of characters into a new pixel buffer, each character becoming a square block of
 * one colour, centred on a plain background that also shows through the '.' cells.
 */
#include "window_ui/gtk/icon.hpp"

#include <array>
#include <cstdint>

namespace window::ui {

namespace {

// 14 by 15: '#' bone, 'o' eyes.
constexpr std::array<const char*, 15> kSkull = {
    "...########...", ".############.", "##############", "##############", "#o...####....#",
    "#.o..####....#", "#..o.####....#", "#.o..####....#", "#o...####oooo#", "######..######",
    ".#####..#####.", "..##########..", "..#.#.##.#.#..", "..#.#.##.#.#..", "..#........#..",
};

struct Rgb {
    std::uint8_t r, g, b;
};
constexpr Rgb kInk{0x05, 0x07, 0x06};
constexpr Rgb kBone{0xE9, 0xED, 0xE8};
constexpr Rgb kEye{0x39, 0xFF, 0x88};

constexpr int kSize = 64;
constexpr int kCell = 4;  // each mark pixel is 4 by 4
// 14 columns take 56 pixels, which leaves (64 - 56) / 2 = 4 on either side.
constexpr int kLeft = (kSize - 14 * kCell) / 2;
// 15 rows take 60 pixels, which leaves 2 above and below.
constexpr int kTop = (kSize - 15 * kCell) / 2;

}  // namespace

GdkPixbuf* skull_icon() {
    auto* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kSize, kSize);
    int stride = gdk_pixbuf_get_rowstride(picture);
    guchar* pixels = gdk_pixbuf_get_pixels(picture);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            Rgb colour = kInk;
            int col = (x - kLeft) / kCell, row = (y - kTop) / kCell;
            // The x and y tests are needed beside the col and row ones: integer division rounds
            // toward zero, so x = 1 gives (1 - 4) / 4 = 0 and would pass for column 0.
            if (x >= kLeft && y >= kTop && col < 14 && row < 15) {
                char mark = kSkull[row][col];
                if (mark == '#') colour = kBone;
                if (mark == 'o') colour = kEye;
            }
            // Rows lie stride bytes apart, which may be more than 64 * 3 because of padding.
            guchar* p = pixels + y * stride + x * 3;
            p[0] = colour.r;
            p[1] = colour.g;
            p[2] = colour.b;
        }
    }
    return picture;
}

}  // namespace window::ui
