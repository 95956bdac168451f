// CArchive: the framework's byte format checked against hand-made fixtures, and clean failures on bad data.
#include "plat/AfxArchive.h"
#include "plat/AfxMemFile.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// The left side is taken by value, so the appending works on a private copy and the caller's bytes
// stay unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// count characters 'a'..'z' repeated, as UTF-16LE bytes, and the same as a CString.
plat::wstring pattern(size_t count) {
    plat::wstring text(count, u'a');
    // Neighbouring characters differ and the alphabet restarts at index 26, so a lost or shifted
    // character shows up in a comparison, which a run of one letter would hide.
    for (size_t i = 0; i < count; ++i) text[i] = static_cast<char16_t>(u'a' + i % 26);
    return text;
}
Bytes utf16le(const plat::wstring& text) {
    Bytes bytes;
    for (char16_t ch : text) {
        // The low byte goes first: 0x20AC becomes AC 20.
        bytes.push_back(static_cast<BYTE>(ch & 0xFF));
        bytes.push_back(static_cast<BYTE>(ch >> 8));
    }
    return bytes;
}

// The file position is at the end after writing, so it is moved back to the start first. The read
// must deliver the full length, or the test that called this fails.
Bytes contents(CMemFile& file) {
    Bytes bytes(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    EXPECT_EQ(file.Read(bytes.data(), static_cast<UINT>(bytes.size())), bytes.size());
    return bytes;
}

// Runs the callback on a storing archive over an empty memory file and returns what reached the
// file. A small bufferSize makes the archive hand its bytes over in pieces.
template <class Store>
Bytes stored(Store store, int bufferSize = 4096) {
    CMemFile file;
    CArchive ar(&file, CArchive::store, bufferSize);
    store(ar);
    // Closing comes before the file is read, since bytes may still sit in the archive's buffer
    // until then.
    EXPECT_TRUE(ar.Close());
    return contents(file);
}

// A loading archive over a copy of the bytes, with the file that backs it.
struct Loader {
    explicit Loader(Bytes data, int bufferSize = 4096)
        : bytes(std::move(data)),
          file(bytes.data(), static_cast<UINT>(bytes.size())),
          ar(&file, CArchive::load, bufferSize) {}
    // The order of these members matters. The file is built on the address of bytes and the
    // archive on the address of the file, so each must exist before the next. Destruction runs the
    // other way, so the archive goes first.
    Bytes bytes;
    CMemFile file;
    CArchive ar;
};

struct StringCase {
    const char* name;
    size_t length;
    Bytes prefix;  // everything before the characters, written out by hand
};

// The prefix starts with the mark FF FE FF for wide text, followed by a length in characters. A
// length up to 254 takes one byte; FF moves on to a word, and FF FF to a dword. The word form
// stops at 65533 because the word FFFE is what the mark itself looks like after its first FF. As a
// dword, 70000 is 0x00011170, stored as 70 11 01 00.
const std::vector<StringCase>& stringCases() {
    static const std::vector<StringCase> cases = {
        {"empty", 0, {0xFF, 0xFE, 0xFF, 0x00}},
        {"one", 1, {0xFF, 0xFE, 0xFF, 0x01}},
        {"254, the longest byte length", 254, {0xFF, 0xFE, 0xFF, 0xFE}},
        {"255, the first word length", 255, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}},
        {"4660", 0x1234, {0xFF, 0xFE, 0xFF, 0xFF, 0x34, 0x12}},
        {"65533, the longest word length", 65533, {0xFF, 0xFE, 0xFF, 0xFF, 0xFD, 0xFF}},
        {"65534, the first dword length", 65534, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {"70000", 70000, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    return cases;
}

TEST(ArchiveString, EveryLengthClassMatchesTheHandMadeBytes) {
    for (const StringCase& c : stringCases()) {
        plat::wstring text = pattern(c.length);
        Bytes expected = c.prefix + utf16le(text);
        // The text goes through CString into the real writer, while the expected bytes are built
        // without the archive, so the two sides cannot share a mistake.
        Bytes actual = stored([&](CArchive& ar) { ar << CString(text); });
        EXPECT_EQ(actual, expected) << c.name;
    }
}

TEST(ArchiveString, EveryLengthClassReadsBackFromTheHandMadeBytes) {
    for (const StringCase& c : stringCases()) {
        plat::wstring text = pattern(c.length);
        // The extra 5A follows the last character. A reader that takes too many or too few bytes
        // would deliver something else in its place.
        Loader loader(c.prefix + utf16le(text) + Bytes{0x5A});
        // The old text must be replaced even in the empty case, where no characters are read.
        CString value(u"old");
        BYTE after = 0;
        loader.ar >> value >> after;
        EXPECT_FALSE(loader.ar.IsError()) << c.name;
        EXPECT_TRUE(value.str() == text) << c.name;
        EXPECT_EQ(after, 0x5A) << c.name << ": the reader must stop right after the characters";
    }
}

TEST(ArchiveString, ASixtyFourBitLengthIsRead) {
    // After the mark come three escapes, FF, FF FF and FF FF FF FF, each passing on to the next
    // wider length. The eight bytes that follow hold the length 3.
    Bytes data = Bytes{0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF} +
                 Bytes{0x03, 0, 0, 0, 0, 0, 0, 0} + utf16le(u"xyz");
    Loader loader(data);
    CString value;
    loader.ar >> value;
    EXPECT_FALSE(loader.ar.IsError());
    EXPECT_EQ(plat::toUtf8(value.str()), "xyz");
}

TEST(ArchiveString, TextsBeyondTheBasicPlaneAndNulsSurviveARoundTrip) {
    // The length counts UTF-16 units, not visible characters: the emoji takes two, so with the
    // null and the final z this text has six.
    plat::wstring text = u"a\u20AC\U0001F600";
    text.push_back(u'\0');
    text += u"z";
    Bytes bytes = stored([&](CArchive& ar) { ar << CString(text) << CString(u"next"); });
    Loader loader(bytes);
    CString first, second;
    loader.ar >> first >> second;
    EXPECT_FALSE(loader.ar.IsError());
    // The strings are compared as whole objects, because a comparison that stops at a null would
    // miss the z behind it.
    EXPECT_TRUE(first.str() == text);
    EXPECT_EQ(plat::toUtf8(second.str()), "next");
}

// Narrow text has no mark, so its first byte is already the length, counted in bytes. In the code
// page case the four bytes 80, 20, E9 and 93 become the euro sign, a space, e with acute and an
// opening quote. The word length 2C 01 is 0x012C, or 300.
TEST(ArchiveString, TheNarrowFormReadsThroughTheAnsiCodePage) {
    struct Case {
        const char* name;
        Bytes data;
        std::string expected;  // UTF-8
    };
    Bytes threeHundred(300, 'q');
    Bytes seventyThousand(70000, 'r');
    const Case cases[] = {
        {"empty", {0x00}, ""},
        {"short", {0x03, 'a', 'b', 'c'}, "abc"},
        {"code page", {0x04, 0x80, ' ', 0xE9, 0x93}, "\u20AC \u00E9\u201C"},
        {"word length", Bytes{0xFF, 0x2C, 0x01} + threeHundred, std::string(300, 'q')},
        {"dword length", Bytes{0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00} + seventyThousand,
         std::string(70000, 'r')},
    };
    for (const Case& c : cases) {
        Loader loader(c.data + Bytes{0x7E});
        CString value;
        BYTE after = 0;
        loader.ar >> value >> after;
        EXPECT_FALSE(loader.ar.IsError()) << c.name;
        EXPECT_EQ(plat::toUtf8(value.str()), c.expected) << c.name;
        EXPECT_EQ(after, 0x7E) << c.name;
    }
}

TEST(ArchiveString, BadLengthsFailWithoutAllocatingOrReadingOn) {
    struct Case {
        const char* name;
        Bytes data;
        int cause;
    };
    // The first case claims C8, or 200 characters, and supplies ten. Lengths near the top of the
    // 64-bit range are here because turning characters into bytes could overflow. In the last case
    // the mark is followed by FF and the word FFFE, which is the mark again, so the cause is
    // badIndex instead of endOfFile.
    const Case cases[] = {
        {"wide, longer than the data", Bytes{0xFF, 0xFE, 0xFF, 0xC8} + utf16le(u"only ten.."),
         CArchiveException::endOfFile},
        {"wide, one byte short", Bytes{0xFF, 0xFE, 0xFF, 0x06, 'a', 0, 'b'}, CArchiveException::endOfFile},
        {"narrow, longer than the data", Bytes{0x10, 'a', 'b'}, CArchiveException::endOfFile},
        {"dword length of four thousand million", Bytes{0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF},
         CArchiveException::endOfFile},
        {"absurd 64-bit length",
         Bytes{0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF} +
             Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F} + utf16le(u"abcd"),
         CArchiveException::endOfFile},
        {"64-bit length of 2^63", Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF} + Bytes{0, 0, 0, 0, 0, 0, 0, 0x80},
         CArchiveException::endOfFile},
        {"the mark twice", Bytes{0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF, 0x01, 0x00, 'a', 0}, CArchiveException::badIndex},
    };
    for (const Case& c : cases) {
        // Four more bytes follow each case, so there is something left to read after the failure.
        // They are still too few to satisfy the claimed lengths.
        Loader loader(c.data + Bytes{0x01, 0x02, 0x03, 0x04});
        // A value that starts out filled shows that a failed read clears it and does not just
        // leave it alone.
        CString value(u"previous");
        loader.ar >> value;
        EXPECT_TRUE(loader.ar.IsError()) << c.name;
        EXPECT_EQ(loader.ar.GetErrorCause(), c.cause) << c.name;
        EXPECT_TRUE(value.IsEmpty()) << c.name;
        // The error is sticky: later extractions give nothing, even where bytes remain.
        DWORD next = 99;
        loader.ar >> next;
        EXPECT_EQ(next, 0u) << c.name;
        EXPECT_EQ(loader.ar.GetErrorCause(), c.cause) << c.name;
    }
}

// A reader of many texts passes them through one buffer: each text comes back whole and alone, however long the
// one before it, and a text that is not whole leaves nothing of the one before.
TEST(ArchiveString, ReadingIntoOneBufferGivesEachTextAsTheStringReaderDoes) {
    // Long texts come right before short or empty ones, 300 before 2 and 70000 before 1, so
    // leftovers of an earlier text in the shared buffer would be noticed.
    const std::vector<plat::wstring> texts = {pattern(300), u"ab", u"", pattern(70000), u"x", pattern(20)};
    Bytes bytes = stored([&](CArchive& ar) {
        for (const plat::wstring& text : texts) ar << CString(text);
        ar << static_cast<BYTE>(0x5A);
    });
    // Small read buffers too: a text that crosses the archive's buffer is read the same.
    for (int bufferSize : {4096, 64}) {
        Loader loader(bytes, bufferSize);
        plat::wstring buffer;
        for (const plat::wstring& text : texts) {
            ASSERT_TRUE(loader.ar.ReadStringInto(buffer)) << text.size() << " characters";
            EXPECT_TRUE(buffer == text) << text.size() << " characters, read buffer " << bufferSize;
        }
        BYTE after = 0;
        loader.ar >> after;
        EXPECT_EQ(after, 0x5A) << "the reader must stop right after the last characters";
    }

    // Two whole texts are followed by a third that announces eight characters and holds one. The
    // buffer is therefore full of the second text when the third read fails.
    Loader cut(stored([&](CArchive& ar) { ar << CString(pattern(40)) << CString(pattern(30)); }) +
               Bytes{0xFF, 0xFE, 0xFF, 0x08, 'a', 0});
    plat::wstring buffer;
    ASSERT_TRUE(cut.ar.ReadStringInto(buffer));
    ASSERT_TRUE(cut.ar.ReadStringInto(buffer));
    EXPECT_FALSE(cut.ar.ReadStringInto(buffer));
    EXPECT_TRUE(cut.ar.IsError());
    EXPECT_TRUE(buffer.empty()) << "a text cut short must not leave the one before";
}

TEST(ArchiveNumbers, AreLittleEndianAndFixedWidth) {
    // The casts choose the width of each field. The bare 7 goes in as an int and 0x01020304u as an
    // unsigned int, both four bytes.
    Bytes actual = stored([](CArchive& ar) {
        ar << BYTE(0x12) << CHAR('x') << WORD(0x3456) << SHORT(-2) << WCHAR(u'\u20AC');
        ar << LONG(-3) << 7 << DWORD(0x89ABCDEFu) << 0x01020304u;
        ar << LONGLONG(-4) << ULONGLONG(0x0102030405060708ull) << 1.5f << -2.0;
    });
    // Negative numbers are in two's complement, so SHORT -2 is 0xFFFE and is stored as FE FF. The
    // float 1.5 is 0x3FC00000, stored as 00 00 C0 3F.
    const Bytes expected = {
        0x12, 'x', 0x56, 0x34, 0xFE, 0xFF, 0xAC, 0x20,                  // BYTE CHAR WORD SHORT WCHAR
        0xFD, 0xFF, 0xFF, 0xFF, 0x07, 0, 0, 0,                          // LONG, int
        0xEF, 0xCD, 0xAB, 0x89, 0x04, 0x03, 0x02, 0x01,                 // DWORD, unsigned
        0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,                 // LONGLONG
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,                 // ULONGLONG
        0x00, 0x00, 0xC0, 0x3F,                                         // float 1.5
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0,                 // double -2.0
    };
    EXPECT_EQ(actual, expected);

    // Reading starts from the hand-made bytes, not from the stored ones, so the same error in
    // writer and reader could not cancel out.
    Loader loader(expected);
    BYTE b = 0;
    CHAR c = 0;
    WORD w = 0;
    SHORT s = 0;
    WCHAR wc = 0;
    LONG l = 0;
    int i = 0;
    DWORD d = 0;
    UINT u = 0;
    LONGLONG ll = 0;
    ULONGLONG ull = 0;
    float f = 0;
    double db = 0;
    loader.ar >> b >> c >> w >> s >> wc >> l >> i >> d >> u >> ll >> ull >> f >> db;
    EXPECT_FALSE(loader.ar.IsError());
    EXPECT_EQ(b, 0x12);
    EXPECT_EQ(c, 'x');
    EXPECT_EQ(w, 0x3456);
    EXPECT_EQ(s, -2);
    EXPECT_EQ(wc, u'\u20AC');
    EXPECT_EQ(l, -3);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(d, 0x89ABCDEFu);
    EXPECT_EQ(u, 0x01020304u);
    EXPECT_EQ(ll, -4);
    EXPECT_EQ(ull, 0x0102030405060708ull);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(db, -2.0);
    EXPECT_TRUE(loader.ar.IsBufferEmpty());
    // Reading past the end must set the target to zero, so it starts at 7 to make the change
    // visible.
    BYTE past = 7;
    loader.ar >> past;
    EXPECT_EQ(past, 0);
    EXPECT_EQ(loader.ar.GetErrorCause(), CArchiveException::endOfFile);
}

// A record shaped like a downloads-list entry: numbers and texts of several length classes.
void storeRecord(CArchive& ar) {
    ar << DWORD(3) << CString(u"\\Storage Card\\file.zip") << WORD(2) << ULONGLONG(5000000000ull);
    ar << CString(pattern(300)) << CString() << LONG(-1) << CString(pattern(70000));
    BYTE raw[5] = {1, 2, 3, 4, 5};
    // Write adds no length, so the reader has to know that five bytes follow.
    ar.Write(raw, sizeof raw);
}

// Extracts in exactly the order storeRecord writes, since the values are read back by position. It
// returns false before checking any value, so a damaged record is reported to the caller without
// failing the expectations below.
bool loadRecord(CArchive& ar) {
    DWORD count = 0;
    WORD version = 0;
    ULONGLONG size = 0;
    LONG rtt = 0;
    CString path, long1, empty, long2;
    BYTE raw[5] = {};
    ar >> count >> path >> version >> size >> long1 >> empty >> rtt >> long2;
    // A short raw read does not set the archive's error, so the count has to be tested along with
    // IsError.
    UINT got = ar.Read(raw, sizeof raw);
    if (ar.IsError() || got != sizeof raw) return false;
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(plat::toUtf8(path.str()), "\\Storage Card\\file.zip");
    EXPECT_EQ(version, 2);
    EXPECT_EQ(size, 5000000000ull);
    EXPECT_TRUE(long1.str() == pattern(300));
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(rtt, -1);
    EXPECT_TRUE(long2.str() == pattern(70000));
    EXPECT_EQ(raw[4], 5);
    return true;
}

TEST(ArchiveLoad, ATruncatedRecordFailsCleanlyAtEveryCut) {
    Bytes full = stored(storeRecord);
    {
        // The complete record must load first. Otherwise a loader that refuses everything would
        // pass each cut below.
        Loader whole(full);
        EXPECT_TRUE(loadRecord(whole.ar));
    }
    // Every cut inside the texts' characters behaves alike; test each cut in the framing and a sample inside.
    for (size_t cut = 0; cut < full.size(); cut += (cut < 700 || cut + 700 > full.size()) ? 1 : 997) {
        // The 64-byte read buffer makes the archive refill many times before it meets the cut.
        Loader loader(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)), 64);
        EXPECT_FALSE(loadRecord(loader.ar)) << "cut at " << cut;
        // Only a cut among the five raw bytes at the end leaves the archive without error: a short raw Read is
        // reported by its count.
        EXPECT_TRUE(loader.ar.IsError() || cut >= full.size() - 5) << "cut at " << cut;
    }
}

TEST(ArchiveStore, SmallBuffersGiveTheSameBytes) {
    Bytes reference = stored(storeRecord);
    // Sizes 1, 2, 3 and 7 are smaller than the eight-byte number in the record, so a single value
    // must be split over several buffers both when writing and when reading.
    for (int bufferSize : {1, 2, 3, 7, 64, 1000}) {
        EXPECT_EQ(stored(storeRecord, bufferSize), reference) << "buffer " << bufferSize;
        Loader loader(reference, bufferSize);
        EXPECT_TRUE(loadRecord(loader.ar)) << "buffer " << bufferSize;
    }
}

TEST(ArchiveStore, AFailedWriteIsReportedByClose) {
    BYTE small[10] = {};
    // The file has a fixed space of ten bytes. The two DWORDs take eight, and the text needs 28
    // more: four for its prefix and 24 for twelve characters.
    CMemFile file(small, sizeof small);
    file.SeekToBegin();
    CArchive ar(&file, CArchive::store, 4);
    ar << DWORD(1) << DWORD(2) << CString(u"does not fit");
    // The insertions return no status of their own, so Close is where the caller learns of the
    // failure. The file keeps its own error as well, and its Close fails too.
    EXPECT_FALSE(ar.Close());
    EXPECT_EQ(ar.GetErrorCause(), CArchiveException::genericException);
    EXPECT_NE(file.GetError(), 0u);
    EXPECT_FALSE(file.Close());
}

TEST(ArchiveStore, WrongDirectionIsAnError) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        DWORD value = 5;
        // Extracting from a storing archive gives zero instead of leaving the 5, and the error
        // stays until Close, which then fails.
        ar >> value;
        EXPECT_EQ(value, 0u);
        EXPECT_EQ(ar.GetErrorCause(), CArchiveException::writeOnly);
        EXPECT_FALSE(ar.Close());
    }
    Loader loader(Bytes{1, 2, 3, 4});
    loader.ar << DWORD(1);
    EXPECT_EQ(loader.ar.GetErrorCause(), CArchiveException::readOnly);
}

TEST(ArchiveLoad, FlushGivesBackTheReadAhead) {
    Loader loader(Bytes{1, 0, 2, 0, 0, 0, 9, 9, 9, 9});
    WORD first = 0;
    DWORD second = 0;
    loader.ar >> first >> second;
    // The archive may have read ahead to the end of the ten bytes, while the program took only 2 +
    // 4. Flush moves the file back to position 6, so a direct read on the file goes on with the
    // first unread byte.
    EXPECT_TRUE(loader.ar.Flush());
    EXPECT_EQ(loader.file.GetPosition(), 6u);
    EXPECT_TRUE(loader.ar.Close());
    BYTE rest[4] = {};
    EXPECT_EQ(loader.file.Read(rest, 4), 4u);
    EXPECT_EQ(rest[3], 9);
}

TEST(ArchiveStore, TheDestructorFlushesUnlessAskedNotTo) {
    CMemFile flushed;
    { CArchive ar(&flushed, CArchive::store); ar << DWORD(7); }
    // Nothing called Close, so these four bytes were written by the destructor at the end of the
    // block above.
    EXPECT_EQ(flushed.GetLength(), 4u);
    CMemFile dropped;
    { CArchive ar(&dropped, CArchive::store | CArchive::bNoFlushOnDelete); ar << DWORD(7); }
    // With bNoFlushOnDelete the buffered DWORD is dropped, and the file stays empty.
    EXPECT_EQ(dropped.GetLength(), 0u);
}

}  // namespace
