/*
 * Brings the stored spell-check language into line with the speller: first the speller gets its
 * settings and a default, then the stored value is rewritten or replaced if needed. The default
 * must come first, as it is the fallback at the end.
 */
#include "zindle/qtwidget/SpellCheckLanguage.h"

#include "zindle/common/Settings.h"

#include <Sonnet/Speller>
#include <QtDebug>

void applySpellCheckLanguageRule(Settings &settings, Sonnet::Speller &speller)
{
    speller.restore();
    qDebug() << "speller restored" << speller.defaultClient();
    if (speller.defaultLanguage().isEmpty())
        speller.setDefaultLanguage(QStringLiteral("en_US"));

    if (settings.spellCheckLanguage() == QLatin1String("en")) {
        qDebug() << "changing default language from en to en_US";
        settings.setSpellCheckLanguage(QStringLiteral("en_US"));
    }

    // Read after the rewrite above, so a stored "en" is looked up as "en_US".
    const QString language = settings.spellCheckLanguage();
    const QStringList available = speller.availableLanguages();
    // The match is exact: a stored "de" is not found in a list that only has "de_DE", and the
    // default replaces it.
    if (available.contains(language, Qt::CaseSensitive)) {
        qDebug() << "spellchecker supports the language found in Zindle settings: " << language
                 << ", ready to be set by SyntaxHighlighter.";
    } else {
        qDebug() << language << " not found in " << available << ", reset to default.";
        settings.setSpellCheckLanguage(speller.defaultLanguage());
    }
}
