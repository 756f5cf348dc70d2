/*
 * Supplies the single QApplication of a dialog test process and two timer-driven helpers that act
 * inside modal event loops. BoxWatcher polls for the active modal message box, records it once,
 * shows it to onBox, then clicks Ok or rejects it. AfterShown runs a callback once a dialog is
 * visible. Both timers fire only while an event loop runs.
 */
#include "tests/app/box_watcher.h"

#include <QAbstractButton>
#include <X11/Xlib.h>

QApplication* TestApplication()
{
    // These are static because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "MorvikCalib";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        XInitThreads();
        return new QApplication(argc, argv);
    }();
    return app;
}

BoxWatcher::BoxWatcher()
{
    m_timer.setInterval(50);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start();
}

BoxWatcher::~BoxWatcher()
{
    m_timer.stop();
}

void BoxWatcher::Poll()
{
    QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // m_answered keeps a closing box from being recorded twice; as a QPointer, it turns null once
    // that box is deleted.
    if (!box || !box->isVisible() || box == m_answered)
        return;
    SeenBox seen;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.buttons = box->standardButtons();
    seen.parent = box->parentWidget();
    seen.parentVisible = seen.parent && seen.parent->isVisible();
    m_boxes.push_back(seen);
    if (onBox)
        onBox(box);
    m_answered = box;
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
        ok->click();
    else
        box->reject();
}

void AfterShown(QWidget* dialog, std::function<void()> fn)
{
    QTimer* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, dialog, fn] {
        if (!dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        fn();
    });
    timer->start();
}
