// The names of the connection speeds.
#include "ConnectionSpeedName.h"

#include <iterator>

// Looks up the display text of a speed by its index: 0 gives "14.4 Kb/s", 10 gives "LAN", while -1
// or 11 gives "Unknown".
CString GetConnectionSpeedName(int index) {
    static const LPCTSTR names[kConnectionSpeedCount] = {u"14.4 Kb/s", u"28.8 Kb/s", u"33.6 Kb/s", u"56.4 Kb/s",
                                                         u"128 Kb/s",  u"256 Kb/s",  u"384 Kb/s",  u"512 Kb/s",
                                                         u"1 Mb/s",    u"3G/HSPDA",  u"LAN"};
    if (index < 0 || index >= static_cast<int>(std::size(names))) return u"Unknown";
    return names[index];
}
