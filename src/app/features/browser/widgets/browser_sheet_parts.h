#pragma once

#include "models/dapp_session_model.h"
#include "ui_kit/ui_icon.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace corvane {

class Overlay;
class StyledLabel;

namespace browser_sheets {

/// The connected green and the danger red of the browser's sheets.
inline constexpr QRgb kConnectedGreen = 0xFF00D98B;
inline constexpr QRgb kDangerRed = 0xFFFF4D6A;

/// The icons of the sheets, drawn on the line grid.
UiIcon linkIcon();
UiIcon brokenLinkIcon();
UiIcon lightningIcon();
UiIcon bookmarkIcon();
UiIcon globeIcon();
UiIcon sparkleIcon();
UiIcon historyIcon();
UiIcon deleteIcon();
UiIcon settingsIcon();
UiIcon menuIcon();
UiIcon chevronIcon();

/// A section heading in bold label type.
StyledLabel* sectionTitle(const QString& text);
/// A full-width, rounded, faintly tinted box holding `text` in small type.
QWidget* emptyHint(const QString& text);
/// A small dot of `color`.
QWidget* dot(QColor color, int size = 8);
/// The grip at the top of a sheet.
QWidget* dragHandle();

/// A dense row: the icon, the record's title over its host, and a chip with the category and
/// the chain label; tapping the row runs `onTap`.
QWidget* dappListTile(const DappSessionModel& record, const QString& category, const QString& chainLabel,
                      const UiIcon& icon, std::function<void()> onTap);

/// A row with an icon, a title over a subtitle, optional trailing widget; tapping runs `onTap`.
QWidget* actionRow(const UiIcon& icon, QColor iconColor, const QString& title, const QString& subtitle,
                   std::function<void()> onTap, QWidget* trailing = nullptr);

/// The column of a sheet's body inside the sheet card, with the drag handle on top.
struct SheetBody {
    QWidget* card = nullptr;
    QVBoxLayout* column = nullptr;
};
SheetBody makeSheet(const QString& objectName);
/// Opens `card` as a modal bottom sheet over `context`'s window; null without one.
Overlay* present(QWidget* context, QWidget* card);

/// "Bitcoin" for chain 0, "Solana" for 101 and 103, else "EVM".
QString chainLabel(qint64 chainId);

} // namespace browser_sheets
} // namespace corvane
