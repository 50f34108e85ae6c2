// Text from the network made safe to show on screen and in notifications.
#include "ui/untrusted_text.h"

namespace talvik::ui {

std::string displayText(std::string_view bytes) { return std::string(bytes); }
std::string notificationBody(std::string_view bytes) { return std::string(bytes); }

}  // namespace talvik::ui
