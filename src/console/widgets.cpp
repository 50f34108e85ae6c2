// Behaviour of the retained widgets: the user actions and their handlers.
#include "console/widgets.h"

namespace talvik::console {

void Entry::setText(std::string text) {
    // Equal text stops here, so a handler that sets the same text again does not call itself
    // without end.
    if (text == text_) return;
    text_ = std::move(text);
    if (onChanged_) onChanged_(text_);
}

std::string_view wholeCharacterPrefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // With "aé" (61 C3 A9) and maxBytes 2, text[2] is A9, so cut drops to 1 and "a" is returned.
    std::size_t cut = maxBytes;
    // Back off continuation bytes (10xxxxxx): the cut then falls before the
    // lead byte of the character it would split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

std::string_view Entry::fittingInsertion(std::size_t currentBytes,
                                         std::string_view insertion) const {
    if (!byteLimit_) return insertion;
    const std::size_t limit = byteLimit_();
    // The sizes are unsigned: 10 bytes under a limit of 8 must give 0, not wrap round to a huge
    // room.
    const std::size_t room = currentBytes < limit ? limit - currentBytes : 0;
    return wholeCharacterPrefix(insertion, room);
}

void Select::setOptions(std::vector<std::string> options) {
    options_ = std::move(options);
    // An old index could lie past the end of the new list, which selectedText() would then read
    // unchecked.
    selected_ = -1;
}

const std::string& Select::selectedText() const {
    // Static, so the returned reference outlives the call.
    static const std::string none;
    return selected_ < 0 ? none : options_[static_cast<std::size_t>(selected_)];
}

bool Select::select(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= options_.size()) return false;
    selected_ = index;
    // The handler gets a reference into options_; calling setOptions() from it would leave that
    // reference dangling.
    if (onSelected_) onSelected_(options_[static_cast<std::size_t>(index)]);
    return true;
}

void Check::setChecked(bool on) {
    if (on == checked_) return;
    checked_ = on;
    if (onChanged_) onChanged_(checked_);
}

bool Button::tap() {
    if (!visible() || !enabled()) return false;
    if (onTapped_) onTapped_();
    // True means the tap was accepted, even with no handler attached.
    return true;
}

bool Hyperlink::tap() {
    if (!visible() || !enabled()) return false;
    if (opener_) opener_(url_);
    return true;
}

bool Tabs::selectTab(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= tabs_.size()) return false;
    selected_ = index;
    return true;
}

void Window::show() {
    shown_ = true;
    if (hooks_.show) hooks_.show();
}

void Window::requestAttention() {
    ++attentionRequests_;
    // Set here directly, as hooks_.show is not called on this path.
    shown_ = true;
    if (hooks_.raiseAndFocus) hooks_.raiseAndFocus();
}

void Window::ringBell() {
    ++bellsRung_;
    if (hooks_.bell) hooks_.bell();
}

}  // namespace talvik::console
