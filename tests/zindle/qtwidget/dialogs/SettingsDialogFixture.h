#pragma once

#include "zindle/qtwidget/dialogs/SettingsDialog.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

// A settings dialog over a private settings file and a private XDG config directory.
class SettingsDialogFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    void open(MediaDeviceController *controller = nullptr);
    // OK, then the deferred deletion the dialog asked for.
    void accept();
    void reject();

    template <typename Widget>
    Widget *control(const char *name) const
    {
        auto *widget = m_dialog->findChild<Widget *>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    static QVariant stored(const char *key);
    static void store(const char *key, const QVariant &value);
    static bool contains(const char *key);

    QTemporaryDir m_dir;
    QPointer<SettingsDialog> m_dialog;
};
