#pragma once

#include "ui_kit/components/app_card.h"
#include "ui_kit/ui_icon.h"

namespace corvane {

class FilledButton;
class StyledLabel;

/// What a list shows when it has nothing: a borderless card with an icon disc, a title and an
/// explanation, centred, and an action button only when both its label and its action are
/// given. Read by assistive technologies as one text: title, ". ", message.
class EmptyState : public AppCard {
    Q_OBJECT
public:
    EmptyState(UiIcon icon, const QString& title, const QString& message, const QString& actionLabel = {},
               std::function<void()> onAction = {}, QWidget* parent = nullptr);

    StyledLabel* titleLabel() const { return m_title; }
    StyledLabel* messageLabel() const { return m_message; }
    /// The action button, or null.
    FilledButton* actionButton() const { return m_action; }

private:
    StyledLabel* m_title;
    StyledLabel* m_message;
    FilledButton* m_action = nullptr;
};

} // namespace corvane
