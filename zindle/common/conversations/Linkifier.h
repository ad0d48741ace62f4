// Runs the link-detection script (":/qtscripts/linkify.js") in a script engine of its own.
#pragma once

#include <QJSEngine>
#include <QJSValue>
#include <QString>

#include <memory>

class Linkifier
{
public:
    Linkifier();
    Linkifier(const Linkifier &) = delete;
    Linkifier &operator=(const Linkifier &) = delete;

    // The text with its addresses as anchors; unchanged when the script is missing or fails.
    QString linkify(const QString &text) const;

private:
    std::unique_ptr<QJSEngine> m_engine;
    mutable QJSValue m_function;
    QJSValue m_object;
};
