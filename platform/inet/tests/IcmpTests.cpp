// ICMP echo to loopback: a round trip with the data echoed, or a clear "not available".
#include "plat/Icmp.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Module.h"
#include "plat/Winsock.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The reply buffer the pinger gives: the record and its 32 bytes of data (78 bytes on the device).
constexpr size_t kPingData = 32;
// Built from sizeof because the record holds pointers, so its size differs between 32-bit and
// 64-bit builds.
constexpr size_t kReplySize = sizeof(ICMP_ECHO_REPLY) + kPingData + 8;

}  // namespace

TEST(Icmp, EchoToLoopbackComesBackOrIcmpIsReportedUnavailable) {
    HANDLE icmp = IcmpCreateFile();
    if (icmp == INVALID_HANDLE_VALUE) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
        GTEST_SKIP() << "this system allows no ICMP socket; callers are told so";
    }
    unsigned char request[kPingData];
    // Gives 0, 7, 14 up to 217 for the last index, 31. No value wraps past 255, so all bytes
    // differ and shifted or misplaced data shows up.
    for (size_t i = 0; i < kPingData; ++i) request[i] = static_cast<unsigned char>(i * 7);
    // The buffer is read through an ICMP_ECHO_REPLY pointer below, so it needs that type's
    // alignment.
    alignas(ICMP_ECHO_REPLY) unsigned char reply[kReplySize];
    for (int round = 0; round < 3; ++round) {
        // Overwrites the previous round's record, so a field the call fails to write cannot pass
        // with an old value.
        std::memset(reply, 0xCC, sizeof reply);
        ASSERT_EQ(IcmpSendEcho(icmp, inet_addr("127.0.0.1"), request, sizeof request, nullptr, reply, sizeof reply,
                               5000),
                  1u)
            << GetLastError();
        const auto* record = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply);
        EXPECT_EQ(record->Status, static_cast<ULONG>(IP_SUCCESS));
        EXPECT_EQ(record->Address, inet_addr("127.0.0.1"));
        EXPECT_LT(record->RoundTripTime, 5000u);
        // Asserted, because the comparison below reads kPingData bytes from the reply.
        ASSERT_EQ(record->DataSize, kPingData);
        EXPECT_EQ(std::memcmp(record->Data, request, kPingData), 0);
    }

    // One byte short of the record plus the echoed data, so the call must refuse it and return no
    // replies.
    unsigned char small[sizeof(ICMP_ECHO_REPLY) + kPingData - 1];
    EXPECT_EQ(IcmpSendEcho(icmp, inet_addr("127.0.0.1"), request, sizeof request, nullptr, small, sizeof small, 1000),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(IcmpCloseHandle(icmp));
    // The handle was closed just above; the stale value must be reported as invalid even though
    // the other arguments are good.
    EXPECT_EQ(IcmpSendEcho(icmp, inet_addr("127.0.0.1"), request, sizeof request, nullptr, reply, sizeof reply, 1000),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Icmp, ProgramsFindTheCallsInTheIpHelperLibrary) {
    // Registered before LoadLibrary so that the library can be found by name.
    plat::registerIphlpapiModule();
    HMODULE library = LoadLibrary(u"Iphlpapi.dll");
    ASSERT_NE(library, nullptr);
    using Create = HANDLE (*)();
    using Close = BOOL (*)(HANDLE);
    auto create = reinterpret_cast<Create>(GetProcAddress(library, "IcmpCreateFile"));
    auto close = reinterpret_cast<Close>(GetProcAddress(library, "IcmpCloseHandle"));
    ASSERT_TRUE(create && close);
    EXPECT_NE(GetProcAddress(library, "IcmpSendEcho"), nullptr);
    HANDLE icmp = create();
    // A system without ICMP sockets is accepted here too, since this test is about finding the
    // functions.
    if (icmp != INVALID_HANDLE_VALUE) {
        EXPECT_TRUE(close(icmp));
    }
    FreeLibrary(library);
}
