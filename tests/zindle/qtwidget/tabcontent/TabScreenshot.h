// Saves a widget's picture as screenshots/<name>.png beside the test program, where the CI
// keeps it as an artefact.
#pragma once

#include <QString>

class QWidget;

bool saveScreenshot(QWidget *widget, const QString &name);
