// Placeholders until the real implementations land; each is removed as its
// function is written.
#include "ui/app.h"
#include "ui/console_window.h"
#include "ui/notifier.h"

namespace talvik::ui {
int App::run(Window&) { return 1; }
App::NotificationSink makeDesktopNotifier(const AppMetadata&, std::span<const std::uint8_t>) {
    return [](const std::string&, const std::string&) {};
}
void attachRingCycle(Console&) {}
void attachReceiver(Console&) {}
void attachTransmitter(Console&) {}
}  // namespace talvik::ui
#include "ui/untrusted_text.h"
namespace talvik::ui {
std::string displayText(std::string_view bytes) { return std::string(bytes); }
std::string notificationBody(std::string_view bytes) { return std::string(bytes); }
}  // namespace talvik::ui
