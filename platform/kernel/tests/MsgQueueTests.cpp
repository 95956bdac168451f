// Message queues: waits on their handles, blocking reads and writes, broken queues, names.
#include "plat/MsgQueue.h"

#include "plat/Errors.h"
#include "plat/KernelObject.h"
#include "plat/LastError.h"
#include "plat/Sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// "Must not hang" limit for a blocked call that another thread releases.
constexpr auto kHangLimit = 30s;

// Checks message queues through their public calls, from one thread and with a second one blocked
// in a wait, read or write. The helpers create a queue, attach its other end by handle and carry
// strings in and out; their timeouts default to 0, so a call that cannot go on returns at once. In
// the tests with two threads a promise tells only that the other thread is about to make its call,
// so the expected result has to hold whether or not it is already blocked. Those tests then wait
// for the future with a limit before taking its result. Handles are closed by the test or by
// QueuePair.
HANDLE makeQueue(LPCWSTR name, bool read, DWORD maxMessages = 0, DWORD maxBytes = 64, DWORD flags = 0) {
    MSGQUEUEOPTIONS options{sizeof(MSGQUEUEOPTIONS), flags, maxMessages, maxBytes, read ? TRUE : FALSE};
    return CreateMsgQueue(name, &options);
}

// The limits are left at 0 because the queue already exists and has its own; only the side, read
// or write, matters here. The same zero message size is refused when a queue is created.
HANDLE openEnd(HANDLE queue, bool read) {
    MSGQUEUEOPTIONS options{sizeof(MSGQUEUEOPTIONS), 0, 0, 0, read ? TRUE : FALSE};
    return OpenMsgQueue(nullptr, queue, &options);
}

// Sends exactly the characters of the text, without a terminator, so an empty text would be a
// message of zero bytes. The cast is needed because WriteMsgQueue takes a pointer to non-const
// data.
bool writeText(HANDLE queue, const std::string& text, DWORD timeout = 0, DWORD flags = 0) {
    return WriteMsgQueue(queue, const_cast<char*>(text.data()), static_cast<DWORD>(text.size()), timeout, flags);
}

// Carries the error along with the data, because the last error belongs to a thread and several
// tests read on another thread than the one that checks.
struct ReadResult {
    BOOL ok;
    DWORD error;
    std::string text;
    DWORD flags;
};

ReadResult readText(HANDLE queue, DWORD timeout = 0, DWORD bufferSize = 64) {
    std::string buffer(bufferSize, '\0');
    DWORD read = 0;
    // Starts at a value that no test expects, so a read that failed to store the flags would be
    // noticed.
    DWORD flags = 0xFFFF;
    SetLastError(0);
    BOOL ok = ReadMsgQueue(queue, buffer.data(), bufferSize, &read, timeout, &flags);
    DWORD error = GetLastError();
    // A buffer that is too short still receives the start of the message, so its bytes are kept;
    // after other failures the text is empty. With 4 bytes for "0123456789" the result is "0123".
    buffer.resize(ok || error == ERROR_INSUFFICIENT_BUFFER ? read : 0);
    return {ok, error, buffer, flags};
}

// A reader and a writer on one unnamed queue, closed at the end of the test.
struct QueuePair {
    explicit QueuePair(DWORD maxMessages = 0, DWORD maxBytes = 64, DWORD flags = 0) {
        // The reader comes first: it creates the queue with the given limits, and the writer is
        // attached through its handle.
        reader = makeQueue(nullptr, true, maxMessages, maxBytes, flags);
        writer = openEnd(reader, false);
    }
    ~QueuePair() {
        // The null checks let a test close an end itself and set the member to null.
        if (reader) CloseMsgQueue(reader);
        if (writer) CloseMsgQueue(writer);
    }
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
};

TEST(MsgQueue, ReadHandleIsSignalledExactlyWhileAMessageWaits) {
    QueuePair q;
    ASSERT_NE(q.reader, nullptr);
    ASSERT_NE(q.writer, nullptr);
    EXPECT_EQ(WaitForSingleObject(q.reader, 0), WAIT_TIMEOUT);

    ASSERT_TRUE(writeText(q.writer, "one"));
    ASSERT_TRUE(writeText(q.writer, "two"));
    // A wait does not consume the message: only reading does.
    EXPECT_EQ(WaitForSingleObject(q.reader, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(q.reader, 0), WAIT_OBJECT_0);

    EXPECT_EQ(readText(q.reader).text, "one");
    // One of the two messages is left, so the handle must still be signalled; it goes quiet only
    // after the second read.
    EXPECT_EQ(WaitForSingleObject(q.reader, 0), WAIT_OBJECT_0);
    EXPECT_EQ(readText(q.reader).text, "two");
    EXPECT_EQ(WaitForSingleObject(q.reader, 0), WAIT_TIMEOUT);
}

TEST(MsgQueue, WaiterOnReadHandleWakesWhenAnotherThreadWrites) {
    QueuePair q;
    std::promise<void> waiting;
    auto waiter = std::async(std::launch::async, [&] {
        waiting.set_value();
        return WaitForSingleObject(q.reader, INFINITE);
    });
    waiting.get_future().wait();
    ASSERT_TRUE(writeText(q.writer, "wake"));
    ASSERT_EQ(waiter.wait_for(kHangLimit), std::future_status::ready);
    EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
    // The wait in the other thread left the message in the queue, so it can still be read here.
    EXPECT_EQ(readText(q.reader).text, "wake");
}

TEST(MsgQueue, BlockedReaderWakesOnWrite) {
    QueuePair q;
    std::promise<void> reading;
    auto reader = std::async(std::launch::async, [&] {
        reading.set_value();
        return readText(q.reader, INFINITE);
    });
    reading.get_future().wait();
    ASSERT_TRUE(writeText(q.writer, "payload"));
    ASSERT_EQ(reader.wait_for(kHangLimit), std::future_status::ready);
    auto result = reader.get();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.text, "payload");
    EXPECT_EQ(result.flags, 0u);
}

TEST(MsgQueue, EmptyQueueReadTimesOut) {
    QueuePair q;
    auto immediate = readText(q.reader, 0);
    EXPECT_FALSE(immediate.ok);
    EXPECT_EQ(immediate.error, static_cast<DWORD>(ERROR_TIMEOUT));

    auto start = std::chrono::steady_clock::now();
    auto timed = readText(q.reader, 50);
    EXPECT_FALSE(timed.ok);
    EXPECT_EQ(timed.error, static_cast<DWORD>(ERROR_TIMEOUT));
    // Only a lower bound is checked, since a busy machine may make the wait longer but must not
    // make it shorter.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(MsgQueue, FullQueueWriteTimesOutAndWriteHandleSignalsRoom) {
    QueuePair q(2);
    ASSERT_TRUE(writeText(q.writer, "a"));
    // One of two places is taken, so the write handle still signals room; the next write fills the
    // queue and ends that.
    EXPECT_EQ(WaitForSingleObject(q.writer, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(writeText(q.writer, "b"));
    EXPECT_EQ(WaitForSingleObject(q.writer, 0), WAIT_TIMEOUT);

    SetLastError(0);
    // With a timeout of 0 the write fails at once; the one with 50 ms must use up its time and
    // then give the same error.
    EXPECT_FALSE(writeText(q.writer, "c", 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));

    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(writeText(q.writer, "c", 50));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

    // Taking "a" out frees one place. The reads that follow give "b" and then a single "c", so the
    // two writes that timed out left nothing in the queue.
    EXPECT_EQ(readText(q.reader).text, "a");
    EXPECT_EQ(WaitForSingleObject(q.writer, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(writeText(q.writer, "c", 0));
    EXPECT_EQ(readText(q.reader).text, "b");
    EXPECT_EQ(readText(q.reader).text, "c");
}

TEST(MsgQueue, BlockedWriterWakesWhenReaderMakesRoom) {
    // With room for one message, "first" fills the queue, and "second" can get in only after the
    // read below.
    QueuePair q(1);
    ASSERT_TRUE(writeText(q.writer, "first"));
    std::promise<void> writing;
    auto writer = std::async(std::launch::async, [&] {
        writing.set_value();
        return writeText(q.writer, "second", INFINITE);
    });
    writing.get_future().wait();
    EXPECT_EQ(readText(q.reader).text, "first");
    ASSERT_EQ(writer.wait_for(kHangLimit), std::future_status::ready);
    EXPECT_TRUE(writer.get());
    // The writer has already returned with success, so this read finds its message waiting.
    EXPECT_EQ(readText(q.reader, INFINITE).text, "second");
}

TEST(MsgQueue, ShortBufferGetsTheHeadOfTheMessageAndLosesTheRest) {
    QueuePair q;
    ASSERT_TRUE(writeText(q.writer, "0123456789"));
    ASSERT_TRUE(writeText(q.writer, "next"));
    // Four bytes for a message of ten: the call fails, yet the message is used up. The rest,
    // "456789", is gone, and the next read gives the following message.
    auto truncated = readText(q.reader, 0, 4);
    EXPECT_FALSE(truncated.ok);
    EXPECT_EQ(truncated.error, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(truncated.text, "0123");
    EXPECT_EQ(readText(q.reader).text, "next");
}

TEST(MsgQueue, MessageLongerThanTheQueueAllowsIsRefused) {
    // No limit on the number of messages, and 8 bytes for each. The limit is inclusive: 9 bytes
    // are refused, 8 are accepted.
    QueuePair q(0, 8);
    SetLastError(0);
    EXPECT_FALSE(writeText(q.writer, "123456789"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(writeText(q.writer, "12345678"));
}

TEST(MsgQueue, AlertMessageIsReadFirstAndOnlyOneAtATime) {
    QueuePair q;
    ASSERT_TRUE(writeText(q.writer, "normal"));
    ASSERT_TRUE(writeText(q.writer, "alert", 0, MSGQUEUE_MSGALERT));
    ASSERT_TRUE(writeText(q.writer, "second alert", 0, MSGQUEUE_MSGALERT));

    struct Expected {
        const char* text;
        DWORD flags;
    };
    // The first alert overtakes "normal". The second was written while the first was still unread,
    // so it was queued as an ordinary message: it comes last, with flags 0.
    const Expected order[] = {{"alert", MSGQUEUE_MSGALERT}, {"normal", 0}, {"second alert", 0}};
    for (const auto& e : order) {
        auto r = readText(q.reader);
        EXPECT_TRUE(r.ok) << e.text;
        EXPECT_EQ(r.text, e.text);
        EXPECT_EQ(r.flags, e.flags) << e.text;
    }
}

TEST(MsgQueue, QueueWithoutTheOtherSideIsBrokenUnlessAllowed) {
    struct Case {
        DWORD flags;
        bool readerSide;  // which end remains open
        DWORD expectedError;
    };
    const Case cases[] = {
        {0, true, ERROR_PIPE_NOT_CONNECTED},                       // read, no writer
        {MSGQUEUE_ALLOW_BROKEN, true, ERROR_TIMEOUT},              // read waits for a writer to come
        {0, false, ERROR_PIPE_NOT_CONNECTED},                      // write, no reader
        {MSGQUEUE_ALLOW_BROKEN, false, ERROR_SUCCESS},             // write is kept for a later reader
        {MSGQUEUE_NOPRECOMMIT, false, ERROR_PIPE_NOT_CONNECTED},   // no-precommit alone does not allow it
    };
    for (const auto& c : cases) {
        // Only this end is opened, so the queue lacks its other side from the start.
        HANDLE end = makeQueue(nullptr, c.readerSide, 0, 64, c.flags);
        ASSERT_NE(end, nullptr);
        SetLastError(0);
        DWORD error;
        if (c.readerSide) {
            error = readText(end, 0).error;
        } else {
            // The last error is looked at only if the write failed; success is turned into
            // ERROR_SUCCESS so that both sides compare with one field.
            error = writeText(end, "x") ? ERROR_SUCCESS : GetLastError();
        }
        EXPECT_EQ(error, c.expectedError) << "flags " << c.flags << " reader " << c.readerSide;
        CloseMsgQueue(end);
    }
}

TEST(MsgQueue, MessagesLeftByAGoneWriterAreStillDelivered) {
    HANDLE reader = makeQueue(nullptr, true);
    HANDLE writer = openEnd(reader, false);
    ASSERT_TRUE(writeText(writer, "last words"));
    CloseMsgQueue(writer);
    // A waiting message goes before the broken state: the read succeeds although no writer is
    // left, and only the next one, on an empty queue, reports the lost connection.
    EXPECT_EQ(readText(reader).text, "last words");
    EXPECT_EQ(readText(reader).error, static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));
    CloseMsgQueue(reader);
}

TEST(MsgQueue, BlockedReaderFailsWhenTheLastWriterLeaves) {
    HANDLE reader = makeQueue(nullptr, true);
    HANDLE writer = openEnd(reader, false);
    std::promise<void> reading;
    auto blocked = std::async(std::launch::async, [&] {
        reading.set_value();
        return readText(reader, INFINITE);
    });
    reading.get_future().wait();
    // This was the only writer and the queue was made without MSGQUEUE_ALLOW_BROKEN, so an endless
    // read has to fail and not wait for a new writer.
    CloseMsgQueue(writer);
    ASSERT_EQ(blocked.wait_for(kHangLimit), std::future_status::ready);
    auto result = blocked.get();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));
    CloseMsgQueue(reader);
}

TEST(MsgQueue, ClosingTheHandleWakesACallBlockedOnIt) {
    // MSGQUEUE_ALLOW_BROKEN makes a read without a writer wait. Without it the read would fail at
    // once for want of a writer, and the close would not be what ends it.
    HANDLE reader = makeQueue(nullptr, true, 0, 64, MSGQUEUE_ALLOW_BROKEN);
    std::promise<void> reading;
    auto blocked = std::async(std::launch::async, [&] {
        reading.set_value();
        return readText(reader, INFINITE);
    });
    reading.get_future().wait();
    EXPECT_TRUE(CloseMsgQueue(reader));
    ASSERT_EQ(blocked.wait_for(kHangLimit), std::future_status::ready);
    auto result = blocked.get();
    EXPECT_FALSE(result.ok);
    // The same error is right if the close came before the read began, since the handle is invalid
    // then too.
    EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(MsgQueue, NamedQueuesMeetAndVanishWithTheirLastHandle) {
    const char16_t* name = u"TIMEMSGQUEUE";
    HANDLE reader = makeQueue(name, true, 0, 4112, MSGQUEUE_ALLOW_BROKEN);
    ASSERT_NE(reader, nullptr);
    // Creating and joining both return a handle; only the last error tells them apart:
    // ERROR_SUCCESS for a new queue, ERROR_ALREADY_EXISTS for a joined one.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

    // The second opener's limits are not looked at: the queue keeps its own.
    HANDLE writer = makeQueue(name, false, 1, 16);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // 100 bytes are more than the 16 the second opener named, and the write after this is more
    // than its one message. Both succeed only under the first opener's limits.
    ASSERT_TRUE(writeText(writer, std::string(100, 'x')));
    ASSERT_TRUE(writeText(writer, "y"));
    EXPECT_EQ(readText(reader, 0, 4112).text.size(), 100u);
    EXPECT_EQ(readText(reader).text, "y");

    // A different name, or no name, is another queue.
    QueuePair other;
    ASSERT_TRUE(writeText(other.writer, "elsewhere"));
    // Names are matched with case, so this makes a new queue. It has no reader, and
    // MSGQUEUE_ALLOW_BROKEN lets the write below succeed all the same.
    HANDLE lookalike = makeQueue(u"timemsgqueue", false, 0, 64, MSGQUEUE_ALLOW_BROKEN);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_TRUE(writeText(lookalike, "case matters"));
    // A timeout shows that neither of the messages written elsewhere reached this queue.
    EXPECT_EQ(readText(reader).error, static_cast<DWORD>(ERROR_TIMEOUT));
    CloseMsgQueue(lookalike);

    CloseMsgQueue(writer);
    CloseMsgQueue(reader);
    // Both handles to the name are closed by now, so it is free again and the new limit of 8 bytes
    // takes effect, where a joined queue would have kept 4112.
    HANDLE fresh = makeQueue(name, true, 0, 8);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    MSGQUEUEINFO info{};
    info.dwSize = sizeof(info);
    ASSERT_TRUE(GetMsgQueueInfo(fresh, &info));
    EXPECT_EQ(info.cbMaxMessage, 8u);
    EXPECT_EQ(info.dwCurrentMessages, 0u);
    CloseMsgQueue(fresh);
}

TEST(MsgQueue, InfoCountsEndsMessagesAndPeak) {
    HANDLE reader = makeQueue(nullptr, true, 5, 32, MSGQUEUE_NOPRECOMMIT);
    HANDLE writer1 = openEnd(reader, false);
    HANDLE writer2 = openEnd(reader, false);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(writeText(writer1, "m"));
    // Three written and one read leave 2 current messages, while the peak stays at 3.
    readText(reader);

    MSGQUEUEINFO info{};
    info.dwSize = sizeof(info);
    // Asked through a writer, but the answer describes the whole queue: its creation flags and
    // limits, and the ends on both sides.
    ASSERT_TRUE(GetMsgQueueInfo(writer2, &info));
    EXPECT_EQ(info.dwFlags, static_cast<DWORD>(MSGQUEUE_NOPRECOMMIT));
    EXPECT_EQ(info.dwMaxMessages, 5u);
    EXPECT_EQ(info.cbMaxMessage, 32u);
    EXPECT_EQ(info.dwCurrentMessages, 2u);
    EXPECT_EQ(info.dwMaxQueueMessages, 3u);
    EXPECT_EQ(info.wNumReaders, 1);
    EXPECT_EQ(info.wNumWriters, 2);

    // The count of writers falls with each close, and the queue goes on with the one that is left.
    CloseMsgQueue(writer1);
    ASSERT_TRUE(GetMsgQueueInfo(reader, &info));
    EXPECT_EQ(info.wNumWriters, 1);
    CloseMsgQueue(writer2);
    CloseMsgQueue(reader);
}

TEST(MsgQueue, DuplicatedHandleKeepsTheEndAttached) {
    QueuePair q;
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(nullptr, q.writer, nullptr, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    // The copy still holds the write end, so the queue is not broken and the write below finds its
    // reader.
    CloseMsgQueue(q.writer);
    // Keeps the destructor of QueuePair from closing the same handle a second time.
    q.writer = nullptr;
    EXPECT_TRUE(writeText(copy, "still here"));
    EXPECT_EQ(readText(q.reader).text, "still here");
    CloseMsgQueue(copy);
}

TEST(MsgQueue, QueueWithoutMessageLimitStopsAtItsMemoryBudget) {
    // 0 messages means no limit on their number, so only the memory budget can stop the loop
    // below. Each message has the largest size this queue allows.
    QueuePair q(0, 4112);
    std::string message(4112, 'm');
    size_t written = 0;
    while (writeText(q.writer, message)) ++written;
    // Nothing is called between the write that ended the loop and this line, so the error belongs
    // to that write.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OUTOFMEMORY));
    // Whole messages only, counted by their own bytes: a budget of 10000 bytes, for example, would
    // take 2 messages of 4112 (8224) and refuse a third (12336).
    EXPECT_EQ(written, plat::kUnlimitedMsgQueueBytes / message.size());
    // One read gives back the room of one message, which is just what the next write needs.
    EXPECT_TRUE(readText(q.reader, 0, 4112).ok);
    EXPECT_TRUE(writeText(q.writer, message));
}

// A kernel object of another kind: its handle is valid, so a queue call has to check the type of
// the object and not only that the handle exists.
class NotAQueue : public plat::KernelObject {};

TEST(MsgQueue, RefusesBadArgumentsWithTheDocumentedErrors) {
    QueuePair q;
    HANDLE other = plat::insertHandle(std::make_shared<NotAQueue>());
    char buffer[8] = {};
    DWORD read = 0;

    struct Case {
        const char* what;
        // Returns true if the call succeeded. The calls are stored and not made here, so each runs
        // after the loop has reset the last error.
        std::function<bool()> call;
        DWORD error;
    };
    const Case cases[] = {
        {"no options", [] { return CreateMsgQueue(nullptr, nullptr) != nullptr; }, ERROR_INVALID_PARAMETER},
        {"short options", [] {
             // Four bytes less than the structure, which must be refused even though the other
             // fields are valid.
             MSGQUEUEOPTIONS o{sizeof(MSGQUEUEOPTIONS) - 4, 0, 0, 64, TRUE};
             return CreateMsgQueue(nullptr, &o) != nullptr;
         }, ERROR_INVALID_PARAMETER},
        {"unknown flag", [] { return makeQueue(nullptr, true, 0, 64, 0x4) != nullptr; }, ERROR_INVALID_PARAMETER},
        {"zero message size", [] { return makeQueue(nullptr, true, 0, 0) != nullptr; }, ERROR_INVALID_PARAMETER},
        {"name too long", [] {
             // MAX_PATH characters leave no place for the terminator within MAX_PATH.
             std::u16string name(MAX_PATH, u'q');
             return makeQueue(name.c_str(), true) != nullptr;
         }, ERROR_INVALID_PARAMETER},
        {"read through the write end", [&] { return ReadMsgQueue(q.writer, buffer, 8, &read, 0, nullptr) != 0; },
         ERROR_ACCESS_DENIED},
        {"write through the read end", [&] { return writeText(q.reader, "x"); }, ERROR_ACCESS_DENIED},
        {"empty message", [&] { return WriteMsgQueue(q.writer, buffer, 0, 0, 0) != 0; }, ERROR_INVALID_PARAMETER},
        {"no byte count", [&] { return ReadMsgQueue(q.reader, buffer, 8, nullptr, 0, nullptr) != 0; },
         ERROR_INVALID_PARAMETER},
        {"not a queue", [&] { return writeText(other, "x"); }, ERROR_INVALID_HANDLE},
        {"close not a queue", [&] { return CloseMsgQueue(other) != 0; }, ERROR_INVALID_HANDLE},
        {"made-up handle", [&] { return writeText(reinterpret_cast<HANDLE>(0x7ff0), "x"); }, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // CloseMsgQueue refused this handle above, so it is still open and has to be closed as an
    // ordinary one.
    CloseHandle(other);
}

}  // namespace
