// SPDX-License-Identifier: MIT
// The pictures of the window, read from the program's resources into plain
// pixel arrays: the two bitmaps (their bottom-left colour drawn transparent)
// and the file-copy clip (a PNG strip, decoded by the system's imaging
// component), and how one is drawn over the page colour at any size.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace tzl::winview
{

// Straight (not premultiplied) 0xAARRGGBB pixels, top row first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    bool empty() const { return pixels.empty(); }
    std::uint32_t at(int x, int y) const
    {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

// An uncompressed 24- or 32-bit BMP file kept as an RCDATA resource.
Image loadBitmapResource(HINSTANCE instance, const wchar_t *name);
// A PNG kept as an RCDATA resource; empty when the system cannot decode it.
Image loadPngResource(HINSTANCE instance, const wchar_t *name);
// Every pixel of the bottom-left pixel's colour becomes transparent.
void makeTransparentFromBottomLeft(Image &image);
// Rows [top, top + height) of a strip.
Image cutRows(const Image &strip, int top, int height);

// Draws the image over a plain background into the rectangle given,
// stretched to it (the caller passes the size scaled for the screen).
void drawImage(HDC dc, const Image &image, COLORREF background, const RECT &target);

} // namespace tzl::winview
