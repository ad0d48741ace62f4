/*
 * Merges people and rooms into one model, filters and sorts it through a proxy, and reports the
 * chosen row by one of two signals. Typing refilters the list and moves the selection to the first
 * match, so confirming takes that match without a click. The Join button and an activated row both
 * end in onJoinRequested, which emits before it closes the dialog. Row numbers here are rows of
 * the proxy, not of the models behind it.
 */
#include "zindle/qtwidget/dialogs/JoinRoomDialog.h"

#include "zindle/common/roomnrostermodels/JoinModel.h"
#include "zindle/common/roomnrostermodels/UserRoles.h"
#include "zindle/qtwidget/dialogs/FilterRoomAndRoster.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtDebug>

JoinRoomDialog::JoinRoomDialog(QWidget *parent, QAbstractItemModel *people, QAbstractItemModel *rooms)
    : QDialog(parent), m_filterField(new QLineEdit(this)), m_list(new QListView(this)),
      m_filter(new FilterRoomAndRoster(m_list))
{
    setWindowTitle(tr("Join a chat"));
    // Closing also destroys the dialog, so a caller must not use its pointer afterwards.
    setAttribute(Qt::WA_DeleteOnClose);

    m_filter->setSourceModel(new JoinModel(people, rooms, this));
    m_filter->setDynamicSortFilter(true);
    m_filter->sort(0, Qt::AscendingOrder);

    auto *layout = new QVBoxLayout(this);
    auto *filterRow = new QHBoxLayout();
    filterRow->addWidget(new QLabel(tr("Room or member name"), this));
    filterRow->addWidget(m_filterField);
    layout->addLayout(filterRow);
    m_list->setModel(m_filter);
    layout->addWidget(m_list);
    auto *buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton *join = buttonBox->button(QDialogButtonBox::Ok);
    join->setText(tr("Join"));
    join->setDefault(true);
    layout->addWidget(buttonBox);

    connect(m_filterField, &QLineEdit::textChanged, this, &JoinRoomDialog::onTextFilterChanged);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &JoinRoomDialog::onJoinRequested);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QWidget::close);
    connect(m_list, &QAbstractItemView::activated, this, &JoinRoomDialog::onJoinRequested);
    // Comes after setModel, which gives the list the model and selection this needs.
    selectRow(0);
}

JoinRoomDialog::~JoinRoomDialog() = default;

void JoinRoomDialog::selectRow(int row)
{
    // A row outside the filtered list, such as 0 when nothing matches, gives an invalid index and
    // leaves no current row.
    m_list->setCurrentIndex(m_filter->index(row, 0));
}

void JoinRoomDialog::onTextFilterChanged(const QString &text)
{
    qDebug() << "filter text changed to: " << text;
    m_filter->setFilterText(text);
    selectRow(0);
}

void JoinRoomDialog::keyPressEvent(QKeyEvent *event)
{
    // Without a current row this is -1. With three rows (last is 2), Up from 0 or -1 goes to 2,
    // and Down from 2 or -1 goes to 0.
    const int row = m_list->currentIndex().row();
    const int last = m_filter->rowCount() - 1;
    const bool control = event->modifiers() & Qt::ControlModifier;
    if (event->key() == Qt::Key_Up) {
        qDebug() << "got key: UP, so select prev element";
        selectRow(row <= 0 ? last : row - 1);
    } else if (event->key() == Qt::Key_Down) {
        qDebug() << "got key: DOWN, so select next element";
        selectRow(row < last ? row + 1 : 0);
    } else if (control && event->key() == Qt::Key_Home) {
        qDebug() << "got key: CTR+HOME, so select first element";
        selectRow(0);
    } else if (control && event->key() == Qt::Key_End) {
        qDebug() << "got key: CTRL+END, so select last element";
        selectRow(last);
    } else {
        // The base class still turns Return into a click on the default button and Escape into a
        // rejection.
        QDialog::keyPressEvent(event);
    }
}

void JoinRoomDialog::onJoinRequested()
{
    const QModelIndexList selected = m_list->selectionModel()->selectedIndexes();
    // When nothing is selected, the first filtered row is taken. If the filter left no rows, that
    // index is invalid, its JID is empty and the dialog stays open.
    const QModelIndex index = selected.isEmpty() ? m_filter->index(0, 0) : selected.first();
    const QString jid = index.data(UserJidRole).toString();
    if (jid.isEmpty()) {
        qDebug() << "nothing to join: empty JID";
        return;
    }
    qDebug() << "joining" << index.data(UserNameRole).toString() << jid;
    // Source 1 is the room directory, the second model handed to JoinModel; other values are
    // treated as a person.
    if (index.data(JoinModel::SourceModelRole).toInt() == 1) {
        qDebug() << "join chat: " << jid;
        emit joinChatRoom(jid);
    } else {
        qDebug() << "join 1-1" << jid;
        emit oneToOneInitiated(jid);
    }
    close();
}
