/*
 * Makes the cards and input fields that the backup dialogs are put together from, and moves a
 * typed secret out of its field. The widgets are returned without a parent, so the caller has to
 * place them in a layout or overlay. The fields carry input method hints that mark their content
 * as sensitive.
 */
#include "features/settings/backup_dialogs.h"

#include "core/crypto/secret_text.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "utils/wallet_ui_colors.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace corvane::backup_dialogs {

AppCard* card(QWidget* body, int minWidth)
{
    AppCardParams params;
    params.color = QColor::fromRgba(WalletUiColors::sheet);
    params.padding = QMargins(22, 22, 22, 18);
    auto* dialog = new AppCard(body, params);
    dialog->setMinimumWidth(minWidth);
    return dialog;
}

QLineEdit* secretEdit(const QString& placeholder, const QString& objectName, bool hidden)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(placeholder);
    edit->setMinimumHeight(40);
    edit->setMaxLength(1024);
    Qt::InputMethodHints hints = Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
    if (hidden) {
        hints |= Qt::ImhHiddenText;
        edit->setEchoMode(QLineEdit::Password);
        // The bullet the design shows, whatever the style's own mask character is.
        edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    }
    edit->setInputMethodHints(hints);
    edit->setAttribute(Qt::WA_InputMethodEnabled, true);
    return edit;
}

// The order matters: the field is emptied once its text has been read, and both strings are wiped
// only after toUtf8 has made the bytes. The bytes are then moved into the result. A second call on
// the same field gives an empty secret.
SecretBytes takeSecret(QLineEdit* edit, bool trimmed)
{
    QString text = edit->text();
    edit->clear();
    QString chosen = trimmed ? text.trimmed() : text;
    QByteArray utf8 = chosen.toUtf8();
    wipeText(chosen);
    wipeText(text);
    return SecretBytes::adopt(std::move(utf8));
}

QPlainTextEdit* monospaceEdit(int lines, const QString& objectName)
{
    auto* edit = new QPlainTextEdit;
    edit->setObjectName(objectName);
    edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    edit->setVerticalScrollBar(new WalletScrollBar(Qt::Vertical));
    edit->setHorizontalScrollBar(new WalletScrollBar(Qt::Horizontal));
    edit->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    const QFontMetrics metrics(edit->font());
    // With a line spacing of 15, six lines give 15 * 6 + 16 = 106 pixels.
    edit->setFixedHeight(metrics.lineSpacing() * lines + 16);
    return edit;
}

} // namespace corvane::backup_dialogs
