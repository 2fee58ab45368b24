#pragma once

#include "services/goplus_security_service.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

namespace corvane {

class Overlay;
class SheetExtentDrag;
class StyledLabel;
class WalletScrollArea;

/// One warning of the sheet: a small dot, then the text wrapping in the free width, both in
/// the row's colour.
class SecurityWarningRow : public QWidget {
    Q_OBJECT
public:
    SecurityWarningRow(const QString& text, QColor color, QWidget* parent = nullptr);

    QString text() const;
    QColor color() const { return m_color; }
    StyledLabel* label() const { return m_label; }
    /// Where the dot is drawn.
    QRectF dotRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    StyledLabel* m_label;
};

/// A label on the left in grey and its value on the right in semi-bold white.
class SecurityInfoRow : public QWidget {
    Q_OBJECT
public:
    SecurityInfoRow(const QString& label, const QString& value, QWidget* parent = nullptr);

    StyledLabel* label() const { return m_label; }
    StyledLabel* value() const { return m_value; }

private:
    StyledLabel* m_label;
    StyledLabel* m_value;
};

/// The detail sheet of a token-security report: a dark panel with rounded top corners that
/// opens at 55 % of the height it is shown in and can be dragged between 35 % and 90 %. A drag
/// first moves the sheet and then scrolls its list (upwards: grow, then scroll; downwards:
/// scroll back to the top, then shrink). The list holds the drag handle, the title with the
/// risk chip, the warnings (only when there are any), the taxes, the holder counts and the
/// source line.
///
/// Shown through `showFor`, it is an overlay sheet whose content is exactly the panel, so a
/// press above the panel lands on the scrim and dismisses it.
class SecurityDetailSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal initialExtent = 0.55;
    static constexpr qreal minExtent = 0.35;
    static constexpr qreal maxExtent = 0.90;

    explicit SecurityDetailSheet(TokenSecurityReport report, QWidget* parent = nullptr);

    /// Opens a sheet for `report` over the screen that shows `context` (its overlay host, else
    /// the main window's). Null when there is no host to show it in.
    static Overlay* showFor(QWidget* context, const TokenSecurityReport& report);

    /// A tax in percent: the whole number when it is one, else exactly one decimal; then "%".
    /// Takes percent, not the received fraction: see TokenSecurityReport::taxPercent.
    static QString formatPercent(double percent);
    /// A holder count in plain digits, "—" below 1.
    static QString formatCount(qint64 count);

    const TokenSecurityReport& report() const { return m_report; }

    /// The share of the available height the sheet takes now, within minExtent..maxExtent.
    qreal extent() const;
    /// Moves the sheet to `extent` (clamped), keeping its bottom edge where it is.
    void setExtent(qreal extent);
    /// The height the extent is a share of: the host's, or (shown alone) a window's usual one.
    int availableHeight() const;
    /// What a vertical drag of `dy` pixels (down positive) does: moves the sheet, scrolls the
    /// list, or both, as the class comment says.
    void dragBy(qreal dy);

    WalletScrollArea* list() const { return m_list; }
    QWidget* dragHandle() const { return m_handle; }
    StyledLabel* titleLabel() const { return m_title; }
    /// Null when the report has no symbol.
    StyledLabel* symbolLabel() const { return m_symbol; }
    QWidget* riskChip() const { return m_chip; }
    /// The section labels in their order ("Warnings" only when there are warnings).
    QList<StyledLabel*> sectionLabels() const { return m_sections; }
    QList<SecurityWarningRow*> warningRows() const { return m_warnings; }
    SecurityInfoRow* taxRow() const { return m_tax; }
    SecurityInfoRow* holdersRow() const { return m_holders; }
    SecurityInfoRow* lpHoldersRow() const { return m_lpHolders; }
    StyledLabel* sourceLabel() const { return m_source; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

Q_SIGNALS:
    void extentChanged(qreal extent);

private:
    void addDivider();
    StyledLabel* addSectionLabel(const QString& text);

    TokenSecurityReport m_report;
    SheetExtentDrag* m_drag = nullptr;

    WalletScrollArea* m_list = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_handle = nullptr;
    StyledLabel* m_title = nullptr;
    StyledLabel* m_symbol = nullptr;
    QWidget* m_chip = nullptr;
    QList<StyledLabel*> m_sections;
    QList<SecurityWarningRow*> m_warnings;
    SecurityInfoRow* m_tax = nullptr;
    SecurityInfoRow* m_holders = nullptr;
    SecurityInfoRow* m_lpHolders = nullptr;
    StyledLabel* m_source = nullptr;
};

} // namespace corvane
