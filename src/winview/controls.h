// SPDX-License-Identifier: MIT
// The window's own controls, where no standard one has the look: the plain
// panel (the pages and the areas of the Choice page), the picture, the
// segmented progress bar, the file-copy clip, and the frame and fill rule
// of the flat edit boxes laid over standard EDIT controls.
#pragma once

#include "winview/pictures.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace tzl::winview
{

inline constexpr wchar_t PanelClass[] = L"TzlPanel";
inline constexpr wchar_t PictureClass[] = L"TzlPicture";
inline constexpr wchar_t BarClass[] = L"TzlSegmentedBar";
inline constexpr wchar_t AnimationClass[] = L"TzlFileCopyAnimation";

// Sent to the top-level window when a panel itself takes the focus
// (wParam: the panel).
inline constexpr UINT PanelFocusMessage = WM_APP + 1;
// Posted to the main window after its first paint: build the other pages.
inline constexpr UINT BuildPagesMessage = WM_APP + 2;
// Posted to the main window after its first paint, after BuildPagesMessage:
// the window has settled on the screen, and the wizard is told so.
inline constexpr UINT SettledMessage = WM_APP + 3;
// Posted to the application window when it was activated itself: hand the
// activation on to the window it owns.
inline constexpr UINT ActivateOwnedMessage = WM_APP + 4;

// The screen's pixels per inch for a window, and a 96-dpi measure on it.
UINT dpiOf(HWND window);
inline int scaled(int pixels96, UINT dpi)
{
    return MulDiv(pixels96, static_cast<int>(dpi), 96);
}

// A top-level window's outer size for a client area of the given size on
// a screen of the given density.
SIZE outerSize(SIZE client, DWORD style, DWORD exStyle, bool menu, UINT dpi);

// A font of the window: a face at a height in pixels at 96 dpi, scaled for
// the screen. The caller deletes it.
HFONT createFont(const wchar_t *family, int pixels96, bool bold, UINT dpi);

void registerControlClasses(HINSTANCE instance);

// Wine leaves some accessibility calls out (CreateStdAccessibleProxyW is a
// stub there that ends the process).
bool runsUnderWine();

// A panel is button face unless its creation parameter points at a
// COLORREF. It hands what its children report on to its parent.

// A picture: an image (drawn at its natural size scaled for the screen,
// over button face) or an icon of a given 96-dpi size; the creation
// parameter points at it and it lives as long as the window.
struct PictureContent {
    Image image;
    const wchar_t *iconResource = nullptr;
    int iconSize = 32;
};

// The segmented bar: a white field in a thin frame, with blocks 8 pixels
// wide and 1 apart lit from the left. The creation parameter points at it.
class SegmentedBar
{
public:
    static constexpr int BlockWidth = 8;
    static constexpr int BlockStep = 9;
    static constexpr int Inset = 2;

    void attach(HWND window) { window_ = window; }
    std::int64_t minimum() const { return min_; }
    std::int64_t maximum() const { return max_; }
    std::int64_t position() const { return pos_; }
    // The maximum lowers the position to it; a position is kept in range.
    void setMaximum(std::int64_t value);
    void setPosition(std::int64_t value);

    // Blocks of the bar at its 96-dpi width, which every screen keeps.
    int blockCount() const;
    int litBlocks() const { return litBlocks(min_, max_, pos_, blockCount()); }
    int percentage() const { return litBlocks(min_, max_, pos_, 100); }
    static int litBlocks(std::int64_t minimum, std::int64_t maximum, std::int64_t position,
                         int blocks);

    void paint(HDC dc, const RECT &client, UINT dpi) const;
    int width96 = 372;

private:
    void changed(int litBefore, int percentBefore);
    HWND window_ = nullptr;
    std::int64_t min_ = 0;
    std::int64_t max_ = 100;
    std::int64_t pos_ = 0;
};

// The file-copy clip: frames of equal height cut from a strip, played in a
// loop every FrameMilliseconds while active, by its own timer and by
// tick() while the program waits on the network. The strip is decoded when
// the clip is first needed, not while the window is made: the Welcome page
// shows sooner, and most runs that never download never decode it.
class FileCopyAnimation
{
public:
    static constexpr int FirstFrame = 1;
    static constexpr int LastFrame = 20;
    static constexpr int FrameMilliseconds = 66;

    void attach(HWND window) { window_ = window; }
    void setClip(std::function<Image()> loadStrip, int frameHeight);
    void setActive(bool active);
    bool active() const { return active_; }
    int frameCount() const { return static_cast<int>(frames().size()); }
    int currentFrame() const { return frame_ + 1; }
    // Moves to the frame that is due and marks it for painting.
    void tick();
    void paint(HDC dc, const RECT &client, UINT dpi) const;

private:
    const std::vector<Image> &frames() const;

    HWND window_ = nullptr;
    mutable std::function<Image()> loadStrip_;
    int frameHeight_ = 0;
    mutable std::vector<Image> frames_;
    int frame_ = 0;
    bool active_ = false;
    ULONGLONG frameShownAt_ = 0;
};

// Gives a standard EDIT the flat frame: a 1-pixel line in RGB(160, 150, 131)
// and 2 pixels of the fill, which is white while the box has the focus or
// the mouse rests on it (unless another flat box has the focus), and button
// face otherwise.
void makeFlatEdit(HWND edit);
bool isFlatEdit(HWND window);
bool flatEditLit(HWND edit);
// Repaints every flat box's frame and fill under a window (a focus change).
void refreshFlatEdits(HWND root);

} // namespace tzl::winview
