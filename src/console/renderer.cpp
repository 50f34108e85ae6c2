// The one part of the program that draws. App::run opens the GLFW window, sets
// up ImGui with the system's fonts and our dark style, and each frame turns the
// retained widget tree into ImGui calls, drawn in memory and put on the window.
// While nothing changes it sleeps.
//
// [SECTION] Style
// [SECTION] Renderer: text lines, widgets, dialog, one frame
// [SECTION] Window system: GLFW window, icon, hooks, activity
// [SECTION] App::run: set-up, event loop, tear-down
#define GLFW_INCLUDE_NONE  // no GL headers: frames are drawn in memory
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>
#include <malloc.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "console/app.h"
#include "console/column_layout.h"
#include "console/font_atlas.h"
#include "console/glyph_set.h"
#include "console/soft_raster.h"
#include "link/untrusted_text.h"
#include "console/widgets.h"
#include "console/x11_window.h"

namespace talvik::console {

using link::displayText;

namespace {

// Sizes in device-independent units; everything is multiplied by the
// monitor's content scale.
constexpr float kFontPixels = 15.0f;
constexpr float kDialogWidth = 240.0f;
// Frames drawn after an event or a task, so ImGui settles (a click lands on
// one frame and shows on the next; a popup sizes itself on its first frame).
constexpr int kSettleFrames = 3;
// How long the loop lets a notification in hand leave before drawing.
constexpr std::chrono::milliseconds kNotificationsFirst{3};
constexpr int kMaxExtraFrames = 8;
// Texts in new scripts rebuild the font atlas at most this often.
constexpr double kMinRebuildInterval = 0.25;

// [SECTION] Style

ImVec4 rgb(int r, int g, int b, float a = 1.0f) {
    return ImVec4(static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                  static_cast<float>(b) / 255.0f, a);
}

ImU32 toU32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// The window's background, also painted by the X server until the first
// frame is drawn.
constexpr int kBackground[3] = {20, 20, 20};

std::uint32_t backgroundRgb() {
    return static_cast<std::uint32_t>(kBackground[0] << 16 | kBackground[1] << 8 | kBackground[2]);
}

// The colours of our dark scheme that ImGui's style has no slot for.
struct SchemeColours {
    ImVec4 primary = rgb(66, 150, 250);
    ImVec4 primaryHovered = rgb(96, 170, 255);
    ImVec4 primaryActive = rgb(36, 120, 220);
    ImVec4 onPrimary = rgb(255, 255, 255);
    ImVec4 link = rgb(110, 180, 255);
};

// ImGui's dark scheme, squared off and toned to the console's panel colour.
void applyDarkStyle(float scale) {
    ImGui::StyleColorsDark();
    ImGuiStyle& s = ImGui::GetStyle();
    s.WindowRounding = s.ChildRounding = s.FrameRounding = s.PopupRounding = 0.0f;
    s.ScrollbarRounding = s.GrabRounding = s.TabRounding = 0.0f;
    s.WindowBorderSize = 0.0f;
    s.FrameBorderSize = 1.0f;
    s.PopupBorderSize = 1.0f;
    // Anti-aliased lines as geometry, not sampled from the atlas: the same
    // look, drawn in memory several times faster.
    s.AntiAliasedLinesUseTex = false;
    s.WindowPadding = ImVec2(10, 8);
    s.FramePadding = ImVec2(8, 5);
    s.WindowTitleAlign = ImVec2(0.5f, 0.5f);

    ImVec4* c = s.Colors;
    c[ImGuiCol_WindowBg] = rgb(kBackground[0], kBackground[1], kBackground[2]);
    c[ImGuiCol_PopupBg] = rgb(30, 30, 30);
    c[ImGuiCol_Border] = rgb(75, 75, 75);
    c[ImGuiCol_FrameBg] = rgb(36, 36, 36);
    c[ImGuiCol_FrameBgHovered] = rgb(50, 50, 50);
    c[ImGuiCol_FrameBgActive] = rgb(60, 60, 60);
    c[ImGuiCol_Button] = rgb(52, 52, 52);
    c[ImGuiCol_ButtonHovered] = rgb(72, 72, 72);
    c[ImGuiCol_ButtonActive] = rgb(92, 92, 92);
    c[ImGuiCol_TitleBg] = c[ImGuiCol_TitleBgActive] = rgb(40, 40, 40);
    c[ImGuiCol_ModalWindowDimBg] = rgb(0, 0, 0, 0.6f);
    // The tab shown looks the same whether or not ImGui's window has focus.
    c[ImGuiCol_TabUnfocused] = c[ImGuiCol_Tab];
    c[ImGuiCol_TabUnfocusedActive] = c[ImGuiCol_TabActive];
    s.ScaleAllSizes(scale);
}

// What GLFW's callbacks tell the loop and the frame.
struct LoopState {
    bool activity = false;  // something happened: draw a few frames
    bool exposed = true;    // the window's pixels are to be drawn again, whatever changed
    bool focused = false;
    // Mouse button changes not yet shown to ImGui, oldest first, each with
    // where the pointer was when it happened.
    struct ButtonChange {
        int button;
        bool pressed;
        ImVec2 at;
    };
    std::deque<ButtonChange> buttons;
    std::array<bool, ImGuiMouseButton_COUNT> down{};
    ImVec2 lastPointer{-FLT_MAX, -FLT_MAX};
    bool pressHeld = false;  // the front press already waited a frame
};

// More button changes than a hand makes between two frames.
constexpr std::size_t kMaxQueuedButtons = 64;

// ImGui 1.86 reads the pointer once per frame. A move and a click that arrive
// together (a quick user, a remote desktop, a test) would press what was
// hovered before the move, so a press waits one frame when the pointer has
// just moved (never more), and each frame takes one button change, shown at
// the place where it happened, not where the pointer has gone since.
// Returns whether changes are still waiting.
bool feedMouseButtons(LoopState& loop, ImGuiIO& io) {
    if (!loop.buttons.empty()) io.MousePos = loop.buttons.front().at;
    const bool moved = io.MousePos.x != loop.lastPointer.x || io.MousePos.y != loop.lastPointer.y;
    loop.lastPointer = io.MousePos;
    if (loop.buttons.empty()) {
        // Nothing queued: follow the buttons as they are now (the backend
        // read them), so a release lost elsewhere cannot stick.
        for (int i = 0; i < ImGuiMouseButton_COUNT; ++i) loop.down[i] = io.MouseDown[i];
        return false;
    }
    if (moved && loop.buttons.front().pressed && !loop.pressHeld) {
        loop.pressHeld = true;
    } else {
        const LoopState::ButtonChange change = loop.buttons.front();
        loop.buttons.pop_front();
        loop.down[static_cast<std::size_t>(change.button)] = change.pressed;
        loop.pressHeld = false;
    }
    for (int i = 0; i < ImGuiMouseButton_COUNT; ++i) io.MouseDown[i] = loop.down[i];
    return true;
}

// [SECTION] Renderer

class Renderer {
public:
    // Finds the fonts and builds the first atlas. Needs no ImGui context,
    // so it runs on a thread of its own while the window opens.
    Renderer(Window& window, float scale)
        : window_(window), scale_(scale), fonts_(kFontPixels * scale) {
        fonts_.build(atlas_, glyphs_.takeForRebuild());
        takeTexture();
    }

    // The atlas the ImGui context is created with; the renderer owns it.
    ImFontAtlas& atlas() { return atlas_; }
    ImFont* defaultFont() const { return fonts_.font({}); }

    // Seconds until the atlas may be rebuilt for new texts; negative when
    // no rebuild is wanted.
    double rebuildDelay(double now) const {
        if (!glyphs_.wantsRebuild()) return -1.0;
        return std::max(0.0, lastRebuild_ + kMinRebuildInterval - now);
    }

    bool rebuildFontsIfDue(double now) {
        if (rebuildDelay(now) != 0.0) return false;
        fonts_.build(atlas_, glyphs_.takeForRebuild());
        takeTexture();
        signature_.forget();
        ImGui::GetIO().FontDefault = fonts_.font({});
        lastRebuild_ = now;
        return true;
    }

    // One whole frame, then the user's actions; returns whether more frames
    // are needed (input still queued, a tooltip still sizing itself).
    bool frame(GLFWwindow* glfw, LoopState& loop, X11Canvas& screen);

private:
    // The atlas's coverage, which the frames are drawn with.
    void takeTexture() {
        unsigned char* texels = nullptr;
        int width = 0, height = 0;
        atlas_.GetTexDataAsAlpha8(&texels, &width, &height);
        texture_ = soft::AlphaTexture{texels, width, height};
    }

    struct TabSync {
        int shown = -1;      // the tab ImGui showed last frame
        int requested = -1;  // a tab the program selected that ImGui has yet to show
    };

    ImFont* font(TextStyle style) const { return fonts_.font(style); }
    float frameHeight() const { return fonts_.pixelSize() + 2 * ImGui::GetStyle().FramePadding.y; }
    void later(Task action) { actions_.push_back(std::move(action)); }
    void runActions();

    void scan(std::string_view text, ImFont* f) {
        glyphs_.noteText(text, [f](char32_t cp) {
            return f->FindGlyphNoFallback(static_cast<ImWchar>(cp)) != nullptr;
        });
    }
    ImRect textLine(ImDrawList* dl, std::string_view text, ImFont* f, ImU32 colour,
                    const ImRect& box, Align align, bool windowHovered);
    void tooltip(std::string_view text, ImFont* f, const ImRect& line);

    float naturalHeight(const Widget& w) const;
    void draw(Widget& w, const ImRect& box, const ImRect& bleed);
    void drawLabel(Label& l, const ImRect& box);
    void drawEntry(Entry& e, const ImRect& box);
    void drawSelect(Select& s, const ImRect& box);
    void drawCheck(Check& c, const ImRect& box);
    void drawButton(Button& b, const ImRect& box);
    void drawHyperlink(Hyperlink& h, const ImRect& box);
    void drawVBox(VBox& v, const ImRect& box);
    void drawTabs(Tabs& t, const ImRect& box, const ImRect& bleed);
    void drawDialog();

    Window& window_;
    float scale_;
    SchemeColours colours_;
    ImFontAtlas atlas_;
    soft::AlphaTexture texture_;
    soft::FrameSignature signature_;  // of the frame on screen
    FontAtlas fonts_;
    ExtraGlyphs glyphs_;
    double lastRebuild_ = -1e9;
    std::vector<Task> actions_;
    std::map<const Tabs*, TabSync> tabSync_;
    bool moreFrames_ = false;  // something is still settling: draw another frame
    int extraFrames_ = 0;
    ImVec2 tooltipSize_;
    bool dialogOpen_ = false;
    std::string dialogId_;
    int dialogSerial_ = 0;
    const Dialog* lastDialog_ = nullptr;
};

// One line of text in box, placed by align. A text wider than the box is cut
// with an ellipsis, and shown whole in a tooltip while the pointer rests on
// it. Drawn straight into the draw list: nothing in it is read as a format
// or as an ImGui "##" label.
ImRect Renderer::textLine(ImDrawList* dl, std::string_view text, ImFont* f, ImU32 colour,
                          const ImRect& box, Align align, bool windowHovered) {
    scan(text, f);
    const float size = f->FontSize;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const float width = f->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end).x;
    const float y = std::floor(box.Min.y + (box.GetHeight() - size) * 0.5f);
    if (width <= box.GetWidth()) {
        float x = box.Min.x;
        if (align == Align::Center) x += std::floor((box.GetWidth() - width) * 0.5f);
        dl->AddText(f, size, ImVec2(x, y), colour, begin, end);
        return ImRect(x, y, x + width, y + size);
    }
    const char* ellipsis = f->FindGlyphNoFallback(0x2026) ? "\xE2\x80\xA6" : "...";
    const float room = box.GetWidth() - f->CalcTextSizeA(size, FLT_MAX, 0.0f, ellipsis).x;
    // The longest run of whole characters that leaves room for the ellipsis.
    std::string_view rest = text;
    float used = 0.0f;
    std::size_t cut = 0;
    while (!rest.empty()) {
        char32_t cp = popCodepoint(rest);
        if (cp > 0xFFFF) cp = 0xFFFD;  // ImGui draws those as U+FFFD
        const float advance = f->GetCharAdvance(static_cast<ImWchar>(cp));
        if (used + advance > room) break;
        used += advance;
        cut = text.size() - rest.size();
    }
    dl->AddText(f, size, ImVec2(box.Min.x, y), colour, begin, begin + cut);
    dl->AddText(f, size, ImVec2(box.Min.x + used, y), colour, ellipsis);
    if (windowHovered && ImGui::IsMouseHoveringRect(box.Min, box.Max)) tooltip(text, f, box);
    return ImRect(box.Min.x, y, box.Max.x, y + size);
}

// The whole text, wrapped to the window's width and placed below the line it
// belongs to (above it when there is no room); a text too long for the
// window's height is drawn smaller until it fits, down to half size.
void Renderer::tooltip(std::string_view text, ImFont* f, const ImRect& line) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ImVec2 pad = style.WindowPadding;
    const float margin = style.DisplaySafeAreaPadding.x;
    const float wrap = std::max(display.x - 2 * (pad.x + margin), 1.0f);
    const float maxHeight = display.y - 2 * (pad.y + margin);
    const char* begin = text.data();
    const char* end = begin + text.size();
    float fit = 1.0f;
    ImVec2 size = f->CalcTextSizeA(f->FontSize, FLT_MAX, wrap, begin, end);
    while (fit > 0.5f && size.y > maxHeight) {
        fit -= 0.05f;
        size = f->CalcTextSizeA(f->FontSize * fit, FLT_MAX, wrap, begin, end);
    }
    const ImVec2 window(size.x + 2 * pad.x, size.y + 2 * pad.y);
    const float gap = style.ItemSpacing.y;
    float y = line.Max.y + gap;
    if (y + window.y > display.y - margin) y = line.Min.y - gap - window.y;
    if (y < margin) y = std::max(margin, display.y - margin - window.y);
    const float mouseX = ImGui::GetIO().MousePos.x;
    const float x = std::clamp(mouseX - window.x * 0.5f, margin,
                               std::max(margin, display.x - margin - window.x));
    ImGui::SetNextWindowPos(ImVec2(std::floor(x), std::floor(y)));
    ImGui::BeginTooltip();
    ImGui::PushFont(f);
    ImGui::SetWindowFontScale(fit);
    ImGui::PushTextWrapPos(ImGui::GetCursorPos().x + wrap);
    ImGui::TextUnformatted(begin, end);
    ImGui::PopTextWrapPos();
    ImGui::PopFont();
    // A tooltip sizes itself over its first frames; keep drawing until it has.
    const ImVec2 now = ImGui::GetWindowSize();
    if (now.x != tooltipSize_.x || now.y != tooltipSize_.y) moreFrames_ = true;
    tooltipSize_ = now;
    ImGui::EndTooltip();
}

float Renderer::naturalHeight(const Widget& w) const {
    if (!w.visible()) return 0.0f;
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    switch (w.kind()) {
        case Widget::Kind::Label:
        case Widget::Kind::Hyperlink:
            return fonts_.pixelSize();
        case Widget::Kind::Entry:
        case Widget::Kind::Select:
        case Widget::Kind::Check:
        case Widget::Kind::Button:
            return frameHeight();
        case Widget::Kind::Rect:
        case Widget::Kind::Spacer:
            return 0.0f;
        case Widget::Kind::VBox: {
            float height = 0.0f;
            int shown = 0;
            for (const auto& child : static_cast<const VBox&>(w).children()) {
                if (!child->visible()) continue;
                height += naturalHeight(*child);
                ++shown;
            }
            return shown > 0 ? height + spacing * static_cast<float>(shown - 1) : 0.0f;
        }
        case Widget::Kind::Stack: {
            float height = 0.0f;
            for (const auto& child : static_cast<const Stack&>(w).children()) {
                height = std::max(height, naturalHeight(*child));
            }
            return height;
        }
        case Widget::Kind::Tabs: {
            float height = 0.0f;
            for (const Tabs::Tab& tab : static_cast<const Tabs&>(w).tabs()) {
                height = std::max(height, naturalHeight(*tab.content));
            }
            return frameHeight() + spacing + height;
        }
    }
    return 0.0f;
}

// Draws w into box. bleed is the larger area a filled layer may cover, so the
// alert panel reaches the window's edges rather than stopping at its padding.
void Renderer::draw(Widget& w, const ImRect& box, const ImRect& bleed) {
    if (!w.visible()) return;
    ImGui::PushID(&w);
    const bool disabled = !w.enabled();
    if (disabled) ImGui::BeginDisabled();
    switch (w.kind()) {
        case Widget::Kind::Label:
            drawLabel(static_cast<Label&>(w), box);
            break;
        case Widget::Kind::Entry:
            drawEntry(static_cast<Entry&>(w), box);
            break;
        case Widget::Kind::Select:
            drawSelect(static_cast<Select&>(w), box);
            break;
        case Widget::Kind::Check:
            drawCheck(static_cast<Check&>(w), box);
            break;
        case Widget::Kind::Button:
            drawButton(static_cast<Button&>(w), box);
            break;
        case Widget::Kind::Hyperlink:
            drawHyperlink(static_cast<Hyperlink&>(w), box);
            break;
        case Widget::Kind::Rect: {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            dl->PushClipRect(bleed.Min, bleed.Max, false);
            dl->AddRectFilled(bleed.Min, bleed.Max, toU32(static_cast<FilledRect&>(w).fill()));
            dl->PopClipRect();
            break;
        }
        case Widget::Kind::Spacer:
            break;
        case Widget::Kind::VBox:
            drawVBox(static_cast<VBox&>(w), box);
            break;
        case Widget::Kind::Stack:
            // Layers in order, each over the whole area: the first is lowest.
            for (const auto& child : static_cast<Stack&>(w).children()) draw(*child, box, bleed);
            break;
        case Widget::Kind::Tabs:
            drawTabs(static_cast<Tabs&>(w), box, bleed);
            break;
    }
    if (disabled) ImGui::EndDisabled();
    ImGui::PopID();
}

void Renderer::drawLabel(Label& l, const ImRect& box) {
    ImGui::SetCursorScreenPos(box.Min);
    ImGui::Dummy(box.GetSize());
    textLine(ImGui::GetWindowDrawList(), displayText(l.text()), font(l.style()),
             ImGui::GetColorU32(ImGuiCol_Text), box, l.align(), ImGui::IsWindowHovered());
}

void Renderer::drawEntry(Entry& e, const ImRect& box) {
    ImFont* f = font({.monospace = e.monospace()});
    const std::string hint = displayText(e.placeholder());
    std::string shown = displayText(e.text());
    scan(hint, f);
    if (!e.masked()) scan(shown, f);
    ImGui::PushFont(f);
    ImGui::SetCursorScreenPos(box.Min);
    ImGui::SetNextItemWidth(box.GetWidth());
    const ImGuiInputTextFlags flags = e.masked() ? ImGuiInputTextFlags_Password : 0;
    if (ImGui::InputTextWithHint("##entry", hint.c_str(), &shown, flags)) {
        // Typing goes through setText, so the entry's change handler runs.
        later([&e, text = shown] { e.setText(text); });
    }
    ImGui::PopFont();
}

void Renderer::drawSelect(Select& s, const ImRect& box) {
    ImFont* f = font({});
    const bool chosen = s.selectedIndex() >= 0;
    const std::string preview = displayText(chosen ? s.selectedText() : s.placeholder());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const bool windowHovered = ImGui::IsWindowHovered();
    ImGui::SetCursorScreenPos(box.Min);
    ImGui::SetNextItemWidth(box.GetWidth());
    // ImGui draws an empty preview; our own goes over it, cut to fit.
    const bool open = ImGui::BeginCombo("##select", "", ImGuiComboFlags_HeightLarge);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImRect previewBox(box.Min.x + pad.x, box.Min.y, box.Max.x - frameHeight() - pad.x,
                            box.Min.y + frameHeight());
    textLine(dl, preview, f, ImGui::GetColorU32(chosen ? ImGuiCol_Text : ImGuiCol_TextDisabled),
             previewBox, Align::Leading, windowHovered && !open);
    if (!open) return;
    const std::vector<std::string>& options = s.options();
    for (int i = 0; i < static_cast<int>(options.size()); ++i) {
        ImGui::PushID(i);
        const bool selected = i == s.selectedIndex();
        // Choosing the entry already shown selects it again: its handler runs.
        if (ImGui::Selectable("##option", selected, 0, ImVec2(0, f->FontSize))) {
            later([&s, i] { s.select(i); });
        }
        if (selected) ImGui::SetItemDefaultFocus();
        const ImRect item(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        textLine(ImGui::GetWindowDrawList(), displayText(options[static_cast<std::size_t>(i)]), f,
                 ImGui::GetColorU32(ImGuiCol_Text), item, Align::Leading, ImGui::IsWindowHovered());
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void Renderer::drawCheck(Check& c, const ImRect& box) {
    ImGui::SetCursorScreenPos(box.Min);
    bool value = c.checked();
    if (ImGui::Checkbox("##check", &value)) later([&c, value] { c.setChecked(value); });
    const float x = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemInnerSpacing.x;
    const ImRect textBox(x, box.Min.y, std::max(x + 1.0f, box.Max.x), box.Max.y);
    // The text toggles the box too, as a check box's label does.
    ImGui::SetCursorScreenPos(textBox.Min);
    if (ImGui::InvisibleButton("##checktext", textBox.GetSize())) {
        later([&c, value = !c.checked()] { c.setChecked(value); });
    }
    textLine(ImGui::GetWindowDrawList(), displayText(c.text()), font({}),
             ImGui::GetColorU32(ImGuiCol_Text), textBox, Align::Leading, ImGui::IsWindowHovered());
}

void Renderer::drawButton(Button& b, const ImRect& box) {
    const bool high = b.importance() == Importance::High;
    if (high) {
        // The emphasised button: the scheme's primary fill, and the colour
        // meant for text on it.
        ImGui::PushStyleColor(ImGuiCol_Button, colours_.primary);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colours_.primaryHovered);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, colours_.primaryActive);
        ImGui::PushStyleColor(ImGuiCol_Text, colours_.onPrimary);
    }
    ImGui::SetCursorScreenPos(box.Min);
    if (ImGui::Button("##button", box.GetSize())) later([&b] { b.tap(); });
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImRect textBox(box.Min.x + pad.x, box.Min.y, box.Max.x - pad.x, box.Max.y);
    textLine(ImGui::GetWindowDrawList(), displayText(b.text()), font({.bold = high}),
             ImGui::GetColorU32(ImGuiCol_Text), textBox, Align::Center, ImGui::IsWindowHovered());
    if (high) ImGui::PopStyleColor(4);
}

void Renderer::drawHyperlink(Hyperlink& h, const ImRect& box) {
    ImFont* f = font({});
    const std::string text = displayText(h.text());
    const float width = std::min(
        f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x,
        box.GetWidth());
    float x = box.Min.x;
    if (h.align() == Align::Center) x += std::floor((box.GetWidth() - width) * 0.5f);
    const ImRect area(x, box.Min.y, x + std::max(width, 1.0f), box.Max.y);
    ImGui::SetCursorScreenPos(area.Min);
    if (ImGui::InvisibleButton("##link", area.GetSize())) later([&h] { h.tap(); });
    const bool hovered = ImGui::IsItemHovered();
    ImU32 colour = ImGui::GetColorU32(colours_.link);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImRect drawn =
        textLine(dl, text, f, colour, area, Align::Leading, ImGui::IsWindowHovered());
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const float y = std::floor(drawn.Min.y + f->Ascent + scale_);
        dl->AddLine(ImVec2(drawn.Min.x, y), ImVec2(drawn.Max.x, y), colour, std::max(1.0f, scale_));
    }
}

void Renderer::drawVBox(VBox& v, const ImRect& box) {
    std::vector<Widget*> shown;
    std::vector<ColumnItem> items;
    for (const auto& child : v.children()) {
        if (!child->visible()) continue;  // hidden widgets take no space
        shown.push_back(child.get());
        items.push_back({naturalHeight(*child), child->kind() == Widget::Kind::Spacer});
    }
    const std::vector<ColumnSlot> slots =
        layoutColumn(items, box.GetHeight(), ImGui::GetStyle().ItemSpacing.y);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const ImRect r(box.Min.x, box.Min.y + slots[i].top, box.Max.x,
                       box.Min.y + slots[i].top + slots[i].height);
        draw(*shown[i], r, r);
    }
}

void Renderer::drawTabs(Tabs& t, const ImRect& box, const ImRect& bleed) {
    TabSync& sync = tabSync_[&t];
    const int desired = t.selectedIndex();
    if (desired != sync.shown) sync.requested = desired;
    ImGui::SetCursorScreenPos(box.Min);
    // Wider tabs than ImGui's, easier to hit; the bar and each tab must be
    // measured with the same padding.
    const ImVec2 tabPadding(18 * scale_, ImGui::GetStyle().FramePadding.y);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, tabPadding);
    const bool bar = ImGui::BeginTabBar("##tabs");
    ImGui::PopStyleVar();
    if (!bar) return;
    int visible = -1;
    const std::vector<Tabs::Tab>& tabs = t.tabs();
    for (int i = 0; i < static_cast<int>(tabs.size()); ++i) {
        const ImGuiTabItemFlags flags = i == sync.requested ? ImGuiTabItemFlags_SetSelected : 0;
        ImGui::PushID(i);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, tabPadding);
        const bool open =
            ImGui::BeginTabItem(tabs[static_cast<std::size_t>(i)].title.c_str(), nullptr, flags);
        ImGui::PopStyleVar();
        if (open) {
            visible = i;
            const float top = ImGui::GetCursorScreenPos().y;
            const ImRect content(box.Min.x, top, box.Max.x, box.Max.y);
            const float spacing = ImGui::GetStyle().ItemSpacing.y;
            const ImRect contentBleed(bleed.Min.x, top - spacing, bleed.Max.x, bleed.Max.y);
            draw(*tabs[static_cast<std::size_t>(i)].content, content, contentBleed);
            ImGui::EndTabItem();
        }
        ImGui::PopID();
    }
    ImGui::EndTabBar();
    if (visible < 0) return;
    if (sync.requested < 0 && visible != desired) {
        t.selectTab(visible);  // the user picked another tab
    }
    if (visible == sync.requested) sync.requested = -1;
    sync.shown = visible;
}

// The window's modal dialog: its content, then the dismiss button. The
// dialog is closed only after the frame, never while its widgets are drawn.
void Renderer::drawDialog() {
    Dialog* dialog = window_.dialog();
    if (dialog != lastDialog_ || (dialog && !dialogOpen_)) {
        if (dialogOpen_ && ImGui::BeginPopupModal(dialogId_.c_str())) {
            ImGui::CloseCurrentPopup();  // one that the program replaced or dismissed
            ImGui::EndPopup();
        }
        dialogOpen_ = false;
        lastDialog_ = dialog;
        if (dialog) {
            // A fresh ID per dialog, so a new one never inherits the last one's size.
            dialogId_ = "###dialog" + std::to_string(++dialogSerial_);
            ImGui::OpenPopup(dialogId_.c_str());
            dialogOpen_ = true;
        }
    }
    if (!dialog) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // The title shown is the text before "###"; the ID after it stays fixed.
    const std::string name = displayText(dialog->title()) + dialogId_;
    const ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings;
    if (!ImGui::BeginPopupModal(name.c_str(), nullptr, flags)) {
        dialogOpen_ = false;
        return;
    }
    const float width = kDialogWidth * scale_;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    Widget& content = dialog->content();
    const float height = naturalHeight(content);
    const ImRect box(origin, ImVec2(origin.x + width, origin.y + height));
    draw(content, box, box);
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const ImRect buttonBox(origin.x, box.Max.y + 2 * spacing, origin.x + width,
                           box.Max.y + 2 * spacing + frameHeight());
    ImGui::SetCursorScreenPos(buttonBox.Min);
    const bool dismiss = ImGui::Button("##dismiss", buttonBox.GetSize()) ||
                         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    textLine(
        ImGui::GetWindowDrawList(), displayText(dialog->dismissText()), font({}),
        ImGui::GetColorU32(ImGuiCol_Text),
        ImRect(buttonBox.Min.x + pad.x, buttonBox.Min.y, buttonBox.Max.x - pad.x, buttonBox.Max.y),
        Align::Center, ImGui::IsWindowHovered());
    if (dismiss) {
        ImGui::CloseCurrentPopup();
        dialogOpen_ = false;
        later([this, dialog] {
            if (window_.dialog() == dialog) window_.dismissDialog();
        });
    }
    ImGui::EndPopup();
}

// Handlers run after the frame: they may change or replace widgets, which
// must not happen while ImGui is still walking them.
void Renderer::runActions() {
    std::vector<Task> actions;
    actions.swap(actions_);
    const Dialog* dialog = window_.dialog();
    for (Task& action : actions) {
        action();
        // A replaced dialog took its widgets with it; the rest of this
        // frame's input was aimed at what is no longer there.
        if (window_.dialog() != dialog) break;
    }
}

bool Renderer::frame(GLFWwindow* glfw, LoopState& loop, X11Canvas& screen) {
    // New frame
    ImGui_ImplGlfw_NewFrame();
    const bool inputQueued = feedMouseButtons(loop, ImGui::GetIO());
    ImGui::NewFrame();
    glyphs_.beginFrame();

    // Widgets: one borderless ImGui window covering the whole GLFW window.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    const ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
        ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::Begin("##talvik", nullptr, flags);
    if (Widget* content = window_.content()) {
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        const ImRect box(origin, ImVec2(origin.x + avail.x, origin.y + avail.y));
        draw(*content, box, ImRect(ImVec2(0, 0), display));
    }
    drawDialog();
    ImGui::End();

    // Render and show
    ImGui::Render();
    int width = 0, height = 0;
    glfwGetFramebufferSize(glfw, &width, &height);
    // A frame the same as the one on screen is not drawn again, unless the
    // window lost its pixels (exposed) meanwhile.
    const bool exposed = std::exchange(loop.exposed, false);
    if (exposed) signature_.forget();
    const bool unchanged = signature_.sameAsLast(*ImGui::GetDrawData(), width, height);
    const soft::Canvas canvas = unchanged ? soft::Canvas{} : screen.canvas(width, height);
    if (canvas.pixels) {
        soft::fill(canvas, backgroundRgb());
        soft::render(*ImGui::GetDrawData(), canvas, texture_, ImGui::GetIO().Fonts->TexID);
        screen.present(exposed);
    }

    runActions();
    // Settling must end: a few extra frames at most, whatever asks for them.
    const bool more = std::exchange(moreFrames_, false);
    extraFrames_ = more ? extraFrames_ + 1 : 0;
    return inputQueued || (more && extraFrames_ <= kMaxExtraFrames);
}

// [SECTION] Window system

LoopState& loopState(GLFWwindow* w) {
    return *static_cast<LoopState*>(glfwGetWindowUserPointer(w));
}

void noteActivity(GLFWwindow* w) { loopState(w).activity = true; }

// Installed before ImGui's backend, which chains to them.
void installActivityCallbacks(GLFWwindow* w) {
    glfwSetKeyCallback(w, [](GLFWwindow* win, int, int, int, int) { noteActivity(win); });
    glfwSetCharCallback(w, [](GLFWwindow* win, unsigned int) { noteActivity(win); });
    glfwSetScrollCallback(w, [](GLFWwindow* win, double, double) { noteActivity(win); });
    glfwSetCursorEnterCallback(w, [](GLFWwindow* win, int) { noteActivity(win); });
    glfwSetCursorPosCallback(w, [](GLFWwindow* win, double, double) { noteActivity(win); });
    glfwSetWindowRefreshCallback(w, [](GLFWwindow* win) {
        noteActivity(win);
        loopState(win).exposed = true;
    });
    glfwSetWindowFocusCallback(w, [](GLFWwindow* win, int focused) {
        noteActivity(win);
        loopState(win).focused = focused != 0;
        // The user has come: the window need not ask for attention any more.
        if (focused) setX11Urgency(win, false);
    });
}

// Mouse buttons bypass ImGui's backend: they go through our queue
// (feedMouseButtons). Set after the backend's own callbacks.
void installMouseButtonCallback(GLFWwindow* w) {
    glfwSetMouseButtonCallback(w, [](GLFWwindow* win, int button, int action, int) {
        LoopState& loop = loopState(win);
        loop.activity = true;
        if (button >= 0 && button < ImGuiMouseButton_COUNT && action != GLFW_REPEAT) {
            if (loop.buttons.size() >= kMaxQueuedButtons) loop.buttons.pop_front();
            double x = 0, y = 0;
            glfwGetCursorPos(win, &x, &y);
            loop.buttons.push_back(LoopState::ButtonChange{
                button, action == GLFW_PRESS, ImVec2(static_cast<float>(x), static_cast<float>(y))});
        }
    });
}

struct IconPixels {
    struct Free {
        void operator()(stbi_uc* p) const { stbi_image_free(p); }
    };
    std::unique_ptr<stbi_uc, Free> rgba;
    int width = 0, height = 0;
};

IconPixels decodeIcon(std::span<const std::uint8_t> png) {
    IconPixels icon;
    if (png.empty()) return icon;
    int channels = 0;
    icon.rgba.reset(stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &icon.width,
                                          &icon.height, &channels, 4));
    return icon;
}

void setWindowIcon(GLFWwindow* w, const IconPixels& icon) {
    if (!icon.rgba) return;
    const GLFWimage image{icon.width, icon.height, icon.rgba.get()};
    glfwSetWindowIcon(w, 1, &image);
}

WindowSystemHooks systemHooks(GLFWwindow* w) {
    WindowSystemHooks hooks;
    hooks.show = [w] { glfwShowWindow(w); };
    hooks.raiseAndFocus = [w] {
        if (glfwGetWindowAttrib(w, GLFW_ICONIFIED)) glfwRestoreWindow(w);
        glfwShowWindow(w);
        // Asks the window manager to raise and focus the window
        // (_NET_ACTIVE_WINDOW); a desktop that refuses focus stealing gets
        // the attention and urgency hints instead, cleared on focus.
        glfwFocusWindow(w);
        if (!loopState(w).focused) {
            glfwRequestWindowAttention(w);
            setX11Urgency(w, true);
        }
    };
    return hooks;
}

// Lets worker threads wake the loop, and stops them doing so once GLFW is gone.
struct WakeGate {
    std::mutex mu;
    bool open = true;
};

std::string glfwErrorText;

}  // namespace

// [SECTION] App::run

int App::run(Window& window) {
    // The fonts, the slowest part of start-up, need no display: they are built
    // while GLFW connects, for the content scale nearly every screen has.
    constexpr float kLikelyScale = 1.0f;
    std::unique_ptr<Renderer> renderer;
    std::jthread prepareFonts(
        [&] { renderer = std::make_unique<Renderer>(window, kLikelyScale); });

    glfwSetErrorCallback([](int, const char* text) { glfwErrorText = text ? text : ""; });
    if (!glfwInit()) {
        std::fprintf(stderr, "talvik: cannot open the display: %s\n", glfwErrorText.c_str());
        return 1;
    }
    // The content scale of the screen: 1 on an ordinary one; window and
    // fonts grow with it on a high-density one.
    float scale = 1.0f;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
        float sx = 1.0f, sy = 1.0f;
        glfwGetMonitorContentScale(monitor, &sx, &sy);
        if (sx > 0.0f) scale = sx;
    }
    const int width = static_cast<int>(std::lround(window.width() * scale));
    const int height = static_cast<int>(std::lround(window.height() * scale));

    // A fixed size: GLFW then sets WM_NORMAL_HINTS with min = max.
    glfwWindowHint(GLFW_RESIZABLE, window.fixedSize() ? GLFW_FALSE : GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    // Frames are drawn in memory: no graphics context, so no GL driver to
    // load, which would take longer than everything else at start-up.
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "Talvik");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "talvik");
    GLFWwindow* glfw = glfwCreateWindow(std::max(width, 1), std::max(height, 1),
                                        window.title().c_str(), nullptr, nullptr);
    if (!glfw) {
        std::fprintf(stderr, "talvik: cannot open a window: %s\n", glfwErrorText.c_str());
        glfwTerminate();
        return 1;
    }
    auto screenOwner = std::make_unique<X11Canvas>(glfw);
    X11Canvas& screen = *screenOwner;
    if (!screen.usable()) {
        std::fprintf(stderr, "talvik: cannot draw on this display: it needs a TrueColor visual\n");
        screenOwner.reset();
        glfwDestroyWindow(glfw);
        glfwTerminate();
        return 1;
    }
    LoopState loop;
    glfwSetWindowUserPointer(glfw, &loop);
    installActivityCallbacks(glfw);

    // Posted tasks wake the loop from any thread.
    auto gate = std::make_shared<WakeGate>();
    queue().setWaker([gate] {
        std::lock_guard lock(gate->mu);
        if (gate->open) glfwPostEmptyEvent();
    });
    // The window shows at once, in its background colour until the first
    // frame; input that comes meanwhile waits in the X queue for the loop.
    screen.setBackground(backgroundRgb());
    window.setSystemHooks(systemHooks(glfw));
    window.show();
    // The icon is first needed after the first frame.
    IconPixels iconPixels;
    std::jthread prepareIcon([&] { iconPixels = decodeIcon(icon()); });
    prepareFonts.join();
    if (scale != kLikelyScale) renderer = std::make_unique<Renderer>(window, scale);

    // ImGui: no files of its own, no blinking cursor (it would need frames
    // while idle), our style and fonts.
    IMGUI_CHECKVERSION();
    ImGui::CreateContext(&renderer->atlas());
    ImGuiIO& io = ImGui::GetIO();
    io.FontDefault = renderer->defaultFont();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigInputTextCursorBlink = false;
    applyDarkStyle(scale);
    ImGui_ImplGlfw_InitForOther(glfw, true);
    installMouseButtonCallback(glfw);
    io.BackendRendererName = "talvik_soft_raster";
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;

    // The loop: wait for an event or a task, run the tasks, draw. After
    // either it draws a few frames so ImGui settles, then sleeps again.
    int settle = kSettleFrames;
    bool firstFrame = true;
    while (!glfwWindowShouldClose(glfw)) {
        // Wait (or only poll while settling)
        if (settle > 0) {
            glfwPollEvents();
        } else {
            const double delay = renderer->rebuildDelay(glfwGetTime());
            if (delay > 0.0) {
                glfwWaitEventsTimeout(delay);
            } else if (delay < 0.0) {
                glfwWaitEvents();
            }
            settle = kSettleFrames;
        }
        if (std::exchange(loop.activity, false)) settle = kSettleFrames;
        if (glfwWindowShouldClose(glfw)) break;
        // Posted tasks. A notification in hand leaves first: the frame that
        // follows (ours and the X server's work) would compete with it for
        // the processor. Bounded, so a slow desktop never holds up the window.
        if (queue().pending() > 0) waitNotificationsSent(kNotificationsFirst);
        if (queue().runPending() > 0) settle = kSettleFrames;
        // Glyphs for texts in scripts the atlas lacked
        if (renderer->rebuildFontsIfDue(glfwGetTime())) settle = kSettleFrames;
        // One frame
        if (renderer->frame(glfw, loop, screen)) settle = kSettleFrames;
        --settle;
        // Once the first frame is on screen: the icon (2 MB of pixels the X
        // server and the window manager take in) would have held up the
        // window's mapping, and the notifier's bus connection and icon would
        // have held up the first page.
        if (std::exchange(firstFrame, false)) {
            prepareIcon.join();
            setWindowIcon(glfw, iconPixels);
            iconPixels = {};
            startNotifier();
            // The start-up's big transient buffers (the fonts' glyph work, the
            // decoded icon) are freed by now; malloc keeps such
            // pages otherwise, as resident memory of an idle program.
            malloc_trim(0);
        }
    }

    // Tear-down, in reverse order.
    window.setSystemHooks({});
    queue().setWaker(nullptr);
    {
        std::lock_guard lock(gate->mu);
        gate->open = false;
    }
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    renderer.reset();  // after the context: it holds the context's font atlas
    screenOwner.reset();  // its picture and GC live on the display
    glfwDestroyWindow(glfw);
    glfwTerminate();
    return 0;
}

}  // namespace talvik::console
