// The imaging factory used the way the Today item decodes its skin images: bytes in memory to an image, its
// size, a 32-bit ARGB bitmap of it and the bitmap's pixels locked for reading.
#include "plat/Imaging.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// A file that cannot be opened gives an empty vector, because both iterators then compare equal at
// once. The failure shows later, when decode reports that the bytes made no image.
std::vector<std::uint8_t> readBytes(const char* name) {
    std::ifstream in(std::filesystem::path(PLAT_IMAGE_TEST_DATA) / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Releases a counted object at the end of a scope.
template <class T>
struct Ref {
    // Calls fill this through its address as their out parameter, so it must still be null then: a
    // pointer overwritten here would not be released.
    T* p = nullptr;
    ~Ref() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
};

class ImagingTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can use
        // m_factory without checking it.
        ASSERT_EQ(plat::createImagingFactory(IID_IImagingFactory, reinterpret_cast<void**>(&m_factory.p)), S_OK);
    }
    // The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    // A failed decode therefore still returns, normally with a null p, and the test goes on.
    Ref<IImage> decode(const std::vector<std::uint8_t>& bytes) {
        Ref<IImage> image;
        // The flag leaves the buffer with the caller. Two tests pass a temporary vector that is
        // gone before the image is drawn, so they rely on the image not needing these bytes once
        // decode has returned.
        EXPECT_EQ(m_factory->CreateImageFromBuffer(bytes.data(), UINT(bytes.size()), BufferDisposalFlagNone, &image.p),
                  S_OK);
        return image;
    }

    Ref<IImagingFactory> m_factory;
};

TEST_F(ImagingTest, DecodesBytesIntoALockableArgbBitmap) {
    const auto png = readBytes("rgba8.png");
    Ref<IImage> image = decode(png);
    ASSERT_TRUE(image.p);
    ImageInfo info{};
    ASSERT_EQ(image->GetImageInfo(&info), S_OK);
    EXPECT_EQ(info.Width, 3u);
    EXPECT_EQ(info.Height, 2u);

    Ref<IBitmapImage> bitmap;
    ASSERT_EQ(m_factory->CreateBitmapFromImage(image.p, info.Width, info.Height, PixelFormat32bppARGB,
                                               InterpolationHintDefault, &bitmap.p),
              S_OK);
    const RECT whole{0, 0, 3, 2};
    BitmapData locked{};
    ASSERT_EQ(bitmap->LockBits(&whole, ImageLockModeRead, PixelFormat32bppARGB, &locked), S_OK);
    EXPECT_EQ(locked.Width, 3u);
    // Three pixels of four bytes make 12 with no padding, which is why the two rows can be copied
    // below as one run of 24 bytes.
    EXPECT_EQ(locked.Stride, 12);
    // Blue, green, red, alpha in memory, alpha straight: the half-transparent green and the invisible blue.
    std::uint8_t bytes[24];
    std::memcpy(bytes, locked.Scan0, sizeof bytes);
    // With premultiplied colours the half-transparent green would read 0, 128, 0, 128 and the
    // invisible blue 0, 0, 0, 0. Keeping 255 in both shows that the colour is not scaled by its
    // alpha.
    const std::uint8_t expected[24] = {0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 0,
                                       255, 255, 255, 255, 0, 0, 0, 64, 0, 255, 255, 255};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
    EXPECT_EQ(bitmap->UnlockBits(&locked), S_OK);
}

TEST_F(ImagingTest, BitmapOfAnotherSizeTakesTheNearestPixels) {
    Ref<IImage> image = decode(readBytes("rgb8.png"));
    Ref<IBitmapImage> bitmap;
    ASSERT_EQ(m_factory->CreateBitmapFromImage(image.p, 6, 4, PixelFormat32bppARGB, InterpolationHintDefault,
                                               &bitmap.p),
              S_OK);
    SIZE size{};
    ASSERT_EQ(bitmap->GetSize(&size), S_OK);
    EXPECT_EQ(size.cx, 6);
    EXPECT_EQ(size.cy, 4);
    BitmapData locked{};
    ASSERT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &locked), S_OK);
    // Read as little-endian words, the bytes blue, green, red, alpha become 0xAARRGGBB, so 0, 0,
    // 255, 255 is 0xFFFF0000. Index 3 * 6 + 5 = 23 is the last of 24 pixels and assumes rows
    // without padding.
    const auto* rows = static_cast<const std::uint32_t*>(locked.Scan0);
    EXPECT_EQ(rows[0], 0xFFFF0000u);           // red
    EXPECT_EQ(rows[1], 0xFFFF0000u);           // still red
    EXPECT_EQ(rows[2], 0xFF00FF00u);           // green
    EXPECT_EQ(rows[3 * 6 + 5], 0xFFFFFF00u);  // yellow, bottom right
    EXPECT_EQ(bitmap->UnlockBits(&locked), S_OK);
}

TEST_F(ImagingTest, RefusesUndecodableBytesOtherFormatsAndSecondLocks) {
    const std::uint8_t garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Starts as a non-null value that is not dereferenced, so that the check after the call can
    // tell a cleared out pointer from an untouched one.
    IImage* none = reinterpret_cast<IImage*>(1);
    EXPECT_EQ(m_factory->CreateImageFromBuffer(garbage, sizeof garbage, BufferDisposalFlagNone, &none), E_FAIL);
    EXPECT_EQ(none, nullptr);

    Ref<IImage> image = decode(readBytes("rgb8.png"));
    IBitmapImage* noBitmap = nullptr;
    EXPECT_EQ(m_factory->CreateBitmapFromImage(image.p, 3, 2, 0x00021808, InterpolationHintDefault, &noBitmap),
              E_INVALIDARG);
    EXPECT_EQ(m_factory->CreateBitmapFromImage(image.p, 0, 2, PixelFormat32bppARGB, InterpolationHintDefault,
                                               &noBitmap),
              E_INVALIDARG);

    Ref<IBitmapImage> bitmap;
    ASSERT_EQ(m_factory->CreateBitmapFromImage(image.p, 3, 2, PixelFormat32bppARGB, InterpolationHintDefault,
                                               &bitmap.p),
              S_OK);
    BitmapData locked{}, second{};
    // Right and bottom are exclusive. The first rectangle ends at 4 in a bitmap 3 wide; the second
    // has left equal to right, so it is empty although it is one row high.
    const RECT outside{0, 0, 4, 2}, empty{1, 1, 1, 2};
    EXPECT_EQ(bitmap->LockBits(&outside, ImageLockModeRead, PixelFormat32bppARGB, &locked), E_INVALIDARG);
    EXPECT_EQ(bitmap->LockBits(&empty, ImageLockModeRead, PixelFormat32bppARGB, &locked), E_INVALIDARG);
    // This lock succeeds, so the two refused ones above left nothing locked.
    ASSERT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &locked), S_OK);
    EXPECT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &second), E_FAIL);
    // Differs from the real lock in Scan0 alone. It is refused without ending the lock, since the
    // next call still unlocks with the real data, and the one after that finds nothing left to
    // unlock.
    BitmapData stranger = locked;
    stranger.Scan0 = &second;
    EXPECT_EQ(bitmap->UnlockBits(&stranger), E_INVALIDARG);
    EXPECT_EQ(bitmap->UnlockBits(&locked), S_OK);
    EXPECT_EQ(bitmap->UnlockBits(&locked), E_INVALIDARG);

    void* other = nullptr;
    EXPECT_EQ(m_factory->QueryInterface(CLSID_ImagingFactory, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
}

}  // namespace
