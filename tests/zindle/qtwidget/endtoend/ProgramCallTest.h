// A test of calls between real zindle programs: the call services run from its start, and at its
// end, passed or failed, the programs stop and the display and each one's output are kept in
// test-output as <prefix>display.png and <prefix><name>.log.
#pragma once

#include "tests/zindle/qtwidget/endtoend/CallingClient.h"
#include "tests/zindle/qtwidget/endtoend/ProgramCallServices.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

class ProgramCallTest : public ::testing::Test
{
protected:
    struct Participant {
        QString name;
        CallingClient *client;
    };

    explicit ProgramCallTest(const QString &outputPrefix) : m_outputPrefix(outputPrefix) {}

    void SetUp() override;
    void TearDown() override;
    virtual QList<Participant> participants() = 0;

    ProgramCallServices services;

private:
    const QString m_outputPrefix;
};
