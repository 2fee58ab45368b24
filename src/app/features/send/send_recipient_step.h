#pragma once

#include "core/security/address_poisoning_detector.h"
#include "features/send/send_asset.h"
#include "models/recent_recipient_model.h"
#include "models/wallet_contact_model.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace corvane {

class StyledLabel;
class WalletTextField;

/// One suggestion row under the recipient field.
struct RecipientSuggestion {
    QString address{};
    /// The contact's label, or the shortened address of a recent recipient.
    QString title{};
    QString subtitle{};
    bool isContact = false;

    bool operator==(const RecipientSuggestion&) const = default;
};

/// The small address functions of the recipient step that the other wizard steps share.
namespace send_recipient {

/// At most 16 characters unchanged; a longer text as its first 8 + "..." + its last 6.
QString shortAddress(const QString& text);
/// "0x" followed by one or more "0" and nothing else (trimmed, any case).
bool isBurnAddress(const QString& address);
/// "🔥 Burn address" for a burn address, else `shortAddress`.
QString labelAddress(const QString& address);
/// The warning that a trimmed address looks like another family's than `chainId`'s, or none.
std::optional<QString> isLikelyWrongNetwork(const QString& address, qint64 chainId);
/// The address form the entry takes, for the help line.
QString addressFormatHint(const SendAsset& asset);
/// The field's hint and its help line for the entry.
QString fieldHint(const SendAsset& asset);
QString helpLine(const SendAsset& asset);
/// Up to 5 rows for the field's text: contacts whose label or address contains it, then recent
/// recipients whose address does, unique by address ignoring case (the first wins).
QList<RecipientSuggestion> matchingSuggestions(const QString& text, const QList<WalletContactModel>& contacts,
                                               const QList<RecentRecipientModel>& recents);

/// The recipient field's input filter: the new text as `sanitizePastedAddress` leaves it; when
/// that changed it, `cursor` is collapsed at its end.
QString formatRecipientEdit(const QString& newText, int& cursor);

} // namespace send_recipient

/// The amber look-alike banner: the message naming the known party, and the entered and the
/// known address with each differing character in the error colour, extra bold. Shown only for
/// a flagged signal with a matched address; the Preview step shows it too.
class RecipientPoisoningBanner : public QWidget {
    Q_OBJECT
public:
    explicit RecipientPoisoningBanner(QWidget* parent = nullptr);

    /// `recipientText` stands in for the entered address when the signal has no candidate.
    void setSignal(const std::optional<AddressPoisoningSignal>& signal, const QString& recipientText);
    bool showsSignal() const { return m_signal.has_value(); }
    QString messageText() const;
    QString enteredAddress() const { return m_entered; }
    QString knownAddress() const { return m_known; }
    QList<int> diffIndices() const { return m_signal ? m_signal->diffIndices : QList<int>{}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<AddressPoisoningSignal> m_signal;
    QString m_entered;
    QString m_known;
    StyledLabel* m_message;
    class DiffLine;
    DiffLine* m_enteredLine;
    DiffLine* m_knownLine;
};

/// The wizard's address book sheet: "Address Book" over the chain's contacts and recent
/// recipients ("No contacts or recents yet" when both are empty). Choosing a row hands its
/// address to `onChoose`.
class RecipientAddressBookSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxWidth = 560;

    RecipientAddressBookSheet(const QList<WalletContactModel>& contacts, const QList<RecentRecipientModel>& recents,
                              std::function<void(const QString&)> onChoose, QWidget* parent = nullptr);
};

/// What the recipient step shows; the wizard computes it from its view state.
struct SendRecipientStepView {
    enum class NameStatus { none, resolving, resolved, failed };

    QString hint{};
    QString helpLine{};
    std::optional<QString> errorText{};
    QList<RecipientSuggestion> suggestions{};
    QList<WalletContactModel> contacts{};
    QList<RecentRecipientModel> recentRecipients{};
    NameStatus nameStatus = NameStatus::none;
    QString nameStatusText{};
    std::optional<AddressPoisoningSignal> poisoning{};
    QString recipientText{};
    QStringList warnings{};
};

/// Step 1 of the send wizard, one card: "Recipient address", the field with its help and error
/// lines, suggestions, the Paste / Scan QR / Address Book buttons, contact and recent chips,
/// the name status line, the poisoning banner and the warnings. Widgets are built once; only
/// the rows and chips are recreated when their lists change.
class SendRecipientStep : public QWidget {
    Q_OBJECT
public:
    explicit SendRecipientStep(QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    void setView(const SendRecipientStepView& view);
    const SendRecipientStepView& view() const { return m_view; }
    RecipientPoisoningBanner* banner() const { return m_banner; }

    void setOnPaste(std::function<void()> action) { m_onPaste = std::move(action); }
    void setOnScan(std::function<void()> action) { m_onScan = std::move(action); }
    void setOnAddressBook(std::function<void()> action) { m_onAddressBook = std::move(action); }
    /// A suggestion row or a chip was chosen.
    void setOnChooseAddress(std::function<void(const QString&)> action) { m_onChoose = std::move(action); }

private:
    void rebuildSuggestions();
    void rebuildChips();
    void choose(const QString& address);

    SendRecipientStepView m_view;
    WalletTextField* m_fieldBox;
    QLineEdit* m_field;
    StyledLabel* m_help;
    StyledLabel* m_error;
    QWidget* m_suggestions;
    QVBoxLayout* m_suggestionRows;
    QWidget* m_contactsBlock;
    QWidget* m_contactChips;
    QWidget* m_recentsBlock;
    QWidget* m_recentChips;
    QWidget* m_status;
    QWidget* m_statusSpinner;
    QWidget* m_statusCheck;
    StyledLabel* m_statusText;
    RecipientPoisoningBanner* m_banner;
    QWidget* m_warnings;
    QVBoxLayout* m_warningRows;
    std::function<void()> m_onPaste;
    std::function<void()> m_onScan;
    std::function<void()> m_onAddressBook;
    std::function<void(const QString&)> m_onChoose;
};

} // namespace corvane
