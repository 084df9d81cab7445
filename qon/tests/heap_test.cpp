#include <malloc.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "qon/qon.h"
#include "test_support.h"

using qon::QonNode;

namespace {

TEST(QonHeaps, AllocationsUseTheHeapsWhileTheyExistAndGeneralMemoryOtherwise) {
    using qon::heap_kind;
    EXPECT_FALSE(qon::detail::heap_exists(heap_kind::node));
    void* general = qon::object_allocator_memory::allocate(100);
    std::memset(general, 1, 100);
    qon::object_allocator_memory::deallocate(general);

    qon::CreateQonHeaps(100000);
    for (heap_kind k : {heap_kind::node, heap_kind::node_data, heap_kind::list, heap_kind::stream})
        EXPECT_TRUE(qon::detail::heap_exists(k));
    qon::CreateQonHeaps(1); // existing heaps stay
    {
        QonNode root("root");
        for (int i = 0; i < 20000; ++i) root.addChildNode("child")->setAttr("i", long(i));
        EXPECT_STREQ(root.getChildNode(19999)->getAttr("i", nullptr), "19999");
        qon::bufstream s;
        std::vector<char> data(100000, 'x');
        EXPECT_EQ(s.write(data.data(), 100000), 100000u);
        std::vector<char> back(100000);
        EXPECT_EQ(s.read(back.data(), 100000), 100000u);
        EXPECT_EQ(back, data);
        void* block = qon::object_allocator_memory::allocate(40000); // beyond the pooled sizes
        std::memset(block, 2, 40000);
        qon::object_allocator_memory::deallocate(block);
    }
    qon::DestroyQonHeaps();
    EXPECT_FALSE(qon::detail::heap_exists(heap_kind::node));
    QonNode after("after"); // general memory again
    after.addChildNode("c");
}

TEST(QonHeaps, DestroyingTheHeapsReleasesEverythingInThemAtOnce) {
    // Nodes left behind on purpose: the leak checker of the sanitizer build
    // reports them unless destroying the heaps gives their memory back, and
    // general memory in use returns to what it was. Their strings of every
    // length go with them.
    const std::string longText(40000, 'x');
    std::string doc = "<r t=\"" + longText + "\"><c>" + longText + "</c></r>";
    qon_test::temp_dir dir;
    qon_test::write_bytes(dir.file("d.xml"), doc);
    QonNode first; // the first read sets up what every later one shares
    qon::XMLreadFile(dir.file("d.xml").c_str(), first);
    const std::size_t before = mallinfo2().uordblks;
    qon::CreateQonHeaps(4096);
    auto* root = new QonNode("abandoned");
    for (int i = 0; i < 50000; ++i) {
        QonNode* c = root->addChildNode(i % 2 ? "c" : "a child with a long name");
        c->text(i % 1000 ? "some text" : longText.c_str());
        c->setAttr("path", "/var/lib/app/data/a-path-longer-than-the-object");
    }
    qon::XMLreadFile(dir.file("d.xml").c_str(), root->node("read"));
    void* big = qon::object_allocator_memory::allocate(1 << 20);
    (void)big;
    qon::DestroyQonHeaps();
    EXPECT_LE(mallinfo2().uordblks, before + 4096);
}

TEST(QonHeaps, BlocksTakenBeforeTheHeapsExistedGoBackToGeneralMemory) {
    // Released while the heaps exist, such blocks must not join a heap's
    // free list: a later request of the same size class but a few bytes
    // larger would be handed a block too small for it (and the sanitizer
    // build would report the tree's blocks as leaked).
    qon::object_allocator<QonNode*> lists;
    QonNode** early = lists.allocate(9); // 72 bytes, size class of 80
    auto* tree = new QonNode("made early");
    for (int i = 0; i < 100; ++i) tree->addChildNode("child")->setAttr("i", long(i));
    qon::CreateQonHeaps(4096);
    lists.deallocate(early, 9);
    delete tree;
    QonNode** later = lists.allocate(10);
    EXPECT_NE(later, early);
    std::memset(later, 0x5a, 10 * sizeof(QonNode*));
    lists.deallocate(later, 10);
    qon::DestroyQonHeaps();
}

TEST(QonHeaps, ThreadsBuildCopyAndDestroyTheirOwnTreesAtTheSameTime) {
    qon::CreateQonHeaps(65536);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t) {
        threads.emplace_back([t, &mismatches] {
            std::mt19937 rng(100 + t);
            for (int round = 0; round < 20; ++round) {
                QonNode source;
                qon_test::random_tree(rng, source, 300);
                QonNode copy;
                qon::QONcopy(source, copy);
                if (qon_test::describe(copy) != qon_test::describe(source)) ++mismatches;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches, 0);
    qon::DestroyQonHeaps();
}

TEST(QonHeaps, ObjectAllocatorLimitsArraysToAQuarterOfTheAddressSpace) {
    qon::object_allocator<QonNode*> a;
    EXPECT_EQ(a.max_size(), 0x3FFFFFFFu);
    EXPECT_THROW(a.allocate(0x40000000u), std::bad_array_new_length);
    QonNode** p = a.allocate(10);
    p[9] = nullptr;
    a.deallocate(p, 10);
}

} // namespace
