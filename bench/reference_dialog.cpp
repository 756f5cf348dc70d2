// The reference of the tool's start-up and memory: a minimal Qt 5 Widgets
// program with one dialog of the tool's size, an OK button and a title, run
// modally as the tool runs its dialog; nothing else.
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QVBoxLayout>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle("Qt 5 reference dialog");
    dialog.setFixedSize(480, 300);
    QVBoxLayout* layout = new QVBoxLayout(&dialog);
    QPushButton* ok = new QPushButton("OK");
    layout->addWidget(ok);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    return dialog.exec();
}
