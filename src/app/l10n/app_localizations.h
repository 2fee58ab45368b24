#pragma once

#include "utils/errors.h"

#include <QLocale>

namespace corvane {

/// The application's localisation object. The application is English only and its screens
/// carry their English texts themselves, so it holds no texts the screens read.
class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;
    /// The canonical language name this object serves ("en").
    virtual QString localeName() const = 0;

    /// The delegate the root view registers first.
    static const class AppLocalizationsDelegate& delegate();
};

/// A locale the application has no localisation for.
class UnsupportedLocaleError : public AppError {
public:
    using AppError::AppError;
    const char* kind() const noexcept override { return "UnsupportedLocaleError"; }
};

/// Registers the application's localisations with the UI layer.
class AppLocalizationsDelegate {
public:
    /// True when the locale's canonical language is English.
    bool isSupported(const QLocale& locale) const;
    /// The localisation for `locale`, at once (nothing to load). Throws UnsupportedLocaleError
    /// for any language but English.
    const AppLocalizations& load(const QLocale& locale) const;
    /// Never: the tables do not change at run time.
    bool shouldReload() const { return false; }
};

/// The English localisation for an English locale. Throws UnsupportedLocaleError, naming the
/// locale, for any other language.
const AppLocalizations& lookupAppLocalizations(const QLocale& locale);

} // namespace corvane
