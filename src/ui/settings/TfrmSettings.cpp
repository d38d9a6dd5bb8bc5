/*
 * Builds and runs the settings dialog: a fixed 606×442 window whose SidePager holds General,
 * Devices and Advanced pages, with OK, Cancel and Apply below. Open creates a fresh window, lets
 * the engine list its devices, and fills the controls from the engine's PhoneConfig, whose address
 * stays in config_ for later writes. User edits enable Apply. OK and Apply both run ApplySettings,
 * which writes the controls back into that configuration, commits and stores it (restoring the old
 * one on failure), then switches the language, sets or clears start-up, and saves the remaining
 * choices in the settings store. Stored choices are read once, at construction, by FormCreate.
 */
#include "ui/settings/TfrmSettings.h"

#include "shell/Autostart.h"
#include "shell/Dialogs.h"
#include "shell/ErrorBox.h"
#include "shell/Failure.h"
#include "shell/Fonts.h"
#include "shell/GlassButton.h"
#include "shell/LanguageKind.h"
#include "shell/Paths.h"
#include "shell/SettingsStore.h"
#include "shell/ViewWidgets.h"
#include "telephony/PhoneConfig.h"
#include "telephony/SipPhone.h"
#include "ui/settings/LanguagePass.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/view/TextLookup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QShortcut>

namespace telvoro {
namespace {

const QColor TextGrey{40, 40, 40};
const QColor FieldGrey{56, 56, 56};

// Pixel sizes keep text matched to the fixed pixel geometry every control here is placed with.
QFont pixelFont(int pixels, const QString& family, bool bold = false) {
    QFont f = ProgramFont(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Plain-text format keeps a caption from being read as rich text; adjustSize, run after font and
// text are set, makes the label exactly fit its caption at `at`.
QLabel* label(QWidget* parent, const QString& name, const QString& text, QPoint at, const QFont& f,
              const QColor& colour) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
    l->move(at);
    l->adjustSize();
    return l;
}

// A field label the language pass leaves alone.
QLabel* plainLabel(QWidget* parent, const QString& name, const QString& text, QPoint at) {
    QLabel* l = label(parent, name, text, at, pixelFont(12, QStringLiteral("Tahoma")), FieldGrey);
    LanguageKind::Mark(l, LanguageKind::PlainLabel);
    return l;
}

QLabel* separator(QWidget* parent, const QString& name, int top) {
    const QFont f = pixelFont(12, QStringLiteral("Segoe UI"));
    // As many underscores as fill the page between its margins.
    const int width = parent->width() - 32;
    // A page 477 wide gives 445 px; with a 6-px underscore that is 74 underscores. qMax keeps a
    // zero-width glyph from dividing by zero. The parent's width must already be final, which
    // build ensures by resizing the pages first.
    const int count = width / qMax(1, QFontMetrics(f).horizontalAdvance(u'_'));
    QLabel* l =
        label(parent, name, QString(count, u'_'), QPoint(16, top), f, QColor(212, 212, 212));
    // Widened to the full span, so the label reaches the right margin even when the underscores
    // fall a few pixels short.
    l->resize(width, l->height());
    return l;
}

// Heading and description of a page; the language pass places the description.
void pageTexts(QWidget* page, const QString& heading, const QString& headingText,
               const QString& description, const QString& descriptionText) {
    label(page, heading, headingText, QPoint(16, 12), pixelFont(15, QStringLiteral("Tahoma"), true),
          TextGrey);
    QLabel* d = label(page, description, descriptionText, QPoint(16, 14),
                      pixelFont(13, QStringLiteral("Segoe UI")), TextGrey);
    d->setWordWrap(true);
    d->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A 200×51 box, top-left aligned, so a long description wraps onto further lines instead of
    // widening the label.
    d->resize(200, 51);
}

QComboBox* dropDown(QWidget* parent, const QString& name, QPoint at, int width) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setGeometry(at.x(), at.y(), width, 24);
    c->setCursor(HandCursor());
    return c;
}

QLineEdit* field(QWidget* parent, const QString& name, QPoint at, int width) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setGeometry(at.x(), at.y(), width, 22);
    e->setFont(pixelFont(12, QStringLiteral("Tahoma")));
    return e;
}

QCheckBox* checkBox(QWidget* parent, const QString& name, const QString& text, const QRect& r) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(name);
    c->setGeometry(r);
    c->setStyleSheet(QStringLiteral("color: rgb(56,56,56);"));
    return c;
}

RoundGroupBox* group(QWidget* parent, const QString& name, const QString& title, const QRect& r) {
    auto* g = new RoundGroupBox(title, parent);
    g->setObjectName(name);
    g->setGeometry(r);
    return g;
}

// Selects the item whose text equals `active`; none when no item does.
void selectText(QComboBox* box, const QString& active) {
    // findText gives -1 on no match, and setCurrentIndex(-1) leaves the box with no selection and
    // an empty currentText, which WriteToConfig then writes.
    box->setCurrentIndex(box->findText(active, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

} // namespace

TfrmSettings::TfrmSettings(SipPhone& phone, SettingsStore& store, QWidget* mainWindow,
                           QWidget* parent)
    : QDialog(parent), phone_(phone), store_(store), mainWindow_(mainWindow) {
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Settings"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowModality(Qt::WindowModal);
    setFixedSize(606, 442);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setFont(pixelFont(12, QStringLiteral("Segoe UI")));
    // Order matters: build creates every control that trackChanges connects to, and FormCreate
    // then sets the stored values on them.
    build();
    trackChanges();
    RestoreEnglishTexts(this);
    FormCreate();
}

void TfrmSettings::build() {
    pager_ = new SidePager(this);
    pager_->setObjectName(QStringLiteral("pgrSettings"));
    // Height 393 leaves the bottom strip for the buttons at y 404. Pages are resized to 477×389,
    // the area the pager gives them, before any builder places widgets by the page width.
    pager_->setGeometry(0, 0, 606, 393);
    QWidget* general = pager_->addPage(QStringLiteral("pgr1"), QStringLiteral("General"));
    QWidget* devices = pager_->addPage(QStringLiteral("pgr2"), QStringLiteral("Devices"));
    QWidget* advanced = pager_->addPage(QStringLiteral("Pgr3"), QStringLiteral("Advanced"));
    for (QWidget* page : {general, devices, advanced})
        page->resize(477, 389);
    buildGeneral(general);
    buildDevices(devices);
    buildAdvanced(advanced);
    pager_->setCurrentIndex(0);

    auto button = [this](const QString& name, const QString& text, int left, const QColor& c) {
        auto* b = new GlassButton(text, this);
        b->setObjectName(name);
        // Buttons are 97 wide with 5-px gaps: x 280–376, 382–478 and 484–580.
        b->setGeometry(left, 404, 97, 27);
        b->setColors(c, c);
        b->setFont(pixelFont(12, QStringLiteral("Tahoma")));
        b->setCursor(HandCursor());
        // Enter belongs to the hidden shortcut below, never to a default button.
        b->setAutoDefault(false);
        b->setDefault(false);
        return b;
    };
    const QColor silver(192, 192, 192);
    B1 = button(QStringLiteral("B1"), QStringLiteral("OK"), 280, ButtonColors::Call);
    B1->setStyleSheet(QStringLiteral("color: white;"));
    B2 = button(QStringLiteral("B2"), QStringLiteral("Cancel"), 382, silver);
    B3 = button(QStringLiteral("B3"), QStringLiteral("Apply"), 484, silver);
    // Apply stays disabled until changed() runs, and ApplySettings disables it again after a full
    // success.
    B3->setEnabled(false);
    connect(B1, &QPushButton::clicked, this, &TfrmSettings::B1Click);
    // Cancel rejects without touching the engine configuration; anything Apply already committed
    // stays.
    connect(B2, &QPushButton::clicked, this, &QDialog::reject);
    connect(B3, &QPushButton::clicked, this, &TfrmSettings::B3Click);

    // Enter does nothing here: a shortcut without an action takes it.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        enter->setObjectName(QStringLiteral("EnterM"));
        enter->setContext(Qt::WindowShortcut);
    }
    // Escape closes without applying, as Cancel does (QDialog's own Escape handling).
}

void TfrmSettings::buildGeneral(QWidget* page) {
    pageTexts(page, QStringLiteral("Lgs"), QStringLiteral("General settings:"),
              QStringLiteral("lgsD"), QStringLiteral("Setup all the basics you need to use Vexim"));
    // Below the description's three lines; the Advanced page's group boxes draw their own.
    separator(page, QStringLiteral("LgsLine"), 52);
    chRunAuto = checkBox(page, QStringLiteral("chRunAuto"),
                         QStringLiteral("Start Vexim when I start Windows"), {31, 80, 290, 17});
    const QFont fieldFont = pixelFont(12, QStringLiteral("Tahoma"));
    label(page, QStringLiteral("lSetLang"), QStringLiteral("Set program language to:"), {32, 140},
          fieldFont, FieldGrey);
    cbLang = dropDown(page, QStringLiteral("cbLang"), {216, 137}, 185);
    // Item order matters: DefaultLanguage is stored as this box's index, so reordering the items
    // changes what a stored value means. FormCreate and ApplySettings also compare the item text
    // with CurrentLanguage() exactly.
    cbLang->addItems({EnglishLanguage, QStringLiteral("Spanish"), QStringLiteral("Portuguese")});
    label(page, QStringLiteral("lAutoAnswer"), QStringLiteral("Enable auto answering:"), {32, 188},
          fieldFont, FieldGrey);
    chAutoAnswer = new OnOffSwitch(page);
    chAutoAnswer->setObjectName(QStringLiteral("chAutoAnswer"));
    // 80×30 matches the switch's size hint, the size its painting is laid out for.
    chAutoAnswer->setGeometry(216, 180, 80, 30);
    // Telephone links (tel:, sip:) clicked elsewhere: fill the number field, or call at once.
    chDialLinks = checkBox(page, QStringLiteral("chDialLinks"),
                           QStringLiteral("Call phone links at once"), {31, 236, 420, 17});
}

void TfrmSettings::buildDevices(QWidget* page) {
    pageTexts(page, QStringLiteral("las"), QStringLiteral("Devices:"), QStringLiteral("lasD"),
              QStringLiteral("Setup sound and network interface on your computer"));
    separator(page, QStringLiteral("lasLine"), 52);
    const QFont bold = pixelFont(12, QStringLiteral("Tahoma"), true);
    auto icon = [page](const QString& resource, int top) {
        auto* l = new QLabel(page);
        l->setGeometry(24, top, 32, 32);
        l->setPixmap(SvgIcon(resource).pixmap(32, 32));
    };
    icon(QStringLiteral(":/icons/sound.svg"), 84);
    label(page, QStringLiteral("lSpeaker"), QStringLiteral("Speaker:"), {72, 92}, bold, FieldGrey);
    SoundDeviceComboBox = dropDown(page, QStringLiteral("SoundDeviceComboBox"), {200, 90}, 241);
    SoundDeviceComboBox->setFont(pixelFont(11, QStringLiteral("Tahoma")));
    icon(QStringLiteral(":/icons/microphone.svg"), 171);
    label(page, QStringLiteral("lMic"), QStringLiteral("Microphone:"), {72, 180}, bold, FieldGrey);
    RecordDeviceComboBox = dropDown(page, QStringLiteral("RecordDeviceComboBox"), {200, 177}, 241);
    icon(QStringLiteral(":/icons/network.svg"), 251);
    label(page, QStringLiteral("lRing"), QStringLiteral("Network Interfae:"), {72, 260}, bold,
          FieldGrey);
    NetworkInterfaceComboBox =
        dropDown(page, QStringLiteral("NetworkInterfaceComboBox"), {200, 257}, 241);
    // This first item survives FillFromConfig's reload, which removes only the items from index 1
    // on.
    NetworkInterfaceComboBox->addItem(UseSelectedSpeaker);
}

void TfrmSettings::buildAdvanced(QWidget* page) {
    pageTexts(page, QStringLiteral("lad"), QStringLiteral("Advanced:"), QStringLiteral("ladD"),
              QStringLiteral("Setup how Vexim connects to the server"));

    RoundGroupBox* other =
        group(page, QStringLiteral("grpOther"), QStringLiteral("Other"), {23, 56, 201, 102});
    plainLabel(other, QStringLiteral("lSipPort"), QStringLiteral("SIP Listen Port:"), {8, 35});
    SipPortEdit = field(other, QStringLiteral("SipPortEdit"), {104, 32}, 81);
    // A placeholder; FillFromConfig overwrites it with the engine's listen port.
    SipPortEdit->setText(QStringLiteral("5060"));
    plainLabel(other, QStringLiteral("lStun"), QStringLiteral("STUN:"), {8, 67});
    StunEdit = field(other, QStringLiteral("StunEdit"), {104, 64}, 81);

    RoundGroupBox* sound =
        group(page, QStringLiteral("grpSound"), QStringLiteral("Sound"), {263, 56, 201, 113});
    EchoCancelationCheckBox = checkBox(sound, QStringLiteral("EchoCancelationCheckBox"),
                                       QStringLiteral("Echo Cancelation"), {16, 32, 180, 17});
    NoiseReductionCheckBox = checkBox(sound, QStringLiteral("NoiseReductionCheckBox"),
                                      QStringLiteral("Noise Reduction"), {16, 56, 180, 17});
    AutoGainControlCheckBox = checkBox(sound, QStringLiteral("AutoGainControlCheckBox"),
                                       QStringLiteral("Auto Gain Control"), {16, 80, 180, 17});

    // Hidden, but filled and written like the rest.
    RoundGroupBox* codec =
        group(page, QStringLiteral("grpCodec"), QStringLiteral("Codec"), {8, 184, 233, 177});
    CodecsListBox = new QListWidget(codec);
    CodecsListBox->setObjectName(QStringLiteral("CodecsListBox"));
    CodecsListBox->setGeometry(11, 27, 206, 134);
    codec->hide();

    RoundGroupBox* proxy = group(page, QStringLiteral("grpOutboundProxy"),
                                 QStringLiteral("Outbound Proxy"), {248, 208, 233, 137});
    plainLabel(proxy, QStringLiteral("lProxy"), QStringLiteral("Proxy:"), {12, 35});
    OutboundProxyEdit = field(proxy, QStringLiteral("OutboundProxyEdit"), {88, 32}, 129);
    plainLabel(proxy, QStringLiteral("lProxyUser"), QStringLiteral("Username:"), {12, 67});
    OutboundUserEdit = field(proxy, QStringLiteral("OutboundUserEdit"), {88, 64}, 129);
    plainLabel(proxy, QStringLiteral("lProxyPass"), QStringLiteral("Password:"), {12, 99});
    OutboundPasswordEdit = field(proxy, QStringLiteral("OutboundPasswordEdit"), {88, 96}, 129);
    OutboundPasswordEdit->setEchoMode(QLineEdit::Password);
    OutboundPasswordEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    // Hidden like the codec group, yet WriteToConfig still reads these fields.
    proxy->hide();
}

void TfrmSettings::trackChanges() {
    for (QComboBox* box :
         {cbLang, SoundDeviceComboBox, RecordDeviceComboBox, NetworkInterfaceComboBox})
        connect(box, &QComboBox::activated, this, &TfrmSettings::changed);
    for (QCheckBox* box : {chRunAuto, chDialLinks, EchoCancelationCheckBox, NoiseReductionCheckBox,
                           AutoGainControlCheckBox})
        connect(box, &QCheckBox::clicked, this, &TfrmSettings::changed);
    // itemChanged also fires for setCheckState while FillFromConfig adds codecs, hence the
    // filling_ guard.
    connect(CodecsListBox, &QListWidget::itemChanged, this, [this] {
        if (!filling_)
            changed();
    });
    for (QLineEdit* edit :
         {OutboundProxyEdit, OutboundUserEdit, OutboundPasswordEdit, StunEdit, SipPortEdit})
        connect(edit, &QLineEdit::textEdited, this, &TfrmSettings::changed);
    // The auto-answer switch is not tracked: OK applies it.
}

void TfrmSettings::changed() {
    B3->setEnabled(true);
}

void TfrmSettings::FormCreate() {
    const QString key = SettingsStore::SettingsKey;
    // DefaultLanguage holds a combo index, and one outside 0..count-1 is ignored. The run-at-start
    // choice is read only when a language index was stored.
    if (store_.ValueExists(key, QStringLiteral("DefaultLanguage"))) {
        const int index = store_.ReadInteger(key, QStringLiteral("DefaultLanguage"));
        if (index >= 0 && index < cbLang->count())
            cbLang->setCurrentIndex(index);
        if (store_.ValueExists(key, QStringLiteral("RunAuto")))
            chRunAuto->setChecked(store_.ReadBool(key, QStringLiteral("RunAuto")));
    }
    if (store_.ValueExists(key, DialLinksAtOnceValue))
        chDialLinks->setChecked(store_.ReadBool(key, DialLinksAtOnceValue));
    // The language in use wins over the stored index.
    const int current =
        cbLang->findText(CurrentLanguage(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (current >= 0)
        cbLang->setCurrentIndex(current);
}

void TfrmSettings::showEvent(QShowEvent* event) {
    // Each show retranslates the window into the language in use.
    ApplyLanguage(CurrentLanguage(), this);
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void TfrmSettings::FillFromConfig(PhoneConfig& config) {
    // filling_ stays set for the whole fill, so codec check-state changes do not enable Apply. The
    // config address kept in config_ is used by WriteToConfig and applyToEngine, so that object
    // must outlive the window's applies.
    filling_ = true;
    config_ = &config;
    StunEdit->setText(config.StunServer);
    SipPortEdit->setText(QString::number(config.ListenPort));
    OutboundProxyEdit->setText(config.ProxyDomain);
    OutboundUserEdit->setText(config.ProxyUser);
    OutboundPasswordEdit->setText(config.ProxyPass);
    EchoCancelationCheckBox->setChecked(config.EchoCancelationEnabled);
    NoiseReductionCheckBox->setChecked(config.NoiseReductionEnabled);
    AutoGainControlCheckBox->setChecked(config.AutoGainControlEnabled);
    chAutoAnswer->setChecked(config.AutoAnswerEnabled);

    CodecsListBox->clear();
    for (int i = 0; i < config.CodecCount(); ++i) {
        auto* item = new QListWidgetItem(config.CodecName(i), CodecsListBox);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // A nonzero CodecSelected value means checked.
        item->setCheckState(config.CodecSelected(i) != 0 ? Qt::Checked : Qt::Unchecked);
    }

    SoundDeviceComboBox->clear();
    for (int i = 0; i < config.PlaybackDeviceCount(); ++i)
        SoundDeviceComboBox->addItem(config.PlaybackDevice(i));
    // Reset to no selection first, so an active device missing from the list, or an empty list,
    // shows nothing rather than the first device.
    SoundDeviceComboBox->setCurrentIndex(-1);
    if (config.PlaybackDeviceCount() != 0)
        selectText(SoundDeviceComboBox, config.ActivePlaybackDevice);

    RecordDeviceComboBox->clear();
    for (int i = 0; i < config.RecordDeviceCount(); ++i)
        RecordDeviceComboBox->addItem(config.RecordDevice(i));
    RecordDeviceComboBox->setCurrentIndex(-1);
    if (config.RecordDeviceCount() != 0)
        selectText(RecordDeviceComboBox, config.ActiveRecordDevice);

    // Removes every item after the fixed first one, then appends the engine's interfaces.
    while (NetworkInterfaceComboBox->count() > 1)
        NetworkInterfaceComboBox->removeItem(1);
    for (int i = 0; i < config.NetworkInterfaceCount(); ++i)
        NetworkInterfaceComboBox->addItem(config.NetworkInterface(i));
    NetworkInterfaceComboBox->setCurrentIndex(-1);
    if (config.NetworkInterfaceCount() != 0)
        selectText(NetworkInterfaceComboBox, config.ActiveNetworkInterface);
    filling_ = false;
}

QString TfrmSettings::BuildCodecOrder() const {
    // Every checked codec in list order, each followed by a bar: checked items A and C give
    // "A|C|", and none checked gives an empty string.
    QString order;
    for (int i = 0; i < CodecsListBox->count(); ++i) {
        const QListWidgetItem* item = CodecsListBox->item(i);
        if (item->checkState() == Qt::Checked)
            order += item->text() + u'|';
    }
    return order;
}

void TfrmSettings::WriteToConfig() {
    // Throws when FillFromConfig never ran, as there is no configuration to write into.
    if (!config_)
        throw Failure(QStringLiteral("The settings were not read from the engine"));
    PhoneConfig& c = *config_;
    // STUN and listen port are written only when STUN is filled in; an empty STUN leaves both as
    // they were. Port text that is not a whole number, such as "50x0", becomes 0.
    if (!StunEdit->text().isEmpty()) {
        c.StunServer = StunEdit->text();
        bool whole = false;
        const int port = SipPortEdit->text().toInt(&whole);
        c.ListenPort = whole ? port : 0;
    }
    // An empty box writes an empty device or interface name.
    c.ActivePlaybackDevice = SoundDeviceComboBox->currentText();
    c.ActiveRecordDevice = RecordDeviceComboBox->currentText();
    c.ActiveNetworkInterface = NetworkInterfaceComboBox->currentText();
    c.AutoAnswerEnabled = chAutoAnswer->isChecked();
    c.EchoCancelationEnabled = EchoCancelationCheckBox->isChecked();
    c.NoiseReductionEnabled = NoiseReductionCheckBox->isChecked();
    c.AutoGainControlEnabled = AutoGainControlCheckBox->isChecked();
    // The proxy's three fields are written only with a proxy domain, so clearing the domain leaves
    // all three stored values as they were.
    if (!OutboundProxyEdit->text().isEmpty()) {
        c.ProxyDomain = OutboundProxyEdit->text();
        c.ProxyUser = OutboundUserEdit->text();
        c.ProxyPass = OutboundPasswordEdit->text();
    }
    c.SetCodecOrder(BuildCodecOrder(), 0);
}

bool TfrmSettings::ApplySettings() {
    // The busy cursor is set before the try block and restored after it, so success and both
    // reported failure kinds all restore it.
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    bool done = false;
    try {
        // The engine step runs first; if it throws, the language, start-up and store steps below
        // are skipped.
        applyToEngine();

        const QString language = cbLang->currentText();
        if (language != CurrentLanguage()) {
            // CurrentLanguage() yields an assignable value, updated before both windows are
            // retranslated.
            CurrentLanguage() = language;
            ApplyLanguage(language, this);
            if (mainWindow_)
                ApplyLanguage(language, mainWindow_);
        }

        if (chRunAuto->isChecked())
            Autostart::Write(QCoreApplication::applicationFilePath());
        else
            Autostart::Delete();

        const QString key = SettingsStore::SettingsKey;
        store_.OpenKey(key);
        // SignMeAutomatically and RunAuto both take the start-up check box's state.
        store_.WriteBool(key, QStringLiteral("SignMeAutomatically"), chRunAuto->isChecked());
        // The language is stored as its combo index, the form FormCreate reads back.
        store_.WriteInteger(key, QStringLiteral("DefaultLanguage"), cbLang->currentIndex());
        store_.WriteBool(key, QStringLiteral("RunAuto"), chRunAuto->isChecked());
        store_.WriteBool(key, DialLinksAtOnceValue, chDialLinks->isChecked());
        // Apply is disabled only after every step succeeded.
        B3->setEnabled(false);
        done = true;
    } catch (const Failure& failure) {
        ShowFailure(failure.text());
    } catch (const std::exception& e) {
        ShowFailure(QString::fromLocal8Bit(e.what()));
    }
    QGuiApplication::restoreOverrideCursor();
    return done;
}

void TfrmSettings::applyToEngine() {
    if (!config_)
        throw Failure(QStringLiteral("The settings were not read from the engine"));
    // A value the engine refuses (a SIP port another program holds) must not stay behind
    // in the configuration, where the next sign-in or Cancel would pick it up.
    const PhoneConfig before = *config_;
    try {
        WriteToConfig();
        phone_.CommitConfig();
        // The file is written only after the engine accepted the commit.
        config_->Store(Paths::DataFile(QStringLiteral("phoneCfg.ini")));
    } catch (...) {
        *config_ = before;
        // A failure of this second commit is only logged, so the original failure is the one
        // ApplySettings receives and reports.
        try {
            phone_.CommitConfig();
        } catch (const std::exception& e) {
            qWarning("The earlier engine settings could not be put back: %s", e.what());
        }
        // A bare throw keeps the exception's type, so ApplySettings' Failure and std::exception
        // handlers still tell the two apart.
        throw;
    }
}

void TfrmSettings::B1Click() {
    // A failed Apply keeps the window open with its values, so nothing is lost.
    if (ApplySettings())
        accept();
}

void TfrmSettings::Open(TfrmSettings*& window, SipPhone& phone, SettingsStore& store,
                        QWidget* mainWindow, const std::function<void(bool)>& setAutoAnswer) {
    // Any earlier window is destroyed first; the new one has the main window as parent and is
    // translated along with it.
    delete window;
    window = nullptr;
    window = new TfrmSettings(phone, store, mainWindow, mainWindow);
    try {
        // The engine must list its devices before FillFromConfig copies them into the boxes.
        phone.PrepareDevices();
        window->FillFromConfig(phone.GetConfiguration());
    } catch (const Failure& failure) {
        ShowFailure(failure.text());
        // On a fill failure the window is not shown but stays in `window`, to be deleted by the
        // next Open.
        return;
    } catch (const std::exception& e) {
        ShowFailure(QString::fromLocal8Bit(e.what()));
        return;
    }
    ExecWindowModal(*window);
    // Runs however the dialog closed and reads the engine's configuration, so after Cancel it
    // holds the value from the last successful Apply, or the one from before the window opened.
    setAutoAnswer(phone.GetConfiguration().AutoAnswerEnabled);
}

} // namespace telvoro
