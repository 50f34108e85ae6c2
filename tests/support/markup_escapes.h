// A notification body made for a server that reads markup, read back: each
// of the three escapes it may hold (&amp; &lt; &gt;) as its character. A '&'
// that starts none of them would be misread by the server, so the body is
// then refused (nullopt). Shared by the unit tests and the fuzz targets.
#pragma once

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace talvik::testing {

inline std::optional<std::string> unescapeMarkup(std::string_view markup) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
    std::string out;
    while (!markup.empty()) {
        if (markup.front() != '&') {
            out += markup.front();
            markup.remove_prefix(1);
            continue;
        }
        const auto* known = std::find_if(std::begin(kEntities), std::end(kEntities),
                                         [&](const auto& e) { return markup.starts_with(e.first); });
        if (known == std::end(kEntities)) return std::nullopt;
        out += known->second;
        markup.remove_prefix(known->first.size());
    }
    return out;
}

}  // namespace talvik::testing
