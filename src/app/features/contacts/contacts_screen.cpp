/*
 * Shows one chain's saved contacts and lets the user search, add, edit, mark, delete or pick one.
 * The shown list changes in one place only: reloadContacts() reads the store into m_contacts, and
 * rebuildList() then shows the spinner, the rows or the empty state. Menu actions and dialogs
 * write to the store first and reload afterwards, so the page does not patch its own list. The
 * waiting steps are coroutines that the page or dialog can be destroyed under, so they hold a
 * QPointer and check it before touching members again.
 */
#include "features/contacts/contacts_screen.h"

#include "core/repositories/contacts_repository_impl.h"
#include "core/usecases/contacts_usecases.h"
#include "features/contacts/contact_icons.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/empty_state.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/components/wallet_switch.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/debouncer.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace corvane {

namespace {

constexpr QRgb kAppBarBackground = 0xFF070B14;
constexpr QRgb kDeleteRed = 0xFFFF4D6A;
/// Labels and addresses are short; outside input stays bounded.
constexpr int kLabelMaxLength = 80;
// Also caps the search field, where a whole address may be pasted.
constexpr int kAddressMaxLength = 256;

/// An address of 15 characters or more as its first 8, "..." and its last 6.
QString contactShortAddress(const QString& address)
{
    // A 42-character address comes out 17 characters long, and one of 14 characters is returned
    // whole.
    if (address.size() < 15) return address;
    return address.left(8) + QStringLiteral("...") + address.right(6);
}

// Adapts an icon to the painter callback that IconButton takes. The icon is captured by value, so
// the callback does not depend on the caller's variable.
GlyphPainter iconPainter(UiIcon icon)
{
    return [icon](QPainter& p, const QRectF& box, const QColor& color) { icon.paint(p, box, color); };
}

/// The filled red button of the delete confirmation.
class DangerButton : public Pressable {
public:
    DangerButton(const QString& label, std::function<void()> onTap, QWidget* parent) : Pressable(parent)
    {
        setText(label);
        setOnTap(std::move(onTap));
        setInkRadius(12);
        // sizeHint() measures the text with this font, so it has to be the one that paintContent()
        // draws with.
        setFont(Theme::current().font(Theme::current().labelLarge));
    }
    // Leaves 16 pixels on each side of the text: a label 50 pixels wide gives a button 82 wide and
    // 44 high.
    QSize sizeHint() const override { return {QFontMetrics(font()).horizontalAdvance(text()) + 32, 44}; }

protected:
    void paintContent(QPainter& p) override
    {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(kDeleteRed));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        // The ink goes on after the red fill and before the text, so it covers the fill without
        // covering the label.
        paintInk(p);
        p.setPen(Qt::white);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

/// The round avatar of a contact card.
class ContactAvatar : public QWidget {
public:
    ContactAvatar(bool trusted, QWidget* parent) : QWidget(parent), m_trusted(trusted) { setFixedSize(40, 40); }
    bool isTrusted() const { return m_trusted; }
    void setTrusted(bool trusted)
    {
        // An unchanged mark skips the repaint, which matters because setContact() calls this on
        // every refresh of a row.
        if (trusted == m_trusted) return;
        m_trusted = trusted;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QColor tint = m_trusted ? QColor::fromRgba(WalletUiColors::success) : WalletUiColors::primary();
        // The circle takes a faint version of the colour that the icon is drawn in at full
        // strength, so one tint drives both.
        p.setBrush(WalletUiColors::at(tint, 0.18));
        p.drawEllipse(QRectF(rect()));
        const UiIcon icon = m_trusted ? contact_icons::verifiedUser() : contact_icons::personOutline();
        // A box of 20 by 20 at offset 10 sits in the middle of the 40 by 40 avatar.
        icon.paint(p, QRectF(10, 10, 20, 20), tint);
    }

private:
    bool m_trusted;
};

/// One contact's card: avatar, label, short address and the menu button. Updated in place.
class ContactRow : public QWidget {
public:
    // Builds the row without any contact: the labels are empty and the avatar is untrusted until
    // setContact() fills them. An empty `onTap` makes a card that does not react to taps, while
    // the menu button works in both cases.
    ContactRow(std::function<void(const WalletContactModel&)> onTap,
               std::function<void(const WalletContactModel&, QWidget*)> onMenu, QWidget* parent)
        : QWidget(parent)
    {
        const AppTheme& t = Theme::current();
        auto* body = new QWidget;
        auto* row = new QHBoxLayout(body);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        m_avatar = new ContactAvatar(false, body);
        row->addWidget(m_avatar);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_title = new StyledLabel(QString(), t.bodyMedium.withWeight(600), body);
        m_title->setElide(true);
        m_title->setObjectName(QStringLiteral("contactTitle"));
        texts->addWidget(m_title);
        m_subtitle = new StyledLabel(QString(), t.bodySmall.withColor(QColor::fromRgba(WalletUiColors::muted)), body);
        m_subtitle->setObjectName(QStringLiteral("contactSubtitle"));
        texts->addWidget(m_subtitle);
        row->addLayout(texts, 1);
        auto* menu = new IconButton(iconPainter(contact_icons::moreVertical()), QStringLiteral("Contact actions"), {}, body);
        menu->setObjectName(QStringLiteral("contactMenuButton"));
        // The handler is set after construction because it needs the button itself, which
        // openMenu() uses as the anchor for the menu's position.
        menu->setOnPressed([this, menu, onMenu] { onMenu(m_contact, menu); });
        row->addWidget(menu);
        AppCard::Params params;
        params.padding = QMargins(14, 10, 8, 10);
        // The handler reads m_contact when the tap comes, not when the row is built, so a row that
        // has been given another contact acts on the one it shows now.
        if (onTap) params.onTap = [this, onTap] { onTap(m_contact); };
        m_card = new AppCard(body, params, this);
        m_card->setObjectName(QStringLiteral("contactCard"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_card);
    }
    void setContact(const WalletContactModel& contact)
    {
        // The full contact is stored, not just the shown texts, because the handlers pass it on
        // and the subtitle holds only the shortened address.
        m_contact = contact;
        m_avatar->setTrusted(contact.isTrusted);
        // Texts are set only when they differ, so a reload that brings the same data leaves the
        // labels alone.
        if (m_title->text() != contact.label) m_title->setText(contact.label);
        const QString shortForm = contactShortAddress(contact.address);
        if (m_subtitle->text() != shortForm) m_subtitle->setText(shortForm);
    }

private:
    WalletContactModel m_contact;
    ContactAvatar* m_avatar;
    StyledLabel* m_title;
    StyledLabel* m_subtitle;
    AppCard* m_card;
};

AppCard* dialogCard(QWidget* body)
{
    AppCard::Params params;
    params.color = QColor::fromRgba(WalletUiColors::sheet);
    params.padding = QMargins(22, 22, 22, 18);
    return new AppCard(body, params);
}

// Ends the dialog that contains the widget and hands `result` to whoever awaits it. Outside an
// overlay this does nothing.
void closeOverlayOf(QWidget* widget, const QVariant& result)
{
    if (Overlay* overlay = Overlay::of(widget)) overlay->close(result);
}

/// "Add Contact" / "Edit Contact". Saving hands the trimmed fields to `save`; the dialog
/// closes with true once that ended without a failure.
class ContactEditDialog : public QWidget {
public:
    using Save = std::function<QCoro::Task<void>(QString label, QString address, bool trusted, bool favorite)>;
    using IsValidAddress = std::function<bool(const QString&)>;

    // Builds the form for both uses: with `existing` the fields and switches start from that
    // contact, without it they start empty and off. Writing is left to `onSave`, so the dialog
    // itself does not know whether it adds or replaces.
    ContactEditDialog(const std::optional<WalletContactModel>& existing, QString chainName, IsValidAddress isValid,
                      Save onSave)
        : m_chainName(std::move(chainName)), m_isValid(std::move(isValid)), m_save(std::move(onSave))
    {
        const AppTheme& t = Theme::current();
        setObjectName(QStringLiteral("contactEditDialog"));
        auto* body = new QWidget;
        body->setFixedWidth(340);
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);
        column->addWidget(new StyledLabel(existing ? QStringLiteral("Edit Contact") : QStringLiteral("Add Contact"),
                                          t.titleLarge.withWeight(700), body));
        auto* label = new WalletTextField(QStringLiteral("Label"), QStringLiteral("e.g. Main Exchange"), {}, body);
        label->setMaxLength(kLabelMaxLength);
        m_label = label->edit();
        m_label->setObjectName(QStringLiteral("contactLabelField"));
        column->addWidget(label);
        auto* address = new WalletTextField(QStringLiteral("Address"), QStringLiteral("Wallet address"), {}, body);
        address->setMaxLength(kAddressMaxLength);
        m_address = address->edit();
        m_address->setObjectName(QStringLiteral("contactAddressField"));
        column->addWidget(address);
        // The check for a value comes first because reading through an empty optional is undefined
        // behaviour.
        m_trusted = addSwitch(column, body, QStringLiteral("Trusted contact"), existing && existing->isTrusted,
                              QStringLiteral("contactTrustedSwitch"));
        m_favorite = addSwitch(column, body, QStringLiteral("Pin as favorite"), existing && existing->isFavorite,
                               QStringLiteral("contactFavoriteSwitch"));
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        buttons->addStretch();
        auto* cancel = new FilledButton(QStringLiteral("Cancel"), [this] { closeOverlayOf(this, false); },
                                        FilledButton::Variant::outlined, body);
        cancel->setObjectName(QStringLiteral("contactCancelButton"));
        buttons->addWidget(cancel);
        // The returned task is dropped on purpose: a QCoro task starts at once and keeps running
        // without its handle. saveContact() therefore has to deal with failures itself, as nobody
        // awaits it.
        m_saveButton = new FilledButton(QStringLiteral("Save"), [this] { saveContact(); }, FilledButton::Variant::filled, body);
        m_saveButton->setObjectName(QStringLiteral("contactSaveButton"));
        buttons->addWidget(m_saveButton);
        column->addLayout(buttons);
        if (existing) {
            m_label->setText(existing->label);
            m_address->setText(existing->address);
        }
        // Enter in the label field moves on to the address field and does not save.
        connect(m_label, &QLineEdit::returnPressed, m_address, qOverload<>(&QWidget::setFocus));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(dialogCard(body));
        m_label->setFocus();
    }

private:
    static WalletSwitch* addSwitch(QVBoxLayout* column, QWidget* body, const QString& text, bool on,
                                   const QString& name)
    {
        auto* row = new QHBoxLayout;
        row->addWidget(new StyledLabel(text, Theme::current().bodyMedium, body), 1);
        auto* toggle = new WalletSwitch(on, body);
        toggle->setObjectName(name);
        // The visible text belongs to a separate label, so the switch needs its own name for
        // screen readers.
        toggle->setAccessibleName(text);
        row->addWidget(toggle);
        column->addLayout(row);
        return toggle;
    }

    // Checks the input, runs the save callback and closes the dialog on success. Missing or
    // invalid input only shows a warning and leaves the dialog open with its fields untouched.
    QCoro::Task<void> saveContact()
    {
        // A second press while a save is pending is ignored, so one dialog does not start two
        // writes at a time.
        if (m_saving) co_return;
        // Trimming comes before the checks, so a label made only of spaces counts as missing and
        // the address is validated in the same form in which it is saved.
        const QString label = m_label->text().trimmed();
        const QString address = m_address->text().trimmed();
        if (label.isEmpty() || address.isEmpty()) {
            WalletSnackBar::warning(this, QStringLiteral("Label and address are required"));
            co_return;
        }
        if (!m_isValid(address)) {
            WalletSnackBar::warning(this, QStringLiteral("Invalid address for ") + m_chainName);
            co_return;
        }
        // Cancel stays usable during the save, so the dialog may be gone when the wait ends. The
        // QPointer is then null and no member may be touched.
        QPointer<ContactEditDialog> self(this);
        m_saving = true;
        bool failed = false;
        // The call and the wait are both inside the try, so a failure at either point is treated
        // alike.
        try {
            QCoro::Task<void> saving = m_save(label, address, m_trusted->isChecked(), m_favorite->isChecked());
            co_await std::move(saving);
        } catch (...) {
            failed = true;
        }
        if (!self) co_return;
        // Cleared after success and failure alike; otherwise a failed save would block every later
        // press of Save.
        m_saving = false;
        // A failed save keeps the dialog and what was typed, so nothing is lost.
        if (!failed) closeOverlayOf(this, true);
    }

    QString m_chainName;
    IsValidAddress m_isValid;
    Save m_save;
    QLineEdit* m_label;
    QLineEdit* m_address;
    WalletSwitch* m_trusted;
    WalletSwitch* m_favorite;
    FilledButton* m_saveButton;
    bool m_saving = false;
};

/// "Delete Contact?": closes with true for Delete, false for Cancel (null when dismissed).
class DeleteContactDialog : public QWidget {
public:
    // Only asks the question and reports the answer. The removal itself is done by
    // ContactsScreen::confirmDelete() once the dialog has closed with true.
    explicit DeleteContactDialog(const QString& label)
    {
        const AppTheme& t = Theme::current();
        setObjectName(QStringLiteral("deleteContactDialog"));
        auto* body = new QWidget;
        body->setMinimumWidth(300);
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);
        column->addWidget(new StyledLabel(QStringLiteral("Delete Contact?"), t.titleLarge.withWeight(700), body));
        auto* text = new StyledLabel(QStringLiteral("Remove \"") + label + QStringLiteral("\" from your address book?"),
                                     t.bodyMedium.withColor(t.onSurfaceVariant), body);
        text->setObjectName(QStringLiteral("deleteContactText"));
        text->setWordWrap(true);
        column->addWidget(text);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        buttons->addStretch();
        auto* cancel = new FilledButton(QStringLiteral("Cancel"), [this] { closeOverlayOf(this, false); },
                                        FilledButton::Variant::outlined, body);
        cancel->setObjectName(QStringLiteral("deleteCancelButton"));
        buttons->addWidget(cancel);
        auto* remove = new DangerButton(QStringLiteral("Delete"), [this] { closeOverlayOf(this, true); }, body);
        remove->setObjectName(QStringLiteral("deleteConfirmButton"));
        buttons->addWidget(remove);
        column->addLayout(buttons);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(dialogCard(body));
    }
};

} // namespace

// Builds the use cases, then the widgets, and connects the signals last. The page opens in the
// loading state, so the spinner shows until the first reload ends.
ContactsScreen::ContactsScreen(WalletProvider& wallet, bool pickerMode, std::optional<qint64> chainId, Options options,
                               QWidget* parent)
    : QWidget(parent), m_wallet(wallet), m_pickerMode(pickerMode), m_chainId(chainId), m_options(std::move(options))
{
    // The same repository object is shared by all the use cases and by the save callbacks of the
    // dialog, so a store passed in the options serves every read and write of the page.
    m_repository = m_options.repository ? m_options.repository : std::make_shared<ContactsRepositoryImpl>();
    m_getContacts = std::make_unique<GetContactsUseCase>(m_repository);
    m_upsertContact = std::make_unique<UpsertContactUseCase>(m_repository);
    m_replaceContact = std::make_unique<ReplaceContactUseCase>(m_repository);
    m_removeContact = std::make_unique<RemoveContactUseCase>(m_repository);
    m_setTrusted = std::make_unique<SetContactTrustedUseCase>(m_repository);
    m_setFavorite = std::make_unique<SetContactFavoriteUseCase>(m_repository);
    m_searchDebouncer = std::make_unique<Debouncer>(m_options.searchDelay);
    setObjectName(QStringLiteral("contactsScreen"));

    const AppTheme& t = Theme::current();
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* appBar = new PageAppBar(pickerMode ? QStringLiteral("Select Recipient") : QStringLiteral("Address Book"), inner);
    appBar->setObjectName(QStringLiteral("contactsAppBar"));
    // Without this flag Qt does not paint the palette's Window colour set below, and the page
    // background would show through the bar.
    appBar->setAutoFillBackground(true);
    QPalette barPalette = appBar->palette();
    barPalette.setColor(QPalette::Window, QColor::fromRgba(kAppBarBackground));
    appBar->setPalette(barPalette);
    auto* add = new IconButton(iconPainter(contact_icons::personAdd()), QStringLiteral("Add contact"),
                               [this] { showAddDialog(); }, appBar);
    add->setObjectName(QStringLiteral("contactsAddButton"));
    appBar->addAction(add);
    page->addWidget(appBar);

    m_scroll = new WalletScrollArea(inner);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(12);

    auto* headerBody = new QWidget;
    auto* headerColumn = new QVBoxLayout(headerBody);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(10);
    m_chainName = new StyledLabel(QString(), t.titleMedium.withWeight(700), headerBody);
    m_chainName->setObjectName(QStringLiteral("contactsChainName"));
    headerColumn->addWidget(m_chainName);
    auto* search = new WalletTextField(QString(), QStringLiteral("Search by label or address"), Glyph::search, headerBody);
    search->setMaxLength(kAddressMaxLength);
    m_search = search->edit();
    m_search->setObjectName(QStringLiteral("contactsSearchField"));
    headerColumn->addWidget(search);
    m_chainIdLine = new StyledLabel(QString(), t.bodySmall.withColor(QColor::fromRgba(WalletUiColors::muted)), headerBody);
    m_chainIdLine->setObjectName(QStringLiteral("contactsChainId"));
    headerColumn->addWidget(m_chainIdLine);
    column->addWidget(new AppCard(headerBody, content));

    m_spinner = new ProgressRing(ProgressRing::defaultDiameter, content);
    m_spinner->setObjectName(QStringLiteral("contactsSpinner"));
    column->addSpacing(6);
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_empty = new EmptyState(UiIcon(contact_icons::contacts()), QStringLiteral("No contacts yet"),
                             QStringLiteral("Add trusted recipients to make sending safer and faster."), {}, {}, content);
    m_empty->setObjectName(QStringLiteral("contactsEmptyState"));
    column->addWidget(m_empty);
    // Outside picker mode the function stays empty, and ContactRow then leaves its card without a
    // tap handler.
    const auto onTap = pickerMode ? std::function<void(const WalletContactModel&)>(
                                        [this](const WalletContactModel& contact) { select(contact.address); })
                                  : std::function<void(const WalletContactModel&)>();
    // The first callback makes a blank row and the second fills it from m_contacts by index. That
    // is why the keys must be in the same order as m_contacts and why m_contacts must be up to
    // date before setKeys() runs.
    m_list = new KeyedWidgetList(
        [this, onTap](int) -> QWidget* {
            return new ContactRow(
                onTap, [this](const WalletContactModel& contact, QWidget* anchor) { openMenu(contact, anchor); },
                nullptr);
        },
        [this](QWidget* row, int index) { static_cast<ContactRow*>(row)->setContact(m_contacts.at(index)); }, content);
    m_list->setSpacing(10);
    column->addWidget(m_list);
    column->addStretch();
    m_scroll->setContent(content);
    // In a Qt scroll area the wheel events arrive at the viewport, so eventFilter() has to be
    // installed there to see them.
    m_scroll->viewport()->installEventFilter(this);
    page->addWidget(m_scroll, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    connect(m_search, &QLineEdit::textChanged, this, [this] { onSearchChanged(); });
    connect(&wallet, &WalletProvider::changed, this, [this] { updateHeader(); });
    // The signal reports later changes only, so the header is filled once by hand.
    updateHeader();
    rebuildList();
    // The first load runs once the page has been drawn.
    QTimer::singleShot(0, this, [this] { reloadContacts(); });
}

ContactsScreen::~ContactsScreen()
{
    // A search reload still waiting must never run against a closed screen.
    m_searchDebouncer->dispose();
    if (m_menu) m_menu->deleteLater();
}

qint64 ContactsScreen::activeChainId() const { return m_chainId.value_or(m_wallet.currentChain().chainId); }

void ContactsScreen::updateHeader()
{
    m_chainName->setText(QStringLiteral("Contacts for ") + m_wallet.currentChain().name);
    m_chainIdLine->setText(QStringLiteral("Chain ID: ") + QString::number(activeChainId()));
}

void ContactsScreen::onSearchChanged()
{
    // The delayed call may come after the page is gone, so it holds a weak pointer rather than
    // `this`. It carries no search text: reloadContacts() reads the field when it runs and so uses
    // the latest input.
    QPointer<ContactsScreen> self(this);
    m_searchDebouncer->run([self] {
        if (self) self->reloadContacts();
    });
}

// Reads the contacts of the active chain that match the search text and shows them. It catches
// load failures itself, so callers may drop the returned task.
QCoro::Task<void> ContactsScreen::reloadContacts()
{
    // A hidden page returns here without touching the loading flag and without emitting
    // contactsReloaded().
    if (!isVisible()) co_return;
    QPointer<ContactsScreen> self(this);
    m_loading = true;
    // Called before the wait to swap the list for the spinner, and again afterwards to show the
    // result.
    rebuildList();
    // The optional keeps a failed load apart from an empty result: a store with no match yields an
    // empty list, which replaces the old one, while a failure leaves this unset.
    std::optional<QList<WalletContactModel>> loaded;
    try {
        QCoro::Task<QList<WalletContactModel>> loading = m_getContacts->execute(activeChainId(), m_search->text());
        loaded = co_await std::move(loading);
    } catch (...) {
        // The list keeps what it showed.
    }
    if (!self) co_return;
    if (loaded) m_contacts = std::move(*loaded);
    m_loading = false;
    rebuildList();
    Q_EMIT contactsReloaded();
}

// Makes exactly one of spinner, list and empty state visible. While loading it is the spinner;
// after that, three contacts show the list and none shows the empty state.
void ContactsScreen::rebuildList()
{
    m_spinner->setVisible(m_loading);
    m_list->setVisible(!m_loading && !m_contacts.isEmpty());
    m_empty->setVisible(!m_loading && m_contacts.isEmpty());
    // While loading, the rows keep their keys, so they still match the m_contacts they were built
    // from.
    if (m_loading) return;
    QStringList keys;
    keys.reserve(m_contacts.size());
    for (const WalletContactModel& contact : m_contacts) {
        // Chain 1 with address 0xAbC gives the key "1:0xabc". Label and marks are left out, so
        // renaming or pinning a contact does not change its key.
        keys.append(QString::number(contact.chainId) + u':' + contact.address.toLower());
    }
    m_list->setKeys(keys);
}

// Builds a fresh menu on each call, since its entries depend on the page's mode and the contact's
// current marks.
void ContactsScreen::openMenu(const WalletContactModel& contact, QWidget* anchor)
{
    if (m_menu) {
        // deleteLater() removes the old menu only when control returns to the event loop. Clearing
        // its name first means that a lookup of "contactMenu" cannot find the outgoing one.
        m_menu->setObjectName(QString());
        m_menu->deleteLater();
    }
    auto* menu = new QMenu(this);
    m_menu = menu;
    menu->setObjectName(QStringLiteral("contactMenu"));
    // The menu deletes itself when it closes. m_menu is a QPointer and turns null by itself, so
    // the check above stays valid.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [menu](const QString& text, const QString& value) {
        QAction* action = menu->addAction(text);
        // The handler decides by this value and not by the text, which changes between entries
        // such as "Pin favorite" and "Unpin favorite".
        action->setData(value);
    };
    if (m_pickerMode) add(QStringLiteral("Use recipient"), QStringLiteral("select"));
    add(QStringLiteral("Edit"), QStringLiteral("edit"));
    add(contact.isFavorite ? QStringLiteral("Unpin favorite") : QStringLiteral("Pin favorite"), QStringLiteral("favorite"));
    add(contact.isTrusted ? QStringLiteral("Remove trusted") : QStringLiteral("Mark trusted"), QStringLiteral("trusted"));
    add(QStringLiteral("Delete contact"), QStringLiteral("delete"));
    QPointer<ContactsScreen> self(this);
    // The contact is captured by value, because a reload may replace m_contacts while the menu is
    // open and a reference into it would dangle.
    connect(menu, &QMenu::triggered, this, [self, contact](QAction* action) {
        if (!self) return;
        const QString value = action->data().toString();
        if (value == QLatin1String("select")) {
            self->select(contact.address);
        } else if (value == QLatin1String("edit")) {
            self->showAddDialog(contact);
        } else if (value == QLatin1String("favorite")) {
            self->toggleFavorite(contact);
        } else if (value == QLatin1String("trusted")) {
            self->toggleTrusted(contact);
        } else if (value == QLatin1String("delete")) {
            self->confirmDelete(contact);
        }
    });
    // The menu opens at the lower left corner of the button that was pressed, or at the mouse
    // pointer when no anchor is given.
    const QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos();
    // popup() returns at once, unlike exec(), so the choice arrives later through the triggered
    // signal.
    menu->popup(at);
}

// Closes the page with the address as its result. Both the picker's card tap and its "Use
// recipient" entry end here.
void ContactsScreen::select(const QString& address)
{
    if (!isVisible()) return;
    if (Navigator* navigator = Navigator::of(this)) {
        // Only the topmost route may be popped. Without this check, a second tap after the page
        // has already been left could close a different page.
        if (navigator->routeOf(this) == navigator->currentRoute()) navigator->pop(address);
    }
}

QCoro::Task<void> ContactsScreen::showAddDialog(std::optional<WalletContactModel> existing)
{
    OverlayHost* host = OverlayHost::of(this);
    // The flag allows one edit dialog at a time, so a second press of the add button has no effect
    // until the first dialog has been answered.
    if (!host || m_dialogOpen) co_return;
    QPointer<ContactsScreen> self(this);
    // The chain is the one the dialog opened for, whatever happens while it is open.
    const qint64 chainId = existing ? existing->chainId : activeChainId();
    QPointer<WalletProvider> wallet(&m_wallet);
    // The provider is held weakly, and once it is gone each address counts as invalid, so nothing
    // can be saved.
    auto isValid = [wallet](const QString& address) { return wallet && wallet->validateAddressForCurrentChain(address); };
    std::shared_ptr<ContactsRepository> repository = m_repository;
    ContactEditDialog::Save save;
    // The two uses differ in what identifies the entry. An edit passes the address as it was when
    // the dialog opened along with the new one, so the old entry can still be found after the
    // address has been changed; adding has no earlier entry to name.
    if (existing) {
        const QString oldAddress = existing->address;
        save = [repository, oldAddress, chainId](QString label, QString address, bool trusted,
                                                 bool favorite) -> QCoro::Task<void> {
            ReplaceContactUseCase replace(repository);
            co_await replace.execute(oldAddress, address, chainId, label, trusted, favorite);
        };
    } else {
        save = [repository, chainId](QString label, QString address, bool trusted, bool favorite) -> QCoro::Task<void> {
            UpsertContactUseCase upsert(repository);
            co_await upsert.execute(address, chainId, label, trusted, favorite);
        };
    }
    m_dialogOpen = true;
    QCoro::Task<QVariant> asking = host->showDialogForResult(
        new ContactEditDialog(existing, m_wallet.currentChain().name, std::move(isValid), std::move(save)));
    // The coroutine rests here until the dialog closes. By then a successful save has already
    // reached the store, because the dialog closes with true only after its callback has finished.
    const QVariant result = co_await std::move(asking);
    if (!self) co_return;
    m_dialogOpen = false;
    // Cancel gives false and a dismissed dialog gives an empty value, which toBool() also reads as
    // false, so only a finished save causes a reload.
    if (result.toBool()) co_await reloadContacts();
}

// Takes the contact by value because the coroutine outlives the caller's statement; a reference
// could dangle during the wait.
QCoro::Task<void> ContactsScreen::toggleFavorite(WalletContactModel contact)
{
    QPointer<ContactsScreen> self(this);
    try {
        // Writes the opposite of the mark in the passed copy, so the result follows what the menu
        // showed and not a fresh read of the store.
        QCoro::Task<void> setting = m_setFavorite->execute(contact.address, contact.chainId, !contact.isFavorite);
        co_await std::move(setting);
    } catch (...) {
        // The reload below shows what the store holds.
    }
    if (!self) co_return;
    co_await reloadContacts();
}

// Works like toggleFavorite() for the trusted mark, including the copy of the contact and the
// reload after a failure.
QCoro::Task<void> ContactsScreen::toggleTrusted(WalletContactModel contact)
{
    QPointer<ContactsScreen> self(this);
    try {
        QCoro::Task<void> setting = m_setTrusted->execute(contact.address, contact.chainId, !contact.isTrusted);
        co_await std::move(setting);
    } catch (...) {
        // The reload below shows what the store holds.
    }
    if (!self) co_return;
    co_await reloadContacts();
}

QCoro::Task<void> ContactsScreen::confirmDelete(WalletContactModel contact)
{
    OverlayHost* host = OverlayHost::of(this);
    // Without an overlay host the question cannot be asked, and then nothing is deleted.
    if (!host) co_return;
    QPointer<ContactsScreen> self(this);
    QCoro::Task<QVariant> asking = host->showDialogForResult(new DeleteContactDialog(contact.label));
    const QVariant answer = co_await std::move(asking);
    // Dismissing counts as no.
    if (!self || !answer.toBool()) co_return;
    try {
        // The entry is found by address and chain; the label only served the question.
        QCoro::Task<void> removing = m_removeContact->execute(contact.address, contact.chainId);
        co_await std::move(removing);
    } catch (...) {
        // The reload below shows what the store holds.
    }
    if (!self) co_return;
    co_await reloadContacts();
}

// Only watches the wheel events and passes each event on to the base class, so normal scrolling
// still works.
bool ContactsScreen::eventFilter(QObject* watched, QEvent* event)
{
    // Scrolling up past the top pulls a reload.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel && !m_loading) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // A positive delta means scrolling up. When the contacts fit on the page, the bar rests at
        // its minimum, so any upward turn counts as a pull.
        if (wheel->angleDelta().y() > 0 && m_scroll->verticalScrollBar()->value() == m_scroll->verticalScrollBar()->minimum()) {
            reloadContacts();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ContactsScreen::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F5 || event->key() == Qt::Key_Refresh) {
        reloadContacts();
        // Returning without the base call keeps the key event accepted, so it does not travel on
        // to the parent widget.
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace corvane
