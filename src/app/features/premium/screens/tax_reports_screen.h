#pragma once

#include "core/premium/premium_tax_reports_service.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QBoxLayout;
class QComboBox;
class QVariantAnimation;

namespace corvane {

class FilledButton;
class KeyedWidgetList;
class PremiumProvider;
class ProgressRing;
class StyledLabel;
class WalletProvider;
class WalletScrollArea;

namespace insight_blocks {
class Tag;
}

namespace tax_reports_view {

/// "$" and the amount with no decimals from a magnitude of 1000, else two ("$-5.00").
QString money(double amount);
/// The five lines of the summary export.
QString summaryShareText(const TaxSummary& summary);

} // namespace tax_reports_view

/// One saved report: title and status, country and date, the cost-basis chips, the summary
/// text and the two export buttons. The export shares the report's HTML document; while it
/// runs both buttons are disabled and the outlined one shows a spinner and "Exporting...".
class TaxReportEntryCard : public QWidget {
    Q_OBJECT
public:
    explicit TaxReportEntryCard(QWidget* parent = nullptr);
    void setReport(const TaxReport& report);
    const TaxReport& report() const { return m_report; }

    QCoro::Task<void> exportReport();
    bool isExporting() const { return m_exporting; }
    FilledButton* exportButton() const { return m_export; }
    FilledButton* shareButton() const { return m_share; }
    ProgressRing* spinner() const { return m_spinner; }

Q_SIGNALS:
    void exportSettled();

private:
    void syncButtons();

    TaxReport m_report;
    bool m_exporting = false;
    StyledLabel* m_title;
    insight_blocks::Tag* m_status;
    StyledLabel* m_meta;
    insight_blocks::Tag* m_firstChip;
    insight_blocks::Tag* m_secondChip;
    StyledLabel* m_summary;
    FilledButton* m_export;
    FilledButton* m_share;
    ProgressRing* m_spinner;
};

/// "Tax Reports": the summary of the committed tax selection, the country and year pickers,
/// report generation and the text export of the summary, an honest note about cost basis,
/// and the saved reports, each exportable as a document. All data is the insights state's.
class TaxReportsScreen : public QWidget {
    Q_OBJECT
public:
    /// From this width on the pickers and the buttons stand side by side.
    static constexpr int kSideBySideWidth = 420;

    TaxReportsScreen(WalletProvider* wallet, PremiumProvider* premium, QWidget* parent = nullptr);

    QCoro::Task<void> generate();
    QCoro::Task<void> exportSummary();
    void selectCountry(const QString& code);
    void selectYear(int year);

    /// Durations the tests shorten; the defaults are the design's.
    int revealMs = 320;
    int endScrollMs = 280;
    bool isScrolling() const;

    // What is drawn, for the tests.
    StyledLabel* summaryCountry() const { return m_summaryCountry; }
    StyledLabel* summaryYear() const { return m_summaryYear; }
    StyledLabel* summaryEvents() const { return m_summaryEvents; }
    QComboBox* countryPicker() const { return m_country; }
    QComboBox* yearPicker() const { return m_year; }
    FilledButton* generateButton() const { return m_generate; }
    FilledButton* exportSummaryButton() const { return m_exportSummary; }
    /// Side by side (true) or stacked.
    bool isSideBySide() const;
    QWidget* controlsBlock() const { return m_controls; }
    QWidget* reportsCard() const { return m_reportsCard; }
    insight_blocks::Tag* reportsCount() const { return m_count; }
    StyledLabel* reportsEmpty() const { return m_empty; }
    KeyedWidgetList* reportList() const { return m_list; }
    WalletScrollArea* scrollArea() const { return m_scroll; }

Q_SIGNALS:
    /// A generation ended (with or without a report).
    void generationSettled();
    void summaryExportSettled();

private:
    void sync();
    void scrollToReports();
    void revealReports();

    QPointer<WalletProvider> m_wallet;
    QPointer<PremiumProvider> m_premium;
    QList<TaxReport> m_shown;

    WalletScrollArea* m_scroll = nullptr;
    QVariantAnimation* m_scrollAnimation = nullptr;
    bool m_revealPending = false;
    StyledLabel* m_summaryCountry = nullptr;
    StyledLabel* m_summaryYear = nullptr;
    StyledLabel* m_summaryEvents = nullptr;
    QWidget* m_controls = nullptr;
    QBoxLayout* m_pickers = nullptr;
    QBoxLayout* m_actions = nullptr;
    QComboBox* m_country = nullptr;
    QComboBox* m_year = nullptr;
    FilledButton* m_generate = nullptr;
    FilledButton* m_exportSummary = nullptr;
    QWidget* m_reportsCard = nullptr;
    insight_blocks::Tag* m_count = nullptr;
    StyledLabel* m_empty = nullptr;
    KeyedWidgetList* m_list = nullptr;
};

} // namespace corvane
