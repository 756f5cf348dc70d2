// Records the texts that the real MorvikCalib program hands to the toolkit,
// for the end-to-end tests and the run script: loaded with LD_PRELOAD, it
// stands between the program and the Qt library for the three calls through
// which the program shows text, writes one line per call to the file named by
// MORVIK_TEXT_LOG and passes the call on unchanged.
//
//   title<TAB>text               a window title (QWidget::setWindowTitle)
//   label<TAB>text               a label (QLabel constructed with its text)
//   box<TAB>title<TAB>text       an information message box, written before
//                                the box is shown
//
// Backslash, tab and line feed in a text are written as \\, \t and \n.
// Qt's widgets are no X windows of their own, so what a label or a box says
// cannot be read from outside the process; this is the one seam.
#include <QString>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

// Only pointers to these pass through; their declarations would carry the
// very linkage names defined below.
class QLabel;
class QWidget;

namespace {

std::mutex s_lock;

std::string Escaped(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    std::string out;
    for (char c : utf8) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

void Record(const std::string& line)
{
    const char* path = std::getenv("MORVIK_TEXT_LOG");
    if (!path || !*path)
        return;
    std::lock_guard<std::mutex> guard(s_lock);
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// The library's own definition: the versioned one the program was linked
// against, else whichever comes next.
void* Next(const char* symbol)
{
    if (void* p = dlvsym(RTLD_NEXT, symbol, "Qt_5"))
        return p;
    return dlsym(RTLD_NEXT, symbol);
}

}  // namespace

// Member functions of the toolkit, defined here under their own linkage names
// so that the program's calls reach these first; the flag arguments travel as
// their int value, as the toolkit's QFlags does.
extern "C" {

void RecordSetWindowTitle(QWidget* self, const QString& title) asm("_ZN7QWidget14setWindowTitleERK7QString");
void RecordSetWindowTitle(QWidget* self, const QString& title)
{
    Record("title\t" + Escaped(title));
    using Fn = void (*)(QWidget*, const QString&);
    static Fn next = reinterpret_cast<Fn>(Next("_ZN7QWidget14setWindowTitleERK7QString"));
    next(self, title);
}

void RecordLabel(QLabel* self, const QString& text, QWidget* parent, int flags) asm(
    "_ZN6QLabelC1ERK7QStringP7QWidget6QFlagsIN2Qt10WindowTypeEE");
void RecordLabel(QLabel* self, const QString& text, QWidget* parent, int flags)
{
    Record("label\t" + Escaped(text));
    using Fn = void (*)(QLabel*, const QString&, QWidget*, int);
    static Fn next = reinterpret_cast<Fn>(Next("_ZN6QLabelC1ERK7QStringP7QWidget6QFlagsIN2Qt10WindowTypeEE"));
    next(self, text, parent, flags);
}

int RecordInformation(QWidget* parent, const QString& title, const QString& text, int buttons,
                      int defaultButton) asm("_ZN11QMessageBox11informationEP7QWidgetRK7QStringS4_6QFlagsINS_"
                                             "14StandardButtonEES6_");
int RecordInformation(QWidget* parent, const QString& title, const QString& text, int buttons, int defaultButton)
{
    Record("box\t" + Escaped(title) + "\t" + Escaped(text));
    using Fn = int (*)(QWidget*, const QString&, const QString&, int, int);
    static Fn next = reinterpret_cast<Fn>(
        Next("_ZN11QMessageBox11informationEP7QWidgetRK7QStringS4_6QFlagsINS_14StandardButtonEES6_"));
    return next(parent, title, text, buttons, defaultButton);
}

}  // extern "C"
