/*
 * Builds the profile page by hand on a widget the caller supplies and leaves pointers to its parts
 * in public members. The members have no value until setupUi has run, so it must come before any
 * use of them.
 */
#include "zindle/qtwidget/tabcontent/OneToOneSidebar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>

namespace {

QLabel *wrappedLabel(const QString &name)
{
    // Wrapping lets a long name or title take more lines instead of widening the narrow column.
    auto *label = new QLabel;
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

QPushButton *callButton(const QString &iconPath)
{
    auto *button = new QPushButton;
    button->setIcon(QIcon(iconPath));
    return button;
}

} // namespace

void OneToOneSidebar::setupUi(QWidget *form)
{
    form->setWindowTitle(QWidget::tr("Form"));
    form->resize(153, 521);
    // Installed on the form right away, so widgets added to it become the form's children and are
    // deleted with it.
    auto *column = new QVBoxLayout(form);

    profileImage = new QLabel;
    profileImage->setObjectName(QStringLiteral("profileImage"));
    profileImage->setFrameShape(QFrame::NoFrame);
    column->addWidget(profileImage);
    fullName = wrappedLabel(QStringLiteral("fullName"));
    column->addWidget(fullName);

    horizontalLayout = new QHBoxLayout;
    presenceImage = new QLabel;
    presenceImage->setObjectName(QStringLiteral("presenceImage"));
    presenceImage->setPixmap(QPixmap(QStringLiteral(":/presence/available.png")));
    horizontalLayout->addWidget(presenceImage);
    presenceLabel = wrappedLabel(QStringLiteral("presenceLabel"));
    horizontalLayout->addWidget(presenceLabel);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // The row's widgets have no parent until this call puts the row into the form's layout.
    column->addLayout(horizontalLayout);

    title = wrappedLabel(QStringLiteral("title"));
    column->addWidget(title);
    email = wrappedLabel(QStringLiteral("email"));
    column->addWidget(email);

    horizontalLayout_2 = new QHBoxLayout;
    audioButton = callButton(QStringLiteral(":/video/start_audio.png"));
    videoButton = callButton(QStringLiteral(":/video/start_video.png"));
    horizontalLayout_2->addWidget(audioButton);
    horizontalLayout_2->addWidget(videoButton);
    column->addLayout(horizontalLayout_2);
    // Takes up the spare height, so the parts above stay together at the top.
    column->addItem(new QSpacerItem(20, 395, QSizePolicy::Minimum, QSizePolicy::Expanding));
}
