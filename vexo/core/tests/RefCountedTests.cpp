/*
 * Checks that CRefPtr and CRefCounted keep the reference count exact through copies, assignments,
 * nulls and concurrent use, and that an object is destroyed once, when its last reference goes.
 * Objects add to an outside counter as they die, which lets a test look at the result after the
 * object is gone. The last tests replace a download handle inside a holder, once as its only owner
 * and once with a second holder.
 */
#include "DownloadHandle.h"
#include "FakeDownload.h"
#include "RefPtr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Counts its destructions in a counter that outlives it.
class Counted : public CRefCounted {
public:
    explicit Counted(std::atomic<int>& destroyed) : m_destroyed(destroyed) {}
    ~Counted() override { m_destroyed.fetch_add(1); }

private:
    // A reference to a counter outside the object, since the tests read it after the object has
    // been deleted.
    std::atomic<int>& m_destroyed;
};

TEST(RefPtr, CopiesAndAssignmentsKeepTheCountRight) {
    struct Case {
        const char* name;
        void (*run)(CRefPtr& holder);
        LONG expectedCount;
    };
    const Case cases[] = {
        {"copy adds one", [](CRefPtr& p) { CRefPtr copy(p); EXPECT_EQ(copy.Get()->GetRefCount(), 2); }, 1},
        {"self-assignment keeps the count",
         [](CRefPtr& p) {
             // alias names the same holder as p. An assignment that released the old object before
             // adding to the new one would take the count from 1 to 0 and destroy the object it is
             // about to keep.
             CRefPtr& alias = p;
             p = alias;
         },
         1},
        {"assigning the same object keeps the count",
         [](CRefPtr& p) {
             CRefPtr other(p);
             p = other;
             EXPECT_EQ(p.Get()->GetRefCount(), 2);
         },
         1},
        {"assigning null drops one",
         [](CRefPtr& p) {
             // The count goes 1, 2 with keep, 1 when p becomes null, 2 when p takes the object
             // back, and 1 again once keep is gone.
             CRefPtr keep(p);
             p = CRefPtr();
             EXPECT_EQ(keep.Get()->GetRefCount(), 1);
             p = keep;
         },
         1},
    };
    for (const Case& c : cases) {
        std::atomic<int> destroyed{0};
        {
            CRefPtr holder(new Counted(destroyed));
            c.run(holder);
            EXPECT_EQ(holder.Get()->GetRefCount(), c.expectedCount) << c.name;
            EXPECT_EQ(destroyed.load(), 0) << c.name;
        }
        // Read after holder has left its scope: the one remaining reference must have destroyed
        // the object, and only once.
        EXPECT_EQ(destroyed.load(), 1) << c.name;
    }
}

TEST(RefPtr, NullCopiesTouchNothing) {
    CRefPtr empty;
    CRefPtr copy(empty);
    CRefPtr assigned;
    assigned = copy;
    EXPECT_FALSE(copy);
    EXPECT_FALSE(assigned);
}

TEST(RefPtr, ObjectGoingFromZeroToOneToZeroIsDestroyedOnce) {
    std::atomic<int> destroyed{0};
    auto* object = new Counted(destroyed);
    // A new object starts at zero; it is the first holder that brings it to 1. Release then
    // deletes it, so object must not be used afterwards.
    EXPECT_EQ(object->GetRefCount(), 0);
    object->AddRef();
    object->Release();
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(RefPtr, ManyThreadsCopyingAndDroppingDestroyExactlyOnce) {
    std::atomic<int> destroyed{0};
    std::vector<std::thread> threads;
    {
        // This reference is dropped at the end of the block while threads may still be running, so
        // the last release can fall on any of them.
        CRefPtr shared(new Counted(destroyed));
        for (int t = 0; t < 8; ++t) {
            // Each thread gets its own copy; the copies are then copied and dropped many times over.
            threads.emplace_back([mine = CRefPtr(shared)] {
                for (int i = 0; i < 20000; ++i) {
                    CRefPtr a(mine);
                    CRefPtr b;
                    b = a;
                }
            });
        }
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(RefPtr, CreateDownloadHandleDropsTheLastReferenceToTheOldHandleFirst) {
    std::atomic<int> destroyed{0};
    CRefPtr holder;
    holder.CreateDownloadHandle();
    CDownloadHandle* first = holder.As<CDownloadHandle>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetRefCount(), 1);
    // The download reports its end in destroyed, which shows below that the handle took it along.
    first->Attach(new FakeDownload(&destroyed));

    holder.CreateDownloadHandle();
    EXPECT_EQ(destroyed.load(), 1);  // the old handle and the download it owned are gone
    auto* second = holder.As<CDownloadHandle>();
    EXPECT_EQ(second->GetRefCount(), 1);
    // The new handle starts without a download; nothing is carried over from the old one.
    EXPECT_EQ(second->GetJob(), nullptr);
}

TEST(RefPtr, CreateDownloadHandleLeavesAHandleOthersStillHoldAlive) {
    std::atomic<int> destroyed{0};
    CRefPtr holder;
    holder.CreateDownloadHandle();
    holder.As<CDownloadHandle>()->Attach(new FakeDownload(&destroyed));
    // Brings the old handle to 2 references, so replacing it in holder leaves 1 and its download
    // lives on.
    CRefPtr other(holder);

    holder.CreateDownloadHandle();
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(other.Get()->GetRefCount(), 1);
    EXPECT_NE(holder.Get(), other.Get());
}

}  // namespace
