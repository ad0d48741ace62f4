// The rule that keeps the stored spell-check language one the installed speller offers.
#pragma once

class Settings;

namespace Sonnet {
class Speller;
}

// Restores the speller's own settings (default language "en_US" when it has none), turns a
// stored "en" into "en_US", and replaces a stored language the speller does not offer with the
// speller's default; every change goes out through the settings' change signal.
void applySpellCheckLanguageRule(Settings &settings, Sonnet::Speller &speller);
