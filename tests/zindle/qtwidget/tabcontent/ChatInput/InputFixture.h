// Gives input tests a private settings store with spell checking on in en_US.
#pragma once

#include <QTemporaryDir>

#include <gtest/gtest.h>

class InputFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite();

    void SetUp() override;
};
