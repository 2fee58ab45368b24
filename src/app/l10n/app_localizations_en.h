#pragma once

#include "l10n/app_localizations.h"

namespace corvane {

/// The only localisation: English.
class AppLocalizationsEn : public AppLocalizations {
public:
    QString localeName() const override { return QStringLiteral("en"); }
};

} // namespace corvane
