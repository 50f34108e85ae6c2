// The program's own texts in the user's language (LANGUAGE, LC_MESSAGES),
// through gettext's domain "talvik". The window's upper-case texts, its
// status texts and listen's JSON keys are the program's fixed words and are
// never translated; everything else it says to a person may be.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace talvik::base {

inline constexpr const char* kTextDomain = "talvik";

// Binds the domain to the catalogues found from the program (share/locale),
// always in UTF-8, and takes the language from the environment. Only the
// messages' category is set: numbers and the rest stay as C has them.
void setUpTranslation();

// The translation of text, or text itself.
std::string tr(const char* text);

// The translation of text with each "%s" in turn replaced by the next value:
// the argument an error names keeps its place in any language.
std::string tr(const char* text, std::initializer_list<std::string_view> values);

}  // namespace talvik::base

// Marks a text for translation where it is written; tr() translates it
// where it is used.
#define N_(text) text
