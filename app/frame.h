// CCalib: the program's one window. It finds the controller in the daemon's
// device table, owns the port to it for the whole run, shows the device's
// node name and product identifier, and runs the four functions from their
// buttons.
#ifndef APP_FRAME_H
#define APP_FRAME_H

#include <QDialog>

class CPort;
class CalMap;
class QGroupBox;
class QPushButton;

class CCalib : public QDialog {
    Q_OBJECT

public:
    explicit CCalib(QWidget* parent = nullptr);
    ~CCalib() override;

public slots:
    void do4pcal();
    void do9pcal();
    void do25pcal();
    void doDraw();

public:
    char m_DeviceName[64];
    char m_ProductID[64];
    CPort* m_pPort;
    CalMap* m_pCalMap;
    bool m_DeviceFound;
    QGroupBox* m_pHardwareBox;
    QGroupBox* m_pFunctionBox;

private:
    void FindDevice();
    // Builds the widget tree; gives back "4Pts Cal", "9Pts Cal", "25Pts Cal".
    void BuildLayout(QPushButton* calibrationButtons[3]);
    // Applied once, at the end of construction, and never revised.
    void ApplyEnablingRule(QPushButton* const calibrationButtons[3]);
    // Runs m_pCalMap to its end, announces a calibration's outcome (when
    // title is not empty) and deletes the screen. The outcome is shown in a
    // box, or, when a signal ends the tool and so keeps the box away or
    // closes it, written to standard error.
    void RunScreen(const QString& title, const QString& okText, const QString& cancelText);
    // Why the screen that just ran stored nothing, beyond a plain cancel: a
    // daemon that is gone, or a damaged stored image; empty otherwise.
    QString WhyNotStored() const;
};

#endif
