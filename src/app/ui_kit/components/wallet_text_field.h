#pragma once

#include "ui_kit/ui_icon.h"

#include <QWidget>

class QLineEdit;

namespace corvane {

class StyledLabel;

/// A one-line text field of the design system: an optional label above a rounded box (the
/// theme's text-field fill, radius 12) holding an optional leading icon and the edit. The
/// border takes the focused colour and width while the edit has focus. The edit is plain
/// text: what is typed or pasted is never read as markup.
class WalletTextField : public QWidget {
    Q_OBJECT
public:
    WalletTextField(const QString& label, const QString& hint, UiIcon icon = {}, QWidget* parent = nullptr);

    QLineEdit* edit() const { return m_edit; }
    /// Longest text the field takes (outside input is bounded).
    void setMaxLength(int length);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Box;
    Box* m_box;
    QLineEdit* m_edit;
};

} // namespace corvane
