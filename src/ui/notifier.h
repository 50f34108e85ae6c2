// Desktop notifications through libnotify, on a worker thread of their own so
// a missing or slow notification service never holds up the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "ui/app.h"

namespace talvik::ui {

// The application's default notification sink: a notifier thread that
// calls libnotify with the application's name and icon.
App::NotificationSink makeDesktopNotifier(const AppMetadata& metadata,
                                          std::span<const std::uint8_t> iconPng);

}  // namespace talvik::ui
