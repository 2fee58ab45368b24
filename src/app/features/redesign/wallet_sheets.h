#pragma once

#include "features/redesign/home_tiles.h"

#include <QColor>
#include <QString>
#include <functional>

namespace corvane {

/// One option of the add-wallet sheet: a dark bordered card with the icon in a square tinted
/// with the accent, the title over the subtitle and a chevron; the whole card takes the tap.
class AddWalletOptionTile : public ShellPressable {
    Q_OBJECT
public:
    AddWalletOptionTile(ShellIconPainter icon, QColor accent, QString title, QString subtitle, std::function<void()> onTap,
                        QWidget* parent = nullptr);
    const QString& title() const { return m_title; }
    const QString& subtitle() const { return m_subtitle; }
    QColor accent() const { return m_accent; }
    QSize sizeHint() const override { return {360, 66}; }

protected:
    void drawContent(QPainter& painter, const QRectF& box) override;

private:
    ShellIconPainter m_icon;
    QColor m_accent;
    QString m_title;
    QString m_subtitle;
};

/// One account row of the wallet sheet: "Wallet n", the short address, and for the current
/// account the brand tint and the check badge.
class WalletSheetRow : public ShellPressable {
    Q_OBJECT
public:
    WalletSheetRow(int index, QString shortAddress, bool current, std::function<void()> onTap, QWidget* parent = nullptr);
    QString label() const { return QStringLiteral("Wallet %1").arg(m_index + 1); }
    const QString& shortAddress() const { return m_address; }
    bool isCurrent() const { return m_current; }
    QSize sizeHint() const override { return {360, 64}; }

protected:
    void drawContent(QPainter& painter, const QRectF& box) override;

private:
    int m_index;
    QString m_address;
    bool m_current;
};

} // namespace corvane
