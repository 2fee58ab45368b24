#pragma once

#include "core/multichain/chain_family.h"
#include "models/token_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace corvane {

class AppCard;
class EmptyState;
class FilledButton;
class IconButton;
class KeyedWidgetList;
class StyledLabel;
class WalletProvider;

/// One token's card of the management list: icon, symbol and name, value, address and the
/// three actions. Dragged sideways with the mouse past `swipeThreshold` it runs the pin
/// (to the right) or hide (to the left) action and springs back; it never leaves the list.
class TokenManageCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int swipeThreshold = 96;
    static constexpr int springBackMs = 180;

    struct Actions {
        std::function<void()> pin;
        std::function<void()> hide;
        std::function<void()> spam;
    };

    explicit TokenManageCard(Actions actions, QWidget* parent = nullptr);
    void setActions(Actions actions);

    /// Shows `token` of chain `chainId` with its flags.
    void showToken(const TokenModel& token, qint64 chainId, const QString& fiatCode, bool busy, bool pinned,
                   bool hidden, bool spam);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    const TokenModel& token() const { return m_token; }
    bool isBusy() const { return m_busy; }
    FilledButton* pinButton() const { return m_pin; }
    FilledButton* hideButton() const { return m_hide; }
    FilledButton* spamButton() const { return m_spam; }
    StyledLabel* titleLabel() const { return m_title; }
    StyledLabel* valueLabel() const { return m_value; }
    /// How far the card is dragged now (0 at rest).
    int dragOffset() const { return m_offset; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setOffset(int offset);

    Actions m_actions;
    TokenModel m_token;
    bool m_busy = false;
    AppCard* m_card = nullptr;
    QWidget* m_icon = nullptr;
    StyledLabel* m_title = nullptr;
    QWidget* m_star = nullptr;
    StyledLabel* m_value = nullptr;
    StyledLabel* m_address = nullptr;
    FilledButton* m_pin = nullptr;
    FilledButton* m_hide = nullptr;
    FilledButton* m_spam = nullptr;
    std::optional<int> m_pressX;
    int m_offset = 0;
    QVariantAnimation m_spring;
};

/// The sheet that adds a token of the selected chain to wallet state's tracked tokens by its
/// contract, mint or other identifier: "Validate" reads what the chain says about it, "Add
/// token" validates when needed and tracks it. Every edit of the four fields clears an
/// earlier validation, so what is added is always what was validated.
class AddByContractSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxSheetWidth = 560;

    /// `feedback` is the widget whose host shows the notices (the screen that opened it).
    AddByContractSheet(WalletProvider& wallet, QWidget* feedback, QWidget* parent = nullptr);

    static QString titleLabel(ChainFamily family);
    static QString subtitleLabel(ChainFamily family);
    static QString addressFieldLabel(ChainFamily family);
    /// The EIP-55 form of "0x" (optional) and 40 hex digits in one case or correctly
    /// checksummed; nothing for anything else.
    static std::optional<QString> normalizeAndValidateChecksumAddress(const QString& text);
    /// "TKN" and the identifier's last 4 characters (all of it up to 6), upper-cased.
    static QString shortSymbol(const QString& identifier);
    /// A status that reports success ("validated" or "verified", any case).
    static bool isSuccessStatus(const QString& status);

    /// Runs the checks against the chain and fills in what it found.
    QCoro::Task<void> validateContract(bool showFeedback = true);
    /// "Add token": form checks, validation when the last one did not succeed, then tracking.
    QCoro::Task<void> addToken();

    QLineEdit* identifierField() const { return m_identifier; }
    QLineEdit* symbolField() const { return m_symbol; }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* decimalsField() const { return m_decimals; }
    const std::optional<QString>& status() const { return m_status; }
    const QStringList& warnings() const { return m_warnings; }
    const std::optional<QString>& detectedName() const { return m_detectedName; }
    const std::optional<QString>& detectedSymbol() const { return m_detectedSymbol; }
    const std::optional<int> detectedDecimals() const { return m_detectedDecimals; }
    bool isValidating() const { return m_validating; }
    bool isAdding() const { return m_adding; }
    FilledButton* validateButton() const { return m_validate; }
    FilledButton* addButton() const { return m_add; }
    FilledButton* cancelButton() const { return m_cancel; }
    StyledLabel* statusLabel() const { return m_statusLabel; }
    QSize sizeHint() const override;

Q_SIGNALS:
    /// A validation ended (with or without success).
    void validated();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Outcome {
        QString name;
        QString symbol;
        int decimals = 0;
        QString status;
        QStringList warnings;
    };
    QCoro::Task<Outcome> runChecks();
    /// The form checks under the fields; true when all pass.
    bool validateForm();
    void clearResult();
    void writeField(QLineEdit* field, const QString& text);
    void render();
    void close();

    QPointer<WalletProvider> m_wallet;
    QPointer<QWidget> m_feedback;
    ChainFamily m_family;
    bool m_isEvm;
    QWidget* m_content = nullptr;
    QLineEdit* m_identifier = nullptr;
    QLineEdit* m_symbol = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_decimals = nullptr;
    StyledLabel* m_identifierError = nullptr;
    StyledLabel* m_decimalsError = nullptr;
    QWidget* m_detectedBox = nullptr;
    StyledLabel* m_detectedLabel = nullptr;
    StyledLabel* m_statusLabel = nullptr;
    QVBoxLayout* m_warningColumn = nullptr;
    FilledButton* m_validate = nullptr;
    FilledButton* m_add = nullptr;
    FilledButton* m_cancel = nullptr;
    std::optional<QString> m_detectedName;
    std::optional<QString> m_detectedSymbol;
    std::optional<int> m_detectedDecimals;
    bool m_validating = false;
    bool m_adding = false;
    bool m_writing = false;
    quint64 m_generation = 0;
    std::optional<QString> m_status;
    QStringList m_warnings;
};

/// "Manage Tokens": the selected chain's tokens to pin, hide and mark as spam (or trust
/// again), the home spotlight choices, and adding tokens by contract or by quick import.
/// Everything goes through wallet state; the screen keeps only its view state.
class TokenManagementScreen : public QWidget {
    Q_OBJECT
public:
    enum class Filter { all, pinned, hidden, spam };

    TokenManagementScreen(WalletProvider& wallet, bool openAddByContractOnStart = false, QWidget* parent = nullptr);

    static QString filterLabel(Filter filter);
    /// The title-bar action's tooltip and the card's add button label of a family.
    static QString addTooltip(ChainFamily family);
    static QString addButtonLabel(ChainFamily family);
    /// The home spotlight choices: symbol and name.
    static const QList<QPair<QString, QString>>& spotlightAssets();

    /// The tokens listed now, in order.
    QList<TokenModel> listedTokens() const;
    Filter filter() const { return m_filter; }
    void setFilter(Filter filter);
    QLineEdit* searchField() const { return m_search; }
    KeyedWidgetList* list() const { return m_list; }
    TokenManageCard* cardFor(const QString& address) const;
    EmptyState* emptyState() const { return m_empty; }
    IconButton* titleAddAction() const { return m_titleAdd; }
    FilledButton* addButton() const { return m_addButton; }
    FilledButton* quickImportButton() const { return m_quickImport; }
    QList<QWidget*> statChips() const { return m_statChips; }
    QList<QWidget*> spotlightChips() const { return m_spotlightChips; }
    QList<QWidget*> filterChips() const { return m_filterChips; }
    /// Lower-cased addresses whose action is running.
    const QSet<QString>& busyTokens() const { return m_busy; }

    /// Opens the add-by-contract sheet (on Bitcoin the notice instead); completes when it closes.
    QCoro::Task<void> openAddByContractSheet();
    /// "Quick import": the custom token sheet on EVM chains, the add-by-contract sheet elsewhere.
    QCoro::Task<void> openQuickImportSheet();
    /// What pulling the list down does: a full refresh of wallet state.
    QCoro::Task<void> pullToRefresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    QCoro::Task<void> runTokenAction(QString address, std::function<QCoro::Task<void>()> action);
    void pin(const QString& address);
    void hideOrUnhide(const QString& address);
    void spamOrTrust(const QString& address);

    QPointer<WalletProvider> m_wallet;
    bool m_openAddByContractOnStart;
    bool m_startSheetScheduled = false;
    Filter m_filter = Filter::all;
    QSet<QString> m_busy;
    QLineEdit* m_search = nullptr;
    IconButton* m_titleAdd = nullptr;
    FilledButton* m_addButton = nullptr;
    FilledButton* m_quickImport = nullptr;
    QList<QWidget*> m_statChips;
    QList<QWidget*> m_spotlightChips;
    QList<QWidget*> m_filterChips;
    KeyedWidgetList* m_list = nullptr;
    EmptyState* m_empty = nullptr;
    QList<TokenModel> m_listed;
};

} // namespace corvane
