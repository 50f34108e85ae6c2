/*
 * Looks up texts through gettext and fills in their values; setUpTranslation must run before tr
 * can find the catalogues beside the program.
 */
#include "base/translation.h"

#include <libintl.h>

#include <clocale>

#include "base/program_folder.h"

namespace talvik::base {

void setUpTranslation() {
    std::setlocale(LC_MESSAGES, "");
    if (const auto folder = programData("locale")) bindtextdomain(kTextDomain, folder->c_str());
    bind_textdomain_codeset(kTextDomain, "UTF-8");
}

std::string tr(const char* text) { return dgettext(kTextDomain, text); }

std::string tr(const char* text, std::initializer_list<std::string_view> values) {
    const std::string pattern = tr(text);
    std::string out;
    auto value = values.begin();
    std::size_t from = 0;
    // Only the pattern is searched, so a "%s" inside a value stays as written. Surplus
    // placeholders vanish and surplus values are ignored.
    for (std::size_t at; (at = pattern.find("%s", from)) != std::string::npos; from = at + 2) {
        out.append(pattern, from, at - from);
        if (value != values.end()) out.append(*value++);
    }
    out.append(pattern, from);
    return out;
}

}  // namespace talvik::base
