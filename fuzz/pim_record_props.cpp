// Any bytes as the property set of an appointment or a task record: each property is an identifier, a length and
// that many bytes (a number, a text or a blob by the identifier's type). The record is stored in a volume, read
// back whole through the database calls and through every reader of the Today item, and deleted.
#include "FuzzDeviceRoot.h"

#include "plat/Format.h"
#include "plat/PimDatabase.h"
#include "tessera/PimDatabase.h"
#include "tessera/Recurrence.h"

#include <cstring>

namespace {

// Turns the input into one record, puts it in the volume through the store, reads it back through
// the database handle and the record readers, then deletes it. The first input byte picks task or
// appointment, and the rest becomes the properties. The volume and its open databases last for the
// whole run, so each stored record has to be removed before the next input.
plat::pim::PropSet decode(const uint8_t* data, size_t size) {
    plat::pim::PropSet props;
    while (size >= 6) {
        uint32_t id;
        uint16_t length;
        std::memcpy(&id, data, 4);
        std::memcpy(&length, data + 4, 2);
        data += 6, size -= 6;
        // A length beyond the input is cut to what is left: 500 claimed with 10 bytes remaining
        // becomes 10, so the copies below stay inside the data.
        length = static_cast<uint16_t>(std::min<size_t>(length, size));
        const auto type = plat::pim::propType(id);
        if (type == plat::pim::kTypeString) {
            // Whole UTF-16 units only: a length of 5 gives two units, and the odd byte is still
            // skipped with the rest.
            std::u16string text(length / 2, u'\0');
            if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
            props[id] = text;
        } else if (type == plat::pim::kTypeBlob || type == plat::pim::kTypeStream) {
            props[id] = std::vector<BYTE>(data, data + length);
        } else {
            int64_t number = 0;
            // At most 8 bytes fit the number; a shorter value leaves the other bytes zero, and a
            // longer one is skipped in full below.
            std::memcpy(&number, data, std::min<size_t>(length, 8));
            props[id] = number;
        }
        data += length, size -= length;
    }
    return props;
}

struct Volume {
    CPimVolume volume;
    CAppointmentsDatabase appointments;
    CTasksDatabase tasks;
    std::unique_ptr<plat::pim::PimStore> store;
    Volume() {
        fuzz::makeDeviceRoot("pim_record_props");
        CEGUID made{};
        CeMountDBVolEx(&made, u"\\pim.vol", nullptr, OPEN_ALWAYS);
        volume.Mount();
        appointments.Open(volume, 3, nullptr);
        tasks.Open(volume, 1, nullptr);
        std::filesystem::path file;
        plat::pim::volumeFile(u"\\pim.vol", file);
        DWORD error = 0;
        // A second way into the same volume file, beside the database handles: records are added
        // and deleted here and read there.
        store = plat::pim::PimStore::open(file, false, error);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first input and never deleted, so the mounts and handles stay open between
    // inputs.
    static Volume* v = new Volume;
    if (size < 1 || !v->store) return 0;
    const bool task = data[0] & 1;
    CEOID database = 0, oid = 0;
    v->store->findDatabase(task ? plat::pim::kTasksDatabase : plat::pim::kAppointmentsDatabase, database);
    if (v->store->addRecord(database, decode(data + 1, size - 1), oid) != ERROR_SUCCESS) return 0;

    HANDLE handle = task ? v->tasks.Handle() : v->appointments.Handle();
    // The read below takes the record the handle stands on, so the seek must succeed first.
    if (CeSeekDatabaseEx(handle, CEDB_SEEK_CEOID, oid, 1, nullptr)) {
        LPBYTE buffer = nullptr;
        DWORD bufferSize = 0;
        WORD count = 0;
        // With a null buffer and CEDB_ALLOWREALLOC the call allocates the memory itself, which is
        // why LocalFree releases it.
        CeReadRecordPropsEx(handle, CEDB_ALLOWREALLOC, &count, nullptr, &buffer, &bufferSize, nullptr);
        LocalFree(buffer);
    }
    DWORD number = 0;
    uint64_t time = 0;
    BSTR text = nullptr;
    CEOID id = 0;
    if (task) {
        CTaskRecord r(handle, oid);
        ReadTaskCompleted(r, number), ReadTaskDueDate(r, time), ReadTaskStartDate(r, time), ReadTaskOid(r, id);
        if (ReadTaskSubject(r, text)) SysFreeString(text);
    } else {
        CAppointmentRecord r(handle, oid);
        ReadAppointmentAllDay(r, number), ReadAppointmentRecurring(r, number), ReadAppointmentDuration(r, number);
        ReadAppointmentStart(r, time), ReadAppointmentOid(r, id);
        if (ReadAppointmentSubject(r, text)) SysFreeString(text);
        uint64_t occurrences[8];
        DWORD capacity = 8;
        // Uses the start read above as the window's beginning, so it has to come after
        // ReadAppointmentStart.
        ReadRecurrenceBlob(r, time, time + 30 * tessera::kDay, occurrences, capacity);
    }
    v->store->deleteRecord(oid);
    return 0;
}
