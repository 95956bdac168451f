// State values: typed reads, and watches of one value with an optional condition, delivered to a callback, a
// message queue or any sink.
#include "DateTimePublisher.h"
#include "RegistryKey.h"
#include "RegistryNotifier.h"

#include "plat/LastError.h"
#include "plat/MsgQueue.h"
#include "plat/RegistryState.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace plat::reg {
namespace {

// The size is checked along with the type: a REG_DWORD of another length is refused and leaves out
// untouched. passes() then treats such a value as neither number nor text, and RegistryGetDWORD
// reports a type mismatch.
bool asDword(const ValueData& value, DWORD& out) {
    if (value.type != REG_DWORD || value.bytes.size() != sizeof(DWORD)) return false;
    std::memcpy(&out, value.bytes.data(), sizeof out);
    return true;
}

// The text of a REG_SZ value, up to its first NUL.
wstring asText(const ValueData& value) {
    // Whole UTF-16 units only: 7 bytes give 3 units and the odd byte is dropped. Text stored
    // without a NUL is kept in full, because find() then returns npos.
    wstring text(value.bytes.size() / 2, u'\0');
    std::memcpy(text.data(), value.bytes.data(), text.size() * 2);
    return text.substr(0, text.find(u'\0'));
}

template <class T>
bool compareOrdered(REG_COMPARISONTYPE type, const T& value, const T& target) {
    switch (type) {
    case REG_CT_EQUAL:
        return value == target;
    case REG_CT_NOT_EQUAL:
        return value != target;
    case REG_CT_GREATER:
        return value > target;
    case REG_CT_GREATER_OR_EQUAL:
        return value >= target;
    case REG_CT_LESS:
        return value < target;
    case REG_CT_LESS_OR_EQUAL:
        return value <= target;
    // passes() answers REG_CT_ANYCHANGE before it compares, compareText() handles the three text
    // searches itself, and make() refuses those searches together with a mask, so none of them
    // reaches this branch.
    default:
        return false;
    }
}

// A NOTIFICATIONCONDITION copied at registration, so that the caller's target text may go away.
class Condition {
public:
    // Checks and copies the caller's condition. A null source leaves out at its defaults, which
    // let every change through. On an error out may be partly filled and must not be used.
    static LONG make(const NOTIFICATIONCONDITION* source, Condition& out) {
        if (!source) return ERROR_SUCCESS;
        if (source->ctComparisonType < REG_CT_ANYCHANGE || source->ctComparisonType > REG_CT_ENDS_WITH)
            return ERROR_INVALID_PARAMETER;
        out.m_type = source->ctComparisonType;
        out.m_mask = source->dwMask;
        // Relies on the enumerators' order: the text searches come last, from REG_CT_CONTAINS to
        // REG_CT_ENDS_WITH. The range check above leans on the same order.
        bool textOnly = out.m_type >= REG_CT_CONTAINS;
        // The mask decides which member of TargetValue is read: nonzero means the number, zero
        // means the text pointer. REG_CT_ANYCHANGE without a mask reads neither, so its target may
        // be null.
        if (out.m_mask != 0) {
            if (textOnly) return ERROR_INVALID_PARAMETER;  // a number has no "contains"
            out.m_number = source->TargetValue.dw;
        } else if (out.m_type != REG_CT_ANYCHANGE) {
            if (!source->TargetValue.psz) return ERROR_INVALID_PARAMETER;
            // Folded here once, as passes() folds the value's text before comparing, so both sides
            // are in the same form.
            out.m_text = foldName(view(source->TargetValue.psz));
        }
        return ERROR_SUCCESS;
    }

    // Decides whether a change that apply() has already established is worth a notice. A condition
    // of the other kind than the value does not filter: a number passes a text condition, and a
    // text passes a masked one.
    bool passes(bool hadValue, const ValueData& before, bool hasValue, const ValueData& now) const {
        DWORD oldNumber = 0, newNumber = 0;
        bool numbers = hasValue && asDword(now, newNumber);
        // With mask 0x0F, a change from 0x12 to 0x32 differs in 0x20 alone, so the masked
        // difference is 0 and no notice is sent; 0x12 to 0x13 differs in bit 0 and goes on. The
        // test comes before the REG_CT_ANYCHANGE answer so that the mask narrows that type too. It
        // needs a number on both sides, so a value that has just appeared is not held back here.
        if (m_mask && numbers && hadValue && asDword(before, oldNumber) && ((oldNumber ^ newNumber) & m_mask) == 0)
            return false;  // only the bits under the mask count
        if (m_type == REG_CT_ANYCHANGE) return true;
        // A deletion has nothing to compare, so it is reported under REG_CT_ANYCHANGE alone.
        if (!hasValue) return false;
        // The new value is masked but the target is taken as given: with mask 0x0F, a new value of
        // 0x32 is compared as 2.
        if (numbers) return m_mask == 0 || compareOrdered(m_type, newNumber & m_mask, m_number);
        if (now.type == REG_SZ) return m_mask != 0 || compareText(foldName(asText(now)));
        return true;
    }

private:
    bool compareText(const wstring& value) const {
        switch (m_type) {
        case REG_CT_CONTAINS:
            return value.find(m_text) != wstring::npos;
        case REG_CT_STARTS_WITH:
            return value.starts_with(m_text);
        case REG_CT_ENDS_WITH:
            return value.ends_with(m_text);
        default:
            return compareOrdered(m_type, value, m_text);
        }
    }

    REG_COMPARISONTYPE m_type = REG_CT_ANYCHANGE;
    DWORD m_mask = 0;
    DWORD m_number = 0;
    wstring m_text;
};

// Follows one value by comparing each logged state with the last one seen. It works on folded
// paths and names, the form in which the store logs them, and needs no open key, so the key may be
// deleted and created again while the watch goes on.
class ValueWatch : public Watch {
public:
    ValueWatch(std::filesystem::path file, int64_t seenUpTo, wstring keyPath, wstring valueFold, Condition condition,
               bool exists, ValueData current, DWORD userData, RegistryNoticeSink sink)
        : Watch(std::move(file), nullptr, seenUpTo),
          m_keyPath(std::move(keyPath)),
          m_valueFold(std::move(valueFold)),
          m_condition(std::move(condition)),
          m_userData(userData),
          m_sink(std::move(sink)),
          m_exists(exists),
          m_last(std::move(current)) {}

    void setHandle(HREGNOTIFY handle) { m_handle = handle; }

    // Every state the value went through is looked at in turn, so no change hides behind a later one.
    bool review(std::span<const ChangeRecord> changes, bool missedSome, RegistryStore& reader) override {
        // With part of the log gone the states in between cannot be replayed, so the current value
        // stands in for them and at most one notice results.
        if (missedSome) {
            readCurrent(reader);
            return true;
        }
        for (const auto& r : changes) {
            // The sink may close its own registration while a notice is being delivered; the rest
            // of this batch must then stay undelivered.
            if (removed()) break;
            if (!concerns(r)) continue;
            // The store logs data above its size limit without the bytes, which leaves neither
            // Deleted nor Stored; the last branch then fetches the value from the store.
            if (r.kind == ChangeKind::KeyDeleted || r.allValues || r.outcome == ChangeRecord::Outcome::Deleted)
                apply(false, ValueData{});
            else if (r.outcome == ChangeRecord::Outcome::Stored)
                apply(true, r.value);
            else
                readCurrent(reader);
        }
        return true;
    }

private:
    bool concerns(const ChangeRecord& r) const {
        if (r.kind == ChangeKind::Values)
            return r.keyPath == m_keyPath && (r.allValues || r.valueName == m_valueFold);
        // Deleting a tree logs its top key, or the direct children when the key itself stays, but
        // not the keys deeper down. A watch on a\b\c must therefore also react to a record for
        // a\b.
        if (r.kind == ChangeKind::KeyDeleted) return r.keyPath == m_keyPath || isBelow(m_keyPath, r.keyPath);
        return false;
    }

    void readCurrent(RegistryStore& reader) {
        bool exists = false;
        ValueData now;
        int64_t ignored = 0;
        // A key or value that is gone is a successful read with exists false, and so counts as a
        // deletion. A failed read changes nothing, so the last known state stays the basis for the
        // next comparison.
        if (reader.valueByPath(m_keyPath, m_valueFold, exists, now, ignored) == ERROR_SUCCESS) apply(exists, now);
    }

    void apply(bool exists, const ValueData& now) {
        // Writing the same type and bytes again is logged by the store but is no change here. It
        // also drops log records whose state readCurrent() has already delivered.
        bool changed = exists != m_exists || (exists && (now.type != m_last.type || now.bytes != m_last.bytes));
        if (!changed) return;
        bool notify = m_condition.passes(m_exists, m_last, exists, now);
        // The state moves on even when the condition holds the notice back; otherwise the next
        // mask test would compare against an outdated value. It must also precede the notice,
        // whose data points into m_last and is valid during the sink call, not beyond it.
        m_exists = exists;
        m_last = now;
        if (!notify) return;
        RegistryNotice notice{m_handle, m_userData, m_exists ? m_last.bytes.data() : nullptr,
                              m_exists ? static_cast<UINT>(m_last.bytes.size()) : 0};
        m_sink(notice);
    }

    const wstring m_keyPath;
    const wstring m_valueFold;
    const Condition m_condition;
    const DWORD m_userData;
    const RegistryNoticeSink m_sink;
    HREGNOTIFY m_handle = nullptr;  // set before the watch is added
    // The value as last seen: the notifier thread's after add().
    bool m_exists;
    ValueData m_last;
};

// The HREGNOTIFY of a registration; its last handle ends the registration.
class NotificationObject : public KernelObject {
public:
    void setWatch(uint64_t id) { m_watchId.store(id); }
    // Something that lives as long as the registration (the clock values' publisher).
    void holdLease(std::shared_ptr<void> lease) { m_lease = std::move(lease); }
    // Other handles to the same object keep the registration alive. remove() waits for a running
    // review(), so once the last close returns the sink is not called again, except when the close
    // comes from inside the sink itself.
    void onHandleClosed(bool lastHandle) override {
        if (lastHandle) Notifier::instance().remove(m_watchId.load());
    }

private:
    std::atomic<uint64_t> m_watchId{0};
    std::shared_ptr<void> m_lease;  // set before the handle is handed out
};

// Registration errors are reported twice, as the thread's last error and as the HRESULT. The typed
// getters return their HRESULT without going through here.
HRESULT fail(LONG error) {
    SetLastError(static_cast<DWORD>(error));
    return HRESULT_FROM_WIN32(error);
}

// Reads a value through a sub-key path as the typed getters do.
HRESULT readStateValue(HKEY key, LPCWSTR subKey, LPCWSTR valueName, ValueData& out) {
    HKEY opened = nullptr;
    LONG rc = RegOpenKeyExW(key, subKey, 0, KEY_QUERY_VALUE, &opened);
    // A bad key handle is reported as a bad argument, unlike the other errors, which keep their
    // Win32 code inside the HRESULT.
    if (rc == ERROR_INVALID_HANDLE) return E_INVALIDARG;
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
    rc = readValue(opened, view(valueName), out);
    RegCloseKey(opened);
    return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
}

// Writes one packet without waiting; a full or unread queue loses the notice, as a broken one would.
class QueueSink {
public:
    explicit QueueSink(HANDLE queue) : m_queue(queue) {}
    ~QueueSink() { CloseMsgQueue(m_queue); }
    void deliver(const RegistryNotice& notice) const {
        MSGQUEUEINFO info{};
        info.dwSize = sizeof info;
        // Asked at each delivery because the queue may have existed before with a message size
        // other than the one requested.
        if (!GetMsgQueueInfo(m_queue, &info)) return;
        constexpr size_t header = offsetof(NOTIFYMSGQUEUEPACKET, rgData);
        if (info.cbMaxMessage < header) return;
        // Data that does not fit is cut, and the packet's size field holds the cut length: in a
        // queue with room for 4096 data bytes, a value of 5000 bytes arrives as its first 4096.
        size_t room = std::min<size_t>(notice.size, info.cbMaxMessage - header);
        std::vector<BYTE> packet(header + room);
        NOTIFYMSGQUEUEPACKET head{notice.handle, notice.userData, static_cast<UINT>(room), {0}};
        std::memcpy(packet.data(), &head, header);
        if (room) std::memcpy(packet.data() + header, notice.data, room);
        WriteMsgQueue(m_queue, packet.data(), static_cast<DWORD>(packet.size()), 0, 0);
    }

private:
    const HANDLE m_queue;
};

// The queue size used when the registration creates the queue itself.
constexpr DWORD kCreatedQueueMessageBytes = offsetof(NOTIFYMSGQUEUEPACKET, rgData) + 4096;

}  // namespace
}  // namespace plat::reg

using namespace plat::reg;

namespace plat {

// Common path of all registrations. The checks run before a handle or watch exists, so a failure
// there has nothing to undo but the sink, and *handle is then null.
HRESULT startRegistryWatch(HKEY key, LPCWSTR subKey, LPCWSTR valueName, const NOTIFICATIONCONDITION* condition,
                           DWORD userData, RegistryNoticeSink sink, HREGNOTIFY* handle) {
    if (!handle || !sink) return fail(ERROR_INVALID_PARAMETER);
    *handle = nullptr;
    OpenKey base;
    if (LONG rc = resolveKey(key, base); rc != ERROR_SUCCESS) return fail(ERROR_INVALID_HANDLE);
    std::vector<wstring> path;
    if (LONG rc = splitKeyPath(view(subKey), path); rc != ERROR_SUCCESS) return fail(rc);
    if (LONG rc = checkValueName(view(valueName)); rc != ERROR_SUCCESS) return fail(rc);
    Condition copied;
    if (LONG rc = Condition::make(condition, copied); rc != ERROR_SUCCESS) return fail(rc);

    wstring keyPath = base.ref.path;
    // Builds the folded full path as the store keeps it, so it can be matched against the log by
    // plain comparison.
    for (const auto& part : path) keyPath += kSeparator + foldName(part);
    wstring valueFold = foldName(view(valueName));
    bool exists = false;
    ValueData current;
    int64_t seenUpTo = 0;
    // Value and log position come from one transaction, so no change can slip between the starting
    // state and the first record reviewed. A missing key or value is no error: the watch starts
    // with exists false and reports its creation.
    if (LONG rc = base.store->valueByPath(keyPath, valueFold, exists, current, seenUpTo); rc != ERROR_SUCCESS)
        return fail(rc);

    auto watch = std::make_shared<ValueWatch>(base.store->file(), seenUpTo, std::move(keyPath), std::move(valueFold),
                                              std::move(copied), exists, std::move(current), userData,
                                              std::move(sink));
    auto object = std::make_shared<NotificationObject>();
    // Nothing else on this platform writes the clock values; whoever watches them gets them kept current.
    if (isDateTimeStateKey(key, path)) object->holdLease(leaseDateTimePublisher());
    // The handle must exist before add(), because the notifier thread may review the watch at once
    // and its notices carry the handle.
    HREGNOTIFY notify = insertHandle(object);
    watch->setHandle(notify);
    object->setWatch(Notifier::instance().add(std::move(watch)));
    *handle = notify;
    return S_OK;
}

RegistryWatch& RegistryWatch::operator=(RegistryWatch&& other) noexcept {
    // Without this test a self-assignment would close the registration it is meant to keep.
    if (this != &other) {
        stop();
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

HRESULT RegistryWatch::start(HKEY key, LPCWSTR subKey, LPCWSTR valueName, const NOTIFICATIONCONDITION* condition,
                             DWORD userData, RegistryNoticeSink sink) {
    // The previous registration ends first, even if the new one then fails; the object is left
    // empty in that case.
    stop();
    return startRegistryWatch(key, subKey, valueName, condition, userData, std::move(sink), &m_handle);
}

void RegistryWatch::stop() {
    // The member is cleared before the close, so a second stop(), even one made during the close,
    // finds nothing to do.
    if (m_handle) RegistryCloseNotification(std::exchange(m_handle, nullptr));
}

}  // namespace plat

HRESULT RegistryGetDWORD(HKEY hKey, LPCTSTR pszSubKey, LPCTSTR pszValueName, DWORD* pdwData) {
    if (!pdwData) return E_INVALIDARG;
    ValueData value;
    if (HRESULT hr = readStateValue(hKey, pszSubKey, pszValueName, value); FAILED(hr)) return hr;
    DWORD number = 0;
    if (!asDword(value, number)) return E_DATATYPE_MISMATCH;
    *pdwData = number;
    return S_OK;
}

HRESULT RegistryGetString(HKEY hKey, LPCTSTR pszSubKey, LPCTSTR pszValueName, LPTSTR pszData, UINT cchData) {
    if (!pszData || cchData == 0) return E_INVALIDARG;
    ValueData value;
    if (HRESULT hr = readStateValue(hKey, pszSubKey, pszValueName, value); FAILED(hr)) return hr;
    if (value.type != REG_SZ) return E_DATATYPE_MISMATCH;
    plat::wstring text = asText(value);
    // cchData counts characters including the closing NUL: "abcd" needs 5, and with 4 the call
    // fails and leaves the buffer untouched.
    if (text.size() + 1 > cchData) return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
    std::copy(text.begin(), text.end(), pszData);
    pszData[text.size()] = 0;
    return S_OK;
}

HRESULT RegistryNotifyCallback(HKEY hKey, LPCTSTR pszSubKey, LPCTSTR pszValueName,
                               REGISTRYNOTIFYCALLBACK pfnRegistryNotifyCallback, DWORD dwUserData,
                               NOTIFICATIONCONDITION* pCondition, HREGNOTIFY* phNotify) {
    if (!pfnRegistryNotifyCallback) return fail(ERROR_INVALID_PARAMETER);
    auto sink = [pfnRegistryNotifyCallback](const plat::RegistryNotice& notice) {
        // The callback's prototype takes writable data: hand it a copy.
        std::vector<BYTE> copy(notice.data, notice.data + notice.size);
        // Runs on the notifier thread. A deleted value arrives as a null pointer with size 0, and
        // the copy lives no longer than the call.
        pfnRegistryNotifyCallback(notice.handle, notice.userData, notice.data ? copy.data() : nullptr, notice.size);
    };
    return plat::startRegistryWatch(hKey, pszSubKey, pszValueName, pCondition, dwUserData, sink, phNotify);
}

HRESULT RegistryNotifyMsgQueue(HKEY hKey, LPCTSTR pszSubKey, LPCTSTR pszValueName, LPCTSTR pszMsgQueue,
                               DWORD dwUserData, NOTIFICATIONCONDITION* pCondition, HREGNOTIFY* phNotify) {
    if (!pszMsgQueue || !*pszMsgQueue) return fail(ERROR_INVALID_PARAMETER);
    MSGQUEUEOPTIONS options{sizeof(MSGQUEUEOPTIONS), MSGQUEUE_ALLOW_BROKEN, 0, kCreatedQueueMessageBytes, FALSE};
    HANDLE queue = CreateMsgQueue(pszMsgQueue, &options);
    if (!queue) return fail(static_cast<LONG>(GetLastError()));
    // The sink is shared because a std::function may be copied; the queue is closed once, when the
    // last copy goes, which also covers a registration that fails below.
    auto sink = std::make_shared<QueueSink>(queue);
    return plat::startRegistryWatch(hKey, pszSubKey, pszValueName, pCondition, dwUserData,
                                    [sink](const plat::RegistryNotice& notice) { sink->deliver(notice); }, phNotify);
}

HRESULT RegistryCloseNotification(HREGNOTIFY hNotify) {
    DWORD savedError = GetLastError();
    // The typed lookup keeps a handle of another kind from being closed here; such a handle, like
    // an unknown one, gives E_INVALIDARG. The outcome is told by the result alone, so the thread's
    // last error is put back.
    auto object = plat::lookupHandleAs<NotificationObject>(hNotify);
    bool closed = object && CloseHandle(hNotify);
    SetLastError(savedError);
    return closed ? S_OK : E_INVALIDARG;
}
