// The main dialog in-process on an Xvfb server of the test's own, with the
// device table written by the test: the widget tree, every way discovery can
// find no usable device, and the dialog's result.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <cstring>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "app/frame.h"
#include "port/devtable.h"
#include "tests/app/box_watcher.h"
#include "tests/support/dialog_geometry.h"
#include "tests/support/xvfb_server.h"

namespace {

// The text that every no-device case below must show. It is compared exactly, trailing newline
// included.
const char kNoDeviceText[] = "ERROR: No device connected.\nPlease make sure the Tessiva daemon is loaded.\n";

// The device table as a daemon would publish it; attached by the test for
// the whole process, so every case rewrites the same segment.
tagDVTable* DeviceTable()
{
    // IPC_CREAT makes the segment exist even when no daemon has made it. Null is returned if
    // either the get or the attach fails.
    int id = shmget(DVTABLE_KEY, DVTABLE_SIZE, IPC_CREAT | 0666);
    if (id < 0)
        return nullptr;
    void* p = shmat(id, nullptr, 0);
    // shmat reports failure with (void*)-1, not with null.
    return p == reinterpret_cast<void*>(-1) ? nullptr : static_cast<tagDVTable*>(p);
}

// Writes the same size and node name into both directions of one slot. The field is zero-filled
// first, then the name is copied without its terminator and cut at the field size, so a name as
// long as the field fills it with no terminating zero.
void SetSlot(tagDVTable* table, int slot, int32_t u2dKey, int32_t d2uKey, const char* name)
{
    tagShareInfo& u2d = table->m_User2Daemon[slot];
    tagShareInfo& d2u = table->m_Daemon2User[slot];
    u2d.m_ShmKey = u2dKey;
    d2u.m_ShmKey = d2uKey;
    u2d.m_ShmSize = d2u.m_ShmSize = 4108;
    std::memset(u2d.m_NodeName, 0, sizeof(u2d.m_NodeName));
    std::memset(d2u.m_NodeName, 0, sizeof(d2u.m_NodeName));
    std::memcpy(u2d.m_NodeName, name, std::min(std::strlen(name), sizeof(u2d.m_NodeName)));
    std::memcpy(d2u.m_NodeName, name, std::min(std::strlen(name), sizeof(d2u.m_NodeName)));
}

// Every case gets its own Xvfb server, started with the fixture, and stops early if that server or
// the application is missing.
class Frame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_x.ok());
        ASSERT_NE(TestApplication(), nullptr);
    }
    XvfbServer m_x;
};

// The buttons of a layout row, in their order.
QList<QPushButton*> RowButtons(QLayout* row)
{
    // Items that are not buttons, such as spacers and nested layouts, are skipped.
    QList<QPushButton*> buttons;
    for (int i = 0; i < row->count(); ++i) {
        if (auto* b = qobject_cast<QPushButton*>(row->itemAt(i)->widget()))
            buttons << b;
    }
    return buttons;
}

// Labels must use the System family at 9 points, not italic; the weight is passed in, normal for
// captions and bold for values.
void ExpectFont(QLabel* label, int weight)
{
    const QFont font = label->font();
    EXPECT_EQ(font.family(), "System");
    EXPECT_EQ(font.pointSize(), 9);
    EXPECT_EQ(font.weight(), weight);
    EXPECT_FALSE(font.italic());
}

TEST_F(Frame, WithoutDaemonTheErrorBoxComesFirstAndTheWidgetTreeIsComplete)
{
    BoxWatcher watcher;
    CCalib dialog;

    // The daemon never created the table: the dialog created it, empty.
    int id = shmget(DVTABLE_KEY, 0, 0);
    ASSERT_GE(id, 0);
    struct shmid_ds ds;
    ASSERT_EQ(shmctl(id, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_segsz, size_t(DVTABLE_SIZE));
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0666u);

    ASSERT_EQ(watcher.boxes().size(), 1u);
    const SeenBox& box = watcher.boxes()[0];
    EXPECT_EQ(box.title, "Error");
    EXPECT_EQ(box.text, kNoDeviceText);
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(box.parent, &dialog);
    // The box is shown while the dialog is being constructed, before the dialog itself is visible.
    EXPECT_FALSE(box.parentVisible);

    EXPECT_EQ(dialog.m_pPort, nullptr);
    EXPECT_EQ(dialog.m_pCalMap, nullptr);
    EXPECT_FALSE(dialog.m_DeviceFound);
    EXPECT_STREQ(dialog.m_DeviceName, "Unknown");
    EXPECT_STREQ(dialog.m_ProductID, "Unknown");

    EXPECT_EQ(dialog.windowTitle(), "MorvikCalib v1.00.1004");
    // Equal minimum and maximum sizes fix the dialog at 480 by 300.
    EXPECT_EQ(dialog.minimumSize(), QSize(480, 300));
    EXPECT_EQ(dialog.maximumSize(), QSize(480, 300));
    EXPECT_EQ(dialog.windowState(), Qt::WindowActive);

    // Dialog layout: hardware box, function box, bottom row.
    auto* main = qobject_cast<QVBoxLayout*>(dialog.layout());
    ASSERT_NE(main, nullptr);
    // The third item is the bottom row, checked further down.
    ASSERT_EQ(main->count(), 3);
    EXPECT_EQ(main->itemAt(0)->widget(), dialog.m_pHardwareBox);
    EXPECT_EQ(main->itemAt(1)->widget(), dialog.m_pFunctionBox);

    QGroupBox* hardware = dialog.m_pHardwareBox;
    ASSERT_NE(hardware, nullptr);
    EXPECT_EQ(hardware->title(), "Hardware information");
    EXPECT_EQ(hardware->minimumSize(), QSize(460, 90));
    EXPECT_EQ(hardware->maximumSize(), QSize(460, 90));
    auto* hardwareLayout = qobject_cast<QVBoxLayout*>(hardware->layout());
    ASSERT_NE(hardwareLayout, nullptr);
    ASSERT_EQ(hardwareLayout->count(), 2);
    const char* captions[] = {"Active Device:", "Device PID:"};
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(captions[row]);
        auto* rowLayout = qobject_cast<QHBoxLayout*>(hardwareLayout->itemAt(row)->layout());
        ASSERT_NE(rowLayout, nullptr);
        ASSERT_EQ(rowLayout->count(), 3);
        // Each row starts with a fixed spacer 5 pixels wide, then the caption, then the value.
        QSpacerItem* spacing = rowLayout->itemAt(0)->spacerItem();
        ASSERT_NE(spacing, nullptr);
        EXPECT_EQ(spacing->sizeHint().width(), 5);
        EXPECT_EQ(spacing->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        auto* caption = qobject_cast<QLabel*>(rowLayout->itemAt(1)->widget());
        auto* value = qobject_cast<QLabel*>(rowLayout->itemAt(2)->widget());
        ASSERT_TRUE(caption && value);
        EXPECT_EQ(caption->text(), captions[row]);
        EXPECT_EQ(value->text(), "Unknown");
        ExpectFont(caption, QFont::Normal);
        ExpectFont(value, QFont::Bold);
    }

    QGroupBox* function = dialog.m_pFunctionBox;
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function->title(), "Function");
    EXPECT_EQ(function->minimumSize(), QSize(460, 120));
    EXPECT_EQ(function->maximumSize(), QSize(460, 120));
    ASSERT_EQ(function->layout()->count(), 1);
    QLayout* buttonRow = function->layout()->itemAt(0)->layout();
    ASSERT_NE(qobject_cast<QHBoxLayout*>(buttonRow), nullptr);
    const QList<QPushButton*> buttons = RowButtons(buttonRow);
    const char* names[] = {"4Pts Cal", "9Pts Cal", "25Pts Cal", "Draw Test"};
    ASSERT_EQ(buttons.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(buttons[i]->text(), names[i]);
        EXPECT_EQ(buttons[i]->minimumSize(), QSize(100, 80));
        EXPECT_EQ(buttons[i]->maximumSize(), QSize(100, 80));
        // Without a device the whole function box is off.
        EXPECT_FALSE(buttons[i]->isEnabled());
    }
    EXPECT_FALSE(function->isEnabled());

    auto* bottom = qobject_cast<QHBoxLayout*>(main->itemAt(2)->layout());
    ASSERT_NE(bottom, nullptr);
    ASSERT_EQ(bottom->count(), 2);
    // The spacer's stretch of 1 pushes OK to the right end of the row.
    ASSERT_NE(bottom->itemAt(0)->spacerItem(), nullptr);
    EXPECT_EQ(bottom->stretch(0), 1);
    auto* ok = qobject_cast<QPushButton*>(bottom->itemAt(1)->widget());
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_TRUE(ok->isEnabled());
    // Unlike the function buttons, OK has no minimum size.
    EXPECT_EQ(ok->minimumSize(), QSize(0, 0));

    // The spots at which the end-to-end tests click lie inside the buttons.
    dialog.show();
    for (const ButtonSpot& spot : kButtonSpots) {
        SCOPED_TRACE(spot.text);
        QPushButton* target = nullptr;
        for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
            if (b->text() == spot.text)
                target = b;
        }
        ASSERT_NE(target, nullptr);
        // The button's top-left is mapped into the dialog's coordinates, the frame the spots are
        // given in.
        const QRect rect(target->mapTo(&dialog, QPoint(0, 0)), target->size());
        EXPECT_TRUE(rect.adjusted(4, 4, -4, -4).contains(spot.x, spot.y))
            << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
    }
    dialog.hide();

    // Clicking a disabled function does nothing: no box, no screen.
    buttons[1]->click();
    // The count stays at the single box from construction.
    EXPECT_EQ(watcher.boxes().size(), 1u);
    EXPECT_EQ(dialog.m_pCalMap, nullptr);
}

// count goes into m_DeviceCount, and the keys and name go into slot 0; secondSlot also fills slot
// 1 with another serial device.
struct TableCase {
    const char* what;
    int32_t count;
    int32_t u2dKey;
    int32_t d2uKey;
    const char* name;
    bool secondSlot;
};

TEST_F(Frame, EveryTableWithoutOneUsableDeviceIsNoDevice)
{
    // Attached once for the whole test. Each case zeroes and rewrites the same segment before
    // building the dialog that reads it.
    tagDVTable* table = DeviceTable();
    ASSERT_NE(table, nullptr);
    // 10 characters plus 54 underscores make 64.
    const std::string name64 = "/dev/ttyS0" + std::string(54, '_');
    // The cases vary the count, each key and the name length. The test expects every one of them
    // to be read as no device.
    const TableCase cases[] = {
        {"empty table", 0, 0, 0, "", false},
        {"count 0 with slot 0 in use", 0, 0x3001, 0x3002, "/dev/ttyS0", false},
        {"two devices", 2, 0x3001, 0x3002, "/dev/ttyS0", true},
        {"negative count", -1, 0x3001, 0x3002, "/dev/ttyS0", false},
        {"Daemon2User key 0", 1, 0x3001, 0, "/dev/ttyS0", false},
        {"User2Daemon key 0", 1, 0, 0x3002, "/dev/ttyS0", false},
        {"64-character node name", 1, 0x3001, 0x3002, name64.c_str(), false},
        {"count 1 but only slot 1 in use", 1, 0, 0, "", true},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Zeroing first keeps the previous case's second slot from carrying over.
        std::memset(table, 0, DVTABLE_SIZE);
        table->m_DeviceCount = c.count;
        SetSlot(table, 0, c.u2dKey, c.d2uKey, c.name);
        if (c.secondSlot)
            SetSlot(table, 1, 0x3011, 0x3012, "/dev/ttyS1");

        BoxWatcher watcher;
        CCalib dialog;
        ASSERT_EQ(watcher.boxes().size(), 1u);
        EXPECT_EQ(watcher.boxes()[0].title, "Error");
        EXPECT_EQ(watcher.boxes()[0].text, kNoDeviceText);
        EXPECT_EQ(dialog.m_pPort, nullptr);
        EXPECT_FALSE(dialog.m_DeviceFound);
        EXPECT_STREQ(dialog.m_DeviceName, "Unknown");
        EXPECT_STREQ(dialog.m_ProductID, "Unknown");
        EXPECT_FALSE(dialog.m_pFunctionBox->isEnabled());
    }
    // Only this attachment is removed; the segment itself remains.
    shmdt(table);
}

enum class Ending { OkButton, CloseButton, EscapeKey };

struct EndingCase {
    const char* what;
    Ending ending;
    int result;
};

// exec returns 1 when OK accepts the dialog, and 0 when it is closed or Escape is pressed.
TEST_F(Frame, OkAcceptsWithOneAndClosingRejectsWithZero)
{
    const EndingCase cases[] = {
        {"OK", Ending::OkButton, 1},
        {"window close button", Ending::CloseButton, 0},
        {"Escape", Ending::EscapeKey, 0},
    };
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.what);
        BoxWatcher watcher;
        CCalib dialog;
        // The action is set to run after the dialog is shown, because exec() does not return until
        // the dialog ends.
        AfterShown(&dialog, [&dialog, &c] {
            switch (c.ending) {
            case Ending::OkButton:
                for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
                    if (b->text() == "OK")
                        b->click();
                }
                break;
            case Ending::CloseButton:
                dialog.close();
                break;
            case Ending::EscapeKey: {
                // Delivered straight to the dialog, with no trip through the window system.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(&dialog, &press);
                break;
            }
            }
        });
        EXPECT_EQ(dialog.exec(), c.result);
    }
}

}  // namespace
