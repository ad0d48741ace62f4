/*
 * Builds the invitation form in code and turns the picks in its combo boxes into one invitation
 * call on the room. The constructor starts with a single empty box, and a changed index in the
 * last box adds another below it. On confirmation the boxes are read back as row numbers of the
 * shared people model, rows without a JID are dropped, and the dialog schedules its own deletion,
 * as it does on cancel.
 */
#include "zindle/qtwidget/dialogs/InviteDialog.h"

#include "zindle/common/conversations/ChatRoom.h"
#include "zindle/common/roomnrostermodels/UserRoles.h"
#include "zindle/qtwidget/dialogs/NamedWidget.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

InviteDialog::InviteDialog(const QPointer<ChatRoom> &room, QAbstractItemModel *people)
    : m_room(room), m_people(people), m_headerLabel(named<QLabel>(this, "headerLabel")),
      m_messageInput(named<QLineEdit>(this, "messageInput"))
{
    setObjectName(QStringLiteral("InviteDialog"));
    resize(400, 150);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    // Room names are chosen by any administrator: never read as markup.
    m_headerLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_headerLabel);

    auto *grid = new QGridLayout();
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto *peopleLabel = named<QLabel>(this, "peopleLabel");
    peopleLabel->setText(tr("These people:"));
    grid->addWidget(peopleLabel, 0, 0);
    auto *peopleWidget = named<QWidget>(this, "peopleWidget");
    m_peopleLayout = new QVBoxLayout(peopleWidget);
    grid->addWidget(peopleWidget, 0, 1);
    auto *messageLabel = named<QLabel>(this, "messageLabel");
    messageLabel->setText(tr("Message:"));
    grid->addWidget(messageLabel, 1, 0);
    grid->addWidget(m_messageInput, 1, 1);
    layout->addLayout(grid);

    auto *buttonBox = named<QDialogButtonBox>(this, "buttonBox");
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttonBox->button(QDialogButtonBox::Ok)->setText(tr("Invite"));
    layout->addWidget(buttonBox);

    const QString title = tr("Invite people to %1").arg(m_room ? m_room->name() : QString());
    setWindowTitle(title);
    m_headerLabel->setText(title);

    addBox();
    // first() needs a non-empty list, so addBox has to run before this.
    m_boxes.first()->setFocus();
    connect(buttonBox, &QDialogButtonBox::accepted, this, &InviteDialog::sendInvite);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QObject::deleteLater);
}

InviteDialog::~InviteDialog() = default;

QList<QComboBox *> InviteDialog::boxes() const
{
    QList<QComboBox *> alive;
    for (const QPointer<QComboBox> &box : m_boxes)
        if (box)
            alive << box;
    return alive;
}

void InviteDialog::addBox()
{
    auto *box = new QComboBox(m_peopleLayout->parentWidget());
    box->setModel(m_people);
    box->setEditable(true);
    // Typed text must not become a new row of the people model that all boxes share.
    box->setInsertPolicy(QComboBox::NoInsert);
    // setModel selects the first row; -1 empties the box again. The signal is connected only
    // afterwards, so this reset adds no further box.
    box->setCurrentIndex(-1);
    m_peopleLayout->addWidget(box);
    m_boxes << box;
    connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &InviteDialog::comboBoxIndexChanged);
}

void InviteDialog::comboBoxIndexChanged()
{
    // With boxes A and B, a change in A adds nothing, while a change in B adds C, and from then on
    // C is the one that makes the column grow.
    if (!m_boxes.isEmpty() && m_boxes.last() == sender())
        addBox();
}

void InviteDialog::sendInvite()
{
    if (m_room) {
        QStringList jids;
        for (QComboBox *box : boxes()) {
            // An untouched box has index -1, which gives an invalid model index and an empty JID:
            // picks in rows 4 and 7 plus one empty box send two JIDs.
            const QString jid = m_people->index(box->currentIndex(), 0).data(UserJidRole).toString();
            if (!jid.isEmpty())
                jids << jid;
        }
        m_room->inviteUsers(jids, m_messageInput->text());
    }
    deleteLater();
}
