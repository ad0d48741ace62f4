#include "zindle/qtwidget/dialogs/SetStatusDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>

SetStatusDialog::SetStatusDialog(QWidget *parent)
    : QWidget(parent), m_messageInput(new QLineEdit(this)), m_buttonBox(new QDialogButtonBox(this))
{
    setObjectName(QStringLiteral("SetStatusDialog"));
    setWindowTitle(tr("Dialog"));
    resize(268, 31);

    auto *layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(3);
    layout->setContentsMargins(4, 3, style()->pixelMetric(QStyle::PM_LayoutRightMargin), 3);

    m_messageInput->setObjectName(QStringLiteral("messageInput"));
    layout->addWidget(m_messageInput);

    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->setStandardButtons(QDialogButtonBox::Ok);
    m_buttonBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_buttonBox->setMinimumSize(30, 0);
    m_buttonBox->setMaximumSize(30, QWIDGETSIZE_MAX);
    layout->addWidget(m_buttonBox);

    // Only matters while it has no parent; the presence selector lays it out as a child.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &SetStatusDialog::onStatusStringUpdated);
}

SetStatusDialog::~SetStatusDialog() = default;

void SetStatusDialog::onStatusStringUpdated()
{
    emit statusStringUpdated(m_messageInput->text());
}

void SetStatusDialog::keyPressEvent(QKeyEvent *event)
{
    // The main Return key confirms (the line edit passes it on); the keypad's Enter is Key_Enter.
    if (event->key() == Qt::Key_Return) {
        onStatusStringUpdated();
        return;
    }
    QWidget::keyPressEvent(event);
}
