// The ICCCM urgency hint and putting frames drawn in memory on the GLFW
// window's X11 window.
#include "console/x11_window.h"

#define GLFW_INCLUDE_NONE  // no GL headers: frames are drawn in memory
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace talvik::console {

// The window's other hints survive because the property is read, changed in one bit and written
// back: XSetWMHints replaces WM_HINTS as a whole.
void setX11Urgency(GLFWwindow* window, bool urgent) {
    Display* display = glfwGetX11Display();
    const ::Window xwindow = glfwGetX11Window(window);
    if (!display || !xwindow) return;
    XWMHints* hints = XGetWMHints(display, xwindow);
    XWMHints fresh{};
    // XGetWMHints gives null when the window has no WM_HINTS yet; the zeroed struct then declares
    // no hint but the one set below.
    XWMHints* target = hints ? hints : &fresh;
    if (urgent) {
        target->flags |= XUrgencyHint;
    } else {
        target->flags &= ~XUrgencyHint;
    }
    XSetWMHints(display, xwindow, target);
    // Only the struct Xlib allocated is freed; fresh lives on the stack.
    if (hints) XFree(hints);
    // Xlib buffers requests, so without the flush the hint could wait until some later call sends
    // it.
    XFlush(display);
}

namespace {

// Without a display or window the struct stays zeroed, so a caller finds a null visual and depth
// 0.
XWindowAttributes attributesOf(GLFWwindow* window) {
    XWindowAttributes attributes{};
    Display* display = glfwGetX11Display();
    const ::Window xwindow = glfwGetX11Window(window);
    if (display && xwindow) XGetWindowAttributes(display, xwindow, &attributes);
    return attributes;
}

// An 0xRRGGBB colour as a pixel of a TrueColor visual with these masks.
unsigned long pixelFor(std::uint32_t rgb, unsigned long red, unsigned long green,
                       unsigned long blue) {
    // Scales 0..255 to the mask's range, rounding to nearest, then moves it into place. With mask
    // 0xF800 the shift is 11 and the top value 31: 128 gives (128 * 31 + 127) / 255 = 16, and 16
    // << 11 = 0x8000.
    const auto scaled = [](std::uint32_t value, unsigned long mask) {
        // A zero mask has no lowest set bit: countr_zero would return the full width of the type,
        // and shifting by that is undefined.
        if (!mask) return 0UL;
        const int shift = std::countr_zero(mask);
        return ((static_cast<unsigned long>(value) * (mask >> shift) + 127) / 255) << shift;
    };
    return scaled(rgb >> 16 & 0xFF, red) | scaled(rgb >> 8 & 0xFF, green) |
           scaled(rgb & 0xFF, blue);
}

}  // namespace

X11Canvas::X11Canvas(GLFWwindow* window) : window_(window) {
    Display* display = glfwGetX11Display();
    const ::Window xwindow = glfwGetX11Window(window);
    if (!display || !xwindow) return;
    const XWindowAttributes attributes = attributesOf(window);
    const Visual* visual = attributes.visual;
    // Any TrueColor visual of 15 bits or more can be drawn for; the common
    // 24-bit one takes our pixels as they are.
    usable_ = visual && visual->c_class == TrueColor && attributes.depth >= 15;
    direct_ = usable_ && attributes.depth >= 24 && visual->red_mask == 0xFF0000 &&
              visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
    gc_ = XCreateGC(display, xwindow, 0, nullptr);
    usable_ = usable_ && gc_;
}

// The image goes first, while pixels_, which it may point into, still exists; members are
// destroyed only after this body.
X11Canvas::~X11Canvas() {
    release();
    if (gc_) XFreeGC(glfwGetX11Display(), gc_);
}

// Leaves pixels_, width_ and height_ alone, so canvas() can drop an image and build another over
// the same picture.
void X11Canvas::release() {
    if (!image_) return;
    if (direct_) image_->data = nullptr;  // ours: XDestroyImage must not free it
    XDestroyImage(image_);
    image_ = nullptr;
}

void X11Canvas::setBackground(std::uint32_t rgb) {
    if (!usable_) return;
    const Visual* visual = attributesOf(window_).visual;
    XSetWindowBackground(glfwGetX11Display(), glfwGetX11Window(window_),
                         pixelFor(rgb, visual->red_mask, visual->green_mask, visual->blue_mask));
}

soft::Canvas X11Canvas::canvas(int width, int height) {
    if (!usable_ || width <= 0 || height <= 0) return {};
    // At an unchanged size the same buffer is handed out again, still holding the last frame. A
    // missing image also leads here, so a failed creation is retried on the next call.
    if (width != width_ || height != height_ || !image_) {
        // Must precede the assign, which may move the buffer a direct image points into.
        release();
        pixels_.assign(static_cast<std::size_t>(width) * height, 0);
        shown_.clear();  // nothing of this size shown yet
        width_ = width;
        height_ = height;
        const XWindowAttributes attributes = attributesOf(window_);
        if (direct_) {
            image_ = XCreateImage(glfwGetX11Display(), attributes.visual,
                                  static_cast<unsigned>(attributes.depth), ZPixmap, 0,
                                  reinterpret_cast<char*>(pixels_.data()),
                                  static_cast<unsigned>(width), static_cast<unsigned>(height), 32,
                                  width * 4);
            // The pixels are in this machine's byte order; Xlib swaps them
            // for a server of the other order.
            if (image_) image_->byte_order = std::endian::native == std::endian::little
                                                 ? LSBFirst : MSBFirst;
            // A depth of 24 may be stored in fewer than 32 bits per pixel, which our buffer does
            // not match. Clearing direct_ is lasting: later sizes go straight to the converted
            // path.
            if (image_ && image_->bits_per_pixel != 32) {
                release();
                direct_ = false;
            }
        }
        // Not an else: the fallback above arrives here in the same call, with image_ already null.
        if (!direct_) {
            // Xlib allocates and lays out the pixels; present() converts.
            image_ = XCreateImage(glfwGetX11Display(), attributes.visual,
                                  static_cast<unsigned>(attributes.depth), ZPixmap, 0, nullptr,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height), 32,
                                  0);
            if (image_) {
                // Allocated with calloc because XDestroyImage releases the data with free. The row
                // length is Xlib's, padded to 32 bits: 101 pixels of 16 bits take 204 bytes, not
                // 202.
                image_->data = static_cast<char*>(
                    std::calloc(static_cast<std::size_t>(image_->bytes_per_line), height));
                if (!image_->data) release();
            }
        }
        if (!image_) return {};
    }
    return soft::Canvas{pixels_.data(), width_, height_, width_};
}

void X11Canvas::present(bool whole) {
    if (!image_) return;
    soft::ClipRect region{0, 0, width_, height_};
    // The sizes differ after canvas() has cleared shown_, so the first frame of a new size goes
    // out in full.
    if (!whole && shown_.size() == pixels_.size()) {
        const auto changed =
            soft::changedRegion(soft::Canvas{pixels_.data(), width_, height_, width_}, shown_.data());
        if (!changed) return;
        region = *changed;
    }
    // Only the region is converted; the rest of image_ keeps the pixels of earlier frames.
    if (!direct_) {
        for (int y = region.y0; y < region.y1; ++y) {
            for (int x = region.x0; x < region.x1; ++x) {
                XPutPixel(image_, x, y,
                          pixelFor(pixels_[static_cast<std::size_t>(y) * width_ + x],
                                   image_->red_mask, image_->green_mask, image_->blue_mask));
            }
        }
    }
    Display* display = glfwGetX11Display();
    // Source and target corners are the same, and x1 and y1 are exclusive: x0 = 10 and x1 = 14
    // send 4 columns.
    XPutImage(display, glfwGetX11Window(window_), gc_, image_, region.x0, region.y0, region.x0,
              region.y0, static_cast<unsigned>(region.x1 - region.x0),
              static_cast<unsigned>(region.y1 - region.y0));
    XFlush(display);
    if (shown_.size() != pixels_.size()) {
        shown_ = pixels_;
        return;
    }
    // Brings shown_ up to date for the next comparison, touching only what was sent. With width_
    // 100, row 2 and x0 = 10, copying starts at index 210.
    for (int y = region.y0; y < region.y1; ++y) {
        const auto from = pixels_.begin() + static_cast<std::ptrdiff_t>(y) * width_;
        std::copy(from + region.x0, from + region.x1,
                  shown_.begin() + static_cast<std::ptrdiff_t>(y) * width_ + region.x0);
    }
}

}  // namespace talvik::console
