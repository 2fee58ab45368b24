#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLineEdit;

namespace corvane {

class FilledButton;
class Pressable;
class StyledLabel;
class SwapProvider;

namespace swap_slippage {

/// The preset tolerances, in percent, in the order the sheet offers them.
inline constexpr double kPresets[] = {0.1, 0.5, 1.0};
inline constexpr double kMaxSlippage = 50;
/// Longest text the custom field takes.
inline constexpr int kMaxTextLength = 16;

/// Whether `preset` is the tolerance now in use.
bool isCurrentPreset(double preset, double current);
/// A trimmed plain decimal ("0.5", ".5", "5.") within the length bound; scientific forms,
/// signs and separators are refused rather than reinterpreted.
std::optional<double> parsePlainDecimal(const QString& text);
/// The error the custom field shows for `text`, none when it is accepted.
std::optional<QString> validationMessage(const QString& text);

} // namespace swap_slippage

/// The bottom sheet with the three presets and "Custom". It closes with the preset tapped
/// (a double) or the text "custom".
class SlippageSheet : public QWidget {
    Q_OBJECT
public:
    explicit SlippageSheet(double current, QWidget* parent = nullptr);
    /// The chips in order: the presets, then "Custom".
    const QList<Pressable*>& chips() const { return m_chips; }
    static bool isChipSelected(const Pressable* chip);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<Pressable*> m_chips;
};

/// The custom tolerance dialog: closes with the accepted number, or without an answer.
class CustomSlippageDialog : public QWidget {
    Q_OBJECT
public:
    explicit CustomSlippageDialog(double current, QWidget* parent = nullptr);
    QLineEdit* edit() const { return m_edit; }
    /// The error text under the field; empty when none.
    QString errorText() const;
    void apply();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void validate();

    QLineEdit* m_edit = nullptr;
    StyledLabel* m_error = nullptr;
};

/// Opens the slippage sheet over `context`'s window; a preset goes to `swap` at once, "Custom"
/// continues with `setCustomSlippage`. Completes when the sheet (and the dialog) closed.
QCoro::Task<void> openSlippageSheet(QPointer<QWidget> context, QPointer<SwapProvider> swap);
/// Opens the custom dialog; an accepted value goes to `swap`.
QCoro::Task<void> setCustomSlippage(QPointer<QWidget> context, QPointer<SwapProvider> swap);

} // namespace corvane
