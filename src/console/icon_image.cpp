// The icon decoded by gdk-pixbuf and scaled for a notification.
#include "console/icon_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <memory>

namespace talvik::console {

namespace {

template <class T>
struct GUnref {
    void operator()(T* p) const { g_object_unref(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

}  // namespace

std::optional<IconImage> scaledIcon(std::span<const std::uint8_t> png, int maxSide) {
    if (png.empty() || maxSide < 1) return std::nullopt;
    GPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return std::nullopt;
    // The PNG loader reports no error for a cut file: it leaves the rows it
    // never got undrawn, so the rows drawn are counted.
    int rowsDrawn = 0;
    g_signal_connect(loader.get(), "area-updated",
                     G_CALLBACK(+[](GdkPixbufLoader*, int, int y, int, int h, gpointer data) {
                         int& bottom = *static_cast<int*>(data);
                         bottom = std::max(bottom, y + h);
                     }),
                     &rowsDrawn);
    bool ok = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr);
    ok = gdk_pixbuf_loader_close(loader.get(), nullptr) && ok;  // closed in any case
    GdkPixbuf* decoded = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (!decoded || rowsDrawn < gdk_pixbuf_get_height(decoded)) return std::nullopt;
    // RGBA, 8 bits a sample, whatever the file held.
    GPtr<GdkPixbuf> pixbuf(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
    if (!pixbuf) return std::nullopt;
    const int width = gdk_pixbuf_get_width(pixbuf.get());
    const int height = gdk_pixbuf_get_height(pixbuf.get());
    const int longer = std::max(width, height);
    if (width < 1 || height < 1) return std::nullopt;
    if (longer > maxSide) {
        const int w = std::max(1, static_cast<int>(std::int64_t(width) * maxSide / longer));
        const int h = std::max(1, static_cast<int>(std::int64_t(height) * maxSide / longer));
        // gdk-pixbuf weighs colour by alpha, so transparent edges do not bleed
        // their colour into the picture.
        pixbuf.reset(gdk_pixbuf_scale_simple(pixbuf.get(), w, h, GDK_INTERP_HYPER));
        if (!pixbuf) return std::nullopt;
    }
    if (gdk_pixbuf_get_n_channels(pixbuf.get()) != 4 ||
        gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8) {
        return std::nullopt;
    }
    IconImage icon;
    icon.width = gdk_pixbuf_get_width(pixbuf.get());
    icon.height = gdk_pixbuf_get_height(pixbuf.get());
    const std::size_t row = std::size_t(icon.width) * 4;
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
    icon.rgba.resize(row * icon.height);
    for (int y = 0; y < icon.height; ++y) {
        std::copy_n(pixels + std::size_t(y) * stride, row, icon.rgba.begin() + row * y);
    }
    return icon;
}

}  // namespace talvik::console
