#pragma once

#include "models/wallet_contact_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

class QLineEdit;
class QMenu;
class QVBoxLayout;

namespace corvane {

class ContactsRepository;
class Debouncer;
class EmptyState;
class GetContactsUseCase;
class KeyedWidgetList;
class ProgressRing;
class RemoveContactUseCase;
class ReplaceContactUseCase;
class SetContactFavoriteUseCase;
class SetContactTrustedUseCase;
class StyledLabel;
class UpsertContactUseCase;
class WalletProvider;
class WalletScrollArea;

/// Settings of the address book that tests replace.
struct ContactsScreenOptions {
    /// The contacts store; none: the one in the preferences store.
    std::shared_ptr<ContactsRepository> repository{};
    std::chrono::milliseconds searchDelay{320};
};

/// The address book of one chain: the chain's contacts with a search, an add and edit dialog,
/// favourites, trusted marks and deletion. In picker mode ("Select Recipient") a tap on a
/// contact, or its "Use recipient" entry, closes the page with the contact's address as the
/// route's result.
///
/// Saving an edit replaces the edited contact in one write: its marks become exactly the
/// dialog's switches (so "Trusted contact" switched off clears the mark) and an edited address
/// leaves no entry under the old one.
class ContactsScreen : public QWidget {
    Q_OBJECT
public:
    using Options = ContactsScreenOptions;

    ContactsScreen(WalletProvider& wallet, bool pickerMode = false, std::optional<qint64> chainId = std::nullopt,
                   Options options = Options{}, QWidget* parent = nullptr);
    ~ContactsScreen() override;

    bool isPickerMode() const { return m_pickerMode; }
    bool isLoading() const { return m_loading; }
    /// The contacts shown now, in order.
    const QList<WalletContactModel>& contacts() const { return m_contacts; }
    /// The `chainId` argument, else wallet state's selected chain.
    qint64 activeChainId() const;
    QLineEdit* searchField() const { return m_search; }
    /// Runs on every change of the search text: the list reloads once typing pauses.
    void onSearchChanged();

    /// "Add Contact" without `existing`, else "Edit Contact" for it; reloads after a save.
    QCoro::Task<void> showAddDialog(std::optional<WalletContactModel> existing = std::nullopt);
    QCoro::Task<void> reloadContacts();

Q_SIGNALS:
    /// A reload ended (whatever its outcome).
    void contactsReloaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateHeader();
    void rebuildList();
    void openMenu(const WalletContactModel& contact, QWidget* anchor);
    void select(const QString& address);
    QCoro::Task<void> toggleFavorite(WalletContactModel contact);
    QCoro::Task<void> toggleTrusted(WalletContactModel contact);
    QCoro::Task<void> confirmDelete(WalletContactModel contact);

    WalletProvider& m_wallet;
    bool m_pickerMode;
    std::optional<qint64> m_chainId;
    Options m_options;
    std::shared_ptr<ContactsRepository> m_repository;
    std::unique_ptr<GetContactsUseCase> m_getContacts;
    std::unique_ptr<UpsertContactUseCase> m_upsertContact;
    std::unique_ptr<ReplaceContactUseCase> m_replaceContact;
    std::unique_ptr<RemoveContactUseCase> m_removeContact;
    std::unique_ptr<SetContactTrustedUseCase> m_setTrusted;
    std::unique_ptr<SetContactFavoriteUseCase> m_setFavorite;
    std::unique_ptr<Debouncer> m_searchDebouncer;
    QList<WalletContactModel> m_contacts;
    bool m_loading = true;
    bool m_dialogOpen = false;

    WalletScrollArea* m_scroll = nullptr;
    StyledLabel* m_chainName = nullptr;
    StyledLabel* m_chainIdLine = nullptr;
    QLineEdit* m_search = nullptr;
    ProgressRing* m_spinner = nullptr;
    EmptyState* m_empty = nullptr;
    KeyedWidgetList* m_list = nullptr;
    QPointer<QMenu> m_menu;
};

} // namespace corvane
