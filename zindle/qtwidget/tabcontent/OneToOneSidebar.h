// The profile page of a one-to-one tab's sidebar: photo, name, presence, job title, e-mail
// link and the two call buttons, top to bottom.
#pragma once

class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

class OneToOneSidebar
{
public:
    void setupUi(QWidget *form);

    QLabel *profileImage;
    QLabel *fullName;
    QHBoxLayout *horizontalLayout;
    QLabel *presenceImage;
    QLabel *presenceLabel;
    QLabel *title;
    QLabel *email;
    QHBoxLayout *horizontalLayout_2;
    QPushButton *audioButton;
    QPushButton *videoButton;
};
