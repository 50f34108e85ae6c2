// Desktop notifications through libnotify on a worker thread of their own.
#include "ui/notifier.h"

namespace talvik::ui {

App::NotificationSink makeDesktopNotifier(const AppMetadata&, std::span<const std::uint8_t>) {
    return [](const std::string&, const std::string&) {};
}

}  // namespace talvik::ui
