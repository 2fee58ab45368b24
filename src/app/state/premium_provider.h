#pragma once

#include "core/premium/premium_insights_service.h"
#include "core/premium/premium_tax_reports_service.h"
#include "models/portfolio_insight.h"
#include "models/smart_alert_item.h"
#include "models/whale_activity_item.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <optional>

namespace corvane {

class WalletProvider;

/// The insights state: the portfolio insight, smart alerts, whale-flow feed and tax summary of
/// the wallet, and the saved tax reports with the tax selection. The provider graph feeds it
/// wallet state on every change; a sync recomputes only when the wallet's fingerprint changed
/// (or when forced), and only the sync started last may commit, so a slow older run never
/// overwrites newer results. Lives for the whole process.
class PremiumProvider : public QObject {
    Q_OBJECT
public:
    static const QString kPlaceholderSummaryText;
    static const QString kGenerationFailedText;

    /// Starts reading the saved reports and selection on the next turn of the event loop.
    explicit PremiumProvider(QObject* parent = nullptr);
    ~PremiumProvider() override;

    const std::optional<PortfolioInsight>& insight() const { return m_insight; }
    /// Copies: a holder never sees later changes.
    QList<SmartAlertItem> smartAlerts() const { return m_alerts; }
    QList<WhaleActivityItem> whaleActivity() const { return m_whales; }
    QList<TaxReport> reports() const { return m_reports; }
    const TaxSummary& taxSummary() const { return m_taxSummary; }
    bool isBootstrapping() const { return m_isBootstrapping; }
    bool isGeneratingTaxReport() const { return m_isGeneratingTaxReport; }
    const std::optional<QString>& taxErrorMessage() const { return m_taxErrorMessage; }
    bool liveIntelligenceEnabled() const { return m_liveIntelligenceEnabled; }
    const QString& taxCountryCode() const { return m_taxCountryCode; }
    int taxYear() const { return m_taxYear; }
    /// How many syncs have started a computation.
    int syncGeneration() const { return m_syncGeneration; }

    /// Completes when the sync is done or skipped. While bootstrapping it only remembers the
    /// wallet (run, forced, when bootstrap ends); a wallet still bootstrapping is skipped.
    QCoro::Task<void> syncWithWallet(WalletProvider& wallet, bool force = false);
    /// Stores the flag; a change after bootstrap forces a sync of the last wallet seen.
    QCoro::Task<void> setRuntimePolicy(bool liveIntelligence);
    /// The new report (listed first and saved), or nothing when generation failed; then
    /// `taxErrorMessage` says so. A report listed before its save failed stays listed.
    QCoro::Task<std::optional<TaxReport>> generateTaxReport(WalletProvider& wallet);
    /// Save the selection, then a forced sync; neither notifies by itself.
    QCoro::Task<void> updateTaxYear(int year, WalletProvider& wallet);
    QCoro::Task<void> updateTaxCountry(QString countryCode, WalletProvider& wallet);
    void dispose();
    bool isDisposed() const { return m_disposed; }

    /// The nine-part wallet fingerprint of this state's tax selection.
    QString buildWalletFingerprint(WalletProvider& wallet) const;

    PremiumTaxReportsService& taxService() { return m_taxService; }

Q_SIGNALS:
    void changed();

private:
    friend struct PremiumProviderTestAccess;

    QCoro::Task<void> bootstrap();
    QCoro::Task<void> runSync(QPointer<WalletProvider> wallet, bool force);
    QCoro::Task<std::optional<TaxReport>> runGeneration(QPointer<WalletProvider> wallet);
    QCoro::Task<void> runSelectionUpdate(QString countryCode, int year, QPointer<WalletProvider> wallet);
    void notify();

    PremiumInsightsService m_insightsService;
    PremiumTaxReportsService m_taxService;
    std::optional<PortfolioInsight> m_insight;
    QList<SmartAlertItem> m_alerts;
    QList<WhaleActivityItem> m_whales;
    TaxSummary m_taxSummary;
    QList<TaxReport> m_reports;
    bool m_isBootstrapping = true;
    bool m_isGeneratingTaxReport = false;
    std::optional<QString> m_taxErrorMessage;
    bool m_liveIntelligenceEnabled = false;
    QString m_taxCountryCode = QStringLiteral("US");
    int m_taxYear = 0;
    QString m_lastFingerprint;
    int m_syncGeneration = 0;
    QPointer<WalletProvider> m_pendingWallet;
    QPointer<WalletProvider> m_lastWallet;
    bool m_disposed = false;
    /// Finished when bootstrap has read the saved reports: a save before that would write a
    /// list without them.
    QPromise<void> m_bootstrapped;
};

} // namespace corvane
