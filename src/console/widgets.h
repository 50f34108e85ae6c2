// The console's widget model: plain objects holding what is on screen and the
// handlers the program attaches. A test reads and drives them with no display;
// the view (src/gtk_view) shows them as toolkit widgets and keeps both in step.
//
// Every method here runs on the UI thread. User actions (tap, setText on an
// entry, select, setChecked) go through the same methods whether they come
// from the view or from a test, so both see the same behaviour.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talvik::console {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

enum class Align { Leading, Center };
enum class Importance { Default, High };

// Text styles combine: a label can be bold and monospace at once.
struct TextStyle {
    bool bold = false;
    bool monospace = false;
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

class Widget {
public:
    enum class Kind { Label, Entry, Select, Check, Button, Hyperlink, Rect, Spacer, VBox, Stack, Tabs };

    explicit Widget(Kind kind) : kind_(kind) {}
    virtual ~Widget() = default;
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    Kind kind() const { return kind_; }
    bool visible() const { return visible_; }
    void show() { visible_ = true; }
    void hide() { visible_ = false; }
    bool enabled() const { return enabled_; }
    void enable() { enabled_ = true; }
    void disable() { enabled_ = false; }

private:
    Kind kind_;
    bool visible_ = true;
    bool enabled_ = true;
};

// Texts set here may have come from the network: the view shows them through
// base::displayText, never as markup.
class Label : public Widget {
public:
    explicit Label(std::string text, Align align = Align::Leading, TextStyle style = {})
        : Widget(Kind::Label), text_(std::move(text)), align_(align), style_(style) {}
    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }
    Align align() const { return align_; }
    TextStyle style() const { return style_; }

    // The control this label names, for screen readers (and the control's
    // accessible name); none for a label that stands alone.
    const Widget* labelFor() const { return labelFor_; }
    void setLabelFor(const Widget* control) { labelFor_ = control; }
    // A selectable text can be selected and copied by the user.
    bool selectable() const { return selectable_; }
    void setSelectable(bool on) { selectable_ = on; }
    // A status text: assistive technology announces each change.
    bool announcesChanges() const { return announces_; }
    void setAnnouncesChanges(bool on) { announces_ = on; }

private:
    std::string text_;
    Align align_;
    TextStyle style_;
    const Widget* labelFor_ = nullptr;
    bool selectable_ = false;
    bool announces_ = false;
};

// The longest start of text, at most maxBytes long, that ends between two
// characters of the valid UTF-8 it is: a character is kept whole or not at all.
std::string_view wholeCharacterPrefix(std::string_view text, std::size_t maxBytes);

// Single-line text entry. setText is what typing does: it stores the whole
// new text and calls the change handler.
class Entry : public Widget {
public:
    using ChangeHandler = std::function<void(const std::string&)>;
    Entry() : Widget(Kind::Entry) {}

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p) { placeholder_ = std::move(p); }
    bool monospace() const { return monospace_; }
    void setMonospace(bool on) { monospace_ = on; }
    bool masked() const { return masked_; }
    void setMasked(bool on) { masked_ = on; }
    void onChanged(ChangeHandler h) { onChanged_ = std::move(h); }
    // Enter in this entry presses the window's default button.
    bool activatesDefault() const { return activatesDefault_; }
    void setActivatesDefault(bool on) { activatesDefault_ = on; }

    // The most bytes the text may hold, asked anew for each insertion (it
    // may depend on other settings); without a limit any text fits.
    using ByteLimit = std::function<std::size_t()>;
    void setByteLimit(ByteLimit limit) { byteLimit_ = std::move(limit); }
    // What typing or pasting `insertion` into a text of currentBytes bytes
    // may insert: all of it, or the whole characters at its start that fit.
    std::string_view fittingInsertion(std::size_t currentBytes, std::string_view insertion) const;

private:
    std::string text_, placeholder_;
    bool monospace_ = false, masked_ = false, activatesDefault_ = false;
    ChangeHandler onChanged_;
    ByteLimit byteLimit_;
};

// Drop-down selector. select() runs the handler on every selection, the
// entry already shown included.
class Select : public Widget {
public:
    using SelectHandler = std::function<void(const std::string&)>;
    Select() : Widget(Kind::Select) {}

    const std::vector<std::string>& options() const { return options_; }
    void setOptions(std::vector<std::string> options);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p) { placeholder_ = std::move(p); }
    int selectedIndex() const { return selected_; }  // -1 while nothing is selected
    const std::string& selectedText() const;          // empty while nothing is selected
    bool select(int index);                           // false for an index out of range
    void onSelected(SelectHandler h) { onSelected_ = std::move(h); }

private:
    std::vector<std::string> options_;
    std::string placeholder_;
    int selected_ = -1;
    SelectHandler onSelected_;
};

// Check box. setChecked runs the handler only when the value changes.
class Check : public Widget {
public:
    using ChangeHandler = std::function<void(bool)>;
    explicit Check(std::string text) : Widget(Kind::Check), text_(std::move(text)) {}

    const std::string& text() const { return text_; }
    bool checked() const { return checked_; }
    void setChecked(bool on);
    void onChanged(ChangeHandler h) { onChanged_ = std::move(h); }

private:
    std::string text_;
    bool checked_ = false;
    ChangeHandler onChanged_;
};

class Button : public Widget {
public:
    using TapHandler = std::function<void()>;
    explicit Button(std::string text, Importance importance = Importance::Default)
        : Widget(Kind::Button), text_(std::move(text)), importance_(importance) {}

    const std::string& text() const { return text_; }
    Importance importance() const { return importance_; }
    // A hidden or disabled button cannot be tapped; returns whether it ran.
    bool tap();
    void onTapped(TapHandler h) { onTapped_ = std::move(h); }

private:
    std::string text_;
    Importance importance_;
    TapHandler onTapped_;
};

// A link that opens its URL in the desktop's browser through the opener the
// application hands it.
class Hyperlink : public Widget {
public:
    using Opener = std::function<void(const std::string&)>;
    Hyperlink(std::string text, std::string url, Opener opener, Align align = Align::Leading)
        : Widget(Kind::Hyperlink), text_(std::move(text)), url_(std::move(url)),
          opener_(std::move(opener)), align_(align) {}

    const std::string& text() const { return text_; }
    const std::string& url() const { return url_; }
    Align align() const { return align_; }
    bool tap();

private:
    std::string text_, url_;
    Opener opener_;
    Align align_;
};

class FilledRect : public Widget {
public:
    explicit FilledRect(Rgba fill) : Widget(Kind::Rect), fill_(fill) {}
    Rgba fill() const { return fill_; }
    void setFill(Rgba fill) { fill_ = fill; }

private:
    Rgba fill_;
};

// Takes an equal share of the height its box has left over.
class Spacer : public Widget {
public:
    Spacer() : Widget(Kind::Spacer) {}
};

// Containers own their children; add() hands back a reference to the child.
class Container : public Widget {
public:
    using Widget::Widget;
    const std::vector<std::unique_ptr<Widget>>& children() const { return children_; }
    template <class W>
    W& add(std::unique_ptr<W> child) {
        W& ref = *child;
        children_.push_back(std::move(child));
        return ref;
    }
    template <class W, class... Args>
    W& make(Args&&... args) {
        return add(std::make_unique<W>(std::forward<Args>(args)...));
    }

private:
    std::vector<std::unique_ptr<Widget>> children_;
};

// Items from top to bottom with the standard spacing between them.
class VBox : public Container {
public:
    VBox() : Container(Kind::VBox) {}
    Spacer& addSpacer() { return make<Spacer>(); }
};

// Layers drawn over each other, each filling the whole area; first is lowest.
class Stack : public Container {
public:
    Stack() : Container(Kind::Stack) {}
};

class Tabs : public Widget {
public:
    struct Tab {
        std::string title;
        std::unique_ptr<Widget> content;
    };
    Tabs() : Widget(Kind::Tabs) {}
    template <class W>
    W& addTab(std::string title, std::unique_ptr<W> content) {
        W& ref = *content;
        tabs_.push_back(Tab{std::move(title), std::move(content)});
        return ref;
    }
    const std::vector<Tab>& tabs() const { return tabs_; }
    int selectedIndex() const { return selected_; }
    bool selectTab(int index);

private:
    std::vector<Tab> tabs_;
    int selected_ = 0;
};

// A modal dialog with custom content and one dismiss button.
class Dialog {
public:
    Dialog(std::string title, std::unique_ptr<Widget> content, std::string dismissText)
        : title_(std::move(title)), content_(std::move(content)),
          dismissText_(std::move(dismissText)) {}
    const std::string& title() const { return title_; }
    Widget& content() const { return *content_; }
    const std::string& dismissText() const { return dismissText_; }

private:
    std::string title_;
    std::unique_ptr<Widget> content_;
    std::string dismissText_;
};

// What a window asks of the window system. The view installs the real one;
// without it (headless) the window only counts the requests.
struct WindowSystemHooks {
    std::function<void()> show;
    std::function<void()> raiseAndFocus;  // restore, show, raise, focus, urgency hint
    std::function<void()> bell;           // the display's bell
};

class Window {
public:
    explicit Window(std::string title) : title_(std::move(title)) {}
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const std::string& title() const { return title_; }
    void resize(int width, int height) { width_ = width, height_ = height; }
    int width() const { return width_; }
    int height() const { return height_; }
    void setFixedSize(bool fixed) { fixedSize_ = fixed; }
    bool fixedSize() const { return fixedSize_; }

    template <class W>
    W& setContent(std::unique_ptr<W> content) {
        W& ref = *content;
        content_ = std::move(content);
        return ref;
    }
    Widget* content() const { return content_.get(); }
    // The button that Enter presses in an entry that activates the default.
    Button* defaultButton() const { return defaultButton_; }
    void setDefaultButton(Button* button) { defaultButton_ = button; }

    void show();
    bool shown() const { return shown_; }
    // Brings the window to the front: restore if minimised, show, raise,
    // give it the focus and mark it urgent for desktops that refuse focus.
    void requestAttention();
    int attentionRequests() const { return attentionRequests_; }
    // Rings the display's bell: the alert's sound when no player works.
    void ringBell();
    int bellsRung() const { return bellsRung_; }

    // Modal dialog over this window; a new one replaces any still open.
    void showDialog(std::unique_ptr<Dialog> dialog) { dialog_ = std::move(dialog); }
    Dialog* dialog() const { return dialog_.get(); }
    void dismissDialog() { dialog_.reset(); }

    void setSystemHooks(WindowSystemHooks hooks) { hooks_ = std::move(hooks); }

private:
    std::string title_;
    int width_ = 0, height_ = 0;
    bool fixedSize_ = false;
    bool shown_ = false;
    int attentionRequests_ = 0;
    int bellsRung_ = 0;
    std::unique_ptr<Widget> content_;
    Button* defaultButton_ = nullptr;
    std::unique_ptr<Dialog> dialog_;
    WindowSystemHooks hooks_;
};

}  // namespace talvik::console
