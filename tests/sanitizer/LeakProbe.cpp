// A stand-in for our own code under LeakSanitizer, for LeakReportTest. From an event loop it
// calls back from a Qt timer, a QML handler, a Qt Quick image provider and a WebKit script, and
// leaks one object of ours in the callback named by its argument ("timer", "qml", "quick",
// "webkit"), with that library's frames on the allocation's stack; with "none" it leaks nothing of
// its own. With "unloaded" it first loads and unloads a library that leaks (UnloadedLibrary.cpp).
#include <QApplication>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>

#include <dlfcn.h>

namespace {

struct LeakedByProbe
{
    char payload[64];
};

// The test finds this name in the leak report.
__attribute__((noinline)) void leakOneObject()
{
    static LeakedByProbe *volatile lost;
    lost = new LeakedByProbe();
    lost = nullptr;
}

class Callback : public QObject
{
    Q_OBJECT
public:
    Callback(const QString &name, const QString &leakingOne) : m_leaks(name == leakingOne) {}

    Q_INVOKABLE void run()
    {
        if (m_leaks)
            leakOneObject();
    }

private:
    const bool m_leaks;
};

void callFromQml(Callback *callback)
{
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("callback"), callback);
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.0\nQtObject { Component.onCompleted: callback.run() }", QUrl());
    delete component.create();
}

// Qt Quick asks the provider for the image of a scene's Image element.
class ImageProvider : public QQuickImageProvider
{
public:
    explicit ImageProvider(Callback *callback) : QQuickImageProvider(Image), m_callback(callback) {}

    QImage requestImage(const QString &, QSize *size, const QSize &) override
    {
        m_callback->run();
        *size = QSize(1, 1);
        return QImage(*size, QImage::Format_ARGB32);
    }

private:
    Callback *const m_callback;
};

void callFromQuick(Callback *callback)
{
    QQmlEngine engine;
    engine.addImageProvider(QStringLiteral("probe"), new ImageProvider(callback));
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.0\nImage { asynchronous: false; source: \"image://probe/x\" }", QUrl());
    delete component.create();
}

void callFromWebKit(Callback *callback)
{
    QWebPage page;
    page.mainFrame()->addToJavaScriptWindowObject(QStringLiteral("callback"), callback);
    page.mainFrame()->evaluateJavaScript(QStringLiteral("callback.run()"));
}

void loadAndUnloadALeakingLibrary()
{
    const QByteArray path
        = QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/libsanitizer_unloaded_library.so"));
    void *library = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        qFatal("%s", dlerror());
    reinterpret_cast<void (*)()>(dlsym(library, "holdAndLeakOneBlockEach"))();
    dlclose(library);
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString leakingOne = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("none");
    if (leakingOne == QStringLiteral("unloaded"))
        loadAndUnloadALeakingLibrary();
    Callback fromTimer(QStringLiteral("timer"), leakingOne);
    Callback fromQml(QStringLiteral("qml"), leakingOne);
    Callback fromQuick(QStringLiteral("quick"), leakingOne);
    Callback fromWebKit(QStringLiteral("webkit"), leakingOne);
    QTimer::singleShot(0, &fromTimer, &Callback::run);
    QTimer::singleShot(0, &app, [&]() {
        callFromQml(&fromQml);
        callFromQuick(&fromQuick);
        callFromWebKit(&fromWebKit);
        QCoreApplication::quit();
    });
    return app.exec();
}

#include "LeakProbe.moc"
