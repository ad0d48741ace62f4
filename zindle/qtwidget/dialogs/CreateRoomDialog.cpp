/*
 * Collects the name, topic and access of a new room and hands them on in a single createRoom
 * signal; it does not create the room itself. While the user types, checkName decides whether the
 * Ok button is enabled and whether the duplicate-name error shows. Accepting the dialog leads
 * through QDialog::accepted to onAccepted, which reads the widgets as they are at that moment, so
 * no copy of the input is kept.
 */
#include "zindle/qtwidget/dialogs/CreateRoomDialog.h"

#include "zindle/common/ServerConnection.h"
#include "zindle/common/roomnrostermodels/RoomListModel.h"
#include "zindle/qtwidget/dialogs/NamedWidget.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtDebug>

namespace {

QLabel *namedLabel(QWidget *parent, const char *name, const QString &text)
{
    QLabel *label = named<QLabel>(parent, name);
    label->setText(text);
    return label;
}

// Works on a copy of the label's palette and changes just its text colour: dark red while enabled,
// in active and inactive windows alike, and grey when disabled.
void paintErrorText(QLabel *label)
{
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    QPalette palette = label->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::WindowText, QColor(167, 0, 0));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
    label->setPalette(palette);
}

} // namespace

CreateRoomDialog::CreateRoomDialog(ServerConnection *connection)
    : m_connection(connection), m_nameLineEdit(named<QLineEdit>(this, "nameLineEdit")),
      m_topicLineEdit(named<QLineEdit>(this, "topicLineEdit")),
      m_nameErrorLabel(namedLabel(this, "nameErrorLabel", tr("Name already exists"))),
      m_openRadioButton(named<QRadioButton>(this, "openRadioButton")),
      m_buttonBox(named<QDialogButtonBox>(this, "buttonBox"))
{
    setObjectName(QStringLiteral("CreateRoomDialog"));
    setWindowTitle(tr("Create Room"));
    resize(396, 250);
    setMinimumSize(396, 250);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->addWidget(namedLabel(this, "nameLabel", tr("Room name:")), 0, 0);
    grid->addWidget(m_nameLineEdit, 0, 1);
    grid->addWidget(namedLabel(this, "topicLabel", tr("Topic:")), 1, 0);
    grid->addWidget(m_topicLineEdit, 1, 1);
    paintErrorText(m_nameErrorLabel);
    grid->addWidget(m_nameErrorLabel, 2, 1);
    grid->addWidget(namedLabel(this, "accessLabel", tr("Access:")), 3, 0);
    m_openRadioButton->setText(tr("This room is open"));
    // Open is the default. Radio buttons with the same parent exclude each other, so the private
    // button needs no member: open being unchecked means private.
    m_openRadioButton->setChecked(true);
    grid->addWidget(m_openRadioButton, 3, 1);
    QLabel *openSubtitle =
        namedLabel(this, "openSubtitle", tr("Anyone can join the room, access chat history and invite others."));
    openSubtitle->setWordWrap(true);
    grid->addWidget(openSubtitle, 4, 1);
    auto *privateRadioButton = named<QRadioButton>(this, "privateRadioButton");
    privateRadioButton->setText(tr("This room is private"));
    grid->addWidget(privateRadioButton, 5, 1);
    grid->addWidget(namedLabel(this, "privateSubtitle", tr("Only people invited to the room may join.")), 6, 1);
    m_buttonBox->setOrientation(Qt::Horizontal);
    m_buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    grid->addWidget(m_buttonBox, 7, 0, 1, 2);
    // Both inputs end up with the same object name, so they can no longer be told apart by it; use
    // the members instead.
    for (QLineEdit *input : {m_nameLineEdit, m_topicLineEdit}) {
        input->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Hooks for the application style sheet.
        input->setObjectName(QStringLiteral("adgInput"));
    }

    QPushButton *ok = m_buttonBox->button(QDialogButtonBox::Ok);
    ok->setText(tr("Create Room"));
    ok->setObjectName(QStringLiteral("adgButton"));
    m_buttonBox->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("adgButton"));
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_nameLineEdit->setFocus();
    // checkName touches this label only when there is a room list to compare with, so without one
    // it stays hidden from here on.
    m_nameErrorLabel->hide();
    connect(this, &QDialog::accepted, this, &CreateRoomDialog::onAccepted);
    connect(m_nameLineEdit, &QLineEdit::textChanged, this, &CreateRoomDialog::checkName);
    // textChanged has not fired yet, so the empty name is checked by hand; otherwise Ok would
    // start enabled.
    checkName(QString());
    // Runs from the event loop, after the constructor has returned, and is dropped if the dialog
    // is destroyed before that.
    QTimer::singleShot(0, this, &QWidget::adjustSize);
}

CreateRoomDialog::~CreateRoomDialog() = default;

// Empty text and "   " both leave Ok disabled. A name already in the room list also shows the
// error, and the next edit that makes it unique hides the error and enables Ok again.
void CreateRoomDialog::checkName(const QString &name)
{
    // A name of spaces only would give a room without a name: never offered.
    bool acceptable = !name.trimmed().isEmpty();
    // Without a session or room list duplicates cannot be detected, and only the rule against
    // blank names applies.
    if (m_connection && m_connection->roomList()) {
        // The name is looked up as typed, spaces included, which is also how onAccepted passes it
        // on.
        const bool taken = m_connection->roomList()->contains(m_connection->roomJidForName(name));
        m_nameErrorLabel->setVisible(taken);
        acceptable = acceptable && !taken;
    }
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(acceptable);
}

void CreateRoomDialog::onAccepted()
{
    // Runs only after accept(), so with the Ok button the name has passed checkName. Cancelling
    // emits nothing.
    emit createRoom(m_nameLineEdit->text(), m_topicLineEdit->text(), m_openRadioButton->isChecked() ? Open : Private);
}

void CreateRoomDialog::closeEvent(QCloseEvent *event)
{
    qDebug() << "close event" << event;
    QDialog::closeEvent(event);
    // Deferred, because the dialog is still inside its own event handler here and the caller goes
    // on using it after the return.
    deleteLater();
}
