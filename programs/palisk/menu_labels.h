// Menu labels in the user's language: key "MenuLanguage" of section [Options] of the user profile
// names a section of Palisk's private INI file, whose keys are labels and values their
// translations, once "Translate=On" is set there.
#pragma once

#include <string>

// The label translated (the part before its first "@", or else its first TAB, looked up; the
// rest kept), or the label as it was.
std::string translate_label(const std::string &label);
