// The shell's association table (extensions, schemes and ":names" to programs) and the recorders that tests and
// hosts put in front of ShellExecuteEx and CreateProcess.
#include "ProcessInternal.h"

#include <map>
#include <mutex>

namespace plat {

namespace {

// Holds one table from lowercase keys to program paths, and two optional recorders that can take
// over a launch. All of it sits in a single state object behind one lock, and each function holds
// that lock only while it reads or changes the state. Keys are lowercased on every write and
// lookup, so the default keys written here must be lowercase already.
std::map<wstring, wstring> defaultAssociations() {
    const wstring browser = u"\\Windows\\iexplore.exe";
    const wstring mail = u"\\Windows\\tmail.exe";
    const wstring explorer = u"\\Windows\\fexplore.exe";
    std::map<wstring, wstring> table = {
        {u":mspie", browser},     {u"http:", browser},       {u"https:", browser},
        {u".htm", browser},       {u".html", browser},       {u":msinbox", mail},
        {u"mailto:", mail},       {u":msfexplore", explorer}, {u"folder", explorer},
        {u":msremnet", u"\\Windows\\remnet.exe"},
    };
    // Lets these programs be named without a folder: "tmail.exe" leads to "\Windows\tmail.exe".
    for (const char16_t* program : {u"ctlpnl.exe", u"peghelp.exe", u"iexplore.exe", u"fexplore.exe",
                                    u"poutlook.exe", u"tmail.exe"})
        table.emplace(program, u"\\Windows\\" + wstring(program));
    return table;
}

struct ShellState {
    std::mutex lock;  // guards associations, shellRecorder and processRecorder
    std::map<wstring, wstring> associations = defaultAssociations();
    LaunchRecorder shellRecorder;
    LaunchRecorder processRecorder;
};
ShellState& shellState() {
    // Never deleted, so that static destructors may still use the table and the recorders.
    static ShellState* state = new ShellState;
    return *state;
}

}  // namespace

namespace launch {

std::optional<wstring> association(wstring_view key) {
    auto& s = shellState();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.associations.find(lowerAscii(key));
    if (it == s.associations.end()) return std::nullopt;
    // The result is a copy, so it stays valid when another thread changes the entry after the lock
    // is released.
    return it->second;
}

bool recorderHandled(const LaunchRequest& request) {
    LaunchRecorder recorder;
    {
        auto& s = shellState();
        std::lock_guard<std::mutex> g(s.lock);
        // Copied under the lock, so that the recorder stays alive through its call even if another
        // thread replaces it meanwhile.
        recorder = request.via == LaunchRequest::Via::ShellExecute ? s.shellRecorder : s.processRecorder;
    }
    // Without a recorder the request counts as not handled, and the caller goes on to launch.
    return recorder && recorder(request);
}

}  // namespace launch

void setShellAssociation(wstring_view key, wstring_view program) {
    auto& s = shellState();
    std::lock_guard<std::mutex> g(s.lock);
    s.associations.insert_or_assign(lowerAscii(key), wstring(program));
}

void removeShellAssociation(wstring_view key) {
    auto& s = shellState();
    std::lock_guard<std::mutex> g(s.lock);
    s.associations.erase(lowerAscii(key));
}

void resetShellAssociations() {
    auto& s = shellState();
    std::lock_guard<std::mutex> g(s.lock);
    // Drops added entries and restores removed or changed ones; the recorders stay as they are.
    s.associations = defaultAssociations();
}

void setShellExecuteRecorder(LaunchRecorder recorder) {
    auto& s = shellState();
    std::lock_guard<std::mutex> g(s.lock);
    // An empty recorder switches recording off again.
    s.shellRecorder = std::move(recorder);
}

void setCreateProcessRecorder(LaunchRecorder recorder) {
    auto& s = shellState();
    std::lock_guard<std::mutex> g(s.lock);
    s.processRecorder = std::move(recorder);
}

}  // namespace plat
