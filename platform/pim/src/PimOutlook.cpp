// The object model over the volume store: the application object, its items, and the small part of the component
// calls that making it needs.
#include "plat/PimOutlook.h"

#include "plat/DevicePath.h"
#include "plat/Errors.h"
#include "plat/FileTimeMath.h"
#include "plat/PimDatabase.h"
#include "plat/Time.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

namespace plat::pim {
namespace {

// Serves one volume through COM-style objects: createApplication makes an Application, Logon opens
// the volume, and GetItemFromOid turns a record id into an Item. Logon has to succeed before items
// can be fetched, because it supplies both the store and the task database's id. An Item works on
// its own copy of the record and shares the store with the application, so it stays usable after
// Logoff. A new completion state reaches the volume only through Save, while Delete acts on it at
// once.
constexpr WCHAR kVolumeName[] = u"\\pim.vol";

// Today at 00:00 local time, as the task dates are kept.
uint64_t localToday() {
    // The local calendar fields are converted as they stand, with no shift to UTC: 14:35 on 4
    // January gives 00:00 on 4 January.
    SYSTEMTIME now{};
    GetLocalTime(&now);
    now.wHour = now.wMinute = now.wSecond = now.wMilliseconds = 0;
    FILETIME day{};
    SystemTimeToFileTime(&now, &day);
    return toU64(day);
}

template <class Interface>
class RefCounted : public Interface {
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // The new count is kept in a local because the member is gone once the object deletes
        // itself.
        ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

protected:
    // Virtual because Release deletes through this base, and the derived object's record and store
    // reference must go with it.
    virtual ~RefCounted() = default;

private:
    std::atomic<ULONG> m_refs{1};
};

class Item final : public RefCounted<IPOutlookItem> {
public:
    Item(std::shared_ptr<PimStore> store, Record record, bool isTask)
        : m_store(std::move(store)), m_record(std::move(record)), m_isTask(isTask) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!(iid == IID_IUnknown)) return E_NOINTERFACE;
        AddRef();
        *object = static_cast<IUnknown*>(this);
        return S_OK;
    }

    HRESULT get_Subject(BSTR* subject) override {
        if (!subject) return E_POINTER;
        // A subject that is missing or not text reads as an empty string with S_OK, so a null from
        // the allocation can only mean lack of memory.
        auto found = m_record.props.find(0x0020001F);
        auto text = found == m_record.props.end() ? nullptr : std::get_if<wstring>(&found->second);
        *subject = SysAllocString(text ? text->c_str() : u"");
        return *subject ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT get_Complete(VARIANT_BOOL* complete) override {
        if (!complete) return E_POINTER;
        if (!m_isTask) return E_NOTIMPL;
        *complete = completedDate() != kNoDate ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    HRESULT put_Complete(VARIANT_BOOL complete) override {
        if (!m_isTask) return E_NOTIMPL;
        bool wasComplete = completedDate() != kNoDate;
        // Setting the state the task already has changes nothing, so a task completed last week
        // keeps that date when it is marked complete again.
        if (wasComplete == (complete != VARIANT_FALSE)) return S_OK;
        m_record.props[kTaskDateCompletedProp] = static_cast<int64_t>(complete ? localToday() : kNoDate);
        m_dirty = true;
        return S_OK;
    }

    HRESULT Save() override {
        if (!m_dirty) return S_OK;
        // Only the completion date is written, so what others changed in the record's other
        // properties since it was read survives. A failed write leaves m_dirty set, and Save can
        // be tried again.
        PropSet changed{{kTaskDateCompletedProp, m_record.props[kTaskDateCompletedProp]}};
        DWORD error = m_store->writeProps(m_record.oid, changed);
        if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
        m_dirty = false;
        return S_OK;
    }

    HRESULT Delete() override {
        DWORD error = m_store->deleteRecord(m_record.oid);
        return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error);
    }

private:
    uint64_t completedDate() const {
        auto found = m_record.props.find(kTaskDateCompletedProp);
        auto value = found == m_record.props.end() ? nullptr : std::get_if<int64_t>(&found->second);
        return value ? static_cast<uint64_t>(*value) : kNoDate;
    }

    const std::shared_ptr<PimStore> m_store;
    Record m_record;
    const bool m_isTask;
    bool m_dirty = false;
};

class Application final : public RefCounted<IPOutlookApp> {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!(iid == IID_IUnknown) && !(iid == IID_IPOutlookApp)) return E_NOINTERFACE;
        AddRef();
        *object = static_cast<IPOutlookApp*>(this);
        return S_OK;
    }

    HRESULT Logon(HWND) override {
        std::filesystem::path file;
        DWORD error = volumeFile(kVolumeName, file);
        if (error == ERROR_SUCCESS) m_store = PimStore::open(file, false, error);
        if (!m_store) return E_FAIL;
        // The id found here is what lets GetItemFromOid tell a task from any other record.
        error = m_store->findDatabase(kTasksDatabase, m_tasks);
        return error == ERROR_SUCCESS ? S_OK : E_FAIL;
    }

    HRESULT Logoff() override {
        if (!m_store) return E_FAIL;
        m_store.reset();
        return S_OK;
    }

    HRESULT GetItemFromOid(CEOID oid, IPOutlookItem** item) override {
        if (!item) return E_POINTER;
        *item = nullptr;
        if (!m_store) return E_FAIL;
        Record record;
        DWORD error = m_store->readRecord(oid, record);
        if (error == ERROR_NOT_FOUND) return E_INVALIDARG;
        if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
        // Compared before the record is moved into the item.
        const bool isTask = record.database == m_tasks;
        *item = new (std::nothrow) Item(m_store, std::move(record), isTask);
        return *item ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::shared_ptr<PimStore> m_store;  // while logged on
    CEOID m_tasks = 0;
};

}  // namespace
}  // namespace plat::pim

using namespace plat::pim;

HRESULT plat::pim::createApplication(REFIID iid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    auto app = new (std::nothrow) Application;
    if (!app) return E_OUTOFMEMORY;
    // The new object starts with one reference. A supported iid raises it to two and Release
    // leaves the caller's one; an unsupported iid leaves it at one, and Release deletes the
    // object.
    HRESULT result = app->QueryInterface(iid, object);
    app->Release();
    return result;
}
