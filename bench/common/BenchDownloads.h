// Downloads lists the size a heavy user reaches, made alike for every benchmark that starts from one.
#pragma once

#include "RefPtr.h"
#include "plat/Types.h"

#include <random>
#include <string>
#include <vector>

class CGroupStore;
using DownloadSet = std::vector<CRefPtr>;

// Every listed download carries the engine's full record, as real ones do: kSections sections, its address and
// folder, a comment, a group and the kLogLines lines its run logged.
inline constexpr int kSections = 4;
// Execute, open, its success, reserve; each section's start and first bytes (with the split that made it); each
// section's end; the completion.
inline constexpr int kLogLines = 4 + 2 * kSections + (kSections - 1) + kSections + 1;
inline constexpr ULONGLONG kSectionBytes = 25000000;

// A finished download as a heavy user's list holds them by the thousand: a mirror's address, a file on the card, a
// size (1 kB to 4 GB), kSections finished sections, flagged complete, a comment, a group, the date it was added and
// the kLogLines lines of its run, with the texts, kinds and appearance the program gives them. The download job factory must be installed.
CRefPtr MakeFinishedBenchDownload(int number, std::mt19937& random, CGroupStore& groups);

// finished such finished downloads, then unfinished ones numbered on after them: alike, but stopped part-way by
// the user (each section idle with a share written, the log of that run); empty when one could not be made.
DownloadSet MakeBenchDownloadList(int finished, int unfinished, std::mt19937& random, CGroupStore& groups);

// count such finished downloads written as the downloads list that a start reads, with the default groups;
// FALSE when it could not be written.
BOOL SaveBenchDownloadList(int count, std::mt19937& random);

// Download number `number`, stopped part-way (its sections idle), in group number % 5; a waiting one is started by
// the first queue pass.
CRefPtr MakeRecordedBenchDownload(int number, CGroupStore& groups, BOOL waiting);

// A fresh device root under the system's temporary folder for the benchmark named `name`: the manager's files go to
// its "\Data" folder, the data protection key lies inside it, and the download job factory and the engine's job
// view are installed. Empty when it could not be made.
std::string MakeBenchDeviceRoot(const char* name);
