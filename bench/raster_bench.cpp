// Drawing one frame of a window like the console's in memory: ImGui's draw
// lists for tabs, text lines, a selector and buttons on a 360x340 canvas,
// with the system's fonts. Each frame that changes costs this on the UI thread.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdint>
#include <vector>

#include "console/font_atlas.h"
#include "console/soft_raster.h"

namespace {

using namespace talvik::console;

// The ImGui window, the display size, the pixel buffer and the canvas all take their size from
// these two, so they change together.
constexpr int kWidth = 360;
constexpr int kHeight = 340;

// Builds one complete frame and leaves its draw data with the current ImGui context. The context,
// the built fonts and DisplaySize must be in place before the call, as NewFrame relies on them.
void consoleLikeFrame(FontAtlas& fonts) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
    ImGui::Begin("console", nullptr, ImGuiWindowFlags_NoDecoration);
    // EndTabBar and EndTabItem may be called only when their Begin returned true, whereas End
    // below is due whatever Begin returned.
    if (ImGui::BeginTabBar("tabs")) {
        if (ImGui::BeginTabItem("RX")) {
            ImGui::PushFont(fonts.font({.bold = true, .monospace = true}));
            ImGui::TextUnformatted("MY CAPCODE");
            ImGui::TextUnformatted("(323) 223-5786");
            ImGui::PopFont();
            ImGui::Spacing();
            ImGui::TextUnformatted("CALLER ID");
            ImGui::TextUnformatted("(213) 070-6433");
            ImGui::TextUnformatted("TUNING");
            // Static, so that the selection outlives the frame; Combo reads and writes it through
            // the pointer.
            static int current = 0;
            const char* items[] = {"0.0.0.0 (ALL CHANNELS)", "127.0.0.1"};
            ImGui::SetNextItemWidth(-1);
            ImGui::Combo("##tuning", &current, items, 2);
            // Draw list coordinates are absolute screen pixels, and the rectangle does not move
            // the layout cursor. It adds a filled block of 340x40 without shifting the widgets
            // after it.
            ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(10, 250), ImVec2(350, 290),
                                                      IM_COL32(200, 30, 30, 255));
            ImGui::TextUnformatted("HELLO FROM THE BENCH, A PAGE OF SOME LENGTH");
            ImGui::Button("ACK", ImVec2(-1, 0));
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("TX")) ImGui::EndTabItem();
        if (ImGui::BeginTabItem("CFG")) ImGui::EndTabItem();
        ImGui::EndTabBar();
    }
    ImGui::End();
    ImGui::Render();
}

void BM_RenderFrame(benchmark::State& state) {
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // no files of its own
    FontAtlas fonts(15.0f);
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    fonts.build(atlas, {});
    unsigned char* texels = nullptr;
    int tw = 0, th = 0;
    // The atlas keeps ownership of these texels, one byte each, so the texture is usable only
    // while the atlas lives.
    atlas.GetTexDataAsAlpha8(&texels, &tw, &th);
    const soft::AlphaTexture texture{texels, tw, th};
    ImGui::GetIO().DisplaySize = ImVec2(kWidth, kHeight);
    ImGui::GetIO().FontDefault = fonts.font({});
    ImGui::StyleColorsDark();
    // Squared off and opaque, with framed fields, as the console's style is.
    ImGuiStyle& style = ImGui::GetStyle();
    // Set after StyleColorsDark, which would overwrite the colour. 0.08 of 255 is about 20, or
    // 0x14, the same grey that the timed loop fills with.
    style.Colors[ImGuiCol_WindowBg] = ImVec4(0.08f, 0.08f, 0.08f, 1.0f);
    style.WindowRounding = style.FrameRounding = style.PopupRounding = style.TabRounding = 0.0f;
    style.WindowBorderSize = 0.0f;
    style.FrameBorderSize = 1.0f;
    style.AntiAliasedLinesUseTex = false;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    const soft::Canvas canvas{pixels.data(), kWidth, kHeight, kWidth};
    // ImGui lays out some items from sizes measured in the frame before. The last pass also leaves
    // the draw data that the loop below renders.
    for (int i = 0; i < 3; ++i) consoleLikeFrame(fonts);  // the layout settles
    const ImDrawData& data = *ImGui::GetDrawData();
    for (auto _ : state) {
        // Each pass starts from a cleared canvas and rasterises the same draw data again, so
        // building the widgets is not in the measured time.
        soft::fill(canvas, 0x141414);
        soft::render(data, canvas, texture, atlas.TexID);
        benchmark::DoNotOptimize(pixels.data());
    }
    // Each triangle takes three indices, so 3000 indices count as 1000 triangles. Read before
    // DestroyContext, which frees the draw data.
    state.counters["triangles"] = data.TotalIdxCount / 3;
    ImGui::DestroyContext();
}
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
