// Downloads lists the size a heavy user reaches, made alike for every benchmark that starts from one.
#pragma once

#include "RefPtr.h"
#include "plat/Types.h"

#include <random>

// One stopped download as such a list holds them: a mirror's address, a file on the card, a size (one in ten
// unknown), a comment and the date it was added. The download job factory must be installed.
CRefPtr MakeBenchDownload(int number, std::mt19937& random);

// count such downloads written as the downloads list that a start reads; FALSE when it could not be written.
BOOL SaveBenchDownloadList(int count, std::mt19937& random);
