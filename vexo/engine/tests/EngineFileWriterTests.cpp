// The buffered writer of the shared local file.
#include "DownloadEngine.h"
#include "DownloadHarness.h"
#include "Settings.h"

#include "testsupport/TempDeviceRoot.h"

#include "plat/Files.h"

#include <gtest/gtest.h>

#include <string>

using namespace enginetest;

namespace {

class EngineFileWriter : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedCache = g_Settings.General.Cache;
        m_file = CreateFile(u"\\out.bin", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(m_file, INVALID_HANDLE_VALUE);
        m_engine.SetFileHandle(m_file);
    }
    void TearDown() override {
        m_engine.SetFileHandle(INVALID_HANDLE_VALUE);
        if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
        g_Settings.General.Cache = m_savedCache;
    }

    // A section whose next byte goes to offset.
    static SectionInfo sectionAt(ULONGLONG offset) {
        SectionInfo section;
        section.start = section.savedStart = offset;
        section.current = section.savedCurrent = offset;
        section.end = section.savedEnd = offset + 1000000;
        return section;
    }
    std::string fileBytes() { return readFile(m_root.device() / "out.bin"); }

    testsupport::TempDeviceRoot m_root;
    CDownloadEngine m_engine;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    DWORD m_savedCache = 0;
};

}  // namespace

TEST_F(EngineFileWriter, ReadsCollectInTheBufferUntilOneDoesNotFitThenAllGoOutInOneWrite) {
    g_Settings.General.Cache = 4096;
    SectionInfo section = sectionAt(0);
    SectionWriteBuffer buffer;
    const std::string data = numberedBytes(6000);
    auto block = [&](int i) { return reinterpret_cast<const BYTE*>(data.data()) + i * 1000; };

    // Without a buffer yet the first read is written at once; afterwards a buffer of the cache's size is there.
    ASSERT_TRUE(m_engine.WriteSectionData(&section, block(0), 1000, buffer));
    EXPECT_EQ(fileBytes(), data.substr(0, 1000));
    EXPECT_EQ(buffer.capacity, 4096u);
    for (int i = 1; i < 5; ++i) ASSERT_TRUE(m_engine.WriteSectionData(&section, block(i), 1000, buffer));
    // Four reads fill 4000 of 4096 bytes: nothing more is in the file, and the section counts them as buffered.
    EXPECT_EQ(fileBytes().size(), 1000u);
    EXPECT_EQ(section.unflushed, 4000u);
    EXPECT_EQ(section.current, 1000u);

    ASSERT_TRUE(m_engine.WriteSectionData(&section, block(5), 1000, buffer));
    EXPECT_EQ(fileBytes(), data);
    EXPECT_EQ(section.unflushed, 0u);
    EXPECT_EQ(section.current, 6000u);
    EXPECT_EQ(section.savedCurrent, 6000u);
}

TEST_F(EngineFileWriter, AFlushWritesTheBufferAtTheSectionsOwnOffset) {
    g_Settings.General.Cache = 4096;
    SectionInfo section = sectionAt(5000);
    SectionWriteBuffer buffer;
    const std::string data = numberedBytes(3000, 2);
    ASSERT_TRUE(m_engine.WriteSectionData(&section, reinterpret_cast<const BYTE*>(data.data()), 1000, buffer));
    ASSERT_TRUE(m_engine.WriteSectionData(&section, reinterpret_cast<const BYTE*>(data.data()) + 1000, 2000, buffer));
    ASSERT_TRUE(m_engine.WriteSectionData(&section, nullptr, 0, buffer));

    const std::string file = fileBytes();
    ASSERT_EQ(file.size(), 8000u);
    EXPECT_EQ(file.substr(0, 5000), std::string(5000, '\0'));
    EXPECT_EQ(file.substr(5000), data);
    EXPECT_EQ(section.current, 8000u);
}

TEST_F(EngineFileWriter, WithoutACacheEveryReadGoesStraightToTheFile) {
    g_Settings.General.Cache = 0;
    SectionInfo section = sectionAt(0);
    SectionWriteBuffer buffer;
    const std::string data = numberedBytes(300, 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(m_engine.WriteSectionData(&section, reinterpret_cast<const BYTE*>(data.data()) + i * 100, 100,
                                              buffer));
        EXPECT_EQ(fileBytes(), data.substr(0, (i + 1) * 100u));
        EXPECT_EQ(section.unflushed, 0u);
    }
    EXPECT_EQ(buffer.data, nullptr);
}

TEST_F(EngineFileWriter, AFailedWriteCountsNothing) {
    g_Settings.General.Cache = 0;
    CloseHandle(m_file);
    m_file = CreateFile(u"\\out.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(m_file, INVALID_HANDLE_VALUE);
    m_engine.SetFileHandle(m_file);
    SectionInfo section = sectionAt(0);
    SectionWriteBuffer buffer;
    const std::string data = numberedBytes(100, 4);

    SetLastError(0);
    EXPECT_FALSE(m_engine.WriteSectionData(&section, reinterpret_cast<const BYTE*>(data.data()), 100, buffer));
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(section.current, 0u);
    EXPECT_EQ(section.savedCurrent, 0u);
    EXPECT_EQ(section.unflushed, 0u);
}
