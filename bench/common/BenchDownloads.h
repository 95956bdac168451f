// Downloads lists the size a heavy user reaches, made alike for every benchmark that starts from one.
#pragma once

#include "RefPtr.h"
#include "plat/Types.h"

#include <random>

class CGroupStore;

// One stopped download as such a list holds them: a mirror's address, a file on the card, a size (one in ten
// unknown), a comment and the date it was added. The download job factory must be installed.
CRefPtr MakeBenchDownload(int number, std::mt19937& random);

// count such downloads written as the downloads list that a start reads; FALSE when it could not be written.
BOOL SaveBenchDownloadList(int count, std::mt19937& random);

// The manager's benchmarks list downloads with the engine's full record: kSections sections part-way done, its
// address and folder, a comment, a group and kLogLines log lines.
inline constexpr int kSections = 4;
inline constexpr int kLogLines = 6;
inline constexpr ULONGLONG kSectionBytes = 25000000;
// Download number `number`, in group number % 5; a waiting one is started by the first queue pass.
CRefPtr MakeRecordedBenchDownload(int number, CGroupStore& groups, BOOL waiting);
