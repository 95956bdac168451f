// Which installed DejaVu face stands in for a logical font: the face name picks the family, weight and italic
// pick the style.
#pragma once

#include "plat/Text.h"

#include <string>

namespace plat::text {

enum class FontFamily { Sans = 0, Serif = 1, Mono = 2 };

struct FaceId {
    FontFamily family = FontFamily::Sans;
    bool bold = false;
    bool italic = false;

    int index() const { return int(family) * 4 + (bold ? 2 : 0) + (italic ? 1 : 0); }
    bool operator==(const FaceId&) const = default;
};
inline constexpr int kFaceCount = 12;

// Tahoma, "MS Shell Dlg", "System" and unknown names are Sans; Courier and mono faces Mono; Times and serif
// faces Serif. Weights from FW_SEMIBOLD up are bold.
FaceId faceFor(wstring_view faceName, long weight, bool italic);

// The font file of a face. A missing file is an installation error: it is reported on stderr and ends the
// process, as drawing without fonts would show nothing.
const std::string& faceFile(FaceId face);

}  // namespace plat::text
