#pragma once

#include "features/send/send_fee_estimates.h"
#include "ui_kit/pressable.h"

#include <QString>
#include <QValidator>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QLineEdit;

namespace corvane {

class IconButton;
class StyledLabel;

/// The amount field's filter: the new text normalised (trimmed, "," as "."); nothing when
/// that is not ASCII digits with at most one "." (the edit is refused and the old text
/// stays). A normalised text that differs from what was typed replaces it with the cursor
/// at its end.
std::optional<QString> formatAmountEdit(const QString& oldText, const QString& newText);

/// `formatAmountEdit` as the field's validator, so a refused edit never reaches the text.
class AmountEditValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

/// What the amount step shows, computed by the wizard from its state.
struct SendAmountStepView {
    QString symbol{};
    bool fromQr = false;
    QString availableLine{};
    QString feeLine{};
    std::optional<QString> feeNote{};
    std::optional<QString> sendMaxLine{};
    bool loadingFees = false;
    std::optional<QString> updatedLabel{};
    struct Chip {
        QString label{};
        QString detail{};
        bool selected = false;
    };
    std::array<Chip, 3> chips{};
    std::optional<QString> feeError{};
    std::optional<QString> sourceLine{};
    std::optional<QString> controlsLine{};
    std::optional<QString> valueLine{};
    QString walletLine{};
    bool exceedsSpendable = false;
    std::optional<QString> belowMinimumLine{};
    std::optional<QString> previewError{};
};

/// One fee profile chip: its label over its fee (or ETA).
class SendFeeChip : public Pressable {
    Q_OBJECT
public:
    explicit SendFeeChip(QWidget* parent = nullptr);
    void setChip(const SendAmountStepView::Chip& chip);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintContent(QPainter& painter) override;

private:
    bool m_selected = false;
    StyledLabel* m_label;
    StyledLabel* m_detail;
};

/// Step 2 of the send wizard: the amount field with MAX, the balance, fee and note lines, the
/// fee profile chips with refresh and retry, and the checks of the amount.
class SendAmountStep : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onMax;
        std::function<void()> onRefreshFees;
        std::function<void(SendFeeProfile)> onChooseProfile;
    };

    explicit SendAmountStep(Actions actions, QWidget* parent = nullptr);

    QLineEdit* amountEdit() const { return m_amount; }
    void apply(const SendAmountStepView& view);
    const SendAmountStepView& view() const { return m_view; }
    SendFeeChip* chip(SendFeeProfile profile) const { return m_chips[size_t(profile)]; }

private:
    Actions m_actions;
    SendAmountStepView m_view;
    QLineEdit* m_amount;
    StyledLabel* m_fromQr;
    StyledLabel* m_available;
    StyledLabel* m_fee;
    StyledLabel* m_feeNote;
    StyledLabel* m_sendMax;
    IconButton* m_refresh;
    StyledLabel* m_updated;
    std::array<SendFeeChip*, 3> m_chips{};
    QWidget* m_progress;
    QWidget* m_feeErrorRow;
    StyledLabel* m_feeErrorText;
    StyledLabel* m_source;
    StyledLabel* m_controls;
    StyledLabel* m_value;
    StyledLabel* m_wallet;
    StyledLabel* m_exceeds;
    StyledLabel* m_belowMinimum;
    StyledLabel* m_previewError;
};

} // namespace corvane
