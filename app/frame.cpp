#include "app/frame.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "app/exit_signals.h"
#include "app/usb_check.h"
#include "calib/cal25p.h"
#include "calib/cal4p.h"
#include "calib/cal9p.h"
#include "calib/calmap.h"
#include "calib/draw_screen.h"
#include "port/debug.h"
#include "port/port.h"

namespace {

// The build's project version, shown untranslated after the title.
const char kVersion[] = MORVIK_VERSION;

// A screen's flags are final once Run has returned (its hook is gone and its
// timer thread joined); read them with acquire order whatever their type.
template <class T>
int LoadAcquire(const T& flag)
{
    if constexpr (std::is_integral_v<T>)
        return __atomic_load_n(&flag, __ATOMIC_ACQUIRE);
    else
        return flag.load(std::memory_order_acquire);
}

// A calibration's outcome that no box announced, on standard error: every
// line after the program's name, as the tool's other lines are.
void PrintOutcome(const QString& text)
{
    QByteArray program = QFile::encodeName(QCoreApplication::arguments().value(0));
    if (program.isEmpty())
        program = "MorvikCalib";
    for (const QString& line : text.split(QLatin1Char('\n')))
        std::fprintf(stderr, "%s: %s\n", program.constData(), line.toLocal8Bit().constData());
    std::fflush(stderr);
}

QLabel* NewLabel(const QString& text, int weight)
{
    QLabel* label = new QLabel(text);
    label->setFont(QFont("System", 9, weight, false));
    return label;
}

}  // namespace

CCalib::CCalib(QWidget* parent)
    : QDialog(parent),
      m_pPort(nullptr),
      m_pCalMap(nullptr),
      m_DeviceFound(false),
      m_pHardwareBox(nullptr),
      m_pFunctionBox(nullptr)
{
    DBG_PRINTF(DBG_DIALOG, "(I) CCalib::CCalib\n");
    setFixedSize(480, 300);
    setWindowState(Qt::WindowActive);
    setWindowTitle(tr("MorvikCalib ") + QLatin1String(kVersion));

    std::memset(m_DeviceName, 0, sizeof(m_DeviceName));
    std::memset(m_ProductID, 0, sizeof(m_ProductID));
    std::strcpy(m_DeviceName, "Unknown");
    std::strcpy(m_ProductID, "Unknown");

    FindDevice();
    if (!m_pPort) {
        QMessageBox::information(this, tr("Error"),
                                 tr("ERROR: No device connected.\nPlease make sure the Tessiva daemon is loaded.\n"),
                                 QMessageBox::Ok, QMessageBox::NoButton);
    }

    QPushButton* calibrationButtons[3];
    BuildLayout(calibrationButtons);
    ApplyEnablingRule(calibrationButtons);
}

CCalib::~CCalib()
{
    DBG_PRINTF(DBG_DIALOG, "(I) CCalib::~CCalib\n");
    // The port's destructor tells the controller to stop diverting its
    // reports, stops the receive thread and detaches the FIFO segments.
    delete m_pPort;
    m_pPort = nullptr;
}

void CCalib::FindDevice()
{
    int count = CPort::GetNumsOfDevices();
    DBG_PRINTF(DBG_SETUP, "(I) CCalib: %d device(s) in the device table\n", count);
    // Exactly one device: the tool serves one controller and never guesses
    // which of several the user means.
    if (count != 1)
        return;

    char name[64];
    std::memset(name, 0, sizeof(name));
    tagShareInfo user2Daemon;
    tagShareInfo daemon2User;
    std::memset(&user2Daemon, 0, sizeof(user2Daemon));
    std::memset(&daemon2User, 0, sizeof(daemon2User));
    if (CPort::GetDevice(0, name, sizeof(name), &user2Daemon, &daemon2User) != 1) {
        DBG_PRINTF(DBG_SETUP, "(E) CCalib: device slot 0 is not usable\n");
        return;
    }

    m_pPort = new CPort(&user2Daemon, &daemon2User);
    std::memcpy(m_DeviceName, user2Daemon.m_NodeName, sizeof(m_DeviceName));
    m_DeviceName[sizeof(m_DeviceName) - 1] = '\0';
    if (std::strstr(m_DeviceName, "hidraw"))
        CheckUSBDevice(m_DeviceName, m_ProductID);
    else
        std::strcpy(m_ProductID, "RS232");
    DBG_PRINTF(DBG_SETUP, "(I) CCalib: device %s, PID %s\n", m_DeviceName, m_ProductID);

    m_pPort->Open();
    m_pPort->StartReadThread();
    m_DeviceFound = true;
}

void CCalib::BuildLayout(QPushButton* calibrationButtons[3])
{
    // Hardware information: node name and product identifier.
    m_pHardwareBox = new QGroupBox(tr("Hardware information"));
    m_pHardwareBox->setFixedSize(460, 90);
    QHBoxLayout* deviceRow = new QHBoxLayout;
    deviceRow->addSpacing(5);
    deviceRow->addWidget(NewLabel(tr("Active Device:"), QFont::Normal));
    deviceRow->addWidget(NewLabel(QString::fromLatin1(m_DeviceName), QFont::Bold));
    QHBoxLayout* pidRow = new QHBoxLayout;
    pidRow->addSpacing(5);
    pidRow->addWidget(NewLabel(tr("Device PID:"), QFont::Normal));
    pidRow->addWidget(NewLabel(QString::fromLatin1(m_ProductID), QFont::Bold));
    QVBoxLayout* hardwareLayout = new QVBoxLayout;
    hardwareLayout->addLayout(deviceRow);
    hardwareLayout->addLayout(pidRow);
    m_pHardwareBox->setLayout(hardwareLayout);

    // Function: the four screens.
    m_pFunctionBox = new QGroupBox(tr("Function"));
    m_pFunctionBox->setFixedSize(460, 120);
    QPushButton* cal4Button = new QPushButton(tr("4Pts Cal"));
    QPushButton* cal9Button = new QPushButton(tr("9Pts Cal"));
    QPushButton* cal25Button = new QPushButton(tr("25Pts Cal"));
    QPushButton* drawButton = new QPushButton(tr("Draw Test"));
    connect(cal4Button, SIGNAL(clicked()), this, SLOT(do4pcal()));
    connect(cal9Button, SIGNAL(clicked()), this, SLOT(do9pcal()));
    connect(cal25Button, SIGNAL(clicked()), this, SLOT(do25pcal()));
    connect(drawButton, SIGNAL(clicked()), this, SLOT(doDraw()));
    QHBoxLayout* buttonRow = new QHBoxLayout;
    for (QPushButton* button : {cal4Button, cal9Button, cal25Button, drawButton}) {
        button->setFixedSize(100, 80);
        buttonRow->addWidget(button);
    }
    calibrationButtons[0] = cal4Button;
    calibrationButtons[1] = cal9Button;
    calibrationButtons[2] = cal25Button;
    QVBoxLayout* functionLayout = new QVBoxLayout;
    functionLayout->addLayout(buttonRow);
    m_pFunctionBox->setLayout(functionLayout);

    QPushButton* okButton = new QPushButton(tr("OK"));
    connect(okButton, SIGNAL(clicked()), this, SLOT(accept()));
    QHBoxLayout* bottomRow = new QHBoxLayout;
    bottomRow->addStretch(1);
    bottomRow->addWidget(okButton);

    QVBoxLayout* mainLayout = new QVBoxLayout;
    mainLayout->addWidget(m_pHardwareBox);
    mainLayout->addWidget(m_pFunctionBox);
    mainLayout->addLayout(bottomRow);
    setLayout(mainLayout);
}

void CCalib::ApplyEnablingRule(QPushButton* const calibrationButtons[3])
{
    if (!m_DeviceFound) {
        m_pFunctionBox->setEnabled(false);
        return;
    }
    // Serial controllers and the USB controller with product identifier 0001
    // take calibration data; every other device found gets the draw test.
    if (std::strstr(m_ProductID, "0001") || std::strstr(m_ProductID, "RS232"))
        return;
    for (int i = 0; i < 3; ++i)
        calibrationButtons[i]->setEnabled(false);
}

void CCalib::RunScreen(const QString& title, const QString& okText, const QString& cancelText)
{
    SetSignalScreen(m_pCalMap);
    m_pCalMap->Run();
    SetSignalScreen(nullptr);
    if (!title.isEmpty()) {
        const bool ok = LoadAcquire(m_pCalMap->m_Quit) && LoadAcquire(m_pCalMap->m_Done);
        QString text = ok ? okText : cancelText;
        if (!ok) {
            // The outcome line stays as it is; why, when there is more to it
            // than a cancel, follows on a line of its own.
            const QString why = WhyNotStored();
            if (!why.isEmpty())
                text += QLatin1Char('\n') + why;
        }
        // A tool told to end shows no box: the dialog closes right after.
        if (!ExitSignal())
            QMessageBox::information(this, title, text, QMessageBox::Ok, QMessageBox::NoButton);
        // The signal kept the box away, or closed it before the user did:
        // the outcome, and with it what the EEPROM now holds, goes to
        // standard error instead.
        if (ExitSignal())
            PrintOutcome(text);
    }
    delete m_pCalMap;
    m_pCalMap = nullptr;
}

QString CCalib::WhyNotStored() const
{
    // Why the run stored nothing, and then what the EEPROM holds when that
    // is not simply the old image: a daemon that died during the update
    // may have left it half written, and the installer's next step depends
    // on it.
    QString why;
    if (m_pPort && m_pPort->DaemonGone())
        why = tr("The Tessiva daemon no longer answers. Restart the daemon, then restart MorvikCalib.");
    QString stored;
    switch (m_pCalMap->m_UpdateOutcome) {
    case CalMap::CAL_UPDATE_IMAGE_DAMAGED:
        stored = tr("The calibration stored in the controller's EEPROM is damaged (bad checksum); nothing was "
                    "written to it. A 9Pts or 25Pts calibration rewrites it.");
        break;
    case CalMap::CAL_UPDATE_IMAGE_LEFT_MIXED:
        stored = tr("The controller stopped answering while its EEPROM was written: the stored calibration may "
                    "be damaged. A 9Pts or 25Pts calibration rewrites it.");
        break;
    default:
        break;
    }
    if (!why.isEmpty() && !stored.isEmpty())
        return why + QLatin1Char('\n') + stored;
    return why.isEmpty() ? stored : why;
}

void CCalib::do4pcal()
{
    if (!m_pPort) {
        DBG_PRINTF(DBG_DIALOG, "(E) CCalib::do4pcal: no port\n");
        return;
    }
    m_pCalMap = new CCal4P(m_pPort, nullptr);
    RunScreen(tr("4Pts Calibration"), tr("4Pts Calibration is ok."), tr("4Pts Calibration is termated."));
}

void CCalib::do9pcal()
{
    if (!m_pPort) {
        DBG_PRINTF(DBG_DIALOG, "(E) CCalib::do9pcal: no port\n");
        return;
    }
    m_pCalMap = new CLinz9Cal(m_pPort, nullptr);
    RunScreen(tr("9Pts Calibration"), tr("9Pts Calibration is ok."), tr("9Pts Calibration is termated."));
}

void CCalib::do25pcal()
{
    if (!m_pPort) {
        DBG_PRINTF(DBG_DIALOG, "(E) CCalib::do25pcal: no port\n");
        return;
    }
    m_pCalMap = new CLinz25Cal(m_pPort, nullptr);
    RunScreen(tr("25Pts Calibration"), tr("25Pts Calibration is ok."),
              tr("25Pts Calibration is termated."));
}

void CCalib::doDraw()
{
    if (!m_pPort) {
        DBG_PRINTF(DBG_DIALOG, "(E) CCalib::doDraw: no port\n");
        return;
    }
    m_pCalMap = new CDrawTest(m_pPort, nullptr);
    RunScreen(QString(), QString(), QString());
}
