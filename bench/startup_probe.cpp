// Start-up probe for the side-by-side bench: starts a program on the X display
// and times, from X events alone, its window being mapped and first drawn.
//
//   talvik_startup_probe [--settle MS] [--timeout MS] [--shot FILE] [--verbose]
//                        -- PROGRAM [ARGS...]
//
// Connected and watching the root (SubstructureNotify) before the exec, it
// follows each new top-level (StructureNotify), takes the first one mapped
// whose _NET_WM_PID is the program's, and tracks its damage (XDamage), taking
// a picture after each. Once the window has had no damage for --settle ms the
// last picture is its settled look (5 s after mapping at the latest, for a
// program that never stops drawing); the first frame is the first picture that
// already shows at least half of the settled look's content (the pixels not of
// its most common colour), so a background painted by the server does not
// count, while a first frame whose texts change a moment later (a label
// filled in once the receiver is tuned) does. Prints, flushed, one "key value" per line:
//   pid, window, size, mapped_ms, first_damage_ms, drawn_ms, settled_ms, damages
// (times from just before the exec), then waits for the program and ends with
// it. --verbose lists each picture on standard error. The caller stops both by their process group.
// Exit status 2 when no window came or nothing was drawn in time.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kLongestSettle = 5000;  // ms after mapping

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Windows vanish and pictures of a window partly off screen fail; the probe
// only ever asks again later, so errors are ignored.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

struct Picture {
    double ms = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB
};

std::optional<Picture> takePicture(Display* d, Window w, double ms) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return std::nullopt;
    XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    Picture p{ms, a.width, a.height, {}};
    p.pixels.resize(std::size_t(a.width) * a.height);
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            p.pixels[std::size_t(y) * a.width + x] =
                static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
        }
    }
    XDestroyImage(image);
    return p;
}

// Share of the settled picture's content pixels that p already shows.
double contentShown(const Picture& p, const Picture& settled) {
    if (p.width != settled.width || p.height != settled.height) return 0.0;
    std::map<std::uint32_t, std::size_t> counts;
    for (std::uint32_t px : settled.pixels) ++counts[px];
    std::uint32_t background = 0;
    std::size_t most = 0;
    for (const auto& [colour, n] : counts) {
        if (n > most) most = n, background = colour;
    }
    std::size_t content = 0, shown = 0;
    for (std::size_t i = 0; i < settled.pixels.size(); ++i) {
        if (settled.pixels[i] == background) continue;
        ++content;
        if (p.pixels[i] == settled.pixels[i]) ++shown;
    }
    return content ? double(shown) / double(content) : 1.0;
}

void writePpm(const std::string& path, const Picture& p) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << p.width << " " << p.height << "\n255\n";
    for (std::uint32_t px : p.pixels) {
        const char rgb[3] = {char(px >> 16), char(px >> 8), char(px)};
        out.write(rgb, 3);
    }
}

std::optional<long> windowPid(Display* d, Window w, Atom netWmPid) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success) {
        return std::nullopt;
    }
    std::optional<long> pid;
    if (data && type == XA_CARDINAL && format == 32 && count == 1) {
        pid = *reinterpret_cast<long*>(data);
    }
    if (data) XFree(data);
    return pid;
}

void say(const char* key, const std::string& value) {
    std::printf("%s %s\n", key, value.c_str());
    std::fflush(stdout);
}

std::string ms(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int settleMs = 1000, timeoutMs = 30000;
    std::string shot;
    bool verbose = false;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--verbose") {
            verbose = true;
            continue;
        }
        if (i + 1 >= argc) break;
        if (arg == "--settle") {
            settleMs = std::atoi(argv[++i]);
        } else if (arg == "--timeout") {
            timeoutMs = std::atoi(argv[++i]);
        } else if (arg == "--shot") {
            shot = argv[++i];
        } else {
            break;
        }
    }
    if (i >= argc) {
        std::fprintf(stderr,
                     "usage: %s [--settle MS] [--timeout MS] [--shot FILE] [--verbose] -- "
                     "PROGRAM [ARGS...]\n",
                     argv[0]);
        return 64;
    }

    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "startup_probe: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(d, &damageEvent, &damageError)) {
        std::fprintf(stderr, "startup_probe: no DAMAGE extension\n");
        return 1;
    }
    const Atom netWmPid = XInternAtom(d, "_NET_WM_PID", False);
    const Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);

    // posix_spawn returns once the child has exec'd: t0 is the exec, give or
    // take the spawn itself.
    const auto t0 = Clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[i], nullptr, nullptr, argv + i, environ) != 0) {
        std::fprintf(stderr, "startup_probe: cannot start %s\n", argv[i]);
        return 1;
    }
    say("pid", std::to_string(pid));

    Window target = None;
    Damage damage = None;
    double mapped = -1, firstDamage = -1, lastDamage = -1;
    int damages = 0;
    std::vector<Picture> pictures;
    const int fd = ConnectionNumber(d);

    auto consider = [&](Window w) {
        if (target != None) return;
        const std::optional<long> owner = windowPid(d, w, netWmPid);
        if (!owner || *owner != pid) return;
        target = w;
        mapped = msSince(t0);
        damage = XDamageCreate(d, w, XDamageReportNonEmpty);
        XSync(d, False);
    };

    for (;;) {
        const double now = msSince(t0);
        if (now > timeoutMs) break;
        if (lastDamage >= 0 && now - lastDamage > settleMs) break;
        if (mapped >= 0 && now - mapped > kLongestSettle) break;
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fprintf(stderr, "startup_probe: %s exited\n", argv[i]);
            return 2;
        }
        if (!XPending(d)) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 20);
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        const double at = msSince(t0);
        if (e.type == CreateNotify && e.xcreatewindow.parent == root &&
            !e.xcreatewindow.override_redirect) {
            const Window w = e.xcreatewindow.window;
            XSelectInput(d, w, StructureNotifyMask);
            // It may have been mapped before the selection took effect.
            XWindowAttributes a{};
            if (XGetWindowAttributes(d, w, &a) && a.map_state != IsUnmapped) consider(w);
        } else if (e.type == MapNotify && e.xmap.event == e.xmap.window) {
            consider(e.xmap.window);
            if (target == e.xmap.window) mapped = at;
        } else if (e.type == damageEvent + XDamageNotify && damage != None) {
            XDamageSubtract(d, damage, None, None);
            if (firstDamage < 0) firstDamage = at;
            lastDamage = at;
            ++damages;
            if (auto p = takePicture(d, target, at)) {
                if (pictures.empty() || pictures.back().pixels != p->pixels) {
                    pictures.push_back(std::move(*p));
                } else {
                    pictures.back().ms = std::min(pictures.back().ms, at);
                }
            }
        }
    }
    if (target == None || pictures.empty()) {
        std::fprintf(stderr, "startup_probe: %s\n",
                     target == None ? "no window was mapped" : "the window was never drawn");
        return 2;
    }
    if (auto last = takePicture(d, target, msSince(t0))) {
        if (last->pixels != pictures.back().pixels) pictures.push_back(std::move(*last));
    }
    const Picture& settled = pictures.back();
    double drawn = -1;
    for (const Picture& p : pictures) {
        const double shown = contentShown(p, settled);
        if (verbose) std::fprintf(stderr, "picture at %.3f ms shows %.3f\n", p.ms, shown);
        if (drawn < 0 && shown >= 0.5) drawn = p.ms;
    }
    if (!shot.empty()) writePpm(shot, settled);
    char window[32];
    std::snprintf(window, sizeof window, "0x%lx", target);
    say("window", window);
    say("size", std::to_string(settled.width) + "x" + std::to_string(settled.height));
    say("mapped_ms", ms(mapped));
    say("first_damage_ms", ms(firstDamage));
    say("drawn_ms", ms(drawn));
    say("settled_ms", ms(settled.ms));
    say("damages", std::to_string(damages));
    say("done", "1");
    XDamageDestroy(d, damage);
    XCloseDisplay(d);

    // Stays as long as the program, so the caller stops both as one group.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}
