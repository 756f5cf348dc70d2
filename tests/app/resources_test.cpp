// The images compiled into the program: where they live in the resource
// tree, that they are stored as they are, and what they hold.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QResource>

#include <cstdint>

int qInitResources_MorvikCalib();
int qCleanupResources_MorvikCalib();

namespace {

uint32_t BigEndian32(const QByteArray& data, int offset)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData()) + offset;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

struct ImageCase {
    const char* path;
    int size;
};

const ImageCase kImages[] = {
    {":/images/Vantrel_72p.png", 72},
    {":/images/usb_50p.png", 50},
};

TEST(Resources, BothImagesAreStoredUncompressedAs8BitRgbPng)
{
    ASSERT_EQ(qInitResources_MorvikCalib(), 1);
    for (const ImageCase& image : kImages) {
        SCOPED_TRACE(image.path);
        QResource resource(image.path);
        ASSERT_TRUE(resource.isValid());
        EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression);

        QFile file(image.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        ASSERT_GT(data.size(), 33);
        // Signature, then IHDR: width, height, bit depth 8, colour type 2
        // (RGB, no alpha), compression 0, filter 0, interlace 0.
        EXPECT_EQ(data.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(data.mid(12, 4), QByteArray("IHDR"));
        EXPECT_EQ(BigEndian32(data, 16), uint32_t(image.size));
        EXPECT_EQ(BigEndian32(data, 20), uint32_t(image.size));
        EXPECT_EQ(static_cast<int>(data[24]), 8);
        EXPECT_EQ(static_cast<int>(data[25]), 2);
        EXPECT_EQ(static_cast<int>(data[28]), 0);

        QImage decoded;
        ASSERT_TRUE(decoded.loadFromData(data));
        EXPECT_EQ(decoded.width(), image.size);
        EXPECT_EQ(decoded.height(), image.size);
        EXPECT_FALSE(decoded.hasAlphaChannel());
        // A drawing, not a blank tile.
        EXPECT_FALSE(decoded.allGray());
    }
}

TEST(Resources, TreeHoldsOneDirectoryWithTheTwoImages)
{
    ASSERT_EQ(qInitResources_MorvikCalib(), 1);
    // A second registration finds the same tree and changes nothing.
    ASSERT_EQ(qInitResources_MorvikCalib(), 1);
    EXPECT_TRUE(QDir(":/").entryList().contains("images"));
    QStringList files = QDir(":/images").entryList();
    files.sort();
    EXPECT_EQ(files, (QStringList{"Vantrel_72p.png", "usb_50p.png"}));
    // The registration made twice is one: a single unregistration removes it.
    EXPECT_EQ(qCleanupResources_MorvikCalib(), 1);
    EXPECT_FALSE(QFile::exists(":/images/Vantrel_72p.png"));
}

}  // namespace
