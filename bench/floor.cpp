// The platform's floor for the start-up bench: the least a GLFW program that
// draws in memory does before its window shows (open the display, create and
// map the window, put one frame on it), with nothing of Talvik's own.
#define GLFW_INCLUDE_NONE  // no GL headers: frames are drawn in memory
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kWidth = 360;
constexpr int kHeight = 340;

}  // namespace

int main() {
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    GLFWwindow* w = glfwCreateWindow(kWidth, kHeight, "TALVIK", nullptr, nullptr);
    if (!w) return 1;
    Display* display = glfwGetX11Display();
    const Window window = glfwGetX11Window(w);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    if (attributes.depth != 24) return 1;
    // Light, so the bench sees the frame.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight, 0xE6E6E6);
    XImage* image = XCreateImage(display, attributes.visual, 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), kWidth, kHeight, 32,
                                 kWidth * 4);
    if (!image) return 1;
    GC gc = XCreateGC(display, window, 0, nullptr);
    while (!glfwWindowShouldClose(w)) {
        XPutImage(display, window, gc, image, 0, 0, 0, 0, kWidth, kHeight);
        XFlush(display);
        glfwWaitEvents();
    }
    image->data = nullptr;  // the vector owns the pixels
    XDestroyImage(image);
    XFreeGC(display, gc);
    glfwTerminate();
    return 0;
}
