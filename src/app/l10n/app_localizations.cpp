#include "l10n/app_localizations.h"

#include "l10n/app_localizations_en.h"

namespace corvane {

namespace {
// QLocale resolves aliases and regional forms ("en_GB", "en-US") to one language value, which
// is the canonical form the lookup compares.
bool isEnglish(const QLocale& locale) { return locale.language() == QLocale::English; }
} // namespace

const AppLocalizationsDelegate& AppLocalizations::delegate()
{
    static const AppLocalizationsDelegate instance;
    return instance;
}

bool AppLocalizationsDelegate::isSupported(const QLocale& locale) const { return isEnglish(locale); }

const AppLocalizations& AppLocalizationsDelegate::load(const QLocale& locale) const
{
    return lookupAppLocalizations(locale);
}

const AppLocalizations& lookupAppLocalizations(const QLocale& locale)
{
    static const AppLocalizationsEn english;
    if (isEnglish(locale)) return english;
    throw UnsupportedLocaleError(QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". "
                                                "The application's localisation delegate cannot load it; only English "
                                                "is supported.")
                                     .arg(locale.name()));
}

} // namespace corvane
