// In-process helpers for the dialog tests: the one application object of a
// test process, and a watcher that answers the message boxes the dialog
// shows modally (inside its constructor or a slot) and records them.
#ifndef TESTS_APP_BOX_WATCHER_H
#define TESTS_APP_BOX_WATCHER_H

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

// XInitThreads first (screens share a display connection between threads),
// then the application object on the test's own Xvfb display.
QApplication* TestApplication();

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget* parent = nullptr;
    bool parentVisible = false;
};

class BoxWatcher : public QObject {
public:
    BoxWatcher();
    ~BoxWatcher() override;

    const std::vector<SeenBox>& boxes() const { return m_boxes; }
    // Called once per box after it was recorded and before it is answered.
    std::function<void(QMessageBox*)> onBox;

private:
    void Poll();
    QTimer m_timer;
    std::vector<SeenBox> m_boxes;
    QPointer<QMessageBox> m_answered;
};

// Runs fn once the event loop of the next modal run (the dialog's exec) is
// up, on the main thread.
void AfterShown(QWidget* dialog, std::function<void()> fn);

#endif
