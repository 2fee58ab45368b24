#pragma once

#include "core/crypto/secret_bytes.h"
#include "state/chain_wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/pull_to_refresh.h"
#include "utils/big_int.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace corvane {

class ChainWalletProvider;
class FilledButton;
class IconButton;
class MnemonicGatedView;
class PageAppBar;
class SecureScreenStateMixin;
class StyledLabel;
class WalletProvider;
class WalletScrollArea;
struct TextStyle;

/// The page of a chain wallet screen: the app bar with the chain's title and actions, and one
/// vertical list of cards that can always be pulled down (also when it is shorter than the
/// window) to refresh.
class ChainWalletFrame : public QWidget {
    Q_OBJECT
public:
    ChainWalletFrame(const QString& title, PullToRefresh::Action refresh, QWidget* parent = nullptr);

    void addAction(QWidget* action);
    /// Appends a card to the list.
    void addCard(QWidget* card);
    PageAppBar* appBar() const { return m_bar; }
    WalletScrollArea* scrollArea() const { return m_scroll; }
    PullToRefresh* pullToRefresh() const { return m_pull; }

private:
    PageAppBar* m_bar;
    WalletScrollArea* m_scroll;
    QVBoxLayout* m_cards;
    PullToRefresh* m_pull;
};

/// The error card of a chain screen: an error icon and the text in the error colour on a card
/// tinted with it, and a "Retry" button when given an action. Hidden while there is no text.
class ChainErrorCard : public AppCard {
    Q_OBJECT
public:
    /// With `onRetry`: the error icon, the text and a "Retry" button calling it; without:
    /// the text alone.
    explicit ChainErrorCard(std::function<void()> onRetry = {}, QWidget* parent = nullptr);
    /// Shows `text`, or hides the card for none.
    void setError(const std::optional<QString>& text);
    StyledLabel* textLabel() const { return m_text; }
    FilledButton* retryButton() const { return m_retry; }

private:
    StyledLabel* m_text;
    FilledButton* m_retry = nullptr;
};

/// What a chain screen's text prompt asks.
struct ChainPromptSpec {
    QString title;
    QString hint;
    /// What the field holds when the prompt opens.
    QString initialText;
    /// "Save" or "Import".
    QString confirmLabel = QStringLiteral("Save");
    /// Two lines high, growing to three (the private-key prompt).
    bool multiLine = false;
    /// The field takes a secret: no prediction, no input-method memory.
    bool sensitive = false;
    /// Names the dialog and its parts ("<name>Dialog", "<name>Field", "<name>Cancel", "<name>Confirm").
    QString objectName;
};

/// The base of the four chain views: it owns the chain's state object and the screen-capture
/// protection, and runs the prompts. Every wait ends with `isOnScreen()` checked, so a closed
/// screen shows nothing.
class ChainWalletView : public QWidget {
    Q_OBJECT
public:
    ChainWalletView(ChainWalletProvider* provider, const QString& title, QWidget* parent = nullptr);
    ~ChainWalletView() override;

    ChainWalletFrame* frame() const { return m_frame; }
    ChainWalletProvider* chainProvider() const { return m_provider; }

    /// The RPC prompt: the field holds the current endpoint; a non-blank answer goes to the
    /// state object's update, which the prompt awaits. Completes when both are done.
    QCoro::Task<void> promptRpc(QString title, QString hint);
    /// The import prompt: an empty multi-line field; a non-blank answer goes to `import`.
    QCoro::Task<void> promptImport(QString title, QString hint,
                                   std::function<QCoro::Task<void>(SecretBytes)> import);

    /// Shows `spec` as a dialog over the page; the answer trimmed, or none for "Cancel" and a
    /// dismissal.
    static QCoro::Task<std::optional<QString>> prompt(QWidget* context, ChainPromptSpec spec);

    /// Still shown in a window (not closed or closing).
    bool isOnScreen() const;

    /// A send form's amount check: a plain decimal text (no sign, exponent or grouping) above
    /// zero, however many decimals it has.
    static bool isPositiveDecimal(const QString& text);
    /// A send form's refusal of its amount, or nothing when `text` reads as 1..`maxAtomic`
    /// atomic units of the asset: `invalidForm` for text that is no amount above zero, the
    /// typed-amount sentence for too many decimals or too large a value.
    static std::optional<QString> amountRefusal(const QString& text, int decimals, const QString& symbol,
                                                const BigInt& maxAtomic, const QString& invalidForm);

    /// Empties a list card's rows; the widgets go at the next turn of the loop.
    static void clearRows(QLayout* layout);
    /// The snack bar's text for a send or close whose confirmation has not come yet.
    static QString notConfirmedText(const QString& what, const QString& id);
    /// Shows a pending send as `notConfirmedText`. When no node's answer settled it
    /// (`result.resend`), the notice stays and offers "Send again", which re-broadcasts those
    /// same signed bytes through the state object; it never signs anew.
    void showPending(const QString& what, const ChainSendResult& result);

    /// The "Change RPC endpoint" and "Import private key" buttons of the app bar.
    static IconButton* rpcButton(std::function<void()> onPressed, QWidget* parent);
    static IconButton* importButton(std::function<void()> onPressed, QWidget* parent);

protected:
    /// Re-broadcasts a transfer left open and shows what the nodes say now.
    QCoro::Task<void> rebroadcast(QString what, NonEvmSignedTransfer signedTransfer);

    /// Updates the widgets in place from the state object.
    virtual void sync() = 0;
    /// Connects the state object's notifications to `sync` (call at the end of the
    /// constructor of the chain's view).
    void follow();

    /// The app bar's two buttons: "Change RPC endpoint" opens the RPC prompt; "Import private
    /// key" opens the import prompt, whose answer goes to `import` while the state object lives.
    template <typename State>
    void addEndpointAndImportActions(QString rpcTitle, QString rpcHint, QString importTitle, QString importHint,
                                     QCoro::Task<void> (State::*import)(SecretBytes))
    {
        QPointer<State> state(static_cast<State*>(chainProvider()));
        addEndpointAndImportActions(std::move(rpcTitle), std::move(rpcHint), std::move(importTitle), std::move(importHint),
                                    [state, import](SecretBytes key) { return importInto(state, import, std::move(key)); });
    }
    void addEndpointAndImportActions(QString rpcTitle, QString rpcHint, QString importTitle, QString importHint,
                                     std::function<QCoro::Task<void>(SecretBytes)> import);

    /// A card holding `body`.
    static AppCard* card(QWidget* body, const QString& objectName);
    static StyledLabel* text(const QString& value, const TextStyle& style, const QString& objectName, bool wrap = false);

private:
    template <typename State>
    static QCoro::Task<void> importInto(QPointer<State> state, QCoro::Task<void> (State::*import)(SecretBytes), SecretBytes key)
    {
        if (!state) co_return;
        QCoro::Task<void> importing = (state.data()->*import)(std::move(key));
        co_await std::move(importing);
    }

    std::unique_ptr<SecureScreenStateMixin> m_secure;
    ChainWalletProvider* m_provider;
    ChainWalletFrame* m_frame;
    bool m_prompting = false;
};

/// The screen class of a chain: the recovery-phrase gate in front of the chain's view, which
/// `buildView` makes (with its own state object) for each gate result.
class ChainWalletScreen : public QWidget {
    Q_OBJECT
public:
    using ViewBuilder = std::function<ChainWalletView*(QWidget* parent, std::optional<SecretBytes> phrase)>;

    ChainWalletScreen(WalletProvider& wallet, ViewBuilder buildView, QWidget* parent = nullptr);

    MnemonicGatedView* gate() const { return m_gate; }
    /// The view the gate built last, or null while it loads or failed.
    ChainWalletView* view() const;

private:
    MnemonicGatedView* m_gate;
};

} // namespace corvane
