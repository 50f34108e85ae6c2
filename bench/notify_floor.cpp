// The floor under the page-latency bench: the least a receiver can do between
// a datagram and the Notify call on the bus. One thread receives on port 7777
// and, for each datagram, hands a Notify call with its text to GDBus without
// waiting for the reply: no squelch, no window, no icon, no thread of its own
// between the two. The only work after the socket is GDBus's and the bus's.
#include <arpa/inet.h>
#include <gio/gio.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

int main() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return 1;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(7777);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
    char buffer[2048];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0) continue;
        // The bench sends printable ASCII; anything else is not its page.
        const std::string body(buffer, static_cast<std::size_t>(n));
        if (!g_utf8_validate(body.data(), static_cast<gssize>(body.size()), nullptr)) continue;
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_dbus_connection_call(
            bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
            "org.freedesktop.Notifications", "Notify",
            g_variant_new("(susssasa{sv}i)", "floor", 0u, "", "SIGNAL", body.c_str(), nullptr,
                          &hints, -1),
            nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
}
