#pragma once

#include "core/crypto/secret_bytes.h"

#include <QString>

class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace corvane {

class AppCard;

/// Building blocks of the two backup screens' dialogs.
namespace backup_dialogs {

/// The dialog's card around `body`, at least `minWidth` wide.
AppCard* card(QWidget* body, int minWidth = 360);
/// A hidden one-line field for a password, passphrase or word: no echo, no suggestions, no
/// capitals, marked sensitive for input methods. `hidden` false shows the characters.
QLineEdit* secretEdit(const QString& placeholder, const QString& objectName, bool hidden = true);
/// The field's text as UTF-8 (trimmed when asked) in a wiping buffer; the field is emptied.
SecretBytes takeSecret(QLineEdit* edit, bool trimmed);
/// A monospaced multi-line field of `lines` visible lines.
QPlainTextEdit* monospaceEdit(int lines, const QString& objectName);

} // namespace backup_dialogs

} // namespace corvane
