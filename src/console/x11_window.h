// The few window-system requests GLFW has no call for, made on the X11
// window under it. Kept apart so Xlib's macros stay out of the renderer.
#pragma once

#include <cstdint>
#include <vector>

#include "console/soft_raster.h"

struct GLFWwindow;
struct _XImage;
struct _XGC;

namespace talvik::console {

// Sets or clears the ICCCM urgency hint (XUrgencyHint in WM_HINTS), which
// desktops that refuse to hand over the focus still show, e.g. by flashing
// the task bar entry.
void setX11Urgency(GLFWwindow* window, bool urgent);

// Frames drawn in memory, put on the GLFW window's X11 window (a window made
// without a graphics context).
class X11Canvas {
public:
    explicit X11Canvas(GLFWwindow* window);
    ~X11Canvas();
    X11Canvas(const X11Canvas&) = delete;
    X11Canvas& operator=(const X11Canvas&) = delete;

    // False when the window's visual is not one we can draw for.
    bool usable() const { return usable_; }
    // The colour the X server paints the window with before the first frame.
    void setBackground(std::uint32_t rgb);
    // A picture of the given size to draw the next frame into.
    soft::Canvas canvas(int width, int height);
    // Shows the picture last handed out: only the part that differs from
    // what was shown before, or all of it when the window lost its pixels.
    void present(bool whole);

private:
    void release();

    GLFWwindow* window_;
    bool usable_ = false;
    bool direct_ = false;  // 32-bit pixels in the server's red/green/blue order
    std::vector<std::uint32_t> pixels_;
    std::vector<std::uint32_t> shown_;  // what the window shows, for the difference
    int width_ = 0;
    int height_ = 0;
    _XImage* image_ = nullptr;
    _XGC* gc_ = nullptr;
};

}  // namespace talvik::console
