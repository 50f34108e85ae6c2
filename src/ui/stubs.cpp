// Placeholders until the real implementations land; each is removed as its
// function is written.
#include "ui/app.h"
#include "ui/console_window.h"

namespace talvik::ui {
int App::run(Window&) { return 1; }
}  // namespace talvik::ui
